// What the template tests of both registers share: a recording owner-window port, the
// cells and widths of a workbook as openpyxl reads them, and widths as files store them.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "platform/spreadsheet/automation.h"
#include "registers/workbook_template.h"
#include "support/workdir.h"

namespace rukal::test {

// Records when it was asked for the owner: how many automation objects existed then.
class RecordedOwner : public OwnerWindowPort {
 public:
  RecordedOwner() : previous_(setOwnerWindowPort(this)) {}
  ~RecordedOwner() override { setOwnerWindowPort(previous_); }
  const void* activeWindow() override {
    objectsWhenAsked.push_back(automationObjectsMade());
    return nullptr;
  }
  std::vector<int> objectsWhenAsked;

 private:
  OwnerWindowPort* previous_;
};

// Every non-empty cell of the active sheet ("A1" -> repr) and each column's stored
// width ("A" -> width, absent when none is set), as openpyxl reads the workbook.
inline void readWithOpenpyxl(const std::string& path, std::map<std::string, std::string>& cells,
                      std::map<std::string, double>& widths) {
  std::string out;
  ASSERT_EQ(test::runPython("import sys, openpyxl\n"
                            "wb = openpyxl.load_workbook(sys.argv[1])\n"
                            "print('sheets', len(wb.worksheets))\n"
                            "ws = wb.active\n"
                            "for row in ws.iter_rows():\n"
                            "    for c in row:\n"
                            "        if c.value is not None: print('cell', c.coordinate, repr(c.value))\n"
                            "for k, d in ws.column_dimensions.items():\n"
                            "    if d.customWidth: print('width', k, d.width)\n",
                            {path}, &out),
            0);
  std::istringstream lines(out);
  for (std::string kind, key; lines >> kind >> key;) {
    std::string rest;
    std::getline(lines, rest);
    if (!rest.empty()) rest = rest.substr(1);
    if (kind == "cell") cells[key] = rest;
    if (kind == "width") widths[key] = std::stod(rest);
    if (kind == "sheets") {
      EXPECT_EQ(key, "1");
    }
  }
}

inline std::string pythonRepr(const std::string& text) { return "'" + text + "'"; }

// A width as the file stores it: the width and the cell's padding of 5 pixels, in
// 1/256 of a 7-pixel digit.
inline double stored(double width) { return std::floor((width * 7 + 5) / 7 * 256) / 256; }

}  // namespace rukal::test
