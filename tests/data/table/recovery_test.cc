// What the next open does with a journal that a stopped run left: it undoes the run,
// under the exclusive lock even for a shared open; it refuses, changing nothing, when
// another program changed a file since; a journal it cannot read, or that names files
// that are no table or index of it, stays and is applied to nothing; and a recovery
// that is itself killed at any moment is completed by the next one.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>

#include "company_builder.h"
#include "data/table/cdx_cache.h"
#include "data/table/journal.h"
#include "data/table/table.h"
#include "data/table/transaction.h"
#include "data/table/work_areas.h"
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
namespace fs = std::filesystem;

const char* const kFiles[] = {"kvq_vou.dbf", "kvq_vou.cdx", "kvq_pc.dbf", "kvq_pc.cdx"};

// A company whose run was cut short: the files as a kill left them in the middle of a
// posting, index pages spilled under the journal (folder "crash"), beside the company
// as it was before the run.
class Recovery : public ::testing::Test {
 protected:
  void SetUp() override {
    startupSettings();
    std::string fault;
    ASSERT_TRUE(fixtures::makeCompany(dir.file("c"), "C", {}, fault)) << fault;
    for (const char* name : kFiles) original[name] = readFile(dir.file("c/") + name);
    size_t budget = cdxMemoryBudget();
    setCdxMemoryBudget(64 << 10);
    ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, dir.file("c/kvq_vou"), "VOU"));
    Table* vou = currentTable();
    ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, dir.file("c/kvq_pc"), "PC"));
    Table* pc = currentTable();
    {
      Transaction run({vou, pc});
      DBSELECTAREA("VOU");
      for (int k = 0; k < 3000; ++k) {
        ASSERT_TRUE(DBAPPEND());
        fieldPut("FECHA", ymd(2024, 1 + k % 12, 1 + k % 28));
        fieldPut("CUENTA", std::to_string(6000 + k % 977));
        fieldPut("VOU", double(k));
      }
      ASSERT_TRUE(fileExists(journalPath(vou->path())));
      fs::copy(dir.file("c"), dir.file("crash"));
    }
    closeAllTables();
    setCdxMemoryBudget(budget);
    crash = dir.file("crash/");
    ASSERT_TRUE(fileExists(journalPath(crash + "kvq_vou.dbf")));
    ASSERT_NE(readFile(crash + "kvq_vou.cdx"), original["kvq_vou.cdx"]);
  }
  void TearDown() override {
    closeAllTables(true);
    resetSettings();
  }
  std::map<std::string, std::string> filesOf(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator(folder)) files[entry.path().filename()] = readFile(entry.path());
    return files;
  }
  void expectUndone() {
    for (const char* name : kFiles) EXPECT_TRUE(readFile(crash + name) == original[name]) << name;
    EXPECT_FALSE(fileExists(journalPath(crash + "kvq_vou.dbf")));
  }
  WorkDir dir;
  std::string crash;
  std::map<std::string, std::string> original;
};

TEST_F(Recovery, TheNextOpenUndoesTheRun) {
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, crash + "kvq_vou", "VOU"));
  closeAllTables();
  expectUndone();
  EXPECT_EQ(checkTable(crash + "kvq_vou.dbf"), "");
}

TEST_F(Recovery, ASharedOpenUndoesItUnderTheExclusiveLockOrSaysWhy) {
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  {
    // Another program has the table open: the journal cannot be undone now.
    int dos = 0;
    auto other = SharedFile::open(crash + "kvq_vou.dbf", ShareMode::Shared, dos);
    ASSERT_TRUE(other);
    auto before = filesOf(crash);
    EXPECT_FALSE(DBUSEAREA(true, kCdxDriver, crash + "kvq_vou", "VOU", true));
    EXPECT_FALSE(NETERR());
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.errors[0].messageLine(), "(DOS Error 32) DBFCDX/1001  Open error: " + crash + "kvq_vou.dbf");
    EXPECT_NE(errors.errors[0].detail.find(journalPath(crash + "kvq_vou.dbf")), std::string::npos);
    EXPECT_TRUE(filesOf(crash) == before);
  }
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, crash + "kvq_vou", "VOU", true));
  closeAllTables();
  expectUndone();
}

TEST_F(Recovery, AnAppendByAnotherProgramSinceIsRefusedAndNothingChanges) {
  // A program that knows no journal appends a record after the run was cut short.
  std::string table = readFile(crash + "kvq_vou.dbf");
  uint32_t count = headerCount(crash + "kvq_vou.dbf");
  size_t header = static_cast<uint8_t>(table[8]) | static_cast<uint8_t>(table[9]) << 8;
  size_t length = static_cast<uint8_t>(table[10]) | static_cast<uint8_t>(table[11]) << 8;
  table.resize(header + count * length);
  table += std::string(length, ' ') + "\x1A";
  uint32_t more = count + 1;
  for (int i = 0; i < 4; ++i) table[4 + i] = static_cast<char>(more >> (8 * i));
  writeFile(crash + "kvq_vou.dbf", table);
  auto before = filesOf(crash);

  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  EXPECT_FALSE(DBUSEAREA(true, kCdxDriver, crash + "kvq_vou", "VOU"));
  ASSERT_EQ(errors.errors.size(), 1u);
  const RuntimeError& e = errors.errors[0];
  EXPECT_EQ(e.messageLine(), "Error DBFCDX/1012  Corruption detected: " + crash + "kvq_vou.dbf");
  EXPECT_FALSE(e.canRetry);
  EXPECT_TRUE(e.canDefault);
  EXPECT_NE(e.detail.find("changed by another program after an interrupted update"), std::string::npos) << e.detail;
  EXPECT_NE(e.detail.find(journalPath(crash + "kvq_vou.dbf")), std::string::npos) << e.detail;
  EXPECT_TRUE(filesOf(crash) == before);
  // dbftool says so too, and changes nothing either.
  std::string out;
  EXPECT_EQ(run({"sh", "-c", "\"$0\" \"$@\" 2>&1", binaryDir() + "/tools/dbftool/dbftool", "check", crash + "kvq_vou.dbf"}, &out), 1);
  EXPECT_NE(out.find("changed by another program after an interrupted update"), std::string::npos) << out;
  EXPECT_TRUE(filesOf(crash) == before);
}

