// Packages written part by part (with python's zipfile) for what common writers do
// not produce: inline strings, escapes, rich-text and phonetic runs, cached formula
// values, other namespace prefixes, the strict namespaces, missing parts.
#include <gtest/gtest.h>

#include "platform/spreadsheet/automation.h"
#include "platform/spreadsheet/quick_scan.h"
#include "sheet_fixtures.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::WorkDir;

TEST(PackageRead, CellKindsOfTheSheetXml) {
  WorkDir dir;
  auto parts = test::minimalParts(
      "<row r=\"1\">"
      "<c r=\"A1\" t=\"inlineStr\"><is><t>inline </t></is></c>"
      "<c r=\"B1\" t=\"inlineStr\"><is><r><t>rich</t></r><r><t xml:space=\"preserve\"> run</t></r>"
      "<rPh sb=\"0\" eb=\"1\"><t>PHONETIC</t></rPh></is></c>"
      "<c r=\"C1\" t=\"s\"><v>0</v></c>"
      "<c r=\"D1\" t=\"s\"><v>1</v></c>"
      "<c r=\"E1\" t=\"str\"><f>A1&amp;\"x\"</f><v>formula text</v></c>"
      "<c r=\"F1\" t=\"b\"><f>1=1</f><v>1</v></c>"
      "<c r=\"G1\" t=\"e\"><f>1/0</f><v>#DIV/0!</v></c>"
      "<c r=\"H1\"><f>1+1</f><v>2</v></c>"
      "<c r=\"I1\" t=\"d\"><v>2024-03-05T00:00:00</v></c>"
      "<c r=\"J1\" t=\"d\"><v>2024-03-05T06:00:00.125</v></c>"
      "<c r=\"K1\" t=\"s\"><v>2</v></c>"
      "<c r=\"L1\"><v> 1.5E3 </v></c>"
      "<c r=\"M1\" t=\"inlineStr\"><is><t></t></is></c>"
      "<c r=\"N1\" t=\"d\"><v>10:10:10</v></c>"
      "<c r=\"O1\" t=\"s\"><v/></c>"
      "</row>"
      "<row><c><v>10</v></c><c><v>11</v></c></row>",  // no r attributes: row 2, columns A and B
      "<si><t>_x000D_carriage_x005F_x000D_</t></si>"
      "<si><r><rPr><b/></rPr><t>bold</t></r><r><t>plain</t></r><rPh><t>x</t></rPh></si>"
      "<si><t>\xC3\xB1" "and\xC3\xBA _xD83D__xDE00_</t></si>");
  ASSERT_TRUE(test::zipParts(dir.file("parts.xlsx"), parts));
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(dir.file("parts.xlsx"));
  Worksheet s = app->ActiveSheet();
  EXPECT_EQ(s.Range("A1").Value(), Value{std::string("inline ")});
  EXPECT_EQ(s.Range("B1").Value(), Value{std::string("rich run")});
  EXPECT_EQ(s.Range("C1").Value(), Value{std::string("\rcarriage_x000D_")});
  EXPECT_EQ(s.Range("D1").Value(), Value{std::string("boldplain")});
  EXPECT_EQ(s.Range("E1").Value(), Value{std::string("formula text")});
  EXPECT_EQ(s.Range("F1").Value(), Value{true});
  EXPECT_EQ(s.Range("G1").Value(), Value{-2146826281.0});
  EXPECT_EQ(s.Range("H1").Value(), Value{2.0});
  EXPECT_EQ(s.Range("I1").Value(), Value{Date{julianDay(2024, 3, 5)}});
  EXPECT_EQ(s.Range("J1").Value(), (Value{DateTime{Date{julianDay(2024, 3, 5)}, 21600125}}));
  EXPECT_EQ(s.Range("K1").Value(), Value{std::string("\xA4" "and\xA3 ?")});
  EXPECT_EQ(s.Range("L1").Value(), Value{1500.0});
  EXPECT_EQ(s.Range("M1").Value(), Value{std::string()});  // an empty text is a text
  // A time alone, as openpyxl writes one in its ISO mode: that time on the day zero.
  EXPECT_EQ(s.Range("N1").Value(), (Value{DateTime{Date{julianDay(1899, 12, 30)}, 36610000}}));
  EXPECT_TRUE(isNil(s.Range("O1").Value()));  // an empty <v/> names no string
  EXPECT_EQ(s.Range("A2").Value(), Value{10.0});
  EXPECT_EQ(s.Range("B2").Value(), Value{11.0});
  app->Quit();
}

