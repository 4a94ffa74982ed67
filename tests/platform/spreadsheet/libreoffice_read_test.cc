// Workbooks that LibreOffice writes (headless conversion of a flat ODF sheet and of a
// CSV file the test writes), in both .xlsx and .xls, read through the automation.
#include <gtest/gtest.h>

#include "platform/spreadsheet/automation.h"
#include "sheet_fixtures.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::WorkDir;

const char* kFods = R"(<?xml version="1.0" encoding="UTF-8"?>
<office:document xmlns:office="urn:oasis:names:tc:opendocument:xmlns:office:1.0"
  xmlns:table="urn:oasis:names:tc:opendocument:xmlns:table:1.0"
  xmlns:text="urn:oasis:names:tc:opendocument:xmlns:text:1.0"
  xmlns:number="urn:oasis:names:tc:opendocument:xmlns:datastyle:1.0"
  xmlns:style="urn:oasis:names:tc:opendocument:xmlns:style:1.0"
  office:version="1.2" office:mimetype="application/vnd.oasis.opendocument.spreadsheet">
 <office:automatic-styles>
  <number:date-style style:name="D"><number:day/><number:text>/</number:text><number:month/>
   <number:text>/</number:text><number:year number:style="long"/></number:date-style>
  <number:date-style style:name="DT"><number:day/><number:text>/</number:text><number:month/>
   <number:text>/</number:text><number:year/><number:text> </number:text><number:hours/>
   <number:text>:</number:text><number:minutes/></number:date-style>
  <style:style style:name="cd" style:family="table-cell" style:data-style-name="D"/>
  <style:style style:name="cdt" style:family="table-cell" style:data-style-name="DT"/>
 </office:automatic-styles>
 <office:body><office:spreadsheet>
  <table:table table:name="Hoja1">
   <table:table-row><table:table-cell office:value-type="string"><text:p>Vou.Origen </text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Glosa</text:p></table:table-cell></table:table-row>
   <table:table-row>
    <table:table-cell office:value-type="float" office:value="5"><text:p>5</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>Compra de caf&#233; y a&#241;il</text:p></table:table-cell>
    <table:table-cell table:style-name="cd" office:value-type="date" office:date-value="2023-03-05"><text:p>05/03/2023</text:p></table:table-cell>
    <table:table-cell table:style-name="cdt" office:value-type="date" office:date-value="2023-03-05T10:30:00"><text:p>x</text:p></table:table-cell>
    <table:table-cell office:value-type="boolean" office:boolean-value="true"><text:p>TRUE</text:p></table:table-cell>
    <table:table-cell office:value-type="float" office:value="1234.56"><text:p>1234.56</text:p></table:table-cell>
    <table:table-cell office:value-type="string"><text:p>FIN</text:p></table:table-cell>
   </table:table-row>
   <table:table-row><table:table-cell office:value-type="string"><text:p>FIN</text:p></table:table-cell></table:table-row>
  </table:table>
 </office:spreadsheet></office:body>
</office:document>
)";

TEST(LibreOfficeRead, ConvertedFlatSheetInBothFormats) {
  WorkDir dir;
  test::writeFile(dir.file("compraAPP.fods"), kFods);
  for (const char* format : {"xlsx", "xls"}) {
    ASSERT_TRUE(test::sofficeConvert(dir.file("compraAPP.fods"), format, dir.path())) << format;
    auto app = createAutomationObject("Excel.Application");
    app->Workbooks().Open(dir.file(std::string("compraAPP.") + format));
    Worksheet s = app->ActiveSheet();
    EXPECT_EQ(s.UsedRange().Rows().Count(), 3) << format;
    EXPECT_EQ(s.Cells(1, 1).Value(), Value{std::string("Vou.Origen ")}) << format;
    EXPECT_EQ(s.Cells(2, 1).Value(), Value{5.0}) << format;
    EXPECT_EQ(s.Cells(2, 2).Value(), Value{std::string("Compra de caf\x82 y a\xA4il")}) << format;
    EXPECT_EQ(s.Cells(2, 3).Value(), Value{Date{julianDay(2023, 3, 5)}}) << format;
    EXPECT_EQ(s.Cells(2, 4).Value(), (Value{DateTime{Date{julianDay(2023, 3, 5)}, 37800000}})) << format;
    // A logical without a boolean number style is stored by LibreOffice as the number 1.
    EXPECT_EQ(s.Cells(2, 5).Value(), Value{1.0}) << format;
    EXPECT_EQ(s.Cells(2, 6).Value(), Value{1234.56}) << format;
    EXPECT_EQ(s.Cells(3, 1).Value(), Value{std::string("FIN")}) << format;
    EXPECT_TRUE(isNil(s.Cells(3, 2).Value())) << format;
    app->Quit();
  }
}

TEST(LibreOfficeRead, ConvertedCsv) {
  WorkDir dir;
  test::writeFile(dir.file("ventaAPP.csv"), "T,Numero,Glosa\n05,F001-123,venta\n7,2.5,\n");
  ASSERT_TRUE(test::sofficeConvert(dir.file("ventaAPP.csv"), "xlsx", dir.path()));
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(dir.file("ventaapp"));
  Worksheet s = app->ActiveSheet();
  EXPECT_EQ(s.UsedRange().Rows().Count(), 3);
  EXPECT_EQ(s.Cells(2, 1).Value(), Value{5.0});
  EXPECT_EQ(s.Cells(2, 2).Value(), Value{std::string("F001-123")});
  EXPECT_EQ(s.Cells(3, 2).Value(), Value{2.5});
  EXPECT_TRUE(isNil(s.Cells(3, 3).Value()));
  app->Quit();
}

}  // namespace
}  // namespace rukal
