#include "shell/review.h"

#include <QApplication>
#include <QHeaderView>
#include <QMenu>
#include <QPainter>
#include <QStyledItemDelegate>
#include <algorithm>
#include <cmath>

#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "kit/browse.h"
#include "kit/colour.h"
#include "kit/font.h"
#include "kit/qt_text.h"
#include "kit/screen.h"
#include "kit/window.h"
#include "platform/files.h"
#include "runtime/alert.h"
#include "runtime/dates.h"
#include "runtime/error.h"
#include "shell/button_bar.h"

namespace rukal {
namespace {

// The review's grid: black on light grey, a grey line between rows.
constexpr uint32_t kGridText = 0;
constexpr uint32_t kGridBack = 16119025;
constexpr uint32_t kRowDivider = 8421504;
// The grid sits below the button bar: 4.7 rows of 14 pixels.
constexpr int kGridTop = 66;
constexpr int kGridHeightLess = 105;

// Draws a cell as the grid's own painter does, then the divider under its row.
class DividedRows : public QStyledItemDelegate {
 public:
  DividedRows(QAbstractItemDelegate* cells, QObject* parent) : QStyledItemDelegate(parent), cells_(cells) {}

  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override {
    cells_->paint(painter, option, index);
    painter->save();
    painter->setPen(kit::fromColorRef(kRowDivider));
    painter->drawLine(option.rect.bottomLeft(), option.rect.bottomRight());
    painter->restore();
  }

