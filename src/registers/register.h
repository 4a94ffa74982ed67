// The machinery that the purchase and sales registers share: a register is described
// by its tables (staging fields, workbook columns, voucher lines, the tax line's
// placing of detail amounts, its ledger tag), and one procedure imports its workbook
// into the staging table and posts every staged row into the company's tables.
#pragma once

#include <string>
#include <vector>

#include "data/table/work_areas.h"
#include "registers/cell_rules.h"

namespace rukal {

// A staging field: its type, width and decimals, and how it is filled from its cell
// (the number class of the cell text and the assignment form). A field of the same
// name is the same in both registers.
struct FieldRule {
  char type;
  int width;
  int decimals;
  NumberClass numberClass;
  Assignment form;
};

// The rule of a staging field, by its name.
FieldRule fieldRule(const std::string& field);

// A field of a voucher line and the staging copy it receives ("TL" is the ledger tag).
struct Placing {
  const char* vouField;
  const char* stagingField;
};

// One voucher line of a posting.
struct VoucherLine {
  const char* accountField;             // staging field that holds the line's account
  std::vector<const char*> amounts;     // staging amounts summed
  bool debitNormally;                   // normal side DEBE, else HABER
  bool onlyWithAccount;                 // written only when the account is not ten blanks
  std::vector<Placing> ownFields;       // the line's own fields, in writing order
};

struct RegisterSpec {
  const char* workbook;                // "compraAPP"
  const char* alias;                   // "compraxls", also the staging file's name
  const char* ledgerTag;               // "C" or "V"
  // The staging table's fields, in order. Each but MESV has a workbook column, in the
  // same order from column A on; the column of FECHA fills MESV too, after it.
  std::vector<const char*> fields;
  std::vector<VoucherLine> lines;      // in the order they are appended
};

// The workbook columns of a register: for column A, B, ... the fields it fills.
std::vector<std::vector<const char*>> workbookColumns(const RegisterSpec& spec);

// The staging table's structure for DBCREATE: its fields, in order, with their rules.
std::vector<FieldRow> stagingStructure(const RegisterSpec& spec);

// The counterparty record: pc field and the staging copy it receives.
const std::vector<Placing>& counterpartyPlacing();

// Imports the register's workbook from the working folder into its staging table
// (closing the one left open, creating it anew) and then posts every staged row as
// voucher lines into `vou` and new counterparties into `pc`, ending with the closing
// box. The workbook missing: a warning and nothing else.
void importRegister(const RegisterSpec& spec);

// The posting half alone, over the staging table open under the register's alias. The
// staging table is committed first; then the run is one transaction over `vou` and
// `pc` (data/table/transaction.h), committed before the closing box. A run stopped by
// an error (answered with Default, or Quit) commits the whole documents written before
// it; anything else that ends the program first leaves `vou` and `pc` as they were.
void postRegister(const RegisterSpec& spec);

}  // namespace rukal
