// Start-up on offscreen Qt with the kit's own alert box and error dialog: what the
// user sees at each kind of start, and what start-up leaves for the rest of the run.
#include <gtest/gtest.h>

#include <QEvent>
#include <QPointer>
#include <QTimer>

#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "kit/gui_support.h"
#include "kit/ports.h"
#include "platform/libraries.h"
#include "runtime/error.h"
#include "runtime/program.h"
#include "runtime/settings.h"
#include "runtime/variables.h"
#include "shell/rukal.h"
#include "shell/startup_fixture.h"
#include "shell/tile_panel.h"
#include "support/holder.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

// What a main window showed when it came up; it is closed as soon as the loop turns.
struct ShownWindow {
  bool maximized = false;
  QColor background;
  QRect restored;
  QString title;
  bool loopRunningAtClose = false;
  size_t tiles = 0;          // the tile panel's, once the loop turns
  std::string companyShown;  // its company label's text
};

// Records every kit window that is shown and closes it from inside the loop.
class WindowWatcher : public QObject {
 public:
  WindowWatcher() { test::guiApplication().installEventFilter(this); }
  ~WindowWatcher() override { qApp->removeEventFilter(this); }
  std::vector<ShownWindow> shown;

 protected:
  bool eventFilter(QObject* object, QEvent* event) override {
    auto* window = qobject_cast<kit::Window*>(object);
    if (window && event->type() == QEvent::Show) {
      shown.push_back({window->isMaximized(), window->palette().color(QPalette::Window), window->normalGeometry(),
                       window->windowTitle(), false, 0, ""});
      size_t index = shown.size() - 1;
      QPointer<kit::Window> target(window);
      QTimer::singleShot(0, this, [this, index, target] {
        shown[index].loopRunningAtClose = messageLoopRunning();
        if (auto* panel = target ? target->findChild<TilePanel*>() : nullptr) {
          shown[index].tiles = panel->tiles().size();
          if (!panel->companyLabels().empty()) shown[index].companyShown = panel->companyLabels().back()->spec().text;
        }
        if (target) target->close();  // the close box: no question, the program ends
      });
    }
    return false;
  }
};

class StartUp : public ::testing::Test {
 protected:
  StartUp() {
    test::guiApplication();
    resetSettings();
    resetResources();
    programVariables() = ProgramVariables{};
  }
  ~StartUp() override {
    closeAllTables();
    DBSELECTAREA("1");
    resetSettings();
    resetResources();
  }

  // The normal working folder: two companies, the stand-in library beside them.
  void makeFolder(bool withLibrary = true) {
    test::makeCompany(dir_, "co1", "COMERCIAL ANDINA S.A.C.");
    test::makeCompany(dir_, "co2", "SERVICIOS DEL SUR E.I.R.L.");
    test::makeCompanyList(dir_, {"co1", "co2"});
    if (withLibrary) {
      ASSERT_TRUE(test::copyFile(test::customControlsLibrary(), dir_.file("BWCC32.DLL")));
    }
  }

  // Runs MAIN with the kit's ports; answers the exit code it ended with, or -1 when it
  // returned. The program's end work follows, as in the program.
  int runMain(std::vector<std::string> errorAnswers = {}) {
    kit::KitPorts ports;
    watcher_ = std::make_unique<test::ModalWatcher>(std::move(errorAnswers));
    int code = -1;
    try {
      MAIN();
    } catch (const ProgramEnd& end) {
      code = end.exitCode;
    }
    tablesAtEnd_ = {tableOf("emp") != nullptr, tableOf("plan") != nullptr, tableOf("var") != nullptr};
    fontsAtEnd_ = shell().pickerTitleFont.has_value() || shell().pickerListFont.has_value();
    runProgramEnd();
    closeAllTables();
    return code;
  }

  std::vector<test::ShownBox> alerts() const {
    std::vector<test::ShownBox> out;
    for (const auto& box : watcher_->shown)
      if (box.kind == "alert") out.push_back(box);
    return out;
  }
  std::vector<test::ShownBox> errors() const {
    std::vector<test::ShownBox> out;
    for (const auto& box : watcher_->shown)
      if (box.kind == "error") out.push_back(box);
    return out;
  }

  struct Open {
    bool emp, plan, var;
  };
  test::WorkDir dir_;
  WindowWatcher windows_;
  std::unique_ptr<test::ModalWatcher> watcher_;
  Open tablesAtEnd_{};
  bool fontsAtEnd_ = true;
};

TEST_F(StartUp, NormalStartShowsTheMaximizedNavyWindowAndNoMessage) {
  makeFolder();
  EXPECT_EQ(runMain(), -1);
  EXPECT_TRUE(watcher_->shown.empty());
  ASSERT_EQ(windows_.shown.size(), 1u);
  const ShownWindow& window = windows_.shown[0];
  EXPECT_TRUE(window.maximized);
  EXPECT_EQ(window.background, QColor(0, 0, 128));
  EXPECT_EQ(window.restored, QRect(16, 32, 545, 289));
  EXPECT_TRUE(window.title.trimmed().isEmpty());
  EXPECT_TRUE(window.loopRunningAtClose);
  EXPECT_EQ(window.tiles, 10u);  // the tile panel, built before the loop
  EXPECT_EQ(window.companyShown, "COMERCIAL ANDINA S.A.C.   ");
  EXPECT_FALSE(messageLoopRunning());
  EXPECT_TRUE(shell().mainWindow.isNull());  // closed means destroyed
  EXPECT_FALSE(fontsAtEnd_);                 // released once the loop ended

  // What start-up leaves for the run.
  EXPECT_EQ(settings().dateFormat, "DD/MM/YYYY");
  EXPECT_TRUE(settings().deleted);
  EXPECT_FALSE(settings().softSeek);
  EXPECT_TRUE(settings().exclusive);
  EXPECT_EQ(programVariables().MXRUTA, "co1");
  EXPECT_EQ(GETRESOURCES(), kProgramModule);  // no pavlin2.DLL: the program's own bitmaps
  EXPECT_TRUE(tablesAtEnd_.emp);
  // The test table is closed again; the company's own tables are open as plan and var.
  EXPECT_EQ(tablesAtEnd_.plan, tablesAtEnd_.var);
#if __has_include("data/companydata.h")
  EXPECT_TRUE(tablesAtEnd_.var);
  EXPECT_EQ(programVariables().NOMCIA, "COMERCIAL ANDINA S.A.C.");
#endif
  EXPECT_EQ(tableOf("emp"), nullptr);  // the end work closed every table
}