TEST(PackageRead, OtherPrefixesStrictNamespacesAndTheViewsActiveTab) {
  const std::string main = "http://purl.oclc.org/ooxml/spreadsheetml/main";
  const std::string rel = "http://purl.oclc.org/ooxml/officeDocument/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  std::map<std::string, std::string> parts;
  parts["[Content_Types].xml"] = "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"/>";
  parts["_rels/.rels"] = "<p:Relationships xmlns:p=\"" + pkg + "\"><p:Relationship Id=\"a\" Type=\"" + rel +
                         "/officeDocument\" Target=\"/book/wb.xml\"/></p:Relationships>";
  parts["book/wb.xml"] = "<x:workbook xmlns:x=\"" + main + "\" xmlns:rr=\"" + rel +
                         "\"><x:workbookPr date1904=\"true\"/><x:bookViews><x:workbookView activeTab=\"1\"/>"
                         "</x:bookViews><x:sheets><x:sheet name=\"one\" sheetId=\"1\" rr:id=\"s1\"/>"
                         "<x:sheet name=\"two\" sheetId=\"2\" rr:id=\"s2\"/></x:sheets></x:workbook>";
  parts["book/_rels/wb.xml.rels"] = "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"s1\" Type=\"" + rel +
                                    "/worksheet\" Target=\"s/one.xml\"/><Relationship Id=\"s2\" Type=\"" + rel +
                                    "/worksheet\" Target=\"../book/s/two.xml\"/><Relationship Id=\"st\" Type=\"" +
                                    rel + "/styles\" Target=\"st.xml\"/></Relationships>";
  parts["book/st.xml"] = "<x:styleSheet xmlns:x=\"" + main +
                         "\"><x:numFmts><x:numFmt numFmtId=\"200\" formatCode=\"yyyy\"/></x:numFmts>"
                         "<x:cellStyleXfs><x:xf numFmtId=\"200\"/></x:cellStyleXfs>"
                         "<x:cellXfs><x:xf numFmtId=\"0\"/><x:xf numFmtId=\"200\"/></x:cellXfs></x:styleSheet>";
  parts["book/s/one.xml"] = "<x:worksheet xmlns:x=\"" + main +
                            "\"><x:sheetData><x:row r=\"1\"><x:c r=\"A1\"><x:v>1</x:v></x:c></x:row>"
                            "</x:sheetData></x:worksheet>";
  parts["book/s/two.xml"] = "<q:worksheet xmlns:q=\"" + main +
                            "\" xmlns:o=\"urn:other\"><q:sheetData><q:row r=\"4\"><q:c r=\"A4\" s=\"1\"><q:v>0</q:v>"
                            "</q:c><q:c r=\"B4\" s=\"0\"><o:v>9</o:v><q:v>2</q:v></q:c></q:row></q:sheetData>"
                            "</q:worksheet>";
  WorkDir dir;
  ASSERT_TRUE(test::zipParts(dir.file("strict.xlsx"), parts));
  auto app = createAutomationObject("excel.application");
  app->Workbooks().Open(dir.file("strict.xlsx"));
  Worksheet s = app->ActiveSheet();
  EXPECT_EQ(s.Name(), "two");
  EXPECT_EQ(s.UsedRange().Row(), 4);
  EXPECT_EQ(s.Range("A4").Value(), Value{Date{julianDay(1904, 1, 1)}});
  EXPECT_EQ(s.Range("B4").Value(), Value{2.0});  // the element of another namespace is not the value
  app->Quit();
}

}  // namespace
}  // namespace rukal

