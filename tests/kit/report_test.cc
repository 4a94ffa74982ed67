// The grid's report: its pages hold the title, the headings, every chosen row once
// and the page footer; the page turns to landscape for a wide report and asks before
// cutting a wider one; the pages print into a PDF file.
#include "kit/report.h"

#include <gtest/gtest.h>

#include <regex>

#include "kit/gui_support.h"
#include "support/workdir.h"

namespace rukal::kit {
namespace {

GridTexts someTexts(int columns, int width, int rows) {
  GridTexts texts;
  for (int c = 0; c < columns; ++c) {
    texts.headings.push_back("H" + std::to_string(c));
    texts.widths.push_back(width);
  }
  for (int r = 0; r < rows; ++r) {
    std::vector<std::string> cells;
    for (int c = 0; c < columns; ++c) cells.push_back("r" + std::to_string(r) + "c" + std::to_string(c));
    texts.rows.push_back(cells);
  }
  return texts;
}

std::vector<QString> textsOf(const ReportPage& page) {
  std::vector<QString> out;
  for (const ReportItem& item : page.items) out.push_back(item.text);
  return out;
}

TEST(ReportLayoutTest, PagesHoldTitleHeadingsEveryRowOnceAndTheFooter) {
  ReportLayout layout(someTexts(3, 80, 130), "", 96);
  std::vector<ReportPage> pages = layout.pages(QRectF(0, 0, 700, 1000));
  ASSERT_GE(pages.size(), 2u);
  std::vector<QString> rowsSeen;
  for (size_t p = 0; p < pages.size(); ++p) {
    const auto& items = pages[p].items;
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
  ReportLayout layout(someTexts(10, 100, 1), "", 96);
  EXPECT_DOUBLE_EQ(layout.width(), 10 * 106.0);
  std::vector<ReportPage> pages = layout.pages(QRectF(0, 0, 350, 500));
  auto texts = textsOf(pages[0]);
  auto has = [&](const char* t) { return std::find(texts.begin(), texts.end(), QString(t)) != texts.end(); };
  EXPECT_TRUE(has("H3"));
  EXPECT_FALSE(has("H4"));
  for (const ReportItem& item : pages[0].items)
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
    ReportLayout layout(someTexts(c.columns, 150, 2), "", printer_.resolution());
    bool asked = false;
    auto pages = layOutForPrinter(layout, &printer_, [&] {
      asked = true;
      return c.answer;
    });
    EXPECT_EQ(asked, c.asked) << c.columns;
    EXPECT_EQ(printer_.pageLayout().orientation(), c.orientation) << c.columns;
    EXPECT_EQ(!pages.empty(), c.printed) << c.columns;
  }
}

TEST_F(PrinterTest, PagesPrintIntoAPdfFileOfAsManyPages) {
  ReportLayout layout(someTexts(4, 120, 200), "", printer_.resolution());
  auto pages = layOutForPrinter(layout, &printer_, [] { return false; });
  ASSERT_GE(pages.size(), 2u);
  ASSERT_TRUE(paintReport(pages, &printer_, false));
  std::string pdf = test::readFile(dir_.file("report.pdf"));
  ASSERT_EQ(pdf.compare(0, 5, "%PDF-"), 0);
  std::regex page("/Type\\s*/Page[^s]");
  auto count = std::distance(std::sregex_iterator(pdf.begin(), pdf.end(), page), std::sregex_iterator());
  EXPECT_EQ(static_cast<size_t>(count), pages.size());
}

}  // namespace
}  // namespace rukal::kit
