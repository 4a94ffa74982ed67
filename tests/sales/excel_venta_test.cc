// EXCEL_VENTA: the sales template as an independent reader (python3-openpyxl,
// LibreOffice) sees the workbook it writes, an existing workbook left untouched, and
// a template filled by openpyxl and imported by I_VENTA.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/spreadsheet/automation.h"
#include "platform/spreadsheet/cell_address.h"
#include "sales/excel_venta.h"
#include "sales/u_venta.h"
#include "support/company_run.h"
#include "support/recorders.h"
#include "support/template_check.h"
#include "support/values.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::WorkDir;

using test::readWithOpenpyxl;
using test::RecordedOwner;
using test::pythonRepr;
using test::stored;

TEST(ExcelVenta, NoWorkbookPresentLaysOutTheTemplate) {
  WorkDir dir;
  test::RecordedDesktop desktop;
  RecordedOwner owner;
  int before = automationObjectsMade();
  EXCEL_VENTA();
  ASSERT_EQ(owner.objectsWhenAsked, std::vector<int>{before});  // asked first, before any automation
  EXPECT_EQ(automationObjectsMade(), before + 1);
  ASSERT_TRUE(std::filesystem::exists(dir.file("ventaAPP.xlsx")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("ventaAPP.xls")));
  // Started with "ventaapp": the workbook is found without regard to case.
  EXPECT_EQ(desktop.opened, std::vector<std::string>{dir.file("ventaAPP.xlsx")});

  std::map<std::string, std::string> cells;
  std::map<std::string, double> widths;
  readWithOpenpyxl(dir.file("ventaAPP.xlsx"), cells, widths);
  const auto& columns = salesTemplate().columns;
  ASSERT_EQ(columns.size(), 35u);
  EXPECT_EQ(cells.size(), 35u);  // nothing else in the sheet
  EXPECT_EQ(cells["N1"], "'IGV         '");
  for (size_t i = 0; i < columns.size(); ++i) {
    std::string letters = columnLetters(static_cast<int>(i) + 1);
    EXPECT_EQ(cells[letters + "1"], pythonRepr(columns[i].heading)) << letters;
    double width = columns[i].width;
    if (width == kLeftAlone) {
      EXPECT_EQ(widths.count(letters), 0u) << letters;
    } else if (width == kAutoFit) {
      // Fitted to the heading: at least half a digit a character, at most one and a bit.
      ASSERT_EQ(widths.count(letters), 1u) << letters;
      double chars = static_cast<double>(std::string(columns[i].heading).size());
      EXPECT_GT(widths[letters], chars * 0.5) << letters;
      EXPECT_LT(widths[letters], chars + 2) << letters;
    } else {
      EXPECT_EQ(widths[letters], stored(width)) << letters;
    }
  }
  for (const char* letters : {"J", "L", "M", "P"}) EXPECT_EQ(widths.count(letters), 0u) << letters;
  // The widths fall on the purchase workbook's column numbers: 30 on "Cta IGV       ",
  // the 5 characters of "Glosa" fitted, "Moneda " left alone and "TC   " at 10.
  EXPECT_EQ(widths["T"], stored(30));
  EXPECT_EQ(widths["Q"], stored(10));
  EXPECT_EQ(widths["N"], stored(15));
  EXPECT_LT(widths["R"], 7.0);
  EXPECT_GT(widths["R"], 3.0);

  // LibreOffice reads the same headings.
  std::string profile = "file://" + dir.path() + "/.lo-profile";
  ASSERT_EQ(test::run({"timeout", "180", "soffice", "-env:UserInstallation=" + profile, "--headless",
                       "--convert-to", "csv", "--outdir", dir.path() + "/csv", dir.file("ventaAPP.xlsx")}),
            0);
  std::string first;
  ASSERT_EQ(test::runPython("import sys, csv\nprint('|'.join(next(csv.reader(open(sys.argv[1])))))\n",
                            {dir.file("csv/ventaAPP.csv")}, &first),
            0);
  std::string expected;
  for (const auto& c : columns) expected += std::string(expected.empty() ? "" : "|") + c.heading;
  EXPECT_EQ(first, expected + "\n");
}

TEST(ExcelVenta, AnExistingWorkbookIsOnlyHandedToTheSpreadsheetProgram) {
  struct Case {
    std::vector<std::string> present;
    std::string opened;
  };
  const std::vector<Case> cases = {
      {{"ventaAPP.xlsx"}, "ventaAPP.xlsx"},
      {{"ventaAPP.xls"}, "ventaAPP.xls"},
      {{"ventaAPP.xls", "ventaAPP.xlsx"}, "ventaAPP.xlsx"},
      {{"VENTAAPP.XLSX"}, "VENTAAPP.XLSX"},  // copied from Windows in capitals
  };
  for (const auto& c : cases) {
    WorkDir dir;
    test::RecordedDesktop desktop;
    for (const auto& name : c.present) {
      // Not a workbook at all: the template never looks inside.
      test::writeFile(dir.file(name), "not a workbook: " + name);
      struct timespec old[2] = {{1600000000, 0}, {1600000000, 0}};
      ASSERT_EQ(utimensat(AT_FDCWD, dir.file(name).c_str(), old, 0), 0);
    }
    int before = automationObjectsMade();
    EXCEL_VENTA(std::string(""));
    EXPECT_EQ(automationObjectsMade(), before) << c.opened;
    for (const auto& name : c.present) {
      EXPECT_EQ(test::readFile(dir.file(name)), "not a workbook: " + name);
      struct stat st {};
      ASSERT_EQ(stat(dir.file(name).c_str(), &st), 0);
      EXPECT_EQ(st.st_mtim.tv_sec, 1600000000) << name;
    }
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), {}),
              static_cast<long>(c.present.size()));
    EXPECT_EQ(desktop.opened, std::vector<std::string>{dir.file(c.opened)}) << c.opened;
  }
}

TEST(ExcelVenta, TheTemplateFilledByOpenpyxlIsImported) {
  test::CompanyRun run;
  test::RecordedDesktop desktop;
  EXCEL_VENTA();
  ASSERT_EQ(test::runPython(std::string(test::kPythonPrelude) +
                                "import sys, openpyxl\n"
                                "wb = openpyxl.load_workbook(sys.argv[1])\n"
                                "ws = wb.active\n"
                                "ws.append(['05', 21, D(2024, 4, 9), 1, 'F001-9', D(2024, 4, 9), None, "
                                "'20100070970', None, 100, None, None, None, 18, None, 'S', 1, 'Venta'] + [None] * 17)\n"
                                "ws.append(['05', 22])\n"
                                "ws.append([None, 23])\n"
                                "wb.save(sys.argv[1])\n",
                            {run.dir.file("ventaAPP.xlsx")}),
            0);
  I_VENTA();
  EXPECT_TRUE(run.errors.errors.empty());
  ASSERT_EQ(run.count("ventaxls"), 2u);
  EXPECT_EQ(test::text(run.field("ventaxls", 1, "T")), "05");
  EXPECT_EQ(test::number(run.field("ventaxls", 1, "VOU")), 21);
  EXPECT_EQ(test::text(run.field("ventaxls", 1, "MESV")), "04");
  EXPECT_EQ(test::number(run.field("ventaxls", 1, "IGV")), 18);
  EXPECT_EQ(test::text(run.field("ventaxls", 1, "GLOSA")).substr(0, 5), "Venta");
  EXPECT_EQ(test::number(run.field("ventaxls", 2, "VOU")), 22);
}

}  // namespace
}  // namespace rukal
