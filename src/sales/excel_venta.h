// EXCEL_VENTA: the sales workbook template ventaAPP, the purchase template's steps
// with the sales layout; the spreadsheet program is started with "ventaapp".
#pragma once

#include "purchases/excel_compra.h"

namespace rukal {

// The sales workbook's layout.
const WorkbookTemplate& salesTemplate();

// EXCEL_VENTA(): the sales template. An argument passed to it is ignored.
void EXCEL_VENTA(const Value& ignored = Value{});

}  // namespace rukal
