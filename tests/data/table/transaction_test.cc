// Several tables changed as one: the index pages that fill the page memory spill to
// their files under the tables' journals while the headers stay as they were, the
// commit makes all of it durable at once, a rollback (or a commit that fails and is
// answered with Default) puts every byte back, and the work since a mark can be taken
// back before the commit.
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <map>

#include "company_builder.h"
#include "data/table/cdx_cache.h"
#include "data/table/journal.h"
#include "data/table/table.h"
#include "data/table/transaction.h"
#include "data/table/work_areas.h"
#include "platform/file_system.h"
#include "platform/files.h"
#include "runtime/settings.h"
#include "support/faulty_files.h"
#include "support/recorders.h"
#include "support/table_check.h"
#include "support/values.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using namespace test;

class Transactions : public ::testing::Test {
 protected:
  void SetUp() override {
    startupSettings();
    std::string fault;
    ASSERT_TRUE(fixtures::makeCompany(dir.file("c"), "C", {}, fault)) << fault;
    folder = dir.file("c") + "/";
    for (const char* name : {"kvq_vou.dbf", "kvq_vou.cdx", "kvq_pc.dbf", "kvq_pc.cdx"})
      original[name] = readFile(folder + name);
    ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, folder + "kvq_vou", "VOU"));
    vou = currentTable();
    ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, folder + "kvq_pc", "PC"));
    pc = currentTable();
    vou0 = vou->lastRec();
    pc0 = pc->lastRec();
  }
  void TearDown() override {
    closeAllTables(true);
    setCdxMemoryBudget(budget);
    resetSettings();
  }
  // Voucher lines with keys of their own in every order.
  void appendLines(int n, int from) {
    DBSELECTAREA("VOU");
    for (int k = from; k < from + n; ++k) {
      ASSERT_TRUE(DBAPPEND());
      fieldPut("MESV", std::string(k % 2 ? "01" : "02"));
      fieldPut("T", std::string("02"));
      fieldPut("VOU", double(k % 9000));
      fieldPut("FECHA", ymd(2024, 1 + k % 12, 1 + k % 28));
      fieldPut("CUENTA", std::to_string(6000 + k % 977));
      fieldPut("GLOSA", "LINE " + std::to_string(k));
    }
  }
  void appendParties(int n, int from) {
    DBSELECTAREA("PC");
    for (int k = from; k < from + n; ++k) {
      ASSERT_TRUE(DBAPPEND());
      fieldPut("RUT", std::to_string(30000000000LL + k));
      fieldPut("RS", "PARTY " + std::to_string(k));
    }
  }
  // The company's files are as they were before the test, byte for byte, with no
  // journal beside them.
  void expectOriginal() {
    for (const auto& [name, bytes] : original) EXPECT_TRUE(readFile(folder + name) == bytes) << name;
    expectNoJournal();
  }
  void expectNoJournal() {
    for (const char* name : {"kvq_vou.dbf", "kvq_pc.dbf"}) {
      EXPECT_FALSE(fileExists(journalPath(folder + name))) << name;
      EXPECT_FALSE(fileExists(superJournalPath(folder + name))) << name;
    }
  }
  WorkDir dir;
  std::string folder;
  std::map<std::string, std::string> original;
  Table* vou = nullptr;
  Table* pc = nullptr;
  uint32_t vou0 = 0, pc0 = 0;
  size_t budget = cdxMemoryBudget();
};

TEST_F(Transactions, SpilledPagesCommitAsOneWithTheHeaders) {
  setCdxMemoryBudget(64 << 10);
  {
    Transaction t({vou, pc});
    appendLines(3000, 0);
    appendParties(400, 0);
    // The pages went to the index file under the journal; the header did not move.
    EXPECT_TRUE(fileExists(journalPath(vou->path())));
    EXPECT_NE(readFile(folder + "kvq_vou.cdx"), original["kvq_vou.cdx"]);
    EXPECT_EQ(headerCount(folder + "kvq_vou.dbf"), vou0);
    EXPECT_EQ(headerCount(folder + "kvq_pc.dbf"), pc0);
    EXPECT_TRUE(t.commit());
  }
  expectNoJournal();
  EXPECT_EQ(headerCount(folder + "kvq_vou.dbf"), vou0 + 3000);
  EXPECT_EQ(headerCount(folder + "kvq_pc.dbf"), pc0 + 400);
  closeAllTables();
  EXPECT_EQ(checkTable(folder + "kvq_vou.dbf"), "");
  EXPECT_EQ(checkTable(folder + "kvq_pc.dbf"), "");
}

