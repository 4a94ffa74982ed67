#include <gtest/gtest.h>

#include <ctime>

#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "purchases/u_compra.h"
#include "runtime/dates.h"
#include "data/companydata.h"
#include "support/company_run.h"
#include "support/holder.h"
#include "support/values.h"

namespace rukal {
namespace {

using namespace test;

// Four documents: one with every amount, a credit note ("07") without other-tax account
// for the same new supplier, a "7 " document with a negative amount for a supplier the
// company has, and one of zeros with the account "0".
const char* kWorkbook = R"([['h'] * 39,
 ['02', 15, D(2024,3,5), '01', 'F001-1', D(2024,3,4), D(2024,4,4), '20111111111',
  100, 10, 1, 2, 3, 18, 4, 5, 6, 'S', 3.7215, 'COMPRA UNO', '6011', '40111', '4019', '4212', 'cc1', 'p1',
  '01', 'R-1', D(2024,2,1), 'S-1', D(2024,2,2), '20999999999', 'PROVEEDOR UNO', 'J', '6', '001',
  'APE-A', 'APE-B', 'NOMBRE-C'],
 ['02', 16, D(2024,3,6), 7, 'NC01-1', None, None, '20111111111',
  50, None, None, None, None, 9, None, None, 100, 'D', 3.8, 'NOTA', '6011', '40111', None, '4212', None, None,
  None, None, None, None, None, '20888888888', 'OTRO NOMBRE', 'N', '1', None, None, None, None],
 ['05', 17, D(2024,3,7), '7', 'X-1', None, None, KNOWN,
  -20, None, None, None, None, None, None, None, None, 'S', 1, 'NEGATIVO', '6012', '40111', '4019', '4212', None, None,
  None, None, None, None, None, None, 'NO SE USA', None, None, None, None, None, None],
 ['05', 18, D(2024,3,8), '01', 'Z-1', None, None, '10000000009',
  0, 0, 0, 0, 0, 0, 0, 0, 0, 'S', 1, 'CEROS', '6013', '40111', '0', '4212', None, None,
  None, None, None, None, None, '10000000009', 'PERSONA', 'N', '1', None, None, None, None]])";

struct Line {
  const char* cuenta;
  double debe, haber;
  const char* rut;
};

class PostPurchases : public ::testing::Test {
 protected:
  void SetUp() override {
    known = text(run.field("pc", 1, "RUT"));
    std::string rows = kWorkbook;
    rows.replace(rows.find("KNOWN"), 5, "'" + known + "'");
    run.writeWorkbook("compraAPP.xlsx", rows);
    lines0 = run.count("vou");
    pc0 = run.count("pc");
  }
  test::CompanyRun run;
  std::string known;
  uint32_t lines0 = 0, pc0 = 0;
};

