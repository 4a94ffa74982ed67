// sheettool dump: the active sheet as the imports see it, and a clean failure on a
// file that is no workbook.
#include <gtest/gtest.h>

#include "sheet_fixtures.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::WorkDir;

std::string sheettool() { return test::binaryDir() + "/tools/sheettool/sheettool"; }

TEST(Sheettool, DumpShowsKindsAndValues) {
  WorkDir dir;
  ASSERT_TRUE(test::openpyxlWorkbook(dir.file("w.xlsx"), R"(
ws = wb.active
ws['A1'] = 'Glosa "x"'
ws['A3'] = 7
ws['B3'] = datetime.date(2023, 3, 5)
ws['C3'] = datetime.datetime(2023, 3, 5, 8, 0)
ws['D3'] = True
ws['E3'] = 'a\u00f1o'
ws['F3'] = 0.1
)"));
  std::string out;
  ASSERT_EQ(test::run({sheettool(), "dump", dir.file("w.xlsx")}, &out), 0);
  EXPECT_EQ(out,
            "rows 3\n"
            "1\t1\ttext\t\"Glosa \\\"x\\\"\"\n"
            "3\t1\tnumber\t7\n"
            "3\t2\tdate\t05/03/2023\n"
            "3\t3\tother\t05/03/2023 08:00:00.000\n"
            "3\t4\tother\tTRUE\n"
            "3\t5\ttext\t\"a\xC3\xB1o\"\n"
            "3\t6\tnumber\t0.1\n");
}

// The stored cells are walked, not the seventeen billion cells of the used range.
TEST(Sheettool, DumpWalksTheStoredCellsOfAHugeUsedRange) {
  WorkDir dir;
  ASSERT_TRUE(test::zipParts(dir.file("w.xlsx"),
                             test::minimalParts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row><row r=\"1048576\">"
                                                "<c r=\"XFD1048576\" t=\"inlineStr\"><is><t>last</t></is></c></row>")));
  std::string out;
  ASSERT_EQ(test::run({"timeout", "60", sheettool(), "dump", dir.file("w.xlsx")}, &out), 0);
  EXPECT_EQ(out, "rows 1048576\n1\t1\tnumber\t1\n1048576\t16384\ttext\t\"last\"\n");
}

TEST(Sheettool, AFileThatIsNoWorkbookFailsWithTheLayersText) {
  WorkDir dir;
  test::writeFile(dir.file("x.xlsx"), "PK\x03\x04 not really a zip");
  std::string out;
  int rc = test::run({"sh", "-c", "\"$0\" dump \"$1\" 2>&1", sheettool(), dir.file("x.xlsx")}, &out);
  EXPECT_EQ(rc, 1);
  EXPECT_NE(out.find("Error WINOLE/1007  x.xlsx: the file is not a workbook"), std::string::npos) << out;
}

}  // namespace
}  // namespace rukal
