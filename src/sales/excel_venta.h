// EXCEL_VENTA: the sales workbook template ventaAPP, run as the purchase template is
// (registers/workbook_template.h) with the sales layout; the spreadsheet program is
// started with "ventaapp".
#pragma once

#include "registers/workbook_template.h"
#include "runtime/value.h"

namespace rukal {

// The sales workbook's layout.
const WorkbookTemplate& salesTemplate();

// EXCEL_VENTA(): the sales template. An argument passed to it is ignored.
void EXCEL_VENTA(const Value& ignored = Value{});

}  // namespace rukal