// A size or a kind of file the system cannot tell, at any of the open's calls: an error
// the user is told of, never taken for a short file or a table in use elsewhere.
TEST_F(Recovery, AStatThatFailsAtTheOpenIsAnError) {
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, crash + "kvq_vou", "VOU"));  // undone first
  closeAllTables();
  auto before = filesOf(crash);
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  int struck = 0;
  for (int k = 1; k < 20; ++k) {
    errors.errors.clear();
    bool opened;
    {
      FaultyFiles broken(Fault::StatError, k);
      broken.only("kvq_vou.dbf");
      opened = DBUSEAREA(true, kCdxDriver, crash + "kvq_vou", "VOU");
      if (!broken.struck()) break;
    }
    ++struck;
    SCOPED_TRACE("stat " + std::to_string(k));
    EXPECT_FALSE(NETERR());
    if (!opened) {
      ASSERT_EQ(errors.errors.size(), 1u);
      EXPECT_TRUE(errors.errors[0].description == "Open error" || errors.errors[0].description == "Read error")
          << errors.errors[0].messageLine();
    }
    closeAllTables();
    EXPECT_TRUE(filesOf(crash) == before);
  }
  EXPECT_GE(struck, 2);
}

TEST_F(Recovery, AJournalThatCannotBeReadOrToldStaysAndNothingChanges) {
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  auto before = filesOf(crash);
  for (Fault fault : {Fault::ReadError, Fault::StatError}) {
    errors.errors.clear();
    FaultyFiles broken(fault, 1, true);
    broken.only("kvq_vou.dbf-journal");
    EXPECT_FALSE(DBUSEAREA(true, kCdxDriver, crash + "kvq_vou", "VOU"));
    EXPECT_TRUE(broken.struck());
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.errors[0].description, "Corruption detected");
    EXPECT_TRUE(errors.errors[0].canRetry);
    EXPECT_TRUE(filesOf(crash) == before);
  }
  // Once it reads, the run is undone.
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, crash + "kvq_vou", "VOU"));
  closeAllTables();
  expectUndone();
}

TEST_F(Recovery, AJournalNamingWhatIsNoTableOrIndexOfItIsNotApplied) {
  writeFile(crash + "notes.txt", "the accountant's notes");
  writeFile(crash + "other.dbf", "another table");
  // Journals that agree with the files in every other way: only what they name is wrong.
  auto write = [&](const std::string& table, const std::string& second) {
    std::string bytes = readFile(crash + table);
    std::vector<JournalFile> files(2);
    files[0] = {crash + table, true, bytes.size(), {}, 32, 1};
    files[0].mark.count = headerCount(crash + table);
    std::memcpy(files[0].mark.date, bytes.data() + 1, 3);
    files[1] = {crash + second, false, 22};
    Journal journal;
    journal.begin(journalPath(crash + "kvq_pc.dbf"), files);
    JournalSegment segment;
    segment.parts.resize(1);
    segment.parts[0].file = 1;
    std::memcpy(segment.parts[0].add(0, 8), "XXXXXXXX", 8);
    segment.lengths = {kNoBound, 22};
    int dos = 0;
    ASSERT_TRUE(journal.append(segment, dos));
  };
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  for (auto [table, second] : {std::pair{"kvq_pc.dbf", "notes.txt"}, std::pair{"other.dbf", "kvq_pc.cdx"}}) {
    write(table, second);
    auto before = filesOf(crash);
    errors.errors.clear();
    EXPECT_FALSE(DBUSEAREA(true, kCdxDriver, crash + "kvq_pc", "PC")) << table << " " << second;
    ASSERT_EQ(errors.errors.size(), 1u);
    EXPECT_EQ(errors.errors[0].description, "Corruption detected");
    EXPECT_TRUE(filesOf(crash) == before);
  }
}

// The recovery killed at each of its write points in turn: the next open completes it,
// and the table ends with its end-of-file mark.
TEST_F(Recovery, ARecoveryKilledAtAnyMomentIsCompletedByTheNext) {
  std::string snapshot = dir.file("cut");
  fs::copy(crash, snapshot);
  int points = 0;
  for (int k = 1;; ++k) {
    fs::remove_all(crash);
    fs::copy(snapshot, crash);
    pid_t child = ::fork();
    if (child == 0) {
      FaultyFiles killed(Fault::Kill, k);
      ScriptedErrors errors;
      bool opened = DBUSEAREA(true, kCdxDriver, crash + "kvq_vou", "VOU");
      ::_exit(opened ? 0 : 3);
    }
    int status = 0;
    ::waitpid(child, &status, 0);
    ASSERT_TRUE(WIFSIGNALED(status) || (WIFEXITED(status) && WEXITSTATUS(status) == 0)) << status;
    SCOPED_TRACE("killed at write point " + std::to_string(k));
    EXPECT_EQ(checkTable(crash + "kvq_vou.dbf"), "");
    expectUndone();
    if (!WIFSIGNALED(status)) break;
    ++points;
  }
  EXPECT_GT(points, 3);
}

}  // namespace
}  // namespace rukal
