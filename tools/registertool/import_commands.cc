// registertool import purchases|sales DIR: runs an import headless, with DIR as the
// working folder and the first company of its list open as start-up leaves it. Alerts
// are printed; run-time errors are printed and answered with --answer.
#include <unistd.h>

#include <iostream>

#include "commands.h"
#include "data/companydata.h"
#include "data/table/work_areas.h"
#include "purchases/u_compra.h"
#include "runtime/codepage.h"
#include "runtime/error.h"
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
    return choice_;
  }

 private:
  ErrorChoice choice_;
};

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
  if (a[0] == "purchases") {
    I_COMPRA();
  } else {
    I_VENTA();
  }
  closeAllTables();
  return 0;
});

}  // namespace
}  // namespace rukal::tool
