// The automation calls themselves: creation, the errors of refused calls, SaveAs and
// Open with a path without extension, the workbooks it writes as an independent
// reader (python3-openpyxl) sees them, and the start of the spreadsheet program.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>

#include "platform/spreadsheet/automation.h"
#include "platform/spreadsheet/workbook_lookup.h"
#include "sheet_fixtures.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::WorkDir;

TEST(Automation, CreationTakesTheProgIdInAnyCaseAndRefusesOthers) {
  for (const char* id : {"Excel.Application", "excel.application", "EXCEL.APPLICATION"}) {
    auto app = createAutomationObject(id);
    ASSERT_TRUE(app) << id;
    app->Quit();
  }
  RuntimeError e = test::automationError([] { createAutomationObject("Word.Application"); });
  EXPECT_EQ(e.subsystem, "TOleAuto");
  EXPECT_EQ(e.subcode, -1);
  EXPECT_EQ(e.operation, "Word.Application");
  EXPECT_FALSE(e.canRetry || e.canDefault);
}

TEST(Automation, RefusedCallsRaiseWinoleErrors) {
  WorkDir dir;
  struct Case {
    const char* name;
    std::function<void(Application&)> call;
    int subcode;
    const char* operation;
  };
  const std::vector<Case> cases = {
      {"open a missing workbook", [](Application& a) { a.Workbooks().Open("compraAPP"); }, 1007, "Open"},
      {"active sheet without workbook", [](Application& a) { a.ActiveSheet(); }, 1007, "ActiveSheet"},
      {"bad address", [](Application& a) { a.Workbooks().Add().Worksheets(1).Range("A0"); }, 1007, "Range"},
      {"address past XFD", [](Application& a) { a.Workbooks().Add().Worksheets(1).Range("XFE1"); }, 1007, "Range"},
      {"cell outside", [](Application& a) { a.Workbooks().Add().Worksheets(1).Cells(0, 1); }, 1007, "Cells"},
      {"no sheet 2", [](Application& a) { a.Workbooks().Add().Worksheets(2); }, 1007, "Worksheets"},
      {"width out of range", [](Application& a) { a.Workbooks().Add().Worksheets(1).Columns(1).setColumnWidth(256); },
       1006, "ColumnWidth"},
      {"save as .xls", [](Application& a) { a.Workbooks().Add().SaveAs("book.xls"); }, 1007, "SaveAs"},
      {"save where no folder is", [](Application& a) { a.Workbooks().Add().SaveAs("/nonexistent/dir/book"); }, 1007,
       "SaveAs"},
      {"call after Quit",
       [](Application& a) {
         CellRange cell = a.Workbooks().Add().Worksheets(1).Range("A1");
         a.Quit();
         cell.setValue(std::string("x"));
       },
       1006, "Value"},
      {"Quit twice", [](Application& a) { a.Quit(); a.Quit(); }, 1007, "Quit"},
  };
  for (const auto& c : cases) {
    auto app = createAutomationObject("Excel.Application");
    RuntimeError e = test::automationError([&] { c.call(*app); });
    EXPECT_EQ(e.subsystem, "WINOLE") << c.name;
    EXPECT_EQ(e.subcode, c.subcode) << c.name;
    EXPECT_EQ(e.operation, c.operation) << c.name;
    EXPECT_FALSE(e.description.empty()) << c.name;
  }
  EXPECT_FALSE(std::filesystem::exists(dir.file("book.xls")));
}

