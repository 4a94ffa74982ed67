#include "kit/window.h"

#include <gtest/gtest.h>

#include <QPointer>
#include <QTimer>

#include "kit/alert_box.h"
#include "kit/application.h"
#include "kit/error_dialog.h"
#include "kit/colour.h"
#include "kit/gui_support.h"
#include "runtime/error.h"
#include "runtime/program.h"

namespace rukal {
namespace {

TEST(Window, ColoursFrameAndRestoredPlacement) {
  test::guiApplication();
  QPointer<kit::Window> window = new kit::Window("", 0, 8388608);
  EXPECT_EQ(window->palette().color(QPalette::Window), QColor(0, 0, 128));
  EXPECT_EQ(window->palette().color(QPalette::WindowText), QColor(0, 0, 0));
  Qt::WindowFlags flags = window->windowFlags();
  for (Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint, Qt::WindowMinimizeButtonHint,
                              Qt::WindowMaximizeButtonHint}) {
    EXPECT_TRUE(flags.testFlag(hint)) << hint;
  }
  EXPECT_FALSE(flags.testFlag(Qt::FramelessWindowHint));
  EXPECT_TRUE(window->windowTitle().trimmed().isEmpty());  // a blank caption, not the program's name
  window->showMaximized();
  EXPECT_TRUE(window->isMaximized());
  EXPECT_EQ(window->normalGeometry(), QRect(16, 32, 545, 289));
  window->showNormal();
  EXPECT_EQ(window->geometry(), QRect(16, 32, 545, 289));
  window->End();
  QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
  EXPECT_TRUE(window.isNull());  // closing destroys it, without a question
}

TEST(Colour, WindowsRgbValues) {
  struct Case {
    uint32_t rgb;
    QColor colour;
  };
  for (Case c : {Case{8388608, QColor(0, 0, 128)}, Case{16777215, QColor(255, 255, 255)}, Case{52736, QColor(0, 206, 0)},
                 Case{4366591, QColor(255, 160, 66)}, Case{255, QColor(255, 0, 0)}}) {
    EXPECT_EQ(kit::fromColorRef(c.rgb), c.colour) << c.rgb;
  }
}

TEST(MessageLoop, TurnsUntilTheApplicationWindowIsDestroyed) {
  test::guiApplication();
  auto* window = new kit::Window("", 0, 8388608);
  window->show();
  bool runningInside = false;
  QTimer::singleShot(0, [&] {
    runningInside = messageLoopRunning();
    window->close();
  });
  kit::runMessageLoop(window);
  EXPECT_TRUE(runningInside);
  EXPECT_FALSE(messageLoopRunning());
}

TEST(MessageLoop, AProgramEndInsideAnActionLeavesTheLoopWithItsCode) {
  test::guiApplication();
  // Through the kit's action wrapper, and raw through Qt's dispatch (the last net).
  for (bool wrapped : {true, false}) {
    auto* window = new kit::Window("", 0, 8388608);
    window->show();
    bool after = false;
    QTimer::singleShot(0, [&] {
      if (wrapped) {
        kit::runAction([] { endProgram(3); });
      } else {
        endProgram(3);
      }
    });
    // The loop must not turn on to this; the window takes the timer with it.
    QTimer::singleShot(50, window, [&after] { after = true; });
    try {
      kit::runMessageLoop(window);
      ADD_FAILURE() << "the loop returned normally";
    } catch (const ProgramEnd& end) {
      EXPECT_EQ(end.exitCode, 3);
    }
    EXPECT_FALSE(after) << wrapped;
    EXPECT_FALSE(messageLoopRunning());
    EXPECT_FALSE(kit::programEndPending());
    delete window;
  }
}

TEST(MessageLoop, AProgramEndInsideANestedBoxUnwindsThroughIt) {
  // An action in the loop opens a box; an end raised while the box waits comes out
  // of the box's own wait and then out of the loop, not as a normal return.
  test::guiApplication();
  auto* window = new kit::Window("", 0, 8388608);
  window->show();
  kit::AlertBox box;
  AlertPort* previous = setAlertPort(&box);
  bool boxReturned = false;
  QTimer::singleShot(0, [&] {
    QTimer::singleShot(20, [] { endProgram(1); });
    MSGALERT("texto");
    boxReturned = true;
  });
  EXPECT_THROW(kit::runMessageLoop(window), ProgramEnd);
  EXPECT_FALSE(boxReturned);
  setAlertPort(previous);
  delete window;
}

TEST(MessageLoop, QuitInTheErrorDialogOfAnActionEndsTheProgramAndRetryTriesAgain) {
  test::guiApplication();
  kit::ErrorDialog dialog;
  ErrorHandler* previous = setErrorHandler(&dialog);
  RuntimeError error{"DBFCDX", 1001, "Open error", "kvq_pc.dbf", 2, true, true};
  struct Case {
    std::string answer;
    bool ends;
  };
  for (const Case& c : {Case{"retry", false}, Case{"quit", true}}) {
    auto* window = new kit::Window("", 0, 8388608);
    window->show();
    test::ModalWatcher watcher({c.answer});
    std::optional<ErrorChoice> answered;
    // An action of the loop meets an error, as a tile's import would.
    QTimer::singleShot(0, [&] {
      answered = raiseError(error);
      window->close();
    });
    try {
      kit::runMessageLoop(window);
      EXPECT_FALSE(c.ends) << c.answer;
      EXPECT_EQ(answered, ErrorChoice::Retry);  // inside the loop Retry is offered for real
    } catch (const ProgramEnd& end) {
      EXPECT_TRUE(c.ends) << c.answer;
      EXPECT_EQ(end.exitCode, 1);
      EXPECT_FALSE(answered.has_value());
      delete window;
    }
    EXPECT_EQ(watcher.shown.size(), 1u) << c.answer;
    EXPECT_FALSE(messageLoopRunning());
  }
  setErrorHandler(previous);
}

}  // namespace
}  // namespace rukal