 private:
  QAbstractItemDelegate* cells_;
};

// A number right-aligned in `width` characters with `decimals` decimals, commas between
// groups of three integer digits when asked; all blanks for 0, asterisks when too wide.
std::string pictureNumber(const Value& value, int width, int decimals, bool thousands) {
  const double* number = std::get_if<double>(&value);
  if (!number || *number == 0 || !std::isfinite(*number)) return std::string(static_cast<size_t>(width), ' ');
  std::string digits = formatFixed(*number, decimals);
  bool negative = !digits.empty() && digits[0] == '-';
  if (negative) digits.erase(0, 1);
  size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string rest = point == std::string::npos ? std::string() : digits.substr(point);
  std::string text = negative ? "-" : "";
  for (size_t i = 0; i < whole.size(); ++i) {
    // A comma before every group of three integer digits but the first.
    if (thousands && i > 0 && (whole.size() - i) % 3 == 0) text.push_back(',');
    text.push_back(whole[i]);
  }
  text += rest;
  if (static_cast<int>(text.size()) > width) return std::string(static_cast<size_t>(width), '*');
  return std::string(static_cast<size_t>(width) - text.size(), ' ') + text;
}

// The system's window colours as Windows RGB values (the review window's defaults).
uint32_t colorRef(const QColor& colour) {
  return static_cast<uint32_t>(colour.red()) | static_cast<uint32_t>(colour.green()) << 8 |
         static_cast<uint32_t>(colour.blue()) << 16;
}

// Right-clicking the heading row offers every column, ticked while it is shown.
void offerColumnHiding(kit::Browse* grid) {
  QHeaderView* header = grid->horizontalHeader();
  header->setContextMenuPolicy(Qt::CustomContextMenu);
  QObject::connect(header, &QHeaderView::customContextMenuRequested, grid, [grid, header](const QPoint& at) {
    QMenu menu(grid);
    const int columns = grid->model()->columnCount();
    int shown = 0;
    for (int c = 0; c < columns; ++c) shown += header->isSectionHidden(c) ? 0 : 1;
    for (int visual = 0; visual < columns; ++visual) {
      int c = header->logicalIndex(visual);
      QAction* action = menu.addAction(grid->model()->headerData(c, Qt::Horizontal).toString());
      action->setCheckable(true);
      action->setChecked(!header->isSectionHidden(c));
      // The last shown column stays, so that the grid never loses all of them.
      action->setEnabled(header->isSectionHidden(c) || shown > 1);
      QObject::connect(action, &QAction::toggled, grid, [header, c](bool on) { header->setSectionHidden(c, !on); });
    }
    menu.exec(header->mapToGlobal(at));
  });
}

// Widens the columns of pictured values to their widest text in the grid's font (digits
// are wider than the font's average character, which the grid sizes by).
void fitPictureColumns(kit::Browse* grid, const ReviewSpec& spec) {
  QFontMetrics metrics(grid->font());
  for (size_t c = 0; c < spec.columns.size(); ++c) {
    const char* widest = nullptr;
    switch (spec.columns[c].rule) {
      case ReviewRule::Text:
        continue;
      case ReviewRule::Voucher:
        widest = "8888";
        break;
      case ReviewRule::Amount:
        widest = "-88,888,888.88";
        break;
      case ReviewRule::Rate:
        widest = "8888.8888";
        break;
      case ReviewRule::DateColumn:
        widest = "88/88/8888";
        break;
    }
    const int column = static_cast<int>(c);
    grid->setColumnWidth(column, std::max(grid->columnWidth(column), metrics.horizontalAdvance(widest) + 12));
  }
}

}  // namespace

std::string reviewText(ReviewRule rule, const Value& value) {
  switch (rule) {
    case ReviewRule::Text:
      if (const auto* text = std::get_if<std::string>(&value)) return *text;
      return std::string();
    case ReviewRule::Voucher:
      return pictureNumber(value, 4, 0, false);
    case ReviewRule::Amount:
      return pictureNumber(value, 13, 2, true);
    case ReviewRule::Rate:
      return pictureNumber(value, 9, 4, false);
    case ReviewRule::DateColumn:
      if (const auto* date = std::get_if<Date>(&value)) {
        std::string text = DTOC(*date);
        if (text.size() == 10) return text;
      }
      return "  /  /    ";
  }
  return std::string();
}

std::vector<kit::BrowseColumn> reviewGridColumns(const ReviewSpec& spec, const Schema& schema) {
  std::vector<kit::BrowseColumn> columns;
  for (const ReviewColumn& column : spec.columns) {
    int field = schema.find(column.field);
    ReviewRule rule = column.rule;
    auto text = [rule](const Field&, const Value& value) { return reviewText(rule, value); };
    columns.push_back({column.heading, field, text, Qt::AlignLeft | Qt::AlignVCenter});
  }
  return columns;
}

const ReviewSpec& purchaseReview() {
  using R = ReviewRule;
  static const ReviewSpec spec{
      "compraxls.dbf",
      "compraxls",
      {{"Mes", "MESV", R::Text},
       {"O.", "T", R::Text},
       {"Vou", "VOU", R::Voucher},
       {"Fecha", "FECHA", R::DateColumn},
       {"Doc", "DOC", R::Text},
       {"Numero", "NUMERO", R::Text},
       {"F.Emision", "FECHAD", R::DateColumn},
       {"F.Vencimiento", "FECHAV", R::DateColumn},
       {"Codigo", "CODIGO", R::Text},
       {"B.I.O.G.(a)", "NETO", R::Amount},
       {"B.I.O.G.no G.(b)", "NETO2", R::Amount},
       {"B.I.O.G.sin D.C.F(c)", "NETO3", R::Amount},
       {"Ad.no Grav.", "NETO4", R::Amount},
       {"I.S.C.", "NETO5", R::Amount},
       {"I.G.V.(a)", "IGV", R::Amount},
       {"I.G.V.(b)", "NETO6", R::Amount},
       {"I.G.V.(c)", "NETO7", R::Amount},
       {"Otr.Trib.", "NETO8", R::Amount},
       {"M", "MONEDA", R::Text},
       {"T/C", "TC", R::Rate},
       {"Glosa", "GLOSA", R::Text},
       {"Cta Gto", "CTAGTO", R::Text},
       {"Cta Imp", "CTAIMP", R::Text},
       {"Cta O.tri.", "CTAOTR", R::Text},
       {"Cta x Pagar", "CTATOT", R::Text},
       {"C.Costo", "CC", R::Text},
       {"Presupuesto", "PRE", R::Text},
       {"R.Doc.", "RDOC", R::Text},
       {"R.Numero", "RNUM", R::Text},
       {"R.Fecha", "RFEC", R::DateColumn},
       {"D.Numero", "SNUMERO", R::Text},
       {"D.Fecha", "SFECHA", R::DateColumn},
       {"R.U.C.", "RUC", R::Text},
       {"R.Social", "RS", R::Text},
       {"Tipo", "TIPO", R::Text},
       {"Tip.Doc:Iden", "TDOCI", R::Text},
       {"Medio de Pago", "MPAGO", R::Text},
       {"Apellido 1 ", "APE1", R::Text},
       {"Apellido 2 ", "APE2", R::Text},
       {"Nombre     ", "NOMBRE", R::Text}}};
  return spec;
}

const ReviewSpec& salesReview() {
  using R = ReviewRule;
  static const ReviewSpec spec{
      "ventaxls.dbf",
      "ventaxls",
      {{"Mes", "MESV", R::Text},
       {"O.", "T", R::Text},
       {"Vou", "VOU", R::Voucher},
       {"Fecha", "FECHA", R::DateColumn},
       {"Doc", "DOC", R::Text},
       {"Numero", "NUMERO", R::Text},
       {"F.Emision", "FECHAD", R::DateColumn},
       {"F.Vencimiento", "FECHAV", R::DateColumn},
       {"Codigo", "CODIGO", R::Text},
       {"Val.Exp.  ", "NETO", R::Amount},
       {"B.Imp.    ", "NETO2", R::Amount},
       {"Inafecto  ", "NETO3", R::Amount},
       {"Exonerado ", "NETO4", R::Amount},
       {"I.S.C.    ", "NETO5", R::Amount},
       {"I.G.V.    ", "IGV", R::Amount},
       {"Otr.Trib.", "NETO6", R::Amount},
       {"M", "MONEDA", R::Text},
       {"T/C", "TC", R::Rate},
       {"Glosa", "GLOSA", R::Text},
       {"Cta Ing", "CTAING", R::Text},
       {"Cta Imp", "CTAIMP", R::Text},
       {"Cta O.tri.", "CTAOTR", R::Text},
       {"Cta x Cobrar", "CTATOT", R::Text},
       {"C.Costo", "CC", R::Text},
       {"Presupuesto", "PRE", R::Text},
       {"R.Doc.", "RDOC", R::Text},
       {"R.Numero", "RNUM", R::Text},
       {"R.Fecha", "RFEC", R::DateColumn},
       {"R.U.C.", "RUC", R::Text},
       {"R.Social", "RS", R::Text},
       {"Tipo", "TIPO", R::Text},
       {"Tip.Doc:Iden", "TDOCI", R::Text},
       {"Medio de Pago", "MPAGO", R::Text},
       {"Apellido 1 ", "APE1", R::Text},
       {"Apellido 2 ", "APE2", R::Text},
       {"Nombre     ", "NOMBRE", R::Text}}};
  return spec;
}

kit::Window* openReview(const ReviewSpec& spec) {
  CallFrame frame(spec.alias == std::string("compraxls") ? "COMPRA33" : "VENTA33");
  if (!fileExists(joinPath(currentFolder(), spec.file))) {
    MSGALERT("Primero transferir data de Excel", "Alert");
    return nullptr;
  }
  // The table an import or an earlier review left open is used as it is.
  if (!tableOf(spec.alias)) DBUSEAREA(true, "", spec.file, spec.alias, false, false);
  DBSELECTAREA(spec.alias);
  Table* table = tableOf(spec.alias);
  if (!table) return nullptr;
  DBGOTOP();

  QFont font = kit::makeFont("Segoe UI Light", 14, false);
  QPalette system = QApplication::palette();
  auto* window = new kit::Window("", colorRef(system.color(QPalette::WindowText)),
                                 colorRef(system.color(QPalette::Window)));
  window->setWindowState(Qt::WindowMaximized);

  QSize client = kit::fullScreenClient();
  auto* model = new kit::TableModel(spec.alias, reviewGridColumns(spec, table->schema()));
  auto* grid = new kit::Browse(window, QRect(0, kGridTop, client.width(), client.height() - kGridHeightLess), model,
                               font);
  grid->setObjectName("reviewGrid");
  grid->setRecordSelector(true);
  grid->setScrollBars(true, true);
  grid->setControlColours(kGridText, kGridBack);
  grid->rowColours = [grid](int position) {
    // Every selected row beside the highlighted one shows as selected too.
    if (grid->selectionModel() && grid->selectionModel()->isRowSelected(position - 1, QModelIndex()))
      return grid->hasFocus() ? grid->selectedFocused : grid->selected;
    return kit::ColourPair{kGridText, kGridBack};
  };
  grid->setShowGrid(false);
  grid->setItemDelegate(new DividedRows(grid->itemDelegate(), grid));
  grid->setSelectionMode(QAbstractItemView::ExtendedSelection);
  QHeaderView* header = grid->horizontalHeader();
  header->setSectionResizeMode(QHeaderView::Interactive);
  header->setSectionsMovable(true);
  offerColumnHiding(grid);
  fitPictureColumns(grid, spec);
  grid->highlightCurrent();

  BRWBTNBAR(grid, window);
  window->Maximize();
  grid->setFocus();
  return window;
}

void COMPRA33() { openReview(purchaseReview()); }

void VENTA33() { openReview(salesReview()); }

}  // namespace rukal