TEST(Automation, SaveAsWritesXlsxThatOpenpyxlReads) {
  WorkDir dir;
  auto app = createAutomationObject("Excel.Application");
  Workbook book = app->Workbooks().Add();
  Worksheet sheet = book.Worksheets(1);
  sheet.Range("A1").setValue(std::string("Vou.Origen "));
  sheet.Range("B1").setValue(std::string("Se\xA4or"));  // code page 437 n-tilde
  sheet.Range("C1").setValue(std::string("IGV         "));
  sheet.Range("A2").setValue(12.5);
  sheet.Range("B2").setValue(Date{julianDay(2024, 3, 5)});
  sheet.Range("C2").setValue(true);
  sheet.Columns(1).AutoFit();
  sheet.Columns(2).setColumnWidth(30);
  sheet.Columns(3).AutoFit();
  sheet.Columns(5).AutoFit();  // empty: keeps the default width
  book.SaveAs(dir.file("compraAPP"));
  app->setVisible(true);
  app->Quit();
  ASSERT_TRUE(std::filesystem::exists(dir.file("compraAPP.xlsx")));
  std::string out;
  ASSERT_EQ(test::runPython("import sys, openpyxl\n"
                            "ws = openpyxl.load_workbook(sys.argv[1]).active\n"
                            "for row in ws.iter_rows():\n"
                            "    for c in row:\n"
                            "        if c.value is not None: print(c.coordinate, repr(c.value))\n"
                            "for k in 'ABCDE':\n"
                            "    print(k, ws.column_dimensions[k].width if k in ws.column_dimensions else None)\n",
                            {dir.file("compraAPP.xlsx")}, &out),
            0);
  std::istringstream lines(out);
  std::map<std::string, std::string> got;
  for (std::string line; std::getline(lines, line);) got[line.substr(0, line.find(' '))] = line.substr(line.find(' ') + 1);
  EXPECT_EQ(got["A1"], "'Vou.Origen '");
  EXPECT_EQ(got["B1"], "'Se\xC3\xB1or'");
  EXPECT_EQ(got["A2"], "12.5");
  EXPECT_EQ(got["B2"], "datetime.datetime(2024, 3, 5, 0, 0)");
  EXPECT_EQ(got["C2"], "True");
  // The file stores a width with the cell's padding of 5 pixels, as the application
  // writes it: 30 characters of 7 pixels and the padding.
  EXPECT_EQ(got["B"], "30.7109375");
  EXPECT_EQ(got["D"], "None");
  EXPECT_EQ(got["E"], "None");
  // The fitted widths follow the glyphs of the default font, not the count of
  // characters: about ten digit widths for "Vou.Origen ", and less for the 12
  // characters of "IGV" and nine narrow blanks.
  double a = std::stod(got["A"]), c = std::stod(got["C"]);
  EXPECT_GT(a, 9.0);
  EXPECT_LT(a, 12.0);
  EXPECT_GT(c, 5.0);
  EXPECT_LT(c, a);
}

TEST(Automation, OpenWithoutExtensionPrefersXlsxAndIgnoresCase) {
  WorkDir dir;
  ASSERT_TRUE(test::openpyxlWorkbook(dir.file("COMPRAapp.xlsx"), "wb.active['A1'] = 'xlsx'"));
  ASSERT_TRUE(test::copyFile(dir.file("COMPRAapp.xlsx"), dir.file("other.xlsx")));
  EXPECT_EQ(test::activeCell(dir.file("compraAPP"), 1, 1), Value{std::string("xlsx")});
  // An .xls beside it does not win; alone, it is found.
  test::writeFile(dir.file("compraapp.xls"), "");
  EXPECT_EQ(findWorkbook(dir.file("compraAPP")), dir.file("COMPRAapp.xlsx"));
  std::filesystem::remove(dir.file("COMPRAapp.xlsx"));
  EXPECT_EQ(findWorkbook(dir.file("compraAPP")), dir.file("compraapp.xls"));
  EXPECT_EQ(findWorkbook(dir.file("ventaAPP")), "");
}

TEST(Automation, StartingTheSpreadsheetProgramHandsTheFoundWorkbookToTheDesktop) {
  WorkDir dir;
  test::RecordedDesktop desktop;
  test::writeFile(dir.file("ventaAPP.xlsx"), "");
  startSpreadsheetProgram("ventaapp");
  startSpreadsheetProgram("compraAPP");
  ASSERT_EQ(desktop.opened.size(), 2u);
  EXPECT_EQ(desktop.opened[0], dir.file("ventaAPP.xlsx"));
  EXPECT_EQ(desktop.opened[1], dir.file("compraAPP"));  // none there: the name as it stands
}

}  // namespace
}  // namespace rukal
