// The purchase register: its staging table compraxls, its workbook columns and its
// voucher lines, and the import and posting I_COMPRA.
#pragma once

#include "registers/register.h"

namespace rukal {

// The purchase register's tables.
const RegisterSpec& purchaseRegister();

// I_COMPRA(): imports compraAPP into compraxls and posts it.
void I_COMPRA();

}  // namespace rukal