TEST_F(Transactions, RollbackPutsEveryByteBackAndTheTablesGoOn) {
  setCdxMemoryBudget(64 << 10);
  Transaction t({vou, pc});
  appendLines(3000, 0);
  appendParties(400, 0);
  ASSERT_TRUE(fileExists(journalPath(vou->path())));
  t.rollback();
  expectOriginal();
  EXPECT_EQ(vou->lastRec(), vou0);
  EXPECT_EQ(pc->lastRec(), pc0);
  appendLines(10, 5000);
  EXPECT_TRUE(DBCOMMIT());
  closeAllTables();
  EXPECT_EQ(checkTable(folder + "kvq_vou.dbf"), "");
  EXPECT_EQ(headerCount(folder + "kvq_vou.dbf"), vou0 + 10);
}

TEST_F(Transactions, GoneWithoutACommitItLeavesNothing) {
  setCdxMemoryBudget(64 << 10);
  {
    Transaction t({vou, pc});
    appendLines(2000, 0);
    appendParties(20, 0);
  }
  expectOriginal();
  EXPECT_EQ(vou->lastRec(), vou0);
}

TEST_F(Transactions, TakeBackDropsWhatFollowsTheMark) {
  Transaction t({vou, pc});
  appendLines(5, 0);
  appendParties(1, 0);
  t.mark();
  appendLines(3, 5);
  appendParties(2, 1);  // the last one still in the record buffer
  EXPECT_TRUE(t.takeBack());
  EXPECT_EQ(vou->lastRec(), vou0 + 5);
  EXPECT_EQ(pc->lastRec(), pc0 + 1);
  // A party taken back is no longer found.
  DBSELECTAREA("PC");
  DBSETINDEX(folder + "kvq_pc");
  EXPECT_FALSE(DBSEEK(std::string("30000000001")));
  EXPECT_TRUE(DBSEEK(std::string("30000000000")));
  EXPECT_TRUE(t.commit());
  closeAllTables();
  EXPECT_EQ(checkTable(folder + "kvq_vou.dbf"), "");
  EXPECT_EQ(checkTable(folder + "kvq_pc.dbf"), "");
  EXPECT_EQ(headerCount(folder + "kvq_vou.dbf"), vou0 + 5);
  EXPECT_EQ(headerCount(folder + "kvq_pc.dbf"), pc0 + 1);
}

// Records spilled to the file and then taken back: the commit cuts them off and puts
// the end-of-file mark behind the records it keeps.
TEST_F(Transactions, RecordsTakenBackAfterASpillLeaveTheFile) {
  setCdxMemoryBudget(64 << 10);
  Transaction t({vou, pc});
  appendLines(10, 0);
  t.mark();
  appendLines(3000, 10);
  ASSERT_TRUE(fileExists(journalPath(vou->path())));
  EXPECT_TRUE(t.takeBack());
  EXPECT_TRUE(t.commit());
  std::string bytes = readFile(folder + "kvq_vou.dbf");
  EXPECT_EQ(bytes.size(), vou->dbf().committedLength());
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(headerCount(folder + "kvq_vou.dbf"), vou0 + 10);
  closeAllTables();
  EXPECT_EQ(checkTable(folder + "kvq_vou.dbf"), "");
}

