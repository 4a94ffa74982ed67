// The program asked to stop by the system (SIGTERM, SIGHUP, SIGINT) while it waits for
// the user: it ends as Quit does, with code 1, its tables committed and let go.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "company_builder.h"
#include "data/table/journal.h"
#include "platform/files.h"
#include "support/workdir.h"

namespace rukal {
namespace {

// True once another process holds the table exclusive (the started program has it).
bool heldElsewhere(const std::string& path) {
  int dos = 0;
  auto file = SharedFile::open(path, ShareMode::Shared, dos);
  return !file && dos == kDosSharingViolation;
}

TEST(StopSignal, EachEndsTheWaitingProgramAsQuitDoes) {
  for (int sig : {SIGTERM, SIGHUP, SIGINT}) {
    SCOPED_TRACE(strsignal(sig));
    test::WorkDir dir;
    std::string fault;
    ASSERT_TRUE(fixtures::makeCompany(dir.file("uno"), "UNO", {}, fault)) << fault;
    ASSERT_TRUE(fixtures::makeCompanyList(dir.path(), {{"001", "UNO", dir.file("uno")}}, fault)) << fault;
    std::string program = test::binaryDir() + "/src/shell/rukal";
    pid_t pid = ::fork();
    if (pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      int null = ::open("/dev/null", O_WRONLY);
      ::dup2(null, 2);
      ::execl(program.c_str(), program.c_str(), nullptr);
      ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    std::string vou = dir.file("uno/kvq_vou.dbf");
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    int status = 0;
    while (!heldElsewhere(vou) && std::chrono::steady_clock::now() < deadline && ::waitpid(pid, &status, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    ASSERT_TRUE(heldElsewhere(vou)) << "the program did not start";
    std::this_thread::sleep_for(std::chrono::milliseconds(200));  // into its message loop
    ::kill(pid, sig);
    while (::waitpid(pid, &status, WNOHANG) == 0 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (!WIFEXITED(status) && !WIFSIGNALED(status)) ::kill(pid, SIGKILL), ::waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_FALSE(heldElsewhere(vou));
    EXPECT_FALSE(fileExists(journalPath(vou)));
  }
}

}  // namespace
}  // namespace rukal
