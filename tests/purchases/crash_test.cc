// A process posting a register is stopped at many moments of its run: killed outright
// (SIGKILL), or asked to stop (SIGTERM). Afterwards every table is sound, a
// commit that completed is never undone, and a kill loses at most the documents after
// the last commit; a stop request commits what was written and ends with code 1.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <thread>

#include "data/companydata.h"
#include "data/table/journal.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "purchases/u_compra.h"
#include "runtime/program.h"
#include "runtime/termination.h"
#include "support/company_run.h"
#include "support/values.h"

namespace rukal {
namespace {

using namespace test;
using std::chrono::steady_clock;

// Documents alternate four and three voucher lines (with and without the other-tax
// account), each with its number in GLOSA, over 37 suppliers.
constexpr int kDocuments = 2400;
const std::string kRows = "[['h'] * 39] + [['02', i % 9000, D(2024, 3, 1 + i % 28), '01', 'F-%d' % i, None, None,"
                          " '2010000%04d' % (i % 37), 100 + i, 0, 0, 0, 0, 18, 0, 0, 0, 'S', 1, 'DOC %d' % i, '6011',"
                          " '40111', '4019' if i % 2 else None, '4212', None, None, None, None, None, None, None,"
                          " '2099999%04d' % (i % 37), 'PROV', 'J', '6', '001', None, None, None]"
                          " for i in range(1, " +
                          std::to_string(kDocuments + 1) + ")]";

uint32_t linesOf(int document) { return document % 2 ? 4 : 3; }

uint32_t le32(const std::string& bytes, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return v;
}

// The record count of the last commit that completed, read off the files as the kill
// left them: the header's, or, while a commit's journal is there, the count its saved
// header holds (the journal's first file is the table, its first region the header).
uint32_t lastCommittedCount(const std::string& dbf) {
  std::string journal = readFile(journalPath(dbf));
  if (journal.size() > 8 + 4 + 2) {
    size_t at = 8 + 4;
    size_t nameLength = static_cast<uint8_t>(journal[at]) | static_cast<uint8_t>(journal[at + 1]) << 8;
    at += 2 + nameLength + 8 + 4 + 8 + 4;  // name, length, region count, offset, region length
    if (journal.size() >= at + 8 + 8) return le32(journal, at + 4);
  }
  return le32(readFile(dbf), 4);
}

// The import in a process of its own, as the program runs it: stop signals handled,
// errors answered with Default, the tables closed by the end work, exit code 1 after a
// stop. Commits come every 300 voucher lines, so that many fall inside the run.
pid_t startImport(const std::string& company) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    installTerminationSignals();
    setPostingCommitLines(300);
    ScriptedErrors errors;
    errors.answerAlways(ErrorChoice::Default);
    int code = 0;
    try {
      RUTAFILES(company);
      I_COMPRA();
    } catch (const ProgramEnd& end) {
      code = end.exitCode;
    }
    runProgramEnd();
    ::_exit(code);
  }
  return pid;
}

class Crash : public ::testing::Test {
 protected:
  void SetUp() override {
    run.writeWorkbook("compraAPP.xlsx", kRows);
    vou0 = run.count("vou");
    pc0 = run.count("pc");
    closeAllTables();  // the child process takes the company's tables
    run.snapshotCompany();
  }
  void restore() {
    namespace fs = std::filesystem;
    fs::remove_all(run.company);
    fs::copy(run.dir.file("pristine"), run.company);
  }
  CompanyRun run;
  uint32_t vou0 = 0, pc0 = 0;
};

uint64_t sizeOf(const std::string& path) {
  std::error_code ec;
  uint64_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

TEST_F(Crash, KilledOrStoppedAtFiftyMoments) {
  // One whole run first: what it posts, and how far the staging and voucher tables grow.
  restore();
  std::string vou = run.company + "/kvq_vou.dbf", staging = run.dir.file("compraxls.dbf");
  uint64_t vouBefore = sizeOf(vou);
  int status = 0;
  pid_t pid = startImport(run.company);
  ASSERT_GT(pid, 0);
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  uint32_t allLines = 0;
  for (int d = 1; d <= kDocuments; ++d) allLines += linesOf(d);
  ASSERT_EQ(le32(readFile(vou), 4), vou0 + allLines);
  uint64_t vouAfter = sizeOf(vou), stagingAfter = sizeOf(staging);

  // The moments: a few while the workbook is staged, the rest spread over the posting,
  // each when the table being written has grown that far.
  constexpr int kMoments = 50, kWhileStaging = 5;
  int stoppedMidway = 0;
  for (int i = 0; i < kMoments; ++i) {
    bool term = i % 10 == 7;
    SCOPED_TRACE("moment " + std::to_string(i) + (term ? " (SIGTERM)" : " (SIGKILL)"));
    restore();
    std::filesystem::remove(staging);
    std::string watched = i < kWhileStaging ? staging : vou;
    uint64_t from = i < kWhileStaging ? 0 : vouBefore, to = i < kWhileStaging ? stagingAfter : vouAfter;
    double share = i < kWhileStaging ? (i + 0.5) / kWhileStaging : (i - kWhileStaging + 0.5) / (kMoments - kWhileStaging);
    uint64_t target = from + static_cast<uint64_t>(share * static_cast<double>(to - from));
    pid = startImport(run.company);
    ASSERT_GT(pid, 0);
    while (sizeOf(watched) < target && ::waitpid(pid, &status, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    // Every third kill waits for the next commit to begin, to fall inside it.
    bool inCommit = !term && i >= kWhileStaging && i % 3 == 0;
    while (inCommit && !fileExists(journalPath(vou)) && ::waitpid(pid, &status, WNOHANG) == 0) {
    }
    ::kill(pid, term ? SIGTERM : SIGKILL);
    ::waitpid(pid, &status, 0);
    bool killed = WIFSIGNALED(status);
    if (term) {
      // A stop request ends the program as Quit does; on a busy machine the run may
      // have ended by itself before the signal came, and then it is whole.
      ASSERT_TRUE(WIFEXITED(status)) << status;
      EXPECT_TRUE(WEXITSTATUS(status) == 1 || le32(readFile(vou), 4) == vou0 + allLines) << status;
    } else {
      stoppedMidway += killed;
    }
    uint32_t committed = lastCommittedCount(vou);

    for (const char* table : {"kvq_plan", "kvq_pc", "kvq_vou", "kvq_tc", "kvq_var"}) {
      EXPECT_EQ(checkTable(run.company + "/" + table + ".dbf"), "") << table;
    }
    // Opened again, the company keeps every line of the last completed commit.
    RUTAFILES(run.company);
    uint32_t lines = run.count("vou") - vou0;
    if (term) {
      EXPECT_GE(run.count("vou"), committed);  // and what was written after it, committed at the close
    } else {
      EXPECT_EQ(run.count("vou"), committed);
    }
    EXPECT_LE(run.count("pc") - pc0, 37u);
    if (!term && lines > 0) {
      // A kill keeps whole documents, the first ones of the workbook.
      int documents = 0;
      uint32_t sum = 0;
      while (sum < lines) sum += linesOf(++documents);
      EXPECT_EQ(sum, lines) << "a document cut in two";
      EXPECT_EQ(text(run.field("vou", run.count("vou"), "GLOSA")), padded("DOC " + std::to_string(documents), 30));
    }
    for (const char* alias : kCompanyAliases) closeAlias(alias);
  }
  // The kills fall inside the run (all but a few even on a busy machine).
  EXPECT_GE(stoppedMidway, 30);
}

}  // namespace
}  // namespace rukal
