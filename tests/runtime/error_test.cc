#include <gtest/gtest.h>
#include <sys/stat.h>

#include "runtime/codepage.h"
#include "runtime/error.h"
#include "runtime/program.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::ScriptedErrors;

RuntimeError createError() {
  return RuntimeError{"DBFNTX", 1004, "Create error", "compraxls.dbf", 0, true, true};
}

TEST(MessageLine, NamesSubsystemSubcodeDescriptionAndOperation) {
  RuntimeError e = createError();
  EXPECT_EQ(e.messageLine(), "Error DBFNTX/1004  Create error: compraxls.dbf");
  e.osCode = 32;
  EXPECT_EQ(e.messageLine(), "(DOS Error 32) DBFNTX/1004  Create error: compraxls.dbf");
  RuntimeError noName{"DBFCDX", 1201, "Workarea not indexed"};
  EXPECT_EQ(noName.messageLine(), "Error DBFCDX/1201  Workarea not indexed");
}

TEST(ErrorReport, WritesErrorLogReplacingTheOldOne) {
  test::WorkDir dir;
  test::writeFile("error.log", "old report that is much longer than the new one ........................\n");
  ScriptedErrors errors({ErrorChoice::Default});
  int token = addStateReporter("Open tables", [] { return "   1 compraxls  record 3 of 7\n"; });
  {
    CallFrame outer("I_COMPRA");
    CallFrame inner("DBCREATE");
    EXPECT_EQ(raiseError(createError()), ErrorChoice::Default);
  }
  removeStateReporter(token);
  std::string log = test::readFile("error.log");
  EXPECT_NE(log.find("Error DBFNTX/1004  Create error: compraxls.dbf"), std::string::npos);
  EXPECT_NE(log.find("record 3 of 7"), std::string::npos);
  EXPECT_LT(log.find("DBCREATE"), log.find("I_COMPRA"));
  EXPECT_EQ(log.find("old report"), std::string::npos);
  ASSERT_EQ(errors.chains.size(), 1u);
  EXPECT_EQ(errors.chains[0], (std::vector<std::string>{"DBCREATE", "I_COMPRA"}));
}

TEST(ErrorReport, AnUnwritableFolderStillShowsTheError) {
  test::WorkDir dir;
  ::mkdir("error.log", 0755);  // a folder where the report would go
  ScriptedErrors errors({ErrorChoice::Default});
  EXPECT_EQ(raiseError(createError()), ErrorChoice::Default);
  EXPECT_EQ(errors.errors.size(), 1u);
}

// Which answers reach the caller and which end the program with exit code 1.
TEST(ErrorReport, ChoicesAndTheProgramEnd) {
  test::WorkDir dir;
  struct Case {
    ErrorChoice answer;
    bool retry, deflt, loop;
    bool ends;
  } cases[] = {
      {ErrorChoice::Retry, true, true, true, false},
      {ErrorChoice::Retry, true, true, false, true},   // no message loop yet: Retry ends
      {ErrorChoice::Retry, false, true, true, true},   // not allowed
      {ErrorChoice::Default, true, true, false, false},
      {ErrorChoice::Default, true, false, true, true},  // not allowed
      {ErrorChoice::Quit, true, true, true, true},
  };
  for (const auto& c : cases) {
    ScriptedErrors errors({c.answer});
    setMessageLoopRunning(c.loop);
    RuntimeError e = createError();
    e.canRetry = c.retry;
    e.canDefault = c.deflt;
    bool ended = false;
    int code = 0;
    try {
      EXPECT_EQ(raiseError(e), c.answer);
    } catch (const ProgramEnd& end) {
      ended = true;
      code = end.exitCode;
    }
    EXPECT_EQ(ended, c.ends) << static_cast<int>(c.answer) << c.retry << c.deflt << c.loop;
    if (ended) {
      EXPECT_EQ(code, 1);
    }
  }
  setMessageLoopRunning(false);
}

// The dialog's own work raises another error: the program ends at once.
TEST(ErrorReport, AnErrorWhileTheHandlerIsBusyEndsTheProgram) {
  test::WorkDir dir;
  struct Reentrant : ErrorHandler {
    int calls = 0;
    ErrorChoice handle(const RuntimeError& e, const std::vector<std::string>&) override {
      ++calls;
      raiseError(e);
      return ErrorChoice::Default;
    }
  } handler;
  ErrorHandler* previous = setErrorHandler(&handler);
  EXPECT_THROW(raiseError(createError()), ProgramEnd);
  EXPECT_EQ(handler.calls, 1);
  setErrorHandler(previous);
  // The handler is usable again afterwards.
  ScriptedErrors errors({ErrorChoice::Default});
  EXPECT_EQ(raiseError(createError()), ErrorChoice::Default);
}

TEST(ProgramEndWork, RunsOnceInReverseOrder) {
  std::string order;
  atProgramEnd([&] { order += "a"; });
  atProgramEnd([&] { order += "b"; });
  runProgramEnd();
  runProgramEnd();
  EXPECT_EQ(order, "ba");
}

TEST(CodePage, RoundTripsEveryByteAndFoldsWhatItLacks) {
  std::string all;
  for (int b = 1; b < 256; ++b) all += static_cast<char>(b);
  EXPECT_EQ(utf8ToCp437(cp437ToUtf8(all)), all);
  EXPECT_EQ(utf8ToCp437("Ñandú"), "\xA5" "and\xA3");
  EXPECT_EQ(utf8ToCp437("ÁÕŠ€"), "AOSE");
  EXPECT_EQ(utf8ToCp437("\xE6\x97\xA5"), "?");   // a character with no likeness
  EXPECT_EQ(utf8ToCp437("a\xC3"), "a?");         // cut sequence
  EXPECT_EQ(utf8ToCp437("\xC0\xAF"), "??");      // overlong form
}

}  // namespace
}  // namespace rukal
