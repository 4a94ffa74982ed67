// EXCEL_COMPRA: the purchase template as an independent reader (python3-openpyxl,
// LibreOffice) sees the workbook it writes, an existing workbook left untouched, and
// a template filled by openpyxl and imported by I_COMPRA.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <sstream>

#include "platform/spreadsheet/automation.h"
#include "platform/spreadsheet/cell_address.h"
#include "purchases/excel_compra.h"
#include "purchases/u_compra.h"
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

TEST(ExcelCompra, NoWorkbookPresentLaysOutTheTemplate) {
  WorkDir dir;
  test::RecordedDesktop desktop;
  RecordedOwner owner;
  int before = automationObjectsMade();
  EXCEL_COMPRA();
  ASSERT_EQ(owner.objectsWhenAsked, std::vector<int>{before});  // asked first, before any automation
  EXPECT_EQ(automationObjectsMade(), before + 1);
  ASSERT_TRUE(std::filesystem::exists(dir.file("compraAPP.xlsx")));
  EXPECT_FALSE(std::filesystem::exists(dir.file("compraAPP.xls")));
  EXPECT_EQ(desktop.opened, std::vector<std::string>{dir.file("compraAPP.xlsx")});

  std::map<std::string, std::string> cells;
  std::map<std::string, double> widths;
  readWithOpenpyxl(dir.file("compraAPP.xlsx"), cells, widths);
  const auto& columns = purchaseTemplate().columns;
  ASSERT_EQ(columns.size(), 39u);
  EXPECT_EQ(cells.size(), 39u);  // nothing else in the sheet
  EXPECT_EQ(cells["A1"], "'Vou.Origen '");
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
  EXPECT_EQ(widths["T"], stored(30));
  EXPECT_EQ(widths["N"], stored(15));
  EXPECT_GT(widths["AJ"], widths["AH"]);  // "Medio de Pago" is wider than "Tipo"

  // LibreOffice reads the same headings.
  std::string profile = "file://" + dir.path() + "/.lo-profile";
  ASSERT_EQ(test::run({"timeout", "180", "soffice", "-env:UserInstallation=" + profile, "--headless",
                       "--convert-to", "csv", "--outdir", dir.path() + "/csv", dir.file("compraAPP.xlsx")}),
            0);
  std::string first;
  ASSERT_EQ(test::runPython("import sys, csv\nprint('|'.join(next(csv.reader(open(sys.argv[1])))))\n",
                            {dir.file("csv/compraAPP.csv")}, &first),
            0);
  std::string expected;
  for (const auto& c : columns) expected += std::string(expected.empty() ? "" : "|") + c.heading;
  EXPECT_EQ(first, expected + "\n");
}

TEST(ExcelCompra, AnExistingWorkbookIsOnlyHandedToTheSpreadsheetProgram) {
  struct Case {
    std::vector<std::string> present;
    std::string opened;
  };
  const std::vector<Case> cases = {
      {{"compraAPP.xlsx"}, "compraAPP.xlsx"},
      {{"compraAPP.xls"}, "compraAPP.xls"},
      {{"compraAPP.xls", "compraAPP.xlsx"}, "compraAPP.xlsx"},
      {{"COMPRAAPP.XLSX"}, "COMPRAAPP.XLSX"},  // copied from Windows in capitals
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
    EXCEL_COMPRA(std::string(""));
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

TEST(ExcelCompra, RegistertoolRunsTheTemplatesAndPrintsWhatItWouldOpen) {
  WorkDir dir(false);
  std::string tool = test::binaryDir() + "/tools/registertool/registertool";
  std::string out;
  ASSERT_EQ(test::run({tool, "template", "purchases", dir.path()}, &out), 0);
  EXPECT_EQ(out, "open: " + dir.file("compraAPP.xlsx") + "\n");
  out.clear();
  ASSERT_EQ(test::run({tool, "template", "sales", dir.path()}, &out), 0);
  EXPECT_EQ(out, "open: " + dir.file("ventaAPP.xlsx") + "\n");
  std::string before = test::readFile(dir.file("compraAPP.xlsx"));
  EXPECT_FALSE(before.empty());
  ASSERT_EQ(test::run({tool, "template", "purchases", dir.path()}, &out), 0);
  EXPECT_EQ(test::readFile(dir.file("compraAPP.xlsx")), before);
  EXPECT_NE(test::run({tool, "template", "stock", dir.path()}, &out), 0);
}

TEST(ExcelCompra, TheTemplateFilledByOpenpyxlIsImported) {
  test::CompanyRun run;
  test::RecordedDesktop desktop;
  EXCEL_COMPRA();
  ASSERT_EQ(test::runPython(std::string(test::kPythonPrelude) +
                                "import sys, openpyxl\n"
                                "wb = openpyxl.load_workbook(sys.argv[1])\n"
                                "ws = wb.active\n"
                                "ws.append(['02', 15, D(2024, 3, 5), 1, 'F001-1', D(2024, 3, 5), None, "
                                "'20100070970', 100, None, None, None, None, 18, None, None, None, 'S', 1, "
                                "'Compra'] + [None] * 19)\n"
                                "ws.append(['FIN'])\n"
                                "ws.append(['03', 16])\n"
                                "wb.save(sys.argv[1])\n",
                            {run.dir.file("compraAPP.xlsx")}),
            0);
  I_COMPRA();
  EXPECT_TRUE(run.errors.errors.empty());
  ASSERT_EQ(run.count("compraxls"), 1u);
  EXPECT_EQ(test::text(run.field("compraxls", 1, "T")), "02");
  EXPECT_EQ(test::number(run.field("compraxls", 1, "VOU")), 15);
  EXPECT_EQ(test::text(run.field("compraxls", 1, "MESV")), "03");
  EXPECT_EQ(test::text(run.field("compraxls", 1, "DOC")), "01");
  EXPECT_EQ(test::number(run.field("compraxls", 1, "IGV")), 18);
  EXPECT_EQ(test::text(run.field("compraxls", 1, "GLOSA")).substr(0, 6), "Compra");
}

}  // namespace
}  // namespace rukal