namespace rukal {
namespace {

// The used block of the sheet in the package at path, by the quick pass or the full parse.
std::string usedBlockOf(const std::string& path, bool quick) {
  setQuickScanEnabled(quick);
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(path);
  CellRange used = app->ActiveSheet().UsedRange();
  std::string block = std::to_string(used.Row()) + "," + std::to_string(used.Column()) + " " +
                      std::to_string(used.Rows().Count()) + "x" + std::to_string(used.Columns().Count());
  app->Quit();
  setQuickScanEnabled(true);
  return block;
}

TEST(PackageRead, TheQuickCountAgreesWithTheFullParse) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  struct Case {
    const char* name;
    std::string sheet;  // the whole sheet part
    const char* block;
  };
  auto plain = [&](const std::string& data) {
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?><worksheet xmlns=\"" + main + "\"><sheetData>" + data +
           "</sheetData></worksheet>";
  };
  const std::vector<Case> cases = {
      {"values and a formatted cell", plain("<row r=\"2\"><c r=\"B2\"><v>1</v></c></row><row r=\"5\"><c r=\"D5\" "
                                            "s=\"3\"/></row>"),
       "2,2 4x3"},
      {"unformatted empty cells do not count",
       plain("<row r=\"1\"><c r=\"A1\" s=\"0\"/><c r=\"B1\"><v>1</v></c></row><row r=\"9\"><c r=\"C9\"/></row>"),
       "1,2 1x1"},
      {"a formula without a value counts", plain("<row r=\"3\"><c r=\"C3\"><f>1+1</f></c></row>"), "3,3 1x1"},
      {"comments, CDATA and '>' in values",
       plain("<!-- <row r=\"99\"><c r=\"A99\"><v>1</v></c></row> --><row r=\"4\" x=\"a>b\"><c r=\"A4\" "
             "t=\"inlineStr\"><is><t><![CDATA[<row r=\"50\">]]></t></is></c></row>"),
       "4,1 1x1"},
      {"another prefix on the root",
       "<x:worksheet xmlns:x=\"" + main + "\"><x:sheetData><x:row r=\"6\"><x:c r=\"B6\"><x:v>1</x:v></x:c>"
       "</x:row></x:sheetData></x:worksheet>",
       "6,2 1x1"},
      {"a declaration below the root",
       "<worksheet xmlns=\"" + main + "\"><sheetData><row r=\"2\" xmlns:q=\"" + main +
           "\"><q:c r=\"A2\"><q:v>1</q:v></q:c></row></sheetData></worksheet>",
       "2,1 1x1"},
      {"elements of no namespace are not cells",
       "<worksheet><sheetData><row r=\"2\"><c r=\"A2\"><v>1</v></c></row></sheetData></worksheet>", "1,1 1x1"},
      {"a reference in an attribute", plain("<row r=\"&#55;\"><c r=\"A7\"><v>1</v></c></row>"), "7,1 1x1"},
      {"rows and cells without r", plain("<row><c><v>1</v></c><c s=\"1\"/></row><row/><row><c/><c><v>2</v></c></row>"),
       "1,1 3x2"},
      {"single-quoted values and blanks around =",
       plain("<row r = '8' ><c r='C8' ><v>1</v></c ></row>"), "8,3 1x1"},
  };
  for (const auto& c : cases) {
    test::WorkDir dir;
    auto parts = test::minimalParts("");
    parts["xl/worksheets/sheet1.xml"] = c.sheet;
    ASSERT_TRUE(test::zipParts(dir.file("q.xlsx"), parts)) << c.name;
    EXPECT_EQ(usedBlockOf(dir.file("q.xlsx"), false), c.block) << c.name << " (full parse)";
    EXPECT_EQ(usedBlockOf(dir.file("q.xlsx"), true), c.block) << c.name << " (quick pass)";
  }
}

}  // namespace
}  // namespace rukal