// An index found damaged while the transaction goes on takes no commit: nothing of the
// transaction is written, beside it or anywhere.
TEST_F(Transactions, NothingIsCommittedBesideAnIndexFoundDamaged) {
  setCdxMemoryBudget(1 << 10);  // no page stays held: every change reads its pages
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  Transaction t({vou, pc});
  appendLines(50, 0);
  appendParties(5, 0);  // spilled as they go: nothing of the index is read ahead any more
  {
    FaultyFiles unreadable(Fault::ReadError, 1, true);
    unreadable.only("kvq_pc.cdx");
    DBSELECTAREA("PC");
    DBAPPEND();  // the party before it reaches its orders, whose pages cannot be read
    EXPECT_TRUE(unreadable.struck());
  }
  ASSERT_FALSE(errors.errors.empty());
  EXPECT_EQ(errors.errors[0].messageLine(), "Error DBFCDX/1012  Corruption detected: " + folder + "kvq_pc.cdx");
  EXPECT_FALSE(t.commit());
  expectOriginal();
}

// A commit of two tables that fails once and is tried again, cut short by a crash just
// as its super-journal is written anew: recovery still undoes both tables.
TEST_F(Transactions, ARetriedCommitCutShortIsUndoneWhole) {
  setCdxMemoryBudget(64 << 10);
  class FailOnceThenCrash : public FileSystem {
   public:
    explicit FailOnceThenCrash(std::string folder) : folder_(std::move(folder)), previous_(setFileSystem(this)) {}
    ~FailOnceThenCrash() override { setFileSystem(previous_); }
    int open(const std::string& path, int flags, int mode) override {
      int fd = FileSystem::open(path, flags, mode);
      if (fd >= 0) paths_[fd] = path;
      return fd;
    }
    void close(int fd) override {
      paths_.erase(fd);
      FileSystem::close(fd);
    }
    ssize_t pwrite(int fd, const void* buffer, size_t n, uint64_t offset) override {
      if (!failed && ends(fd, "kvq_pc.dbf-journal")) {
        failed = true;
        errno = ENOSPC;
        return -1;
      }
      return FileSystem::pwrite(fd, buffer, n, offset);
    }
    int fdatasync(int fd) override {
      int result = FileSystem::fdatasync(fd);
      // The files as a crash right after the second super-journal was synced leaves them.
      if (ends(fd, "-super") && ++supers == 2) std::filesystem::copy(folder_, folder_ + "-crash");
      return result;
    }
    bool failed = false;
    int supers = 0;

   private:
    bool ends(int fd, const std::string& suffix) const {
      auto it = paths_.find(fd);
      return it != paths_.end() && it->second.size() >= suffix.size() &&
             it->second.compare(it->second.size() - suffix.size(), suffix.size(), suffix) == 0;
    }
    std::string folder_;
    std::map<int, std::string> paths_;
    FileSystem* previous_;
  };
  ScriptedErrors errors({ErrorChoice::Retry});
  setMessageLoopRunning(true);  // Retry means what it means in the program's loop
  Transaction t({vou, pc});
  appendLines(3000, 0);
  appendParties(40, 0);
  {
    FailOnceThenCrash files(dir.file("c"));
    EXPECT_TRUE(t.commit());
    EXPECT_TRUE(files.failed);
    EXPECT_EQ(files.supers, 2);
  }
  setMessageLoopRunning(false);
  ASSERT_EQ(errors.errors.size(), 1u);
  std::string crash = dir.file("c-crash/");
  for (const char* table : {"kvq_vou", "kvq_pc"}) {
    ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, crash + table, "CRASH")) << table;
    closeAlias("CRASH");
  }
  for (const auto& [name, bytes] : original) EXPECT_TRUE(readFile(crash + name) == bytes) << name;
  EXPECT_FALSE(fileExists(superJournalPath(crash + "kvq_vou.dbf")));
}

TEST_F(Transactions, ACommitThatFailsAnsweredWithDefaultLeavesNothing) {
  setCdxMemoryBudget(64 << 10);
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  Transaction t({vou, pc});
  appendLines(3000, 0);
  appendParties(400, 0);
  {
    // The index of pc refuses its first write in place, once the journals are written.
    FaultyFiles full(Fault::DiskFull, 1);
    full.only("kvq_pc.cdx");
    EXPECT_FALSE(t.commit());
    EXPECT_TRUE(full.struck());
  }
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].messageLine(), "(DOS Error 112) DBFCDX/1011  Write error: " + folder + "kvq_pc.cdx");
  expectOriginal();
  EXPECT_EQ(vou->lastRec(), vou0);
}

}  // namespace
}  // namespace rukal
