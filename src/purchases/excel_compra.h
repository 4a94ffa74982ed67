// EXCEL_COMPRA: the purchase workbook template compraAPP, laid out through the
// spreadsheet automation the first time and handed to the spreadsheet program on every
// call (registers/workbook_template.h).
#pragma once

#include "registers/workbook_template.h"
#include "runtime/value.h"

namespace rukal {

// The purchase workbook's layout.
const WorkbookTemplate& purchaseTemplate();

// EXCEL_COMPRA(): the purchase template. An argument passed to it is ignored (the
// tile panel passes an empty text).
void EXCEL_COMPRA(const Value& ignored = Value{});

}  // namespace rukal
