#include "kit/report.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPainter>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include <QProgressBar>
#include <QProgressDialog>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <memory>

#include "kit/application.h"
#include "kit/browse.h"
#include "kit/busy.h"
#include "kit/qt_text.h"

namespace rukal::kit {
namespace {

// The report's font size and the room between its columns (screen pixels).
constexpr double kPointSize = 8;
constexpr double kColumnGap = 6;
// Grid widths are screen pixels at this resolution.
constexpr double kScreenDpi = 96;
// How often the production dialog is brought up to date and the windows repainted.
constexpr std::chrono::milliseconds kProgressInterval(50);

QFont reportFont(bool bold) {
  QFont font(QStringLiteral("Tahoma"));
  font.setPointSizeF(kPointSize);
  font.setBold(bold);
  return font;
}

// The printable page of the printer, with the painter's origin at its top-left corner.
QRectF pageOf(QPrinter* printer) {
  QRectF page = printer->pageRect(QPrinter::DevicePixel);
  return QRectF(0, 0, page.width(), page.height());
}

void paintPage(QPainter& painter, const ReportPage& page, const QFont& plain, const QFont& bold) {
  // The bold texts first, then the others: each font is set once a page (a preview
  // keeps every change of font on every page). Each text is one line, drawn from its
  // baseline at the rectangle's vertical middle, from its left edge or centred in it.
  for (bool inBold : {true, false}) {
    painter.setFont(inBold ? bold : plain);
    const QFontMetricsF metrics = painter.fontMetrics();
    const double lift = (metrics.ascent() - metrics.descent()) / 2;
    for (const ReportItem& item : page.items) {
      if (item.bold != inBold || item.text.isEmpty()) continue;
      double x = item.rect.left();
      if (item.centred) x += (item.rect.width() - metrics.horizontalAdvance(item.text)) / 2;
      painter.drawText(QPointF(x, item.rect.center().y() + lift), item.text);
    }
  }
}

// The dialog "Printing report": the page in hand and the count, a bar, and "&Cancel".
class ProductionDialog {
 public:
  ProductionDialog(QWidget* owner, size_t pages)
      : dialog_(QString(), QStringLiteral("&Cancel"), 0, static_cast<int>(std::min<size_t>(pages, INT32_MAX)), owner),
        pages_(pages) {
    dialog_.setObjectName("reportProduction");
    dialog_.setWindowTitle(QStringLiteral("Printing report"));
    dialog_.setWindowModality(Qt::ApplicationModal);
    dialog_.setAutoReset(false);
    dialog_.setAutoClose(false);
    // The bar is set here, not through the dialog's own value, which would run every
    // waiting event at each page.
    bar_ = new QProgressBar(&dialog_);
    bar_->setRange(0, dialog_.maximum());
    dialog_.setBar(bar_);
    show(0);
    dialog_.show();
  }

  // Shows how many pages are done.
  void show(size_t done) {
    dialog_.setLabelText(QStringLiteral("Page %1 of %2").arg(done).arg(pages_));
    bar_->setValue(static_cast<int>(std::min<size_t>(done, INT32_MAX)));
  }
  bool cancelled() const { return dialog_.wasCanceled(); }

