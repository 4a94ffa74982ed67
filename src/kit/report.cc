#include "kit/report.h"

#include <QApplication>
#include <QEventLoop>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPrintPreviewDialog>
#include <QPrinterInfo>
#include <QProgressDialog>
#include <algorithm>
#include <cmath>

#include "kit/application.h"
#include "kit/browse.h"
#include "kit/qt_text.h"

namespace rukal::kit {
namespace {

// The report's font size and the room between its columns (screen pixels).
constexpr double kPointSize = 8;
constexpr double kColumnGap = 6;
// Grid widths are screen pixels at this resolution.
constexpr double kScreenDpi = 96;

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

}  // namespace

ReportLayout::ReportLayout(GridTexts texts, QString title, int dotsPerInch)
    : texts_(std::move(texts)), title_(std::move(title)), dpi_(std::max(1, dotsPerInch)),
      lineHeight_(kPointSize / 72.0 * dpi_ * 1.5) {}

double ReportLayout::width() const {
  const double scale = dpi_ / kScreenDpi;
  double total = 0;
  for (int w : texts_.widths) total += (w + kColumnGap) * scale;
  return total;
}

std::vector<ReportPage> ReportLayout::pages(const QRectF& page) const {
  std::vector<ReportPage> out;
  const double scale = dpi_ / kScreenDpi;
  // The columns' left edges and widths, cut at the page's right edge.
  std::vector<QRectF> columns;
  double x = page.left();
  for (int w : texts_.widths) {
    if (x >= page.right()) break;
    double width = std::min(w * scale, page.right() - x);
    columns.emplace_back(x, 0, width, lineHeight_);
    x += (w + kColumnGap) * scale;
  }
  const double bodyTop = page.top() + 2.5 * lineHeight_;
  const double bodyBottom = page.bottom() - 1.5 * lineHeight_;
  const size_t perPage = static_cast<size_t>(std::max(1.0, std::floor((bodyBottom - bodyTop) / lineHeight_)));
  const size_t rows = texts_.rows.size();
  const size_t count = std::max<size_t>(1, (rows + perPage - 1) / perPage);
  for (size_t p = 0; p < count; ++p) {
    ReportPage sheet;
    sheet.items.push_back({QRectF(page.left(), page.top(), page.width(), lineHeight_), title_, true, true});
    for (size_t c = 0; c < columns.size(); ++c) {
      QRectF at = columns[c].translated(0, page.top() + 1.25 * lineHeight_);
      sheet.items.push_back({at, toQt(texts_.headings[c]), true});
    }
    for (size_t r = p * perPage; r < std::min(rows, (p + 1) * perPage); ++r) {
      const double top = bodyTop + static_cast<double>(r - p * perPage) * lineHeight_;
      for (size_t c = 0; c < columns.size() && c < texts_.rows[r].size(); ++c)
        sheet.items.push_back({columns[c].translated(0, top), toQt(texts_.rows[r][c]), false});
    }
    QRectF footer(page.left(), page.bottom() - lineHeight_, page.width(), lineHeight_);
    sheet.items.push_back({footer, QStringLiteral("Page : %1").arg(p + 1), false, true});
    out.push_back(std::move(sheet));
  }
  return out;
}

bool paintReport(const std::vector<ReportPage>& pages, QPrinter* printer, bool showProgress) {
  QPainter painter;
  if (!painter.begin(printer)) return false;
  std::unique_ptr<QProgressDialog> progress;
  if (showProgress) {
    progress = std::make_unique<QProgressDialog>(QString(), QStringLiteral("&Cancel"), 0,
                                                 static_cast<int>(pages.size()), QApplication::activeWindow());
    progress->setWindowTitle(QStringLiteral("Printing report"));
    progress->setMinimumDuration(500);
  }
  const QFont plain = reportFont(false);
  const QFont bold = reportFont(true);
  QPen lines(Qt::black);
  for (size_t p = 0; p < pages.size(); ++p) {
    if (progress) {
      progress->setLabelText(QStringLiteral("Page %1 of %2").arg(p + 1).arg(pages.size()));
      progress->setValue(static_cast<int>(p));
      if (progress->wasCanceled()) break;
    }
    if (p > 0) printer->newPage();
    for (const ReportItem& item : pages[p].items) {
      painter.setFont(item.bold ? bold : plain);
      painter.drawText(item.rect, (item.centred ? Qt::AlignHCenter : Qt::AlignLeft) | Qt::AlignVCenter, item.text);
    }
  }
  const bool finished = !progress || !progress->wasCanceled();
  painter.end();
  return finished;
}

std::vector<ReportPage> layOutForPrinter(const ReportLayout& layout, QPrinter* printer,
                                         const std::function<bool()>& allowCut) {
  QRectF page = pageOf(printer);
  if (layout.width() > page.width() && printer->pageLayout().orientation() == QPageLayout::Portrait) {
    printer->setPageOrientation(QPageLayout::Landscape);
    page = pageOf(printer);
  }
  if (layout.width() > page.width() && !(allowCut && allowCut())) return {};
  return layout.pages(page);
}

bool askCutReport() {
  return QMessageBox::question(QApplication::activeWindow(), QStringLiteral("Attention"),
                               QStringLiteral("Report width is greater than page width"),
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void Report(Browse* grid) {
  GridTexts texts = gridTexts(grid);
  if (texts.rows.empty() || texts.headings.empty()) return;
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
  GridTexts texts = gridTexts(grid);
  if (texts.rows.empty() || texts.headings.empty()) return;
  const int row = grid->highlightedRow();
  QPointer<Browse> keep(grid);
  QString title = grid->window()->windowTitle().trimmed();
  printer->setDocName(title);
  const QPageLayout::Orientation orientation = printer->pageLayout().orientation();
  ReportLayout layout(std::move(texts), title, printer->resolution());
  std::vector<ReportPage> pages = layOutForPrinter(layout, printer, askCutReport);
  if (!pages.empty()) {
    // The preview runs beside the other windows; the report waits until it closes.
    // It goes with the review window when the user closes that meanwhile.
    QPointer<QPrintPreviewDialog> preview = new QPrintPreviewDialog(printer, grid->window());
    preview->setObjectName("reportPreview");
    preview->setWindowModality(Qt::NonModal);
    QObject::connect(preview, &QPrintPreviewDialog::paintRequested, preview,
                     [&pages](QPrinter* target) { paintReport(pages, target, true); });
    QEventLoop wait;
    QObject::connect(preview, &QDialog::finished, &wait, &QEventLoop::quit);
    QObject::connect(preview, &QObject::destroyed, &wait, &QEventLoop::quit);
    preview->showMaximized();
    if (!programEndPending()) wait.exec();
    delete preview.data();
  }
  printer->setPageOrientation(orientation);
  if (!keep) return;
  grid->tableModel()->goToRow(row);
  grid->viewport()->update();
  grid->setFocus();
}

}  // namespace rukal::kit
