// The review windows: a missing staging file is told, the grid shows the staging
// table's rows under the review's headings and display rules, the window does not
// block, and closing it leaves the staging table open.
#include "shell/review.h"

#include <QHeaderView>

#include "data/table/table.h"
#include "kit/screen.h"
#include "shell/review_fixture.h"
#include "runtime/program.h"
#include "support/holder.h"

namespace rukal {
namespace {

using test::ReviewFixture;

TEST(ReviewTextTest, DisplayRulesGiveTheirFixedWidths) {
  test::startupSettings();
  struct Case {
    ReviewRule rule;
    Value value;
    std::string text;
  } cases[] = {
      {ReviewRule::Amount, 1234.5, "     1,234.50"},
      {ReviewRule::Amount, -1234.5, "    -1,234.50"},
      {ReviewRule::Amount, 0.0, std::string(13, ' ')},
      {ReviewRule::Amount, 99999999.99, "99,999,999.99"},
      {ReviewRule::Amount, 100000000.0, std::string(13, '*')},
      {ReviewRule::Amount, -12345678.0, std::string(13, '*')},
      {ReviewRule::Amount, 0.5, "         0.50"},
      {ReviewRule::Amount, 2.675, "         2.68"},
      {ReviewRule::Voucher, 12.0, "  12"},
      {ReviewRule::Voucher, 0.0, "    "},
      {ReviewRule::Voucher, 12345.0, "****"},
      {ReviewRule::Rate, 3.45678, "   3.4568"},
      {ReviewRule::Rate, 0.0, std::string(9, ' ')},
      {ReviewRule::DateColumn, Date{julianDay(2024, 3, 5)}, "05/03/2024"},
      {ReviewRule::DateColumn, Date{}, "  /  /    "},
      {ReviewRule::DateColumn, Nil{}, "  /  /    "},
      {ReviewRule::Text, std::string("AB  "), "AB  "},
      {ReviewRule::Text, 5.0, ""},
  };
  for (const Case& c : cases) EXPECT_EQ(reviewText(c.rule, c.value), c.text) << c.text;
}

TEST_F(ReviewFixture, MissingStagingFileIsToldAndNoWindowIsMade) {
  COMPRA33();
  VENTA33();
  ASSERT_EQ(alerts_.alerts.size(), 2u);
  EXPECT_EQ(alerts_.alerts[0].text, "Primero transferir data de Excel");
  EXPECT_EQ(alerts_.alerts[0].title, "Alert");
  EXPECT_TRUE(reviews().empty());
  EXPECT_EQ(tableOf("compraxls"), nullptr);
}

TEST_F(ReviewFixture, PurchaseGridShowsTheStagedRowsUnderItsHeadings) {
  stagePurchases(3);
  COMPRA33();
  EXPECT_TRUE(alerts_.alerts.empty());
  auto shown = reviews();
  ASSERT_EQ(shown.size(), 1u);
  kit::Window* window = shown[0];
  EXPECT_EQ(window->parentWidget(), nullptr);
  EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
  EXPECT_EQ(window->windowTitle().trimmed(), QString());
  kit::Browse* grid = gridOf(window);
  kit::TableModel* model = grid->tableModel();
  ASSERT_EQ(model->columnCount(), 40);
  ASSERT_EQ(model->rowCount(), 3);
  EXPECT_EQ(model->columns()[0].heading, "Mes");
  EXPECT_EQ(model->columns()[11].heading, "B.I.O.G.sin D.C.F(c)");
  EXPECT_EQ(model->columns()[35].heading, "Tip.Doc:Iden");
  EXPECT_EQ(model->columns()[39].heading, "Nombre     ");
  // NUMERO (C20) as stored, NETO by its picture, FECHA by the date format.
  EXPECT_EQ(model->cellText(0, 5), "N1" + std::string(18, ' '));
  EXPECT_EQ(model->cellText(0, 9), "    -1,234.50");
  EXPECT_EQ(model->cellText(1, 9), std::string(13, ' '));
  EXPECT_EQ(model->cellText(2, 9), "     1,234.50");
  EXPECT_EQ(model->cellText(0, 3), "05/03/2024");
  EXPECT_EQ(model->cellText(1, 3), "  /  /    ");
  EXPECT_EQ(model->cellText(0, 19), std::string(9, ' '));
  EXPECT_EQ(model->data(model->index(0, 33)).toString(), QString::fromUtf8("RAZON \u00c9").leftJustified(fieldRule("RS").width));
  for (int c = 0; c < 40; ++c)
    EXPECT_TRUE(model->columns()[static_cast<size_t>(c)].alignment & Qt::AlignLeft) << c;
  // Placed below the bar, as wide as a full-screen client, 105 less than its height.
  QSize client = kit::fullScreenClient();
  EXPECT_EQ(grid->geometry(), QRect(0, 66, client.width(), client.height() - 105));
  // Dates and amounts show whole (the cell painter keeps 4 pixels each side).
  QFontMetrics metrics(grid->font());
  EXPECT_GE(grid->columnWidth(3), metrics.horizontalAdvance("05/03/2024") + 8);
  EXPECT_GE(grid->columnWidth(9), metrics.horizontalAdvance("99,999,999.99") + 8);
  EXPECT_EQ(grid->selectionMode(), QAbstractItemView::ExtendedSelection);
  EXPECT_EQ(grid->highlightedRow(), 0);
  EXPECT_TRUE(grid->horizontalHeader()->sectionsMovable());
  // The staging table is the current work area and stays open when the window closes.
  EXPECT_EQ(currentTable(), tableOf("compraxls"));
  QPointer<kit::Window> gone(window);
  window->End();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(gone.isNull());
  ASSERT_NE(tableOf("compraxls"), nullptr);
}

TEST_F(ReviewFixture, ColumnsAreAsWideAsTheirWidestTexts) {
  test::makeStaging(purchaseRegister());
  ASSERT_TRUE(DBUSEAREA(true, "", "compraxls", "compraxls"));
  struct Row {
    const char* code;
    const char* name;
    const char* glosa;
  } rows[] = {{"20100000001", "DISTRIBUIDORA WWW MAYORISTA DEL NORTE SAC", "MERCADERIA WWW DE IMPORTACION"},
              {"10456789012", "ANA", "SERVICIOS"},
              {"88888888888", "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMMM", "MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM"}};
  for (const Row& r : rows) {
    ASSERT_TRUE(DBAPPEND());
    fieldPut("CODIGO", std::string(r.code));
    fieldPut("RUC", std::string(r.code));
    fieldPut("RS", std::string(r.name));
    fieldPut("GLOSA", std::string(r.glosa));
  }
  closeAlias("compraxls");
  COMPRA33();
  ASSERT_EQ(reviews().size(), 1u);
  kit::Browse* grid = gridOf(reviews()[0]);
  QFontMetrics metrics(grid->font());
  // The cell painter keeps 4 pixels free on each side.
  for (const Row& r : rows) {
    EXPECT_GE(grid->columnWidth(8), metrics.horizontalAdvance(r.code) + 8) << r.code;     // Codigo
    EXPECT_GE(grid->columnWidth(32), metrics.horizontalAdvance(r.code) + 8) << r.code;    // R.U.C.
    EXPECT_GE(grid->columnWidth(33), metrics.horizontalAdvance(r.name) + 8) << r.name;    // R.Social
    EXPECT_GE(grid->columnWidth(20), metrics.horizontalAdvance(r.glosa) + 8) << r.glosa;  // Glosa
  }
  // A column of blanks is as wide as its heading needs.
  EXPECT_GE(grid->columnWidth(21), metrics.horizontalAdvance("Cta Gto") + 8);
  EXPECT_LT(grid->columnWidth(21), metrics.horizontalAdvance(std::string(10, 'M').c_str()));
}

TEST_F(ReviewFixture, ReviewsShareTheOpenTableAndStartFromItsFirstRow) {
  stagePurchases(4);
  // Left open by an import, positioned on its last record.
  ASSERT_TRUE(DBUSEAREA(true, "", "compraxls", "compraxls"));
  Table* open = tableOf("compraxls");
  open->goTo(4);
  COMPRA33();
  EXPECT_EQ(tableOf("compraxls"), open);
  gridOf(reviews()[0])->tableModel()->goToRow(2);
  COMPRA33();
  auto shown = reviews();
  ASSERT_EQ(shown.size(), 2u);
  for (kit::Window* w : shown) EXPECT_EQ(gridOf(w)->tableModel()->rowCount(), 4);
  EXPECT_EQ(open->recno(), 1u);
  EXPECT_TRUE(alerts_.alerts.empty());
}

TEST_F(ReviewFixture, SalesGridHasItsThirtySixColumns) {
  test::makeStaging(salesRegister());
  VENTA33();
  auto shown = reviews();
  ASSERT_EQ(shown.size(), 1u);
  kit::TableModel* model = gridOf(shown[0])->tableModel();
  ASSERT_EQ(model->columnCount(), 36);
  EXPECT_EQ(model->rowCount(), 0);
  EXPECT_EQ(model->columns()[9].heading, "Val.Exp.  ");
  EXPECT_EQ(model->columns()[19].heading, "Cta Ing");
  EXPECT_EQ(model->columns()[22].heading, "Cta x Cobrar");
  // Every column found its field.
  for (const auto& column : model->columns()) EXPECT_GE(column.field, 0) << column.heading;
  EXPECT_NE(tableOf("ventaxls"), nullptr);
}

TEST_F(ReviewFixture, StagingTableHeldElsewhereEndsInTheAliasErrorWithoutWindow) {
  stagePurchases(1);
  test::HeldFile held(dir_.file("compraxls.dbf"), ShareMode::Exclusive);
  ASSERT_TRUE(held.ok());
  test::ScriptedErrors errors({ErrorChoice::Quit});
  EXPECT_THROW(COMPRA33(), ProgramEnd);
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].description, "Alias does not exist");
  EXPECT_TRUE(reviews().empty());
  EXPECT_TRUE(alerts_.alerts.empty());
}

}  // namespace
}  // namespace rukal
