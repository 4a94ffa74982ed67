#include "shell/rukal.h"

#include <QSocketNotifier>

#include "data/companydata.h"
#include "data/table/work_areas.h"
#include "kit/application.h"
#include "kit/font.h"
#include "kit/ports.h"
#include "platform/files.h"
#include "platform/libraries.h"
#include "runtime/alert.h"
#include "runtime/error.h"
#include "runtime/program.h"
#include "runtime/settings.h"
#include "runtime/termination.h"
#include "runtime/text.h"
#include "runtime/variables.h"
#include "shell/bwccregister.h"
#include "shell/tile_panel.h"

namespace rukal {
namespace {

// A table of a company data folder as the company data layer names it: the folder
// text (with "\" as a separator) and the table's name.
std::string companyTable(const std::string& folder, const std::string& name) {
  return joinPath(folderFromText(folder), name);
}

// Keeps the picker's fonts from their creation until the loop has ended, on every way
// out of MAIN.
struct PickerFonts {
  PickerFonts() {
    shell().pickerTitleFont = kit::makeFont("Segoe UI Light", 60, true);
    shell().pickerListFont = kit::makeFont("Segoe UI Light", 30, true);
  }
  ~PickerFonts() {
    shell().pickerTitleFont.reset();
    shell().pickerListFont.reset();
  }
};

// The program's own part of error.log: its variables and where start-up stands.
void reportProgramState() {
  static bool added = false;
  if (added) return;
  added = true;
  addStateReporter("Program state", [] {
    const ProgramVariables& vars = programVariables();
    std::string text = "   NOMCIA: \"" + vars.NOMCIA + "\"\n";
    text += "   MXRUTA: \"" + vars.MXRUTA + "\"\n";
    text += "   resource module: " + (GETRESOURCES() == kProgramModule ? std::string("the program's own")
                                                                          : libraryPath(GETRESOURCES())) + "\n";
    text += std::string("   main window: ") + (shell().mainWindow ? "open" : "none") +
            (messageLoopRunning() ? ", message loop running" : ", message loop not running") + "\n";
    return text;
  });
}

}  // namespace

ShellState& shell() {
  static ShellState state;
  return state;
}

void MAIN() {
  CallFrame frame("MAIN");
  reportProgramState();
  // The run's settings: dates "dd/mm/yy" widened to four-digit years, deleted
  // records hidden, soft seek off.
  SET(kSetDateFormat, std::string("dd/mm/yy"));
  SET(kSetDeleted, true);
  SETCENTURY(std::string("on"));
  SET(kSetSoftSeek, false);

  // The resource libraries; the second one stays the resource module (none when it
  // fails to load: the program's own bitmaps serve).
  SETRESOURCES(kCustomControlsLibrary);
  SETRESOURCES("pavlin2.DLL");

  // The custom controls for the current resource module; the result is not used.
  BWCCREGISTER(GETRESOURCES());

  programVariables().NOMCIA.assign(1, ' ');  // one blank until a company is open

  // The company list, shared with the accounting system, on its first visible record.
  DBUSEAREA(true, "", "empresa", "emp", true, false);
  DBGOTOP();

  // The first company's folder, the fallback of every later company switch.
  Value via = aliasFieldGet("emp", "VIA");
  std::string folder = trimBlanks(isText(via) ? std::get<std::string>(via) : std::string());
  programVariables().MXRUTA = folder;

  // Nobody else may hold the first company's tables while the program works: when
  // its chart table cannot be had exclusive, the program ends before any window.
  DBUSEAREA(true, "", companyTable(folder, "kvq_plan"), "plan", false, false);
  if (NETERR()) {
    MSGALERT(kExclusiveText, kExclusiveTitle);
    return;
  }
  closeAlias("plan");

  // The first company becomes current; its own checks come again there.
  RUTAFILES(folder);

  // The company picker's fonts, kept until the loop has ended.
  PickerFonts fonts;

  // The main window: no title, text black on navy, maximized.
  auto* window = new kit::Window("", kMainTextColour, kMainBackColour);
  shell().mainWindow = window;
  window->Maximize();

  // Its face: the tile panel, which starts every action of the program.
  BUILDMETROPANEL(window);

  // Activated, it is the application window: the loop turns until it is gone.
  window->activateWindow();
  window->raise();
  kit::runMessageLoop(window);
  // The fonts go with `fonts`; the program's end work then closes every table.
}

int runProgram(int argc, char** argv) {
  kit::Application app(argc, argv);
  kit::KitPorts ports;
  // SIGTERM, SIGHUP and SIGINT end the program as Quit does: at the next table
  // operation of a running action, or at once while the program waits for the user.
  installTerminationSignals();
  QSocketNotifier stopNotifier(terminationDescriptor(), QSocketNotifier::Read);
  QObject::connect(&stopNotifier, &QSocketNotifier::activated, [] { kit::runAction([] { pollTermination(); }); });
  int exitCode = 0;
  try {
    MAIN();
  } catch (const ProgramEnd& end) {
    exitCode = end.exitCode;
  }
  runProgramEnd();
  closeAllTables();
  return exitCode;
}

}  // namespace rukal
