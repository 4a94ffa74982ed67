// The grid's report: its pages hold the title, the headings, every chosen row once
// and the page footer; the page turns to landscape for a wide report and asks before
// cutting a wider one; the pages print into a PDF file, under the production dialog
// whose Cancel ends the report at the page in hand.
#include "kit/report.h"

#include <gtest/gtest.h>

#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <regex>

#include "kit/gui_support.h"
#include "support/workdir.h"

namespace rukal::kit {
namespace {

// A report of `columns` columns `width` pixels wide, headed "H<c>", and its `rows` rows
// of cells "r<r>c<c>".
struct SomeReport {
  std::vector<std::string> headings;
  std::vector<int> widths;
  ReportRows rows{0};
};

SomeReport someReport(int columns, int width, int rows) {
  SomeReport report;
  report.rows = ReportRows(static_cast<size_t>(columns));
  for (int c = 0; c < columns; ++c) {
    report.headings.push_back("H" + std::to_string(c));
    report.widths.push_back(width);
  }
  for (int r = 0; r < rows; ++r) {
    std::vector<std::string> cells;
    for (int c = 0; c < columns; ++c) cells.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
    report.rows.add(cells);
  }
  return report;
}

ReportLayout layoutOf(const SomeReport& report, int dpi) { return ReportLayout(report.headings, report.widths, "", dpi); }

// The source of a production over the same cells.
ReportSource sourceOf(int columns) {
  return [columns](size_t row, std::vector<std::string>& cells) {
    for (int c = 0; c < columns; ++c) cells[static_cast<size_t>(c)] = "r" + std::to_string(row) + "c" + std::to_string(c);
  };
}

std::vector<QString> textsOf(const ReportPage& page) {
  std::vector<QString> out;
  for (const ReportItem& item : page.items) out.push_back(item.text);
  return out;
}

TEST(ReportLayoutTest, PagesHoldTitleHeadingsEveryRowOnceAndTheFooter) {
  SomeReport report = someReport(3, 80, 130);
  ReportLayout layout = layoutOf(report, 96);
  const QRectF sheet(0, 0, 700, 1000);
  const size_t count = layout.pageCount(report.rows.size(), sheet);
  ASSERT_GE(count, 2u);
  std::vector<QString> rowsSeen;
  for (size_t p = 0; p < count; ++p) {
    const auto items = layout.page(p, report.rows, sheet).items;
    ASSERT_GE(items.size(), 5u);
    // The title line first, empty and centred; the headings in bold; the footer last.
    EXPECT_EQ(items.front().text, "");
    EXPECT_TRUE(items.front().centred);
    EXPECT_EQ(items[1].text, "H0");
    EXPECT_TRUE(items[1].bold);
    EXPECT_EQ(items.back().text, QString("Page : %1").arg(p + 1));
    EXPECT_TRUE(items.back().centred);
    EXPECT_LE(items.back().rect.bottom(), 1000.0);
    for (const ReportItem& item : items) {
      if (item.text.endsWith("c0")) rowsSeen.push_back(item.text);
      EXPECT_LE(item.rect.bottom(), 1000.0) << item.text.toStdString();
    }
  }
  ASSERT_EQ(rowsSeen.size(), 130u);
  for (int r = 0; r < 130; ++r) EXPECT_EQ(rowsSeen[static_cast<size_t>(r)], QString("r%1c0").arg(r));
}

TEST(ReportLayoutTest, ColumnsBeyondThePageEdgeAreLeftOutAndTheLastCut) {
  SomeReport report = someReport(10, 100, 1);
  ReportLayout layout = layoutOf(report, 96);
  EXPECT_DOUBLE_EQ(layout.width(), 10 * 106.0);
  auto texts = textsOf(layout.page(0, report.rows, QRectF(0, 0, 350, 500)));
  auto has = [&](const char* t) { return std::find(texts.begin(), texts.end(), QString(t)) != texts.end(); };
  EXPECT_TRUE(has("H3"));
  EXPECT_FALSE(has("H4"));
  for (const ReportItem& item : layout.page(0, report.rows, QRectF(0, 0, 350, 500)).items)
    EXPECT_LE(item.rect.right(), 350.0 + 1e-9) << item.text.toStdString();
}

class PrinterTest : public ::testing::Test {
 protected:
  PrinterTest() : app_(test::guiApplication()), printer_(QPrinter::HighResolution) {
    printer_.setOutputFormat(QPrinter::PdfFormat);
    printer_.setOutputFileName(QString::fromStdString(dir_.file("report.pdf")));
    printer_.setPageSize(QPageSize(QPageSize::A4));
    printer_.setPageOrientation(QPageLayout::Portrait);
  }
  QApplication& app_;  // before the printer, which needs it
  test::WorkDir dir_;
  QPrinter printer_;
};

// The pages of a PDF file.
size_t pdfPages(const std::string& path) {
  std::string pdf = test::readFile(path);
  if (pdf.compare(0, 5, "%PDF-") != 0) return 0;
  std::regex page("/Type\\s*/Page[^s]");
  return static_cast<size_t>(std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator()));
}

TEST_F(PrinterTest, WidthDecidesOrientationAndTheQuestion) {
  // A4 is about 8.3 by 11.7 inches: 6 columns of 150 pixels fit neither way but
  // landscape; 40 fit in neither.
  struct Case {
    int columns;
    bool answer;
    bool asked;
    QPageLayout::Orientation orientation;
    bool printed;
  } cases[] = {
      {3, false, false, QPageLayout::Portrait, true},
      {6, false, false, QPageLayout::Landscape, true},
      {40, false, true, QPageLayout::Landscape, false},
      {40, true, true, QPageLayout::Landscape, true},
  };
  for (const Case& c : cases) {
    printer_.setPageOrientation(QPageLayout::Portrait);
    SomeReport report = someReport(c.columns, 150, 2);
    bool asked = false;
    bool goesOn = fitToPrinter(layoutOf(report, printer_.resolution()), &printer_, [&] {
      asked = true;
      return c.answer;
    });
    EXPECT_EQ(asked, c.asked) << c.columns;
    EXPECT_EQ(printer_.pageLayout().orientation(), c.orientation) << c.columns;
    EXPECT_EQ(goesOn, c.printed) << c.columns;
  }
}

TEST_F(PrinterTest, PagesPrintIntoAPdfFileOfAsManyPages) {
  SomeReport report = someReport(4, 120, 200);
  ReportLayout layout = layoutOf(report, printer_.resolution());
  const size_t pages = layout.pageCount(200, QRectF(QPointF(0, 0), printer_.pageRect(QPrinter::DevicePixel).size()));
  ASSERT_GE(pages, 2u);
  ReportProduction production(sourceOf(4), 200, 4, layout, nullptr);
  ASSERT_TRUE(production.produce(&printer_, false));
  EXPECT_EQ(pdfPages(dir_.file("report.pdf")), pages);
}

TEST_F(PrinterTest, ProductionDialogShowsThePagesAndItsCancelEndsTheReportThere) {
  SomeReport report = someReport(4, 120, 500);
  ReportProduction production(sourceOf(4), 500, 4, layoutOf(report, printer_.resolution()), nullptr);
  // Watches every turn of the events while the pages are made: the dialog shows,
  // with the page count; Cancel is clicked once the first page is done.
  std::vector<std::string> labels;
  bool busyPointer = false;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    auto* dialog = qobject_cast<QProgressDialog*>(QApplication::activeModalWidget());
    if (!dialog || !dialog->isVisible()) return;
    EXPECT_EQ(dialog->windowTitle(), "Printing report");
    labels.push_back(dialog->labelText().toStdString());
    busyPointer = QApplication::overrideCursor() && QApplication::overrideCursor()->shape() == Qt::BusyCursor;
    if (dialog->labelText().startsWith("Page 1 ")) dialog->findChild<QPushButton*>()->click();
  });
  watch.start(0);
  EXPECT_FALSE(production.produce(&printer_, true));
  watch.stop();
  ASSERT_FALSE(labels.empty());
  EXPECT_EQ(labels.back().substr(0, 7), "Page 1 ") << labels.back();
  EXPECT_TRUE(busyPointer);
  EXPECT_EQ(QApplication::overrideCursor(), nullptr);
  EXPECT_EQ(production.pageLimit(), 1u);
  EXPECT_EQ(pdfPages(dir_.file("report.pdf")), 1u);
  // A later production (a print from the preview) gives the same one page.
  printer_.setOutputFileName(QString::fromStdString(dir_.file("again.pdf")));
  EXPECT_TRUE(production.produce(&printer_, false));
  EXPECT_EQ(pdfPages(dir_.file("again.pdf")), 1u);
}

}  // namespace
}  // namespace rukal::kit
