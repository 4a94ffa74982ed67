// A purchase workbook whose IGV column is a formula, saved by LibreOffice as .xlsx and
// as .xls (tests/fixtures/xls): both imports stage the same rows and post the same
// voucher lines, with the formulas' results.
#include <gtest/gtest.h>

#include "purchases/u_compra.h"
#include "support/company_run.h"
#include "support/values.h"

namespace rukal {
namespace {

using Records = std::vector<std::vector<std::pair<std::string, Value>>>;

struct Posted {
  Records staged, lines;
};

Posted importFixture(const std::string& extension) {
  test::CompanyRun run;
  std::string name = "compraAPP" + extension;
  EXPECT_TRUE(test::copyFile(test::sourceDir() + "/tests/fixtures/xls/" + name, run.dir.file(name)));
  size_t before = run.records("vou").size();
  I_COMPRA();
  EXPECT_TRUE(run.errors.errors.empty()) << extension;
  EXPECT_FALSE(run.alerts.alerts.empty()) << extension;
  if (!run.alerts.alerts.empty()) {
    EXPECT_EQ(run.alerts.alerts.back().text, " Proceso Terminado") << extension;
  }
  Posted out{run.records("compraxls"), run.records("vou")};
  out.lines.erase(out.lines.begin(), out.lines.begin() + static_cast<long>(before));
  // The time of posting differs from one run to the other.
  for (auto& line : out.lines)
    std::erase_if(line, [](const auto& field) { return field.first == "AHORA" || field.first == "AFECHA"; });
  return out;
}

TEST(ImportPurchasesFromXls, FormulaAmountsPostTheSameLinesAsTheXlsx) {
  Posted xlsx = importFixture(".xlsx");
  Posted xls = importFixture(".xls");
  // Three documents, the row of FIN ending them; column A is the formula ="0"&"2".
  ASSERT_EQ(xls.staged.size(), 3u);
  EXPECT_EQ(xls.staged, xlsx.staged);
  ASSERT_FALSE(xls.lines.empty());
  EXPECT_EQ(xls.lines, xlsx.lines);
  std::vector<double> igv;
  for (const auto& record : xls.staged)
    for (const auto& [field, value] : record) {
      if (field == "IGV") igv.push_back(test::number(value));
      if (field == "T") {
        EXPECT_EQ(test::text(value), "02");
      }
    }
  EXPECT_EQ(igv, (std::vector<double>{18, 684.05, 9}));
}

}  // namespace
}  // namespace rukal
