#include "kit/error_dialog.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "kit/gui_support.h"
#include "runtime/program.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

bool has(const std::vector<std::string>& names, const std::string& name) {
  return std::find(names.begin(), names.end(), name) != names.end();
}

class ErrorDialogTest : public ::testing::Test {
 protected:
  ErrorDialogTest() : previous_(setErrorHandler(&dialog_)) { test::guiApplication(); }
  ~ErrorDialogTest() override {
    setErrorHandler(previous_);
    setMessageLoopRunning(false);
  }

  RuntimeError openError(bool retry, bool dflt) {
    return RuntimeError{"DBFNTX", 1001, "Open error", "empresa.dbf", 2, retry, dflt};
  }

  test::WorkDir dir_;
  kit::ErrorDialog dialog_;
  ErrorHandler* previous_;
};

TEST_F(ErrorDialogTest, OffersOnlyTheChoicesTheErrorAllows) {
  struct Case {
    bool retry, dflt;
  };
  for (Case c : {Case{true, true}, Case{true, false}, Case{false, true}, Case{false, false}}) {
    test::ModalWatcher watcher({"quit"});
    EXPECT_THROW(raiseError(openError(c.retry, c.dflt)), ProgramEnd);
    ASSERT_EQ(watcher.shown.size(), 1u);
    const auto& buttons = watcher.shown[0].buttons;
    EXPECT_EQ(has(buttons, "retry"), c.retry);
    EXPECT_EQ(has(buttons, "default"), c.dflt);
    EXPECT_TRUE(has(buttons, "quit"));
    EXPECT_TRUE(has(buttons, "report"));
  }
}

TEST_F(ErrorDialogTest, ShowsTheMessageLineAndTheChainOfCalls) {
  test::ModalWatcher watcher({"default", "default"});
  {
    CallFrame outer("MAIN");
    CallFrame inner("DBUSEAREA");
    EXPECT_EQ(raiseError(openError(true, true)), ErrorChoice::Default);
  }
  ASSERT_EQ(watcher.shown.size(), 1u);
  EXPECT_EQ(watcher.shown[0].text, "(DOS Error 2) DBFNTX/1001  Open error: empresa.dbf");
  EXPECT_EQ(watcher.shown[0].title, kit::kErrorTitle);
  EXPECT_TRUE(watcher.shown[0].plainText);
  EXPECT_EQ(watcher.shown[0].calls, (std::vector<std::string>{"Called from: DBUSEAREA", "Called from: MAIN"}));
  EXPECT_EQ(watcher.shown[0].cause, "");
  // An error that knows its cause shows it under the message line.
  RuntimeError refused = openError(false, true);
  refused.detail = "the journal kvq_vou.dbf-journal cannot be undone: kvq_vou.dbf was changed by another program";
  EXPECT_EQ(raiseError(refused), ErrorChoice::Default);
  ASSERT_EQ(watcher.shown.size(), 2u);
  EXPECT_EQ(watcher.shown[1].cause, "Cause: " + refused.detail);
}

TEST_F(ErrorDialogTest, ChoicesEndOrGoOnAsTheLoopAllows) {
  struct Case {
    std::string button;
    bool loopRunning;
    bool ends;
    ErrorChoice answer;
  };
  std::vector<Case> cases = {
      {"retry", false, true, ErrorChoice::Quit},  // before the main window's loop: Retry ends
      {"retry", true, false, ErrorChoice::Retry},
      {"default", false, false, ErrorChoice::Default},
      {"quit", true, true, ErrorChoice::Quit},
      {"close", true, true, ErrorChoice::Quit},  // the close box is Quit
  };
  for (const auto& c : cases) {
    setMessageLoopRunning(c.loopRunning);
    test::ModalWatcher watcher({c.button});
    if (c.ends) {
      try {
        raiseError(openError(true, true));
        ADD_FAILURE() << c.button << " did not end the program";
      } catch (const ProgramEnd& end) {
        EXPECT_EQ(end.exitCode, 1) << c.button;
      }
    } else {
      EXPECT_EQ(raiseError(openError(true, true)), c.answer) << c.button;
    }
    EXPECT_EQ(watcher.shown.size(), 1u) << c.button;
  }
}

TEST_F(ErrorDialogTest, ReportButtonOpensErrorLogOfTheWorkingFolder) {
  test::RecordedDesktop desktop;
  test::ModalWatcher watcher({"default"});
  watcher.beforeAnswer = [](QWidget* box) { box->findChild<QPushButton*>("report")->click(); };
  raiseError(openError(false, true));
  ASSERT_EQ(desktop.opened.size(), 1u);
  EXPECT_EQ(desktop.opened[0], dir_.file("error.log"));
  EXPECT_NE(test::readFile(dir_.file("error.log")).find("DBFNTX/1001  Open error: empresa.dbf"), std::string::npos);
}

}  // namespace
}  // namespace rukal