TEST_F(PostPurchases, VoucherLinesCounterpartiesAndTheClosingBox) {
  I_COMPRA();
  EXPECT_TRUE(run.errors.errors.empty());
  ASSERT_EQ(run.alerts.alerts.size(), 1u);
  EXPECT_EQ(run.alerts.alerts[0].text, " Proceso Terminado");
  EXPECT_EQ(run.alerts.alerts[0].title, " ");

  const Line expected[] = {
      {"6011", 116, 0, "20111111111"}, {"40111", 27, 0, "20111111111"}, {"4019", 6, 0, "20111111111"},
      {"4212", 0, 149, "20111111111"},
      // "07": every side swapped; no other-tax account, so three lines, the total with NETO8.
      {"6011", 0, 50, "20111111111"}, {"40111", 0, 9, "20111111111"}, {"4212", 159, 0, "20111111111"},
      // "7 " is no credit note; the negative amount stays on its side.
      {"6012", -20, 0, nullptr}, {"40111", 0, 0, nullptr}, {"4019", 0, 0, nullptr}, {"4212", 0, -20, nullptr},
      // Zeros still give lines; the account "0" writes the other-tax line.
      {"6013", 0, 0, "10000000009"}, {"40111", 0, 0, "10000000009"}, {"0", 0, 0, "10000000009"},
      {"4212", 0, 0, "10000000009"},
  };
  ASSERT_EQ(run.count("vou"), lines0 + std::size(expected));
  auto v = [&](size_t line, const char* name) { return run.field("vou", lines0 + 1 + line, name); };
  for (size_t i = 0; i < std::size(expected); ++i) {
    const Line& e = expected[i];
    EXPECT_EQ(text(v(i, "CUENTA")), padded(e.cuenta, 10)) << i;
    EXPECT_EQ(number(v(i, "DEBE")), e.debe) << i;
    EXPECT_EQ(number(v(i, "HABER")), e.haber) << i;
    EXPECT_EQ(text(v(i, "RUT")), e.rut ? e.rut : known) << i;
    EXPECT_EQ(text(v(i, "AUSER")), "APP") << i;
    std::string ahora = text(v(i, "AHORA"));
    EXPECT_TRUE(ahora.size() == 8 && ahora[2] == ':' && ahora[5] == ':') << ahora;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    EXPECT_EQ(std::get<Date>(v(i, "AFECHA")), ymd(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
  }
  // Every line of the first document carries the document's fields.
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(text(v(i, "MESV")), "03");
    EXPECT_EQ(text(v(i, "T")), "02");
    EXPECT_EQ(number(v(i, "VOU")), 15);
    EXPECT_EQ(std::get<Date>(v(i, "FECHA")), ymd(2024, 3, 5));
    EXPECT_EQ(text(v(i, "GLOSA")), padded("COMPRA UNO", 30));
    EXPECT_EQ(text(v(i, "MONEDA")), "S");
    EXPECT_EQ(number(v(i, "TC")), 3.7215);
    EXPECT_EQ(text(v(i, "DOC")), "01");
    EXPECT_EQ(text(v(i, "NUMERO")), padded("F001-1", 20));
    EXPECT_EQ(std::get<Date>(v(i, "FECHAD")), ymd(2024, 3, 4));
    EXPECT_EQ(std::get<Date>(v(i, "FECHAV")), ymd(2024, 4, 4));
    // CC and PRE on the expense line only; TL and the details on the tax line only.
    EXPECT_EQ(text(v(i, "CC")), padded(i == 0 ? "CC1" : "", 10)) << i;
    EXPECT_EQ(text(v(i, "PRE")), padded(i == 0 ? "P1" : "", 10)) << i;
    EXPECT_EQ(text(v(i, "TL")), i == 1 ? "C" : " ") << i;
  }
  // The tax line's detail amounts, placed by the purchase table.
  const std::pair<const char*, double> details[] = {{"NETO", 100}, {"NETO2", 10}, {"NETO3", 4}, {"NETO4", 5},
                                                    {"NETO5", 1},  {"NETO6", 2},  {"NETO7", 6}, {"NETO8", 3},
                                                    {"IGV", 18}};
  for (const auto& [field, amount] : details) {
    EXPECT_EQ(number(v(1, field)), amount) << field;
    EXPECT_EQ(number(v(0, field)), 0) << field;
  }
  EXPECT_EQ(text(v(1, "RTDOC")), "01");
  EXPECT_EQ(text(v(1, "RNUMERO")), padded("R-1", 20));
  EXPECT_EQ(std::get<Date>(v(1, "RFECHA")), ymd(2024, 2, 1));
  EXPECT_EQ(text(v(1, "SNUMERO")), padded("S-1", 20));
  EXPECT_EQ(std::get<Date>(v(1, "SFECHA")), ymd(2024, 2, 2));
  EXPECT_TRUE(std::get<Date>(v(0, "RFECHA")).empty());

  // One counterparty for the new code, from its first document; none for the known one.
  ASSERT_EQ(run.count("pc"), pc0 + 2);
  auto p = [&](uint32_t n, const char* name) { return text(run.field("pc", pc0 + n, name)); };
  EXPECT_EQ(p(1, "RUT"), "20111111111");
  EXPECT_EQ(p(1, "CODIGO"), "20999999999");
  EXPECT_EQ(p(1, "RS"), padded("PROVEEDOR UNO", 40));
  EXPECT_EQ(p(1, "TIPO"), "J");
  EXPECT_EQ(p(1, "TDOC"), "6");
  EXPECT_EQ(p(1, "APE1"), padded("APE-A", 20));
  EXPECT_EQ(p(1, "APE2"), padded("APE-B", 20));
  EXPECT_EQ(p(1, "NOM1"), padded("NOMBRE-C", 20));
  EXPECT_EQ(p(2, "RUT"), "10000000009");
  EXPECT_NE(text(run.field("pc", 1, "RS")), padded("NO SE USA", 40));

  // The company's indexes agree with their tables afterwards.
  closeAllTables();
  for (const char* table : {"kvq_vou", "kvq_pc"}) {
    std::string out;
    EXPECT_EQ(test::run({test::binaryDir() + "/tools/dbftool/dbftool", "check", run.company + "/" + table + ".dbf"},
                        &out),
              0)
        << out;
  }
}

TEST_F(PostPurchases, ImportingAgainPostsTheLinesAgainButNoCounterpartyTwice) {
  I_COMPRA();
  uint32_t once = run.count("vou") - lines0;
  I_COMPRA();
  EXPECT_EQ(run.count("vou") - lines0, 2 * once);
  EXPECT_EQ(run.count("pc"), pc0 + 2);
  EXPECT_EQ(run.alerts.alerts.size(), 2u);
}

TEST_F(PostPurchases, AnEmptyWorkbookPostsNothingButClosesTheRun) {
  run.writeWorkbook("compraAPP.xlsx", "[['h'] * 39]");
  I_COMPRA();
  EXPECT_EQ(run.count("compraxls"), 0u);
  EXPECT_EQ(run.count("vou"), lines0);
  EXPECT_EQ(run.count("pc"), pc0);
  ASSERT_EQ(run.alerts.alerts.size(), 1u);
  EXPECT_EQ(run.alerts.alerts[0].text, " Proceso Terminado");
}

// The counterparty table held by another program when the company was opened: one
// error before the first line, nothing posted, no closing box; once the table is free
// again, the next import posts every line once.
TEST_F(PostPurchases, ACompanyTableHeldElsewherePostsNothing) {
  for (const char* alias : kCompanyAliases) closeAlias(alias);
  {
    test::HeldFile other(run.company + "/kvq_pc.dbf", ShareMode::Shared);
    ASSERT_TRUE(other.ok());
    run.errors.answerAlways(ErrorChoice::Default);
    RUTAFILES(run.company);
    ASSERT_EQ(run.errors.errors.size(), 1u);  // the open, reported by the company's opening
    run.errors.errors.clear();
    I_COMPRA();
    ASSERT_EQ(run.errors.errors.size(), 1u);
    EXPECT_EQ(run.errors.errors[0].messageLine(), "Error BASE/1002  Alias does not exist: PC");
    EXPECT_TRUE(run.alerts.alerts.empty());
    EXPECT_EQ(run.count("vou"), lines0);
  }
  run.errors.errors.clear();
  RUTAFILES(run.company);
  I_COMPRA();
  EXPECT_TRUE(run.errors.errors.empty());
  EXPECT_EQ(run.count("vou"), lines0 + 15);
  EXPECT_EQ(run.count("pc"), pc0 + 2);
}

}  // namespace
}  // namespace rukal
