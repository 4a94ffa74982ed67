// registertool import purchases|sales DIR: runs an import headless, with DIR as the
// working folder and the first company of its list open as start-up leaves it. Alerts
// are printed; run-time errors are printed (with their cause) and answered with
// --answer. At the end it prints the rows staged and the voucher lines and
// counterparties posted, and answers 0 only for a run that reached " Proceso Terminado"
// with no error on the way.
#include <unistd.h>

#include <iostream>

#include "commands.h"
#include "data/companydata.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "purchases/u_compra.h"
#include "runtime/alert.h"
#include "runtime/codepage.h"
#include "runtime/error.h"
#include "runtime/program.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "runtime/variables.h"
#include "sales/u_venta.h"

namespace rukal::tool {
namespace {

// Prints each error and answers it with the choice given on the command line.
class AnsweringHandler : public ErrorHandler {
 public:
  explicit AnsweringHandler(ErrorChoice choice) : choice_(choice) {}
  ErrorChoice handle(const RuntimeError& error, const std::vector<std::string>&) override {
    std::cout << "error: " << cp437ToUtf8(error.messageLine()) << std::endl;
    if (!error.detail.empty()) std::cout << "  cause: " << cp437ToUtf8(error.detail) << std::endl;
    ++answered;
    return choice_;
  }
  int answered = 0;

 private:
  ErrorChoice choice_;
};

// Prints each alert as the default box does, and notes the closing box.
class PrintedAlerts : public AlertPort {
 public:
  PrintedAlerts() : previous_(setAlertPort(this)) {}
  ~PrintedAlerts() override { setAlertPort(previous_); }
  void alert(const std::string& text, const std::string& title) override {
    std::cout << cp437ToUtf8(title) << ": " << cp437ToUtf8(text) << std::endl;
    finished = finished || text == " Proceso Terminado";
  }
  bool finished = false;

 private:
  AlertPort* previous_;
};

// The records of the table open under an alias (0 when none is).
uint32_t recordsOf(const char* alias) {
  Table* t = tableOf(alias);
  return t ? t->lastRec() : 0;
}

// The settings, the company list and the first company, as start-up makes them.
bool startAsTheProgramDoes() {
  SET(kSetDateFormat, std::string("dd/mm/yy"));
  SET(kSetDeleted, true);
  SETCENTURY(std::string("on"));
  SET(kSetSoftSeek, false);
  if (!DBUSEAREA(true, "", "empresa", "emp", true)) {
    std::cerr << "registertool: cannot open empresa\n";
    return false;
  }
  DBGOTOP();
  Value via = aliasFieldGet("emp", "VIA");
  std::string folder = trimBlanks(std::get_if<std::string>(&via) ? std::get<std::string>(via) : "");
  programVariables().MXRUTA = folder;
  RUTAFILES(folder);
  return true;
}

Command importCommand("import", "import purchases|sales DIR [--answer retry|default|quit]", [](const Args& a) {
  if (a.size() != 2 && a.size() != 4) return usageError("takes purchases or sales, a DIR and at most an --answer");
  if (a[0] != "purchases" && a[0] != "sales") return usageError("imports purchases or sales, not " + a[0]);
  ErrorChoice choice = ErrorChoice::Quit;
  if (a.size() == 4) {
    if (a[2] != "--answer") return usageError("unknown option " + a[2]);
    if (a[3] == "retry") {
      choice = ErrorChoice::Retry;
    } else if (a[3] == "default") {
      choice = ErrorChoice::Default;
    } else if (a[3] != "quit") {
      return usageError("--answer takes retry, default or quit");
    }
  }
  if (::chdir(a[1].c_str()) != 0) return usageError("no folder " + a[1]);
  AnsweringHandler handler(choice);
  // The handler answers for this command only: the tables that the end of the run
  // closes report to the default handler.
  struct Installed {
    ErrorHandler* previous;
    ~Installed() { setErrorHandler(previous); }
  } installed{setErrorHandler(&handler)};
  setMessageLoopRunning(true);  // Retry means what it means inside the program's loop
  if (!startAsTheProgramDoes()) return 1;
  PrintedAlerts alerts;
  uint32_t vou = recordsOf("vou"), pc = recordsOf("pc");
  const char* staging = a[0] == "purchases" ? "compraxls" : "ventaxls";
  // What the run left, printed however it ended (an error answered with Quit too).
  auto counts = [&] {
    std::cout << "staged " << recordsOf(staging) << " rows; posted " << recordsOf("vou") - vou
              << " voucher lines and " << recordsOf("pc") - pc << " counterparties" << std::endl;
  };
  try {
    if (a[0] == "purchases") {
      I_COMPRA();
    } else {
      I_VENTA();
    }
  } catch (const ProgramEnd&) {
    counts();
    throw;
  }
  counts();
  bool whole = alerts.finished && handler.answered == 0;
  closeAllTables();
  return whole ? 0 : 1;
});

}  // namespace
}  // namespace rukal::tool
