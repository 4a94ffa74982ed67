// sheettool dump FILE: the active sheet of a workbook as the imports see it through
// the automation calls: the used range's row count, then every non-empty cell of the
// used range as row, column, kind and value.
#include <charconv>
#include <cstdio>
#include <iostream>

#include "commands.h"
#include "platform/spreadsheet/automation.h"
#include "platform/spreadsheet/cell_address.h"
#include "runtime/codepage.h"
#include "runtime/dates.h"

namespace {

using rukal::Value;

std::string quoted(const std::string& cp437) {
  std::string utf8 = rukal::cp437ToUtf8(cp437);
  std::string out = "\"";
  for (unsigned char c : utf8) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (c == '\t') {
      out += "\\t";
    } else if (c < 0x20 || c == 0x7F) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", c);
      out += hex;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

std::string timeText(int millis) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%02d:%02d:%02d.%03d", millis / 3600000, (millis / 60000) % 60,
                (millis / 1000) % 60, millis % 1000);
  return buffer;
}

// The kind and value columns of a cell, as the imports tell values apart.
std::string describe(const Value& v) {
  if (auto* d = std::get_if<double>(&v)) {
    char buffer[32];
    auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
    return "number\t" + std::string(buffer, ec == std::errc() ? p : buffer);
  }
  if (auto* date = std::get_if<rukal::Date>(&v)) return "date\t" + rukal::dateText(*date);
  if (auto* s = std::get_if<std::string>(&v)) return "text\t" + quoted(*s);
  if (auto* b = std::get_if<bool>(&v)) return std::string("other\t") + (*b ? "TRUE" : "FALSE");
  if (auto* dt = std::get_if<rukal::DateTime>(&v))
    return "other\t" + rukal::dateText(dt->date) + " " + timeText(dt->millis);
  return "";
}

int dump(const rukal::tool::Args& a) {
  if (a.size() != 1) return rukal::tool::usageError("takes one FILE");
  auto app = rukal::createAutomationObject("Excel.Application");
  app->Workbooks().Open(a[0]);
  rukal::Worksheet sheet = app->ActiveSheet();
  rukal::CellRange used = sheet.UsedRange();
  int rows = used.Rows().Count();
  int columns = used.Columns().Count();
  std::cout << "rows " << rows << '\n';
  // The stored cells, not every cell of the used range: a sheet with cells at A1 and
  // XFD1048576 has a used range of seventeen billion cells.
  int r = used.Row(), c = used.Column();
  while (sheet.NextStoredCell(r, c) && r < used.Row() + rows) {
    if (c >= used.Column() && c < used.Column() + columns) {
      Value v = sheet.Cells(r, c).Value();
      if (!rukal::isNil(v)) std::cout << r << '\t' << c << '\t' << describe(v) << '\n';
    }
    if (c < rukal::kMaxSheetColumns) {
      ++c;
    } else {
      ++r;
      c = 1;
    }
  }
  app->Quit();
  return 0;
}

rukal::tool::Command dumpCommand("dump", "dump FILE", dump);

}  // namespace
