// Files that are no workbook, damaged packages and hostile content: each gives a
// "WINOLE" error with a clear text, or a correct read in bounded memory and time.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include "platform/spreadsheet/automation.h"
#include "sheet_fixtures.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::WorkDir;

struct BadCase {
  const char* name;
  std::function<bool(const std::string&)> make;  // writes the file at the path
  const char* text;                              // part of the error's text
  bool atRead;                                   // raised by reading A1, not by Open
};

std::function<bool(const std::string&)> withSheet(const std::string& sheetData, const std::string& strings = "") {
  return [=](const std::string& path) { return test::zipParts(path, test::minimalParts(sheetData, strings)); };
}

std::function<bool(const std::string&)> withPart(const std::string& part, const std::string& content) {
  return [=](const std::string& path) {
    auto parts = test::minimalParts("<row r=\"1\"><c r=\"A1\"><v>1</v></c></row>");
    if (content.empty()) parts.erase(part);
    else parts[part] = content;
    return test::zipParts(path, parts);
  };
}

TEST(HostileRead, ClearAutomationErrors) {
  const std::string laughs =
      "<?xml version=\"1.0\"?><!DOCTYPE w [<!ENTITY a \"aaaaaaaaaa\"><!ENTITY b \"&a;&a;&a;&a;&a;&a;&a;&a;\">"
      "<!ENTITY c \"&b;&b;&b;&b;&b;&b;&b;&b;&b;\">]><worksheet "
      "xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\"><sheetData><row r=\"1\"><c r=\"A1\" "
      "t=\"inlineStr\"><is><t>&c;</t></is></c></row></sheetData></worksheet>";
  const std::vector<BadCase> cases = {
      {"text file", [](const std::string& p) { test::writeFile(p, "Vou.Origen;Vou.Numero\n"); return true; },
       "not a workbook", false},
      {"empty file", [](const std::string& p) { test::writeFile(p, ""); return true; }, "not a workbook", false},
      {"zip without workbook", [](const std::string& p) { return test::zipParts(p, {{"readme.txt", "hello"}}); },
       "not a workbook", false},
      {"workbook part missing", withPart("xl/workbook.xml", ""), "no workbook part", false},
      {"sheet part missing", withPart("xl/worksheets/sheet1.xml", ""), "missing from the package", false},
      {"malformed sheet", withSheet("<row r=\"1\"><c r=\"A1\"><v>1</v></row>"), "not well-formed XML", false},
      {"malformed workbook", withPart("xl/workbook.xml", "<workbook><sheets>"), "not well-formed XML", false},
      {"entity expansion", withPart("xl/worksheets/sheet1.xml", laughs), "document type declaration", false},
      {"column beyond XFD", withSheet("<row r=\"1\"><c r=\"XFE1\"><v>1</v></c></row>"), "beyond the sheet's limits",
       false},
      {"row beyond the last", withSheet("<row r=\"1048577\"><c r=\"A1048577\"><v>1</v></c></row>"),
       "beyond the sheet's limits", false},
      {"rows out of order", withSheet("<row r=\"5\"><c r=\"A5\"><v>1</v></c></row><row r=\"2\"><c r=\"A2\"><v>1</v>"
                                      "</c></row>"),
       "out of order", false},
      {"cells out of order", withSheet("<row r=\"1\"><c r=\"C1\"><v>1</v></c><c r=\"A1\"><v>1</v></c></row>"),
       "out of order", false},
      {"cell outside its row", withSheet("<row r=\"1\"><c r=\"A2\"><v>1</v></c></row>"), "inside row 1", false},
      {"shared string missing", withSheet("<row r=\"1\"><c r=\"A1\" t=\"s\"><v>3</v></c></row>", "<si><t>x</t></si>"),
       "shared string that does not exist", true},
      {"number that is none", withSheet("<row r=\"1\"><c r=\"A1\"><v>12abc</v></c></row>"), "holds no number", true},
      {"infinite number", withSheet("<row r=\"1\"><c r=\"A1\"><v>inf</v></c></row>"), "holds no number", true},
      {"compression bomb",
       [](const std::string& p) {
         return test::runPython("import sys, zipfile\n"
                                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                                "    z.writestr('_rels/.rels', b'<Relationships xmlns=\"http://schemas.openxmlformats"
                                ".org/package/2006/relationships\"><Relationship Id=\"r\" Type=\"x/officeDocument\" "
                                "Target=\"xl/workbook.xml\"/></Relationships>')\n"
                                "    z.writestr('xl/workbook.xml', b' ' * (64 << 20))\n",
                                {p}) == 0;
       },
       "implausible compression ratio", false},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    std::string path = dir.file("compraAPP.xlsx");
    ASSERT_TRUE(c.make(path)) << c.name;
    auto app = createAutomationObject("Excel.Application");
    bool opened = false;
    RuntimeError e = test::automationError([&] {
      app->Workbooks().Open(dir.file("compraAPP"));
      opened = true;
      app->ActiveSheet().Cells(1, 1).Value();
    });
    EXPECT_EQ(e.subsystem, "WINOLE") << c.name;
    EXPECT_EQ(e.subcode, 1007) << c.name;
    EXPECT_NE(e.description.find(c.text), std::string::npos) << c.name << ": " << e.description;
    EXPECT_NE(e.description.find("compraAPP.xlsx"), std::string::npos) << c.name << ": " << e.description;
    EXPECT_EQ(opened, c.atRead) << c.name;
    EXPECT_FALSE(e.canRetry || e.canDefault) << c.name;
  }
}

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(HostileRead, AMillionRowsAndTheLongestStringReadInBoundedMemory) {
  WorkDir dir;
  ASSERT_EQ(test::runPython(
                "import sys, zipfile, os, base64\n"
                "big = '\\u00f1' * 100 + '\\U0001F600' + base64.b64encode(os.urandom(40000)).decode()[:32665]\n"
                "main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'\n"
                "rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
                "pkg = 'http://schemas.openxmlformats.org/package/2006/relationships'\n"
                "rows = ''.join('<row r=\"%d\"><c r=\"A%d\"><v>%d</v></c><c r=\"B%d\" t=\"s\"><v>0</v></c></row>'"
                " % (r, r, r, r) for r in range(1, 1048577))\n"
                "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                "    z.writestr('_rels/.rels', '<Relationships xmlns=\"%s\"><Relationship Id=\"r\" "
                "Type=\"%s/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>' % (pkg, rel))\n"
                "    z.writestr('xl/workbook.xml', '<workbook xmlns=\"%s\" xmlns:r=\"%s\"><sheets><sheet name=\"s\" "
                "r:id=\"a\"/></sheets></workbook>' % (main, rel))\n"
                "    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns=\"%s\"><Relationship Id=\"a\" "
                "Type=\"%s/worksheet\" Target=\"s.xml\"/><Relationship Id=\"b\" Type=\"%s/sharedStrings\" "
                "Target=\"ss.xml\"/></Relationships>' % (pkg, rel, rel))\n"
                "    z.writestr('xl/ss.xml', '<sst xmlns=\"%s\"><si><t>%s</t></si></sst>' % (main, big))\n"
                "    z.writestr('xl/s.xml', '<worksheet xmlns=\"%s\"><sheetData>%s</sheetData></worksheet>' % (main, rows))\n",
                {dir.file("big.xlsx")}),
            0);
  long before = peakKb();
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(dir.file("big.xlsx"));
  Worksheet sheet = app->ActiveSheet();
  EXPECT_EQ(sheet.UsedRange().Rows().Count(), 1048576);
  for (int r : {2, 3, 500000, 1048576}) EXPECT_EQ(sheet.Cells(r, 1).Value(), Value{static_cast<double>(r)}) << r;
  Value text = sheet.Cells(1048576, 2).Value();
  ASSERT_TRUE(isText(text));
  // The longest text a cell holds: 32767 characters, the one outside the basic plane
  // counting two.
  EXPECT_EQ(std::get<std::string>(text).size(), size_t{32766});
  app->Quit();
  // The sheet's 50 MB of XML are never held whole: the growth is the buffers.
  EXPECT_LT(peakKb() - before, 80 * 1024) << "peak grew by " << (peakKb() - before) << " KB";
}

// One cell or shared string of 100 MB of text, compressed well under the ratio bound:
// refused as longer than a cell holds before it is held, in far less memory than it.
TEST(HostileRead, ATextLongerThanACellHoldsIsRefusedBeforeItIsHeld) {
  struct Case {
    const char* name;
    const char* cell;  // the cell B2, with TEXT where the long text goes
    const char* text;  // part of the error's text
  } cases[] = {
      {"inline string", "<c r=\"B2\" t=\"inlineStr\"><is><t>TEXT</t></is></c>", "the cell B2 holds a text longer"},
      {"formula text", "<c r=\"B2\" t=\"str\"><f>A1</f><v>TEXT</v></c>", "the cell B2 holds a text longer"},
      {"shared string", "<c r=\"B2\" t=\"s\"><v>0</v></c>", "shared string 0 is longer"},
  };
  for (const auto& c : cases) {
    WorkDir dir;
    ASSERT_EQ(test::runPython(
                  "import sys, zipfile, os, base64\n"
                  "block = base64.b64encode(os.urandom(6000)).decode()\n"
                  "big = block * ((100 << 20) // len(block))\n"
                  "main = 'http://schemas.openxmlformats.org/spreadsheetml/2006/main'\n"
                  "rel = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships'\n"
                  "pkg = 'http://schemas.openxmlformats.org/package/2006/relationships'\n"
                  "cell = sys.argv[2]\n"
                  "shared = 'TEXT' not in cell\n"
                  "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
                  "    z.writestr('_rels/.rels', '<Relationships xmlns=\"%s\"><Relationship Id=\"r\" "
                  "Type=\"%s/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>' % (pkg, rel))\n"
                  "    z.writestr('xl/workbook.xml', '<workbook xmlns=\"%s\" xmlns:r=\"%s\"><sheets><sheet name=\"s\" "
                  "r:id=\"a\"/></sheets></workbook>' % (main, rel))\n"
                  "    z.writestr('xl/_rels/workbook.xml.rels', '<Relationships xmlns=\"%s\"><Relationship Id=\"a\" "
                  "Type=\"%s/worksheet\" Target=\"s.xml\"/><Relationship Id=\"b\" Type=\"%s/sharedStrings\" "
                  "Target=\"ss.xml\"/></Relationships>' % (pkg, rel, rel))\n"
                  "    z.writestr('xl/ss.xml', '<sst xmlns=\"%s\"><si><t>%s</t></si></sst>' % (main, big if shared else 'x'))\n"
                  "    z.writestr('xl/s.xml', '<worksheet xmlns=\"%s\"><sheetData><row r=\"2\"><c r=\"A2\"><v>1</v></c>%s"
                  "</row></sheetData></worksheet>' % (main, cell.replace('TEXT', big)))\n",
                  {dir.file("compraAPP.xlsx"), c.cell}),
              0)
        << c.name;
    long before = peakKb();
    auto app = createAutomationObject("Excel.Application");
    RuntimeError e = test::automationError([&] {
      app->Workbooks().Open(dir.file("compraAPP"));
      app->ActiveSheet().Cells(2, 2).Value();
    });
    EXPECT_EQ(e.subsystem, "WINOLE") << c.name;
    EXPECT_NE(e.description.find(c.text), std::string::npos) << c.name << ": " << e.description;
    EXPECT_NE(e.description.find("32767 characters"), std::string::npos) << c.name << ": " << e.description;
    EXPECT_LT(peakKb() - before, 30 * 1024) << c.name << ": peak grew by " << (peakKb() - before) << " KB";
  }
}

}  // namespace
}  // namespace rukal
