// The grid's printed report (TXBrowse's Report) with its preview: a centred title
// line, the grid's visible columns with their headings in bold, one line for each
// chosen row, and a centred footer "Page : n", in Tahoma 8 point. A report wider than
// a portrait page turns the page; wider than a landscape page, the user is asked
// whether to print it cut at the page's right edge. The question needs only the
// columns' widths; the rows' texts are read while the pages are produced, under the
// "Printing report" dialog whose Cancel stops the production.
#pragma once

#include <QPageLayout>
#include <QPointer>
#include <QPrinter>
#include <QRectF>
#include <QString>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "kit/grid_choice.h"

namespace rukal::kit {

class Browse;

// One text of a page, in the page's device units.
struct ReportItem {
  QRectF rect;
  QString text;
  bool bold = false;
  bool centred = false;  // the title and the footer, centred across the page
};

// One printed page.
struct ReportPage {
  std::vector<ReportItem> items;
};

// The texts of a report's rows, kept row after row in one buffer (a big register's
// report holds hundreds of thousands of cells).
class ReportRows {
 public:
  explicit ReportRows(size_t columns) : columns_(columns) {}
  // Adds a row; missing cells are empty, extra ones are left out.
  void add(const std::vector<std::string>& cells);
  size_t size() const { return columns_ == 0 ? rows_ : ends_.size() / columns_; }
  size_t columns() const { return columns_; }
  std::string_view cell(size_t row, size_t column) const;

 private:
  size_t columns_;
  size_t rows_ = 0;  // rows added while there are no columns
  std::string text_;
  std::vector<size_t> ends_;  // where each cell's text ends in text_
};

// The layout of a report on a device.
class ReportLayout {
 public:
  // The report of the columns (headings, widths in screen pixels) under the title,
  // for a device of the given resolution.
  ReportLayout(std::vector<std::string> headings, std::vector<int> widths, QString title, int dotsPerInch);

  // The report's width in device units.
  double width() const;
  // How many rows one page of the given size (device units) holds.
  size_t rowsPerPage(const QRectF& page) const;
  // How many pages the rows take (one at least: an empty report still has its page).
  size_t pageCount(size_t rows, const QRectF& page) const;
  // Page `number` (from 0): its title, headings, rows and footer. Columns beyond the
  // page's right edge are left out and the last one cut there.
  ReportPage page(size_t number, const ReportRows& rows, const QRectF& page) const;

 private:
  std::vector<std::string> headings_;
  std::vector<int> widths_;
  QString title_;
  int dpi_;
  double lineHeight_;
};

// Turns the printer to landscape when the report is wider than a portrait page;
// still wider, `allowCut` decides. Answers whether the report goes on; the printer's
// orientation is left as the report needs it.
bool fitToPrinter(const ReportLayout& layout, QPrinter* printer, const std::function<bool()>& allowCut);

// The question asked of a report wider than the page ("Attention", Yes or No).
bool askCutReport();

// Where a report's rows come from: the cells of the row at an index of the report
// (from 0), one text for each of its columns.
using ReportSource = std::function<void(size_t row, std::vector<std::string>& cells)>;

// The production of a report: the rows' texts are read from the source as their pages
// are produced the first time and kept, so that a later print gives what the preview
// showed; each page is laid out and painted as it comes.
class ReportProduction {
 public:
  // A report of `rows` rows of `columns` cells; the dialog is owned by `owner`.
  ReportProduction(ReportSource source, size_t rows, size_t columns, ReportLayout layout, QWidget* owner);

  // Paints the pages on the printer, a new page for each after the first. With
  // `showProgress`, the dialog "Printing report" shows the page count as it goes
  // (the windows repaint, the busy pointer shows) and its Cancel stops the production
  // after the page in hand: the report then ends there, for later productions too.
  // False when it was cancelled or the printer could not be painted on.
  bool produce(QPrinter* printer, bool showProgress);
  // The most pages that the report has: none but the pages produced before a Cancel.
  size_t pageLimit() const { return limit_; }

 private:
  // Reads the texts of the rows, up to `count`, that are not read yet.
  void readRows(size_t count);

  ReportSource source_;
  size_t rows_;
  ReportLayout layout_;
  ReportRows texts_;
  QPointer<QWidget> owner_;
  size_t limit_ = static_cast<size_t>(-1);
};

// Report(): the grid's report with a preview, on the default printer; the stop box
// when there is none. Nothing without rows or visible columns. Returns when the
// preview closes, the grid back on its row, with the focus.
void Report(Browse* grid);

// The same report on the given printer: the orientation rule, the question, the
// production and the preview; the printer's orientation is set back at the end.
void Report(Browse* grid, QPrinter* printer);

}  // namespace rukal::kit
