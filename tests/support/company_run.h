// A working folder as the program starts in it: a company list with two companies and
// their data folders, the settings of start-up, the first company open, and workbooks
// written by python3-openpyxl. Alerts and run-time errors are recorded.
#pragma once

#include <string>
#include <vector>

#include "runtime/value.h"
#include "support/recorders.h"
#include "support/table_check.h"
#include "support/workdir.h"

namespace rukal::test {

class CompanyRun {
 public:
  CompanyRun();
  ~CompanyRun();

  // Writes a workbook with openpyxl: `rows` is Python source for a list of rows (row 1,
  // the headings, included), each a list of cell values; `setup` is extra Python run on
  // the sheet `ws` before saving.
  void writeWorkbook(const std::string& name, const std::string& rows, const std::string& setup = "");

  // The records of a table open under the alias, in record-number order, as values by
  // field name.
  std::vector<std::vector<std::pair<std::string, Value>>> records(const std::string& alias);
  // One field of record n (1-based) of the table under the alias.
  Value field(const std::string& alias, uint32_t recno, const std::string& name);
  uint32_t count(const std::string& alias);

  // Keeps a copy of the first company's folder as it is now, and later puts it back
  // (the company's tables closed first and opened again after, as RUTAFILES does).
  void snapshotCompany();
  void restoreCompany();

  WorkDir dir;
  ScriptedErrors errors;
  RecordedAlerts alerts;
  std::string company;  // the first company's folder
};

// Python shorthands for the row lists: D(2024,3,5) a date, DT(...) a date-time.
inline constexpr const char* kPythonPrelude = "import datetime\nD = datetime.date\nDT = datetime.datetime\n";

}  // namespace rukal::test
