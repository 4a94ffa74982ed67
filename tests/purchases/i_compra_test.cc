#include <gtest/gtest.h>

#include <filesystem>

#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "purchases/u_compra.h"
#include "runtime/dates.h"
#include "runtime/program.h"
#include "support/company_run.h"
#include "support/values.h"
#include "support/holder.h"

namespace rukal {
namespace {

using namespace test;

// Row 1 of every workbook: headings, never read.
const char* kHeadings = "['h'] * 39";

// A data row of 39 cells with the few given ones set: "{1: '02', 3: D(2024,3,5)}".
std::string row(const std::string& cells) {
  return "[(" + cells + ").get(c) for c in range(1, 40)]";
}

class ImportPurchases : public ::testing::Test {
 protected:
  test::CompanyRun run;
};

// The end test on the first cell: which values stop the loop, and what the others give T.
TEST_F(ImportPurchases, TheEndMarkerAndTheFirstCell) {
  struct Case {
    const char* first;
    int rows;          // rows staged of the two below the headings
    const char* t;     // T of the first staged row
  } cases[] = {
      {"'FIN'", 0, nullptr},          {"'FINAL'", 0, nullptr},  {"'  FIN  '", 0, nullptr},
      {"'FIN DE DATOS'", 0, nullptr}, {"None", 0, nullptr},     {"'fin'", 2, "fi"},
      {"'Fin'", 2, "Fi"},             {"'FI'", 2, "FI"},         {"'   '", 2, "  "},
      {"5", 2, "05"},                 {"D(2024,3,5)", 2, "05"}, {"True", 2, "  "},
      {"123", 2, "12"},               {"-7", 2, "-7"},
  };
  for (const auto& c : cases) {
    run.writeWorkbook("compraAPP.xlsx", std::string("[") + kHeadings + ", " + row(std::string("{1: ") + c.first +
                                            ", 2: 1}") + ", " + row("{1: '02', 2: 2}") + "]");
    I_COMPRA();
    EXPECT_EQ(run.count("compraxls"), static_cast<uint32_t>(c.rows)) << c.first;
    if (c.t) {
      EXPECT_EQ(text(run.field("compraxls", 1, "T")), c.t) << c.first;
    }
  }
  EXPECT_TRUE(run.errors.errors.empty());
}

// Cell kinds and number classes, column by column.
TEST_F(ImportPurchases, CellsBecomeFieldValues) {
  run.writeWorkbook("compraAPP.xlsx",
                    std::string("[") + kHeadings + ", " +
                        row("{1: '02', 2: 15.4, 3: '05/03/23', 4: 7, 5: 123, 6: D(2024,2,29), 7: 45000, "
                            "8: 20100070970, 9: 1234.5, 10: '1,234.50', 11: 1.005, 12: 2.675, 13: -3.2, "
                            "18: 's', 19: 3.456, 20: 5, 21: 6011, 25: 'cc-a', 27: 7, 28: 9, 32: 10203040506, "
                            "33: 'Ñandú S.A.', 34: True, 37: 123, 38: '  padded  ', 39: 'x' * 30}") +
                        ", " +
                        row("{1: 2, 2: '12abc', 3: '5/3/2023', 4: '7', 6: DT(2024,3,5,10,30), 10: '1234,50', "
                            "11: 'S/ 100', 19: '3.7215', 29: '5.3.24'}") +
                        ", " + row("{1: '03', 3: DT(2024,3,5,10,30), 9: -5}") + ", " + row("{1: '04', 3: 45000}") +
                        "]");
  try {
    I_COMPRA();
  } catch (const ProgramEnd&) {
    for (auto& e : run.errors.errors) ADD_FAILURE() << e.messageLine();
  }
  ASSERT_EQ(run.count("compraxls"), 4u);
  EXPECT_TRUE(run.errors.errors.empty());
  auto f = [&](uint32_t r, const char* name) { return run.field("compraxls", r, name); };
  EXPECT_EQ(text(f(1, "T")), "02");
  EXPECT_EQ(number(f(1, "VOU")), 15);
  EXPECT_EQ(date(f(1, "FECHA")), ymd(1923, 3, 5));
  EXPECT_EQ(text(f(1, "MESV")), "03");
  EXPECT_EQ(text(f(1, "DOC")), "07");
  EXPECT_EQ(text(f(1, "NUMERO")), std::string("123") + std::string(17, ' '));
  EXPECT_EQ(date(f(1, "FECHAD")), ymd(2024, 2, 29));
  EXPECT_TRUE(date(f(1, "FECHAV")).empty());  // 45000 -> "45000.00" is no date
  EXPECT_EQ(text(f(1, "CODIGO")), "20100070970");
  EXPECT_EQ(number(f(1, "NETO")), 1234.5);
  EXPECT_EQ(number(f(1, "NETO2")), 1);  // the text 1,234.50
  EXPECT_EQ(number(f(1, "NETO3")), 1.01);
  EXPECT_EQ(number(f(1, "NETO4")), 2.68);
  EXPECT_EQ(number(f(1, "NETO5")), -3.2);
  EXPECT_EQ(text(f(1, "MONEDA")), "S");
  EXPECT_EQ(number(f(1, "TC")), 3.456);
  EXPECT_EQ(text(f(1, "GLOSA")).substr(0, 5), "5.00 ");
  EXPECT_EQ(text(f(1, "CTAGTO")), "6011      ");
  EXPECT_EQ(text(f(1, "CC")), "CC-A      ");
  EXPECT_EQ(text(f(1, "RDOC")), "07");
  EXPECT_EQ(text(f(1, "RNUM")).substr(0, 2), "9 ");
  EXPECT_EQ(text(f(1, "RUC")), "10203040506");
  EXPECT_EQ(text(f(1, "RS")).substr(0, 11), "\xA5" "and\xA3 S.A. ");
  EXPECT_EQ(text(f(1, "TIPO")), " ");
  EXPECT_EQ(text(f(1, "APE1")).substr(0, 7), "123.00 ");
  EXPECT_EQ(text(f(1, "APE2")).substr(0, 7), "padded ");
  EXPECT_EQ(text(f(1, "NOMBRE")), std::string(20, 'x'));

  EXPECT_EQ(text(f(2, "T")), "02");
  EXPECT_EQ(number(f(2, "VOU")), 12);
  EXPECT_EQ(date(f(2, "FECHA")), ymd(2023, 3, 5));
  EXPECT_EQ(text(f(2, "MESV")), "/2");
  EXPECT_EQ(text(f(2, "DOC")), "7 ");
  EXPECT_TRUE(date(f(2, "FECHAD")).empty());  // a date-time is "anything else"
  EXPECT_EQ(number(f(2, "NETO2")), 1234);
  EXPECT_EQ(number(f(2, "NETO3")), 0);
  EXPECT_EQ(number(f(2, "TC")), 3.7215);
  EXPECT_EQ(date(f(2, "RFEC")), ymd(1924, 3, 5));

  EXPECT_TRUE(date(f(3, "FECHA")).empty());
  EXPECT_EQ(text(f(3, "MESV")), "  ");
  EXPECT_EQ(number(f(3, "NETO")), -5);
  EXPECT_TRUE(date(f(4, "FECHA")).empty());
  EXPECT_EQ(text(f(4, "MESV")), "00");
}

TEST_F(ImportPurchases, ErrorValuesArriveAsNegativeNumbers) {
  run.writeWorkbook("compraAPP.xlsx", std::string("[") + kHeadings + ", " + row("{1: '02', 9: 1}") + "]",
                    "c = ws.cell(row=2, column=9)\nc.value = '#DIV/0!'\nc.data_type = 'e'\n"
                    "c = ws.cell(row=2, column=2)\nc.value = '#N/A'\nc.data_type = 'e'\n");
  run.errors.answerAlways(ErrorChoice::Default);
  I_COMPRA();
  EXPECT_EQ(number(run.field("compraxls", 1, "NETO")), -2146826281.0);
  ASSERT_EQ(run.errors.errors.size(), 1u);
  EXPECT_EQ(run.errors.errors[0].messageLine(), "Error DBFNTX/1021  Data width error: VOU");
  EXPECT_EQ(number(run.field("compraxls", 1, "VOU")), 0);
}

TEST_F(ImportPurchases, ATooWideNumberWithDefaultGoesOnAndWithQuitPostsNothing) {
  run.writeWorkbook("compraAPP.xlsx", std::string("[") + kHeadings + ", " +
                                          row("{1: '02', 2: 12345, 19: 10000, 20: 'after', 8: '1'}") + "]");
  uint32_t lines = run.count("vou");
  run.errors.answerAlways(ErrorChoice::Default);
  I_COMPRA();
  ASSERT_EQ(run.errors.errors.size(), 2u);
  EXPECT_EQ(run.errors.errors[0].messageLine(), "Error DBFNTX/1021  Data width error: VOU");
  EXPECT_EQ(run.errors.errors[1].messageLine(), "Error DBFNTX/1021  Data width error: TC");
  EXPECT_EQ(number(run.field("compraxls", 1, "VOU")), 0);
  EXPECT_EQ(text(run.field("compraxls", 1, "GLOSA")).substr(0, 5), "after");
  EXPECT_EQ(run.count("vou"), lines + 3);

  test::ScriptedErrors quit;  // answers Quit
  lines = run.count("vou");
  EXPECT_THROW(I_COMPRA(), ProgramEnd);
  EXPECT_EQ(run.count("vou"), lines);
}

TEST_F(ImportPurchases, TheUsedRangeCountsFromItsFirstRow) {
  // Rows 1 and 2 left empty: the used range is rows 3 to 6, four rows, so rows 2 to 4 are
  // read; row 2 is empty and ends the loop at once.
  run.writeWorkbook("compraAPP.xlsx", "[[None], [None], " + std::string(kHeadings) + ", " + row("{1: '01'}") + ", " +
                                          row("{1: '02'}") + ", " + row("{1: '03'}") + "]");
  I_COMPRA();
  EXPECT_EQ(run.count("compraxls"), 0u);
  // Headings in row 1, data in 3 to 5 below an empty row 2: nothing either.
  run.writeWorkbook("compraAPP.xlsx", "[" + std::string(kHeadings) + ", [None], " + row("{1: '01'}") + "]");
  I_COMPRA();
  EXPECT_EQ(run.count("compraxls"), 0u);
  // Used range from row 2 (row 1 empty): N is one less than the last row, whose row is lost.
  run.writeWorkbook("compraAPP.xlsx", "[[None], " + row("{1: '01'}") + ", " + row("{1: '02'}") + ", " +
                                          row("{1: '03'}") + "]");
  I_COMPRA();
  ASSERT_EQ(run.count("compraxls"), 2u);
  EXPECT_EQ(text(run.field("compraxls", 2, "T")), "02");
}

TEST_F(ImportPurchases, MissingWorkbookAndRepeatedImports) {
  I_COMPRA();
  ASSERT_EQ(run.alerts.alerts.size(), 1u);
  EXPECT_EQ(run.alerts.alerts[0].text, "Primero ingresar data en Excel");
  EXPECT_EQ(run.alerts.alerts[0].title, "Alert");
  EXPECT_EQ(tableOf("compraxls"), nullptr);
  EXPECT_FALSE(std::filesystem::exists(run.dir.file("compraxls.dbf")));

  run.writeWorkbook("compraAPP.xls", std::string("[") + kHeadings + ", " + row("{1: '01'}") + "]");
  // The .xls name holds an .xlsx workbook here; the reader finds it by its content.
  I_COMPRA();
  EXPECT_EQ(run.count("compraxls"), 1u);
  std::filesystem::remove(run.dir.file("compraAPP.xls"));
  run.writeWorkbook("compraAPP.xlsx", std::string("[") + kHeadings + ", " + row("{1: '01'}") + ", " +
                                          row("{1: '02'}") + "]");
  I_COMPRA();
  EXPECT_EQ(run.count("compraxls"), 2u);
  std::filesystem::remove(run.dir.file("compraAPP.xlsx"));
  run.alerts.alerts.clear();
  I_COMPRA();
  ASSERT_EQ(run.alerts.alerts.size(), 1u);
  EXPECT_EQ(run.alerts.alerts[0].text, "Primero ingresar data en Excel");
  EXPECT_EQ(run.count("compraxls"), 2u);  // the earlier import stays for the review
  EXPECT_TRUE(run.errors.errors.empty());
}

// The create answered with Default: the old staging file is neither filled nor posted.
TEST_F(ImportPurchases, AFailedCreateStagesAndPostsNothing) {
  run.writeWorkbook("compraAPP.xlsx", std::string("[") + kHeadings + ", " + row("{1: '01', 8: '1'}") + "]");
  I_COMPRA();
  uint32_t lines = run.count("vou");
  closeAlias("compraxls");
  test::HeldFile other(run.dir.file("compraxls.dbf"), ShareMode::Shared);
  ASSERT_TRUE(other.ok());
  run.alerts.alerts.clear();
  run.errors.answerAlways(ErrorChoice::Default);
  I_COMPRA();
  ASSERT_EQ(run.errors.errors.size(), 1u);
  EXPECT_EQ(run.errors.errors[0].messageLine(), "(DOS Error 32) DBFNTX/1004  Create error: compraxls.dbf");
  EXPECT_EQ(tableOf("compraxls"), nullptr);
  EXPECT_EQ(run.count("vou"), lines);
  EXPECT_TRUE(run.alerts.alerts.empty());
}

}  // namespace
}  // namespace rukal
