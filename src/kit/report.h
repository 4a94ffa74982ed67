// The grid's printed report (TXBrowse's Report) with its preview: a centred title
// line, the grid's visible columns with their headings in bold, one line for each
// chosen row, and a centred footer "Page : n", in Tahoma 8 point. A report wider than
// a portrait page turns the page; wider than a landscape page, the user is asked
// whether to print it cut at the page's right edge.
#pragma once

#include <QPageLayout>
#include <QPrinter>
#include <QRectF>
#include <QString>
#include <functional>
#include <string>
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

// The layout of a report on a device.
class ReportLayout {
 public:
  // The report of the texts under the title, for a device of the given resolution.
  ReportLayout(GridTexts texts, QString title, int dotsPerInch);

  // The report's width in device units.
  double width() const;
  // The pages on a page of the given size (device units); columns beyond its right
  // edge are left out and the last one cut there.
  std::vector<ReportPage> pages(const QRectF& page) const;

 private:
  GridTexts texts_;
  QString title_;
  int dpi_;
  double lineHeight_;
};

// Paints laid-out pages on the printer, a new page for each after the first; false when
// the user cancelled the production in its dialog.
bool paintReport(const std::vector<ReportPage>& pages, QPrinter* printer, bool showProgress);

// Lays the report out on the printer: turns it to landscape when the report is wider
// than a portrait page; still wider, `allowCut` decides (false: no pages). The
// printer's orientation is left as the report needs it.
std::vector<ReportPage> layOutForPrinter(const ReportLayout& layout, QPrinter* printer,
                                         const std::function<bool()>& allowCut);

// The question asked of a report wider than the page ("Attention", Yes or No).
bool askCutReport();

// Report(): the grid's report with a preview, on the default printer; the stop box
// when there is none. Nothing without rows or visible columns. Returns when the
// preview closes, the grid back on its row, with the focus.
void Report(Browse* grid);

// The same report on the given printer: the orientation rule, the question, the
// preview; the printer's orientation is set back at the end.
void Report(Browse* grid, QPrinter* printer);

}  // namespace rukal::kit
