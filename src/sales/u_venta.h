// The sales register: its staging table ventaxls, its workbook columns and its
// voucher lines, and the import and posting I_VENTA.
#pragma once

#include "registers/register.h"

namespace rukal {

// The sales register's tables.
const RegisterSpec& salesRegister();

// I_VENTA(): imports ventaAPP into ventaxls and posts it.
void I_VENTA();

}  // namespace rukal