TEST_F(StartUp, FirstCompanyHeldElsewhereGivesOneAlertAndNoWindow) {
  makeFolder();
  test::HeldFile held(dir_.file("co1/kvq_plan.dbf"), ShareMode::Shared);
  ASSERT_TRUE(held.ok());
  EXPECT_EQ(runMain(), -1);  // MAIN returns and the program ends
  ASSERT_EQ(watcher_->shown.size(), 1u);
  EXPECT_EQ(watcher_->shown[0].kind, "alert");
  EXPECT_EQ(watcher_->shown[0].text, "Este APP debe trabajar en forma exclusiva con los datos de la Empresa");
  EXPECT_EQ(watcher_->shown[0].title, "Los Usuarios salir de Varnelo...");
  EXPECT_TRUE(windows_.shown.empty());
  EXPECT_FALSE(tablesAtEnd_.plan);
  EXPECT_FALSE(tablesAtEnd_.var);
  EXPECT_FALSE(fontsAtEnd_);
}

TEST_F(StartUp, WithoutTheCustomControlsLibraryOneAlertThenTheWindow) {
  makeFolder(/*withLibrary=*/false);
  EXPECT_EQ(runMain(), -1);
  ASSERT_EQ(watcher_->shown.size(), 1u);
  EXPECT_EQ(watcher_->shown[0].kind, "alert");
  EXPECT_EQ(watcher_->shown[0].text, "Error code: 0 loading BWCC32.DLL");
  EXPECT_EQ(watcher_->shown[0].title, "Alert");
  EXPECT_EQ(windows_.shown.size(), 1u);
}

TEST_F(StartUp, MissingCompanyListIsAnOpenErrorAndTheProgramEnds) {
  makeFolder();
  std::filesystem::remove(dir_.file("empresa.dbf"));
  struct Case {
    std::vector<std::string> answers;
    size_t dialogs;
  };
  // Retry before the main window's loop runs ends the program as Quit does; Default
  // lets the open fail, and the company list's first record is then out of reach.
  for (const Case& c : {Case{{"retry"}, 1}, Case{{"quit"}, 1}, Case{{"default", "quit"}, 2}}) {
    EXPECT_EQ(runMain(c.answers), 1) << c.answers[0];
    ASSERT_EQ(errors().size(), c.dialogs) << c.answers[0];
    const test::ShownBox open = errors()[0];
    EXPECT_NE(open.text.find("DBFNTX/1001  Open error"), std::string::npos) << open.text;
    EXPECT_NE(open.text.find("empresa"), std::string::npos) << open.text;
    EXPECT_NE(open.text.find("(DOS Error 2)"), std::string::npos) << open.text;
    EXPECT_TRUE(alerts().empty());
    EXPECT_TRUE(windows_.shown.empty());
    // The report on disk names the last error, the calls and the program's state.
    std::string log = test::readFile(dir_.file("error.log"));
    for (const std::string& part :
         {errors().back().text, std::string("Called from: MAIN"), std::string("message loop not running")})
      EXPECT_NE(log.find(part), std::string::npos) << part << "\n" << log;
  }
}

TEST_F(StartUp, DeletedFirstRecordsGiveTheFirstVisibleCompany) {
  test::makeCompany(dir_, "co3", "TERCERA S.A.");
  // The first two companies' folders do not exist: were they taken, the test would fail.
  test::makeCompanyList(dir_, {"gone1", "gone2", "  co3  "}, {1, 2});
  ASSERT_TRUE(test::copyFile(test::customControlsLibrary(), dir_.file("BWCC32.DLL")));
  EXPECT_EQ(runMain(), -1);
  EXPECT_EQ(programVariables().MXRUTA, "co3");  // and trimmed
  EXPECT_TRUE(watcher_->shown.empty());
  EXPECT_EQ(windows_.shown.size(), 1u);
}

TEST_F(StartUp, FirstCompanyWithoutChartIndexAlertsThenMeetsTheAttachsOpenError) {
  makeFolder();
  std::filesystem::remove(dir_.file("co1/kvq_plan.cdx"));
  EXPECT_EQ(runMain({"default"}), -1);
  ASSERT_EQ(watcher_->shown.size(), 2u);
  EXPECT_EQ(watcher_->shown[0].kind, "alert");
  EXPECT_EQ(watcher_->shown[0].text, "Este APP debe trabajar con base de datos del Varnelo 1415");
  EXPECT_EQ(watcher_->shown[0].title, "Alert");
  EXPECT_EQ(watcher_->shown[1].kind, "error");
  EXPECT_NE(watcher_->shown[1].text.find("DBFCDX/1003  Open error"), std::string::npos) << watcher_->shown[1].text;
  EXPECT_NE(watcher_->shown[1].text.find("kvq_plan"), std::string::npos) << watcher_->shown[1].text;
  EXPECT_EQ(windows_.shown.size(), 1u);  // start-up goes on with the same folder
}

}  // namespace
}  // namespace rukal
