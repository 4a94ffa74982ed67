// The review report of a big purchase register, as the user meets it: COMPRA33 over a
// staging table of 100,000 rows, then "Reporte" on a PDF printer. Prints how long the
// width question takes to come and how long the preview takes to show every page, and
// the ratio of each to a floor measured in the same run: reading every staged record's
// fields through the table layer and forming their review texts, nothing drawn.
//
//   report_bench [ROWS]      (offscreen unless QT_QPA_PLATFORM says otherwise)
#include <unistd.h>

#include <QAbstractButton>
#include <QMessageBox>
#include <QPrintPreviewDialog>
#include <QPrintPreviewWidget>
#include <QPrinter>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bench_args.h"
#include "bench_process.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "kit/application.h"
#include "kit/browse.h"
#include "kit/report.h"
#include "kit/window.h"
#include "registers/register.h"
#include "purchases/u_compra.h"
#include "runtime/dates.h"
#include "runtime/settings.h"
#include "shell/review.h"

using namespace rukal;
using Clock = std::chrono::steady_clock;

namespace {

double since(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// compraxls with `rows` documents: every field filled as an import fills it, with
// 11-digit codes, long names and amounts.
void stage(int rows) {
  DBCREATE("compraxls", stagingStructure(purchaseRegister()));
  DBUSEAREA(true, "", "compraxls", "compraxls", false);
  for (int i = 0; i < rows; ++i) {
    DBAPPEND();
    fieldPut("MESV", std::string("02"));
    fieldPut("T", std::string("02"));
    fieldPut("VOU", double(1 + i % 9000));
    fieldPut("FECHA", Date{julianDay(2024, 1 + i % 12, 1 + i % 28)});
    fieldPut("DOC", std::string(i % 20 == 0 ? "07" : "01"));
    fieldPut("NUMERO", "F001-" + std::to_string(100000 + i));
    fieldPut("FECHAD", Date{julianDay(2024, 1 + i % 12, 1 + i % 28)});
    fieldPut("CODIGO", std::to_string(20100000000LL + i));
    fieldPut("NETO", 100.0 + i % 1000);
    fieldPut("IGV", 18.0 + i % 100);
    fieldPut("MONEDA", std::string("S"));
    fieldPut("TC", 3.7215);
    fieldPut("GLOSA", "COMPRA DE MERCADERIA NUM " + std::to_string(i));
    fieldPut("CTAGTO", std::string("6011"));
    fieldPut("CTAIMP", std::string("40111"));
    fieldPut("CTATOT", std::string("4212"));
    fieldPut("RUC", std::to_string(20100000000LL + i));
    fieldPut("RS", "DISTRIBUIDORA COMERCIAL DEL NORTE " + std::to_string(i));
  }
  closeAlias("compraxls");
}

// The floor: every record's review texts formed from the table layer.
double readFloor() {
  auto start = Clock::now();
  DBUSEAREA(true, "", "compraxls", "floor", false);
  Table* table = tableOf("floor");
  const ReviewSpec& spec = purchaseReview();
  size_t bytes = 0;
  for (table->goTop(); !table->eof(); table->skip(1)) {
    for (const ReviewColumn& column : spec.columns) {
      int field = table->schema().find(column.field);
      if (field >= 0) bytes += reviewText(column.rule, table->get(table->schema().fields[size_t(field)])).size();
    }
  }
  closeAlias("floor");
  return bytes > 0 ? since(start) : -1;
}

}  // namespace

int main(int argc, char** argv) {
  const char* usage = "report_bench [ROWS]   (ROWS from 1 to 1000000, 100000 when none is given)";
  bench::readHelp(argc, argv, usage, 1);
  int rows = argc == 2 ? static_cast<int>(bench::wholeArgument(argv[1], "ROWS", 1, 1000000, usage)) : 100000;
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  kit::Application app(argc, argv);
  auto dir = std::filesystem::temp_directory_path() / ("rukal-bench-report-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  SET(kSetDateFormat, std::string("dd/mm/yy"));
  SET(kSetDeleted, true);
  SETCENTURY(std::string("on"));

  std::printf("report: staging %d purchase rows...\n", rows);
  stage(rows);
  double floor = readFloor();

  COMPRA33();
  kit::Browse* grid = nullptr;
  for (QWidget* w : QApplication::topLevelWidgets())
    if (auto* found = w->findChild<kit::Browse*>("reviewGrid")) grid = found;
  if (!grid) {
    std::printf("no review window\n");
    return 1;
  }

  QPrinter printer(QPrinter::HighResolution);
  printer.setOutputFormat(QPrinter::PdfFormat);
  printer.setOutputFileName(QString::fromStdString((dir / "report.pdf").string()));
  printer.setPageSize(QPageSize(QPageSize::A4));
  printer.setPageOrientation(QPageLayout::Portrait);

  // Answers the width question with Yes and closes the preview once it holds its pages.
  double question = -1, preview = -1;
  int pages = 0;
  Clock::time_point start;
  QTimer watch;
  QObject::connect(&watch, &QTimer::timeout, [&] {
    if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
      if (question < 0) question = since(start);
      box->button(QMessageBox::Yes)->click();
      return;
    }
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QPrintPreviewDialog*>(w);
      if (!dialog || !dialog->isVisible()) continue;
      auto* view = dialog->findChild<QPrintPreviewWidget*>();
      if (!view || view->pageCount() == 0) continue;
      preview = since(start);
      pages = view->pageCount();
      dialog->reject();
    }
  });
  watch.start(2);
  start = Clock::now();
  kit::Report(grid, &printer);
  double whole = since(start);

  std::printf("  rows %d, pages in the preview %d\n", rows, pages);
  std::printf("  Reporte to the width question   %.2f s\n", question);
  std::printf("  Reporte to the preview          %.2f s\n", preview);
  std::printf("  Reporte to its return           %.2f s\n", whole);
  std::printf("  floor: the rows' texts read     %.2f s\n", floor);
  std::printf("  ratio question/floor %.2f (target at most 0.1), preview/floor %.1f\n", question / floor,
              preview / floor);
  std::printf("  peak memory %.1f MB\n", bench::peakResidentKb() / 1024.0);
  closeAllTables();
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
