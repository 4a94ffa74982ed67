#include <gtest/gtest.h>

#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "purchases/u_compra.h"
#include "runtime/dates.h"
#include "sales/u_venta.h"
#include "support/company_run.h"
#include "support/values.h"

namespace rukal {
namespace {

using namespace test;

// An invoice with every amount and a credit note without other-tax account.
const char* kWorkbook = R"([['h'] * 35,
 ['01', 3, D(2024,5,10), '01', 'B001-9', D(2024,5,10), None, '20222222222',
  30, 40, 10, 20, 3, 18, 50, 'S', 3.456, 3.456, 5, '40111', '4019', '1212', 5, 'pre',
  7, 7, D(2024,4,1), '20222222222', 'CLIENTE UNO', 'J', '6', '001', None, None, None],
 ['01', 4, D(2024,5,11), '07', 'NC-1', None, None, '20222222222',
  30, 40, 10, 20, 3, 18, 50, 'S', 1, 'NOTA', '7011', '40111', None, '1212', None, None,
  None, None, None, None, 'OTRO', 'J', '6', None, None, None, None],
 ['FIN']])";

struct Line {
  const char* cuenta;
  double debe, haber;
};

class Sales : public ::testing::Test {
 protected:
  void SetUp() override {
    lines0 = run.count("vou");
    pc0 = run.count("pc");
  }
  test::CompanyRun run;
  uint32_t lines0 = 0, pc0 = 0;
};

TEST_F(Sales, ImportAndPostWithTheSalesTables) {
  run.writeWorkbook("ventaAPP.xlsx", kWorkbook);
  I_VENTA();
  EXPECT_TRUE(run.errors.errors.empty());
  Table* staging = tableOf("ventaxls");
  ASSERT_NE(staging, nullptr);
  EXPECT_EQ(staging->schema().fields.size(), 36u);
  EXPECT_EQ(staging->schema().recordLength, 434);
  ASSERT_EQ(run.count("ventaxls"), 2u);
  auto s = [&](const char* name) { return run.field("ventaxls", 1, name); };
  EXPECT_EQ(number(s("TC")), 3.456);
  EXPECT_EQ(text(s("GLOSA")), padded("3.46", 30));
  EXPECT_EQ(text(s("CTAING")), padded("5", 10));
  EXPECT_EQ(text(s("CC")), padded("5", 10));
  EXPECT_EQ(text(s("PRE")), padded("PRE", 10));
  EXPECT_EQ(text(s("RDOC")), "07");
  EXPECT_EQ(text(s("RNUM")), padded("7", 20));
  EXPECT_EQ(std::get<Date>(s("RFEC")), (Date{julianDay(2024, 4, 1)}));
  EXPECT_EQ(text(s("MESV")), "05");

  const Line expected[] = {
      {"1212", 171, 0}, {"40111", 0, 18}, {"4019", 0, 50}, {"5", 0, 103},
      // "07" swaps every side; no other-tax account: three lines, the receivable with NETO6.
      {"1212", 0, 171}, {"40111", 18, 0}, {"7011", 103, 0},
  };
  ASSERT_EQ(run.count("vou"), lines0 + std::size(expected));
  auto v = [&](size_t line, const char* name) { return run.field("vou", lines0 + 1 + line, name); };
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(text(v(i, "CUENTA")), padded(expected[i].cuenta, 10)) << i;
    EXPECT_EQ(number(v(i, "DEBE")), expected[i].debe) << i;
    EXPECT_EQ(number(v(i, "HABER")), expected[i].haber) << i;
    EXPECT_EQ(text(v(i, "RUT")), "20222222222") << i;
  }
  // CC and PRE on the income line only; TL "V" and the details on the tax line.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(text(v(i, "CC")), padded(i == 3 ? "5" : "", 10)) << i;
    EXPECT_EQ(text(v(i, "TL")), i == 1 ? "V" : " ") << i;
  }
  const std::pair<const char*, double> details[] = {{"NETO", 40}, {"NETO2", 30}, {"NETO3", 0}, {"NETO4", 0},
                                                    {"NETO5", 20}, {"NETO6", 10}, {"NETO7", 50}, {"NETO8", 3},
                                                    {"IGV", 18}};
  for (const auto& [field, amount] : details) EXPECT_EQ(number(v(1, field)), amount) << field;
  EXPECT_EQ(text(v(1, "RTDOC")), "07");
  EXPECT_EQ(text(v(1, "SNUMERO")), padded("", 20));
  EXPECT_TRUE(std::get<Date>(v(1, "SFECHA")).empty());
  ASSERT_EQ(run.count("pc"), pc0 + 1);
  EXPECT_EQ(text(run.field("pc", pc0 + 1, "RS")), padded("CLIENTE UNO", 40));
  ASSERT_EQ(run.alerts.alerts.size(), 1u);
  EXPECT_EQ(run.alerts.alerts[0].text, " Proceso Terminado");
}

// The purchase and sales staging tables never touch each other, and a code that both
// registers bring gets one counterparty, from the register that posted it first.
TEST_F(Sales, BothRegistersInOneRun) {
  run.writeWorkbook("ventaAPP.xlsx", kWorkbook);
  std::string purchase = "[['h'] * 39, ['02', 1, D(2024,5,1), '01', 'F-1', None, None, '20222222222'] + [1] * 9 + "
                         "['S', 1, 'G', '6011', '40111', None, '4212'] + [None] * 8 + ['PROVEEDOR PRIMERO'] + "
                         "[None] * 6]";
  run.writeWorkbook("compraAPP.xlsx", purchase);
  I_COMPRA();
  I_VENTA();
  EXPECT_EQ(run.count("compraxls"), 1u);
  EXPECT_EQ(run.count("ventaxls"), 2u);
  ASSERT_EQ(run.count("pc"), pc0 + 1);
  EXPECT_EQ(text(run.field("pc", pc0 + 1, "RS")), padded("PROVEEDOR PRIMERO", 40));
  I_COMPRA();
  EXPECT_EQ(run.count("ventaxls"), 2u);
  EXPECT_NE(tableOf("ventaxls"), nullptr);
  EXPECT_NE(tableOf("compraxls"), nullptr);
  EXPECT_TRUE(run.errors.errors.empty());
}

}  // namespace
}  // namespace rukal
