// A process posting a register is stopped at many moments of its run: killed outright
// (SIGKILL), or asked to stop (SIGTERM). Afterwards every table is sound, vou and pc
// hold the ledger as it was before the run or after the whole of it, the staging table
// holds every row, and importing again leaves exactly one copy of the run. A stop
// request undoes the run itself and ends with code 1: the company's files are as they
// were, byte for byte, with nothing left for a recovery to do.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <map>
#include <filesystem>
#include <thread>

#include "data/companydata.h"
#include "data/table/cdx_cache.h"
#include "data/table/journal.h"
#include "data/table/work_areas.h"
#include "platform/files.h"
#include "purchases/u_compra.h"
#include "platform/file_system.h"
#include "runtime/program.h"
#include "runtime/termination.h"
#include "support/company_run.h"

namespace rukal {
namespace {

using namespace test;

// Documents alternate four and three voucher lines (with and without the other-tax
// account), each with its number in GLOSA, over 37 suppliers new to the company.
constexpr int kDocuments = 2400;
constexpr uint32_t kSuppliers = 37;
const std::string kRows = "[['h'] * 39] + [['02', i % 9000, D(2024, 3, 1 + i % 28), '01', 'F-%d' % i, None, None,"
                          " '2010000%04d' % (i % 37), 100 + i, 0, 0, 0, 0, 18, 0, 0, 0, 'S', 1, 'DOC %d' % i, '6011',"
                          " '40111', '4019' if i % 2 else None, '4212', None, None, None, None, None, None, None,"
                          " '2099999%04d' % (i % 37), 'PROV', 'J', '6', '001', None, None, None]"
                          " for i in range(1, " +
                          std::to_string(kDocuments + 1) + ")]";

// The import in a process of its own, as the program runs it: stop signals handled,
// errors answered with Default, the tables closed by the end work, exit code 1 after a
// stop. Its page memory is small, so that index pages spill under the run's journal.
pid_t startImport(const std::string& company) {
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    installTerminationSignals();
    setCdxMemoryBudget(192 << 10);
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

uint64_t sizeOf(const std::string& path) {
  std::error_code ec;
  uint64_t n = std::filesystem::file_size(path, ec);
  return ec ? 0 : n;
}

class Crash : public ::testing::Test {
 protected:
  void SetUp() override {
    run.writeWorkbook("compraAPP.xlsx", kRows);
    closeAllTables();  // the child process takes the company's tables
    run.snapshotCompany();
    for (const char* name : {"kvq_vou.dbf", "kvq_vou.cdx", "kvq_pc.dbf", "kvq_pc.cdx"}) {
      pristine[name] = readFile(run.company + "/" + name);
    }
  }
  void restore() {
    namespace fs = std::filesystem;
    fs::remove_all(run.company);
    fs::copy(run.dir.file("pristine"), run.company);
  }
  std::string vou() const { return run.company + "/kvq_vou.dbf"; }
  std::string pc() const { return run.company + "/kvq_pc.dbf"; }
  CompanyRun run;
  std::map<std::string, std::string> pristine;
};

TEST_F(Crash, KilledOrStoppedAtFiftyMoments) {
  // One whole run first: what it posts, and how far the voucher table grows.
  restore();
  std::string staging = run.dir.file("compraxls.dbf");
  int status = 0;
  pid_t pid = startImport(run.company);
  ASSERT_GT(pid, 0);
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  const std::string vouBefore = recordBytes(run.dir.file("pristine/kvq_vou.dbf"));
  const std::string pcBefore = recordBytes(run.dir.file("pristine/kvq_pc.dbf"));
  const std::string vouAfter = recordBytes(vou()), pcAfter = recordBytes(pc()), staged = recordBytes(staging);
  const uint32_t vou0 = headerCount(run.dir.file("pristine/kvq_vou.dbf")), pc0 = headerCount(run.dir.file("pristine/kvq_pc.dbf"));
  const uint32_t lines = headerCount(vou()) - vou0;
  ASSERT_EQ(headerCount(pc()) - pc0, kSuppliers);
  const uint64_t from = sizeOf(run.dir.file("pristine/kvq_vou.dbf")), to = sizeOf(vou());

  // The moments, spread over the posting, each when the voucher table has grown that
  // far; every third kill waits for a journal to be there, to fall inside a spill or
  // the commit, the last ones for the commit's super-journal, and the very last for it
  // to be gone again.
  constexpr int kMoments = 57;
  int killedMidway = 0, before = 0, after = 0;
  for (int i = 0; i < kMoments; ++i) {
    bool term = i % 11 == 5;
    SCOPED_TRACE("moment " + std::to_string(i) + (term ? " (SIGTERM)" : " (SIGKILL)"));
    restore();
    std::filesystem::remove(staging);
    uint64_t target = from + static_cast<uint64_t>((i + 0.5) / kMoments * static_cast<double>(to - from));
    pid = startImport(run.company);
    ASSERT_GT(pid, 0);
    while (sizeOf(vou()) < target && ::waitpid(pid, &status, WNOHANG) == 0) {
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
    bool inJournal = !term && (i % 3 == 0 || i >= kMoments - 3);
    std::string awaited = i >= kMoments - 3 ? superJournalPath(vou()) : journalPath(vou());
    while (inJournal && !fileExists(awaited) && ::waitpid(pid, &status, WNOHANG) == 0) {
    }
    // The last one once the commit is complete, before the program has ended.
    while (i == kMoments - 1 && fileExists(awaited) && ::waitpid(pid, &status, WNOHANG) == 0) {
    }
    ::kill(pid, term ? SIGTERM : SIGKILL);
    ::waitpid(pid, &status, 0);
    bool finished = WIFEXITED(status) && WEXITSTATUS(status) == 0;
    if (term) {
      // A stop request ends the program as Quit does, after undoing the run (on a busy
      // machine the run may have ended by itself first, and then it is whole).
      ASSERT_TRUE(WIFEXITED(status)) << status;
      if (!finished) {
        EXPECT_EQ(WEXITSTATUS(status), 1);
        for (const auto& [name, bytes] : pristine) EXPECT_TRUE(readFile(run.company + "/" + name) == bytes) << name;
        EXPECT_FALSE(fileExists(journalPath(vou())));
        EXPECT_FALSE(fileExists(journalPath(pc())));
        EXPECT_FALSE(fileExists(superJournalPath(vou())));
      }
    } else {
      killedMidway += WIFSIGNALED(status);
    }

    for (const char* table : {"kvq_plan", "kvq_pc", "kvq_vou", "kvq_tc", "kvq_var"}) {
      EXPECT_EQ(checkTable(run.company + "/" + table + ".dbf"), "") << table;
    }
    // The staging table was committed before the first voucher line.
    EXPECT_EQ(checkTable(staging), "");
    EXPECT_TRUE(recordBytes(staging) == staged) << "the staging table lacks rows";
    // The whole run: every line and supplier after the ledger as it was (each run's
    // lines carry their own time stamps).
    std::string vouNow = recordBytes(vou()), pcNow = recordBytes(pc());
    bool isBefore = vouNow == vouBefore && pcNow == pcBefore;
    bool isAfter = vouNow.size() == vouAfter.size() && pcNow == pcAfter && vouNow.compare(0, vouBefore.size(), vouBefore) == 0;
    EXPECT_TRUE(isBefore || isAfter) << "vou and pc hold neither the ledger before the run nor after it";
    before += isBefore;
    after += isAfter;
    // Imported again, the ledger holds the run exactly once.
    if (isBefore) {
      RUTAFILES(run.company);
      run.alerts.alerts.clear();
      I_COMPRA();
      EXPECT_EQ(run.count("vou"), vou0 + lines);
      EXPECT_EQ(run.count("pc"), pc0 + kSuppliers);
      closeAllTables();
    }
  }
  // The kills fall inside the run (all but a few even on a busy machine).
  EXPECT_GE(killedMidway, 30);
  std::printf("moments: %d killed midway; %d left the ledger before the run, %d after it\n", killedMidway, before,
              after);
}

// A stop asked for while the run's commit is written ends the program once the commit
// is done: the whole run stays, the closing box never shows, and the exit code is 1.
TEST_F(Crash, AStopDuringTheCommitEndsTheProgramAfterIt) {
  restore();
  uint32_t vou0 = headerCount(vou()), pc0 = headerCount(pc());
  pid_t pid = ::fork();
  if (pid == 0) {
    int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 2);
    installTerminationSignals();
    // The stop comes as the commit's super-journal is made.
    class StopAtTheCommit : public FileSystem {
     public:
      int open(const std::string& path, int flags, int mode) override {
        if (path.size() > 6 && path.compare(path.size() - 6, 6, "-super") == 0) ::kill(::getpid(), SIGTERM);
        return FileSystem::open(path, flags, mode);
      }
    } files;
    FileSystem* previous = setFileSystem(&files);
    RecordedAlerts alerts;
    ScriptedErrors errors;
    errors.answerAlways(ErrorChoice::Default);
    int code = 0;
    try {
      RUTAFILES(run.company);
      I_COMPRA();
    } catch (const ProgramEnd& end) {
      code = end.exitCode + (end.stopSignal ? 10 : 0);
    }
    bool box = false;
    for (const Alert& a : alerts.alerts) box = box || a.text == " Proceso Terminado";
    runProgramEnd();
    setFileSystem(previous);
    ::_exit(code + (box ? 100 : 0) + (errors.errors.empty() ? 0 : 50));
  }
  int status = 0;
  ::waitpid(pid, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << status;
  EXPECT_EQ(WEXITSTATUS(status), 11);  // ended by the stop, exit code 1, no box, no error
  EXPECT_EQ(checkTable(vou()), "");
  EXPECT_EQ(checkTable(pc()), "");
  EXPECT_EQ(headerCount(pc()), pc0 + kSuppliers);
  EXPECT_GT(headerCount(vou()), vou0 + 3 * kDocuments);
  EXPECT_FALSE(fileExists(superJournalPath(vou())));
}

}  // namespace
}  // namespace rukal