 private:
  QProgressDialog dialog_;
  QProgressBar* bar_;
  size_t pages_;
};

}  // namespace

void ReportRows::add(const std::vector<std::string>& cells) {
  if (columns_ == 0) {
    ++rows_;
    return;
  }
  for (size_t c = 0; c < columns_; ++c) {
    if (c < cells.size()) text_ += cells[c];
    ends_.push_back(text_.size());
  }
}

std::string_view ReportRows::cell(size_t row, size_t column) const {
  const size_t at = row * columns_ + column;
  if (column >= columns_ || at >= ends_.size()) return {};
  const size_t begin = at == 0 ? 0 : ends_[at - 1];
  return std::string_view(text_).substr(begin, ends_[at] - begin);
}

ReportLayout::ReportLayout(std::vector<std::string> headings, std::vector<int> widths, QString title, int dotsPerInch)
    : headings_(std::move(headings)), widths_(std::move(widths)), title_(std::move(title)),
      dpi_(std::max(1, dotsPerInch)), lineHeight_(kPointSize / 72.0 * dpi_ * 1.5) {}

double ReportLayout::width() const {
  const double scale = dpi_ / kScreenDpi;
  double total = 0;
  for (int w : widths_) total += (w + kColumnGap) * scale;
  return total;
}

size_t ReportLayout::rowsPerPage(const QRectF& page) const {
  const double bodyTop = page.top() + 2.5 * lineHeight_;
  const double bodyBottom = page.bottom() - 1.5 * lineHeight_;
  return static_cast<size_t>(std::max(1.0, std::floor((bodyBottom - bodyTop) / lineHeight_)));
}

size_t ReportLayout::pageCount(size_t rows, const QRectF& page) const {
  const size_t perPage = rowsPerPage(page);
  return std::max<size_t>(1, (rows + perPage - 1) / perPage);
}

ReportPage ReportLayout::page(size_t number, const ReportRows& rows, const QRectF& page) const {
  const double scale = dpi_ / kScreenDpi;
  // The columns' left edges and widths, cut at the page's right edge.
  std::vector<QRectF> columns;
  double x = page.left();
  for (int w : widths_) {
    if (x >= page.right()) break;
    double width = std::min(w * scale, page.right() - x);
    columns.emplace_back(x, 0, width, lineHeight_);
    x += (w + kColumnGap) * scale;
  }
  const double bodyTop = page.top() + 2.5 * lineHeight_;
  const size_t perPage = rowsPerPage(page);
  ReportPage sheet;
  sheet.items.push_back({QRectF(page.left(), page.top(), page.width(), lineHeight_), title_, true, true});
  for (size_t c = 0; c < columns.size() && c < headings_.size(); ++c) {
    QRectF at = columns[c].translated(0, page.top() + 1.25 * lineHeight_);
    sheet.items.push_back({at, toQt(headings_[c]), true});
  }
  const size_t first = number * perPage;
  for (size_t r = first; r < std::min(rows.size(), first + perPage); ++r) {
    const double top = bodyTop + static_cast<double>(r - first) * lineHeight_;
    for (size_t c = 0; c < columns.size() && c < rows.columns(); ++c) {
      std::string_view text = rows.cell(r, c);
      if (!text.empty()) sheet.items.push_back({columns[c].translated(0, top), toQt(std::string(text)), false});
    }
  }
  QRectF footer(page.left(), page.bottom() - lineHeight_, page.width(), lineHeight_);
  sheet.items.push_back({footer, QStringLiteral("Page : %1").arg(number + 1), false, true});
  return sheet;
}

bool fitToPrinter(const ReportLayout& layout, QPrinter* printer, const std::function<bool()>& allowCut) {
  QRectF page = pageOf(printer);
  if (layout.width() > page.width() && printer->pageLayout().orientation() == QPageLayout::Portrait) {
    printer->setPageOrientation(QPageLayout::Landscape);
    page = pageOf(printer);
  }
  return layout.width() <= page.width() || (allowCut && allowCut());
}

bool askCutReport() {
  return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Attention"),
                               QStringLiteral("Report width is greater than page width"),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

ReportProduction::ReportProduction(ReportSource source, size_t rows, size_t columns, ReportLayout layout,
                                   QWidget* owner)
    : source_(std::move(source)), rows_(rows), layout_(std::move(layout)), texts_(columns), owner_(owner) {}

void ReportProduction::readRows(size_t count) {
  count = std::min(count, rows_);
  std::vector<std::string> cells(texts_.columns());
  while (texts_.size() < count) {
    std::fill(cells.begin(), cells.end(), std::string());
    if (source_) source_(texts_.size(), cells);
    texts_.add(cells);
  }
}

bool ReportProduction::produce(QPrinter* printer, bool showProgress) {
  const QRectF page = pageOf(printer);
  const size_t pages = std::min(limit_, layout_.pageCount(rows_, page));
  const size_t perPage = layout_.rowsPerPage(page);
  QPainter painter;
  if (!painter.begin(printer)) return false;
  std::unique_ptr<BusyScope> busy;
  std::unique_ptr<ProductionDialog> progress;
  if (showProgress) {
    busy = std::make_unique<BusyScope>(Qt::BusyCursor);
    progress = std::make_unique<ProductionDialog>(owner_ ? owner_.data() : QApplication::activeWindow(), pages);
    processBusyEvents(true);
  }
  const QFont plain = reportFont(false);
  const QFont bold = reportFont(true);
  auto next = std::chrono::steady_clock::now();
  bool cancelled = false;
  for (size_t p = 0; p < pages; ++p) {
    if (p > 0) printer->newPage();
    readRows((p + 1) * perPage);
    paintPage(painter, layout_.page(p, texts_, page), plain, bold);
    if (!progress) continue;
    // The dialog and the windows are brought up to date after the first page and then
    // every few hundredths of a second; a Cancel clicked meanwhile ends the report here.
    const auto now = std::chrono::steady_clock::now();
    if (p > 0 && now < next && p + 1 < pages) continue;
    progress->show(p + 1);
    processBusyEvents(true);
    next = std::chrono::steady_clock::now() + kProgressInterval;
    if (progress->cancelled() || programEndPending()) {
      cancelled = true;
      limit_ = p + 1;
      break;
    }
  }
  painter.end();
  return !cancelled;
}

void Report(Browse* grid) {
  if (visibleColumns(grid).empty() || grid->tableModel()->rowCount() == 0) return;
  QPrinterInfo info = QPrinterInfo::defaultPrinter();
  if (info.isNull()) {
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Stop"),
                    QStringLiteral("There are no printers installed!\nPlease exit this application and install a printer."),
                    QMessageBox::Ok, grid->window());
    box.setTextFormat(Qt::PlainText);
    box.exec();
    return;
  }
  QPrinter printer(info, QPrinter::HighResolution);
  Report(grid, &printer);
}

void Report(Browse* grid, QPrinter* printer) {
  std::vector<int> columns = visibleColumns(grid);
  if (columns.empty() || grid->tableModel()->rowCount() == 0) return;
  const int row = grid->highlightedRow();
  QPointer<Browse> keep(grid);
  std::vector<std::string> headings;
  std::vector<int> widths;
  for (int c : columns) {
    headings.push_back(grid->tableModel()->columns()[static_cast<size_t>(c)].heading);
    widths.push_back(grid->columnWidth(c));
  }
  QString title = grid->window()->windowTitle().trimmed();
  printer->setDocName(title);
  const QPageLayout::Orientation orientation = printer->pageLayout().orientation();
  ReportLayout layout(std::move(headings), std::move(widths), title, printer->resolution());
  // The question needs the columns only; the rows are read while the pages are made.
  if (fitToPrinter(layout, printer, askCutReport)) {
    // The chosen rows' cells, read through the grid's model as the pages need them.
    std::vector<int> rows = chosenRows(grid);
    const size_t count = rows.size(), width = columns.size();
    ReportSource source = [keep, rows = std::move(rows), columns](size_t at, std::vector<std::string>& cells) {
      if (!keep) return;
      for (size_t c = 0; c < columns.size() && c < cells.size(); ++c)
        cells[c] = keep->tableModel()->cellText(rows[at], columns[c]);
    };
    ReportProduction production(std::move(source), count, width, std::move(layout), grid->window());
    // The preview runs beside the other windows; the report waits until it closes.
    // It goes with the review window when the user closes that meanwhile.
    QPointer<QPrintPreviewDialog> preview = new QPrintPreviewDialog(printer, grid->window());
    preview->setObjectName("reportPreview");
    preview->setWindowModality(Qt::NonModal);
    QObject::connect(preview, &QPrintPreviewDialog::paintRequested, preview,
                     [&production](QPrinter* target) { production.produce(target, true); });
    QEventLoop wait;
    QObject::connect(preview, &QDialog::finished, &wait, &QEventLoop::quit);
    QObject::connect(preview, &QObject::destroyed, &wait, &QEventLoop::quit);
    preview->showMaximized();
    if (preview && !programEndPending()) wait.exec();
    delete preview.data();
  }
  printer->setPageOrientation(orientation);
  if (!keep) return;
  grid->tableModel()->goToRow(row);
  grid->viewport()->update();
  grid->setFocus();
}

}  // namespace rukal::kit
