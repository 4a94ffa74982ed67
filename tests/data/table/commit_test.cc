// What reaches the files when writes fail, when two programs append to one table, when
// the user quits while tables close, and what a stopped run leaves behind.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <set>

#include "company_builder.h"
#include "data/table/journal.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "runtime/program.h"
#include "runtime/settings.h"
#include "runtime/text.h"
#include "data/table/transaction.h"
#include "support/crash_replay.h"
#include "support/faulty_files.h"
#include "support/recorders.h"
#include "support/table_check.h"
#include "support/values.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::ScriptedErrors;

uint32_t le(const std::string& bytes, size_t at, int n) {
  uint32_t v = 0;
  for (int i = 0; i < n; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + i])) << (8 * i);
  return v;
}

// The header's record count as the file holds it.
uint32_t headerCount(const std::string& path) { return le(test::readFile(path), 4, 4); }

class Commits : public ::testing::Test {
 protected:
  void SetUp() override { test::startupSettings(); }
  void TearDown() override {
    closeAllTables(true);
    resetSettings();
  }
  void makeTable(const std::string& name, int records) {
    ASSERT_TRUE(DBCREATE(name, {{std::string("NOMBRE"), std::string("C"), 20.0, 0.0}}));
    ASSERT_TRUE(DBUSEAREA(true, "", name, "T"));
    for (int i = 1; i <= records; ++i) {
      ASSERT_TRUE(DBAPPEND());
      fieldPut("NOMBRE", "r" + std::to_string(i));
    }
    closeAlias("T");
  }
  test::WorkDir dir;
};

// A write that fails and is answered with Default takes the new record back: the
// buffer holds nothing that never reached the file, and the next append works. Records
// beyond the count gather for one write of 256 KB: wide records make the fifth append's
// flush the write that fails.
TEST_F(Commits, AFailedRecordWriteTakesTheAppendBack) {
  std::vector<FieldRow> wide;
  for (int i = 0; i < 250; ++i) wide.push_back({"F" + std::to_string(i), std::string("C"), 254.0, 0.0});
  ASSERT_TRUE(DBCREATE("t", wide));
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  for (int i = 1; i <= 4; ++i) {
    ASSERT_TRUE(DBAPPEND());
    fieldPut("F0", "r" + std::to_string(i));
  }
  ASSERT_TRUE(DBAPPEND());
  fieldPut("F0", std::string("lost"));
  {
    test::FaultyFiles full(test::Fault::DiskFull, 1, true);
    EXPECT_FALSE(DBAPPEND());  // the records before it cannot be written
    EXPECT_FALSE(NETERR());
    EXPECT_TRUE(Eof());
  }
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].messageLine(), "(DOS Error 112) DBFNTX/1011  Write error: t.dbf");
  ASSERT_TRUE(DBAPPEND());
  EXPECT_EQ(currentTable()->recno(), 5u);
  EXPECT_EQ(fieldGet("F0"), Value(std::string(254, ' ')));
  fieldPut("F0", std::string("kept"));
  closeAlias("T");
  EXPECT_EQ(headerCount("t.dbf"), 5u);
  EXPECT_EQ(errors.errors.size(), 1u);
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  std::vector<std::string> firsts;
  for (DBGOTOP(); !Eof(); DBSKIP(1)) firsts.push_back(trimBlanks(std::get<std::string>(fieldGet("F0"))));
  EXPECT_EQ(firsts, (std::vector<std::string>{"r1", "r2", "r3", "r4", "kept"}));
}

// What a stopped run leaves past the header's count is cut off at the next exclusive
// open, and left alone by a shared one.
TEST_F(Commits, BytesPastTheCountGoAtAnExclusiveOpen) {
  makeTable("t", 3);
  std::string bytes = test::readFile("t.dbf");
  size_t records = le(bytes, 8, 2) + 3 * le(bytes, 10, 2);
  ASSERT_EQ(bytes.size(), records + 1);
  test::writeFile("t.dbf", bytes + std::string(1000, 'x'));
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "S", true));
  closeAlias("S");
  EXPECT_EQ(std::filesystem::file_size("t.dbf"), records + 1 + 1000);
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  EXPECT_EQ(std::filesystem::file_size("t.dbf"), records + 1);
  EXPECT_EQ(test::readFile("t.dbf").back(), '\x1A');
}

// Two programs append thousands of records each to one shared table: none is lost and
// none goes over another's.
TEST_F(Commits, TwoProgramsAppendingToOneSharedTable) {
  makeTable("t", 0);
  constexpr int kEach = 2000;
  pid_t children[2];
  for (int who = 0; who < 2; ++who) {
    children[who] = ::fork();
    if (children[who] == 0) {
      int code = 1;
      ScriptedErrors errors;
      try {
        if (DBUSEAREA(true, "", "t", "T", true)) {
          int done = 0;
          while (done < kEach) {
            if (!DBAPPEND()) {
              if (!NETERR()) break;
              continue;  // the other program holds the append lock for a moment
            }
            fieldPut("NOMBRE", "p" + std::to_string(who) + "-" + std::to_string(done));
            ++done;
          }
          closeAlias("T");
          code = done == kEach ? 0 : 2;
        }
      } catch (...) {
        code = 3;
      }
      for (const RuntimeError& e : errors.errors) std::fprintf(stderr, "%s %s\n", e.messageLine().c_str(), e.detail.c_str());
      ::_exit(code);
    }
  }
  for (pid_t child : children) {
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  }
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  EXPECT_EQ(currentTable()->lastRec(), 2u * kEach);
  std::set<std::string> names;
  for (DBGOTOP(); !Eof(); DBSKIP(1)) names.insert(std::get<std::string>(fieldGet("NOMBRE")));
  EXPECT_EQ(names.size(), 2u * kEach);
  EXPECT_EQ(names.count(test::padded("p0-1999", 20)) + names.count(test::padded("p1-0", 20)), 2u);
}

// A shared append whose fresh count cannot be right (another program left a count past
// the file's end) is an error, never a write over somebody's record; an order that
// refuses a change answers so.
TEST_F(Commits, ASharedAppendNeverGuessesTheCount) {
  makeTable("t", 2);
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T", true));
  int dos = 0;
  auto other = SharedFile::open("t.dbf", ShareMode::Shared, dos);
  ASSERT_TRUE(other);
  const uint8_t count[4] = {0x40, 0x42, 0x0F, 0x00};  // 1,000,000
  ASSERT_TRUE(other->writeAt(4, count, 4));
  std::string before = test::readFile("t.dbf");
  EXPECT_FALSE(DBAPPEND());
  EXPECT_TRUE(Eof());
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].description, "Read error");
  EXPECT_EQ(test::readFile("t.dbf"), before);
}

TEST_F(Commits, ARefusedFieldWriteAnswersRefused) {
  std::string fault;
  ASSERT_TRUE(fixtures::makeCompany(dir.file("c"), "C", {}, fault)) << fault;
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  // Shared with other programs, an index is never written, so no key may change.
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, dir.file("c") + "/kvq_pc", "PC", true));
  Table* t = currentTable();
  const Field& rut = t->schema().fields[t->schema().find("RUT")];
  Value was = t->get(rut);
  EXPECT_EQ(t->put(rut, std::string("99999999999")), WriteResult::Refused);
  EXPECT_EQ(t->get(rut), was);
  EXPECT_EQ(errors.errors.size(), 1u);
}

// Quit answered to an index write error while the tables close: every other table is
// still closed with its records counted, the failed one stays as its last commit left
// it, and the program ends with code 1.
TEST_F(Commits, QuitWhileATableClosesStillClosesTheOthers) {
  std::string fault;
  ASSERT_TRUE(fixtures::makeCompany(dir.file("c"), "C", {}, fault)) << fault;
  std::string folder = dir.file("c") + "/";
  uint32_t before[3] = {headerCount(folder + "kvq_vou.dbf"), headerCount(folder + "kvq_pc.dbf"),
                        headerCount(folder + "kvq_var.dbf")};
  pid_t child = ::fork();
  if (child == 0) {
    ScriptedErrors errors;  // every answer Quit
    int code = 0;
    try {
      for (const char* table : {"kvq_vou", "kvq_pc", "kvq_var"}) {
        DBUSEAREA(true, std::string(table) == "kvq_var" ? "" : kCdxDriver, folder + table, table);
        for (int i = 0; i < 50; ++i) {
          DBAPPEND();
          if (std::string(table) == "kvq_pc") fieldPut("RUT", "3000000" + std::to_string(1000 + i));
        }
      }
      test::FaultyFiles broken(test::Fault::IoError, 1, true);
      broken.only("kvq_pc.cdx");
      closeAllTables();
    } catch (const ProgramEnd& end) {
      code = end.exitCode;
    }
    ::_exit(code);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
  EXPECT_EQ(WEXITSTATUS(status), 1);
  EXPECT_EQ(headerCount(folder + "kvq_vou.dbf"), before[0] + 50);
  EXPECT_EQ(headerCount(folder + "kvq_pc.dbf"), before[1]);
  EXPECT_EQ(headerCount(folder + "kvq_var.dbf"), before[2] + 50);
  // The table whose index could not be written opens as its last commit left it.
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, folder + "kvq_pc", "PC"));
  EXPECT_EQ(currentTable()->lastRec(), before[1]);
  RuntimeError error;
  EXPECT_TRUE(currentTable()->canWrite(error)) << error.messageLine() << " " << error.detail;
}

// The old bytes of an index's pages are read while the commit's journal is written:
// when they cannot be read, nothing is written, the error says which file, and once
// the file reads again the next commit writes everything.
TEST_F(Commits, AnIndexThatCannotBeReadForTheJournalChangesNothing) {
  std::string fault;
  ASSERT_TRUE(fixtures::makeCompany(dir.file("c"), "C", {}, fault)) << fault;
  std::string folder = dir.file("c") + "/";
  std::string cdx = test::readFile(folder + "kvq_pc.cdx");
  uint32_t count = headerCount(folder + "kvq_pc.dbf");
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, folder + "kvq_pc", "PC"));
  for (int i = 0; i < 50; ++i) {
    ASSERT_TRUE(DBAPPEND());
    fieldPut("RUT", "3000000" + std::to_string(1000 + i));
  }
  {
    test::FaultyFiles unreadable(test::Fault::ReadError, 1, true);
    unreadable.only("kvq_pc.cdx");
    EXPECT_FALSE(DBCOMMIT());
    EXPECT_TRUE(unreadable.struck());
  }
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].description, "Read error");
  EXPECT_NE(errors.errors[0].messageLine().find("DBFCDX/1010"), std::string::npos);
  EXPECT_NE(errors.errors[0].messageLine().find("kvq_pc.cdx"), std::string::npos);
  EXPECT_EQ(test::readFile(folder + "kvq_pc.cdx"), cdx);
  EXPECT_EQ(headerCount(folder + "kvq_pc.dbf"), count);
  EXPECT_FALSE(std::filesystem::exists(folder + "kvq_pc.dbf-journal"));

  EXPECT_TRUE(DBCOMMIT());
  closeAlias("PC");
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, folder + "kvq_pc", "PC"));
  EXPECT_EQ(currentTable()->lastRec(), count + 50);
  RuntimeError error;
  EXPECT_TRUE(currentTable()->canWrite(error)) << error.messageLine() << " " << error.detail;
  EXPECT_EQ(errors.errors.size(), 1u);
}

// A journal goes out a piece at a time: old bytes of regions larger than a piece, held
// (the table's) or read from the index file while the journal is written, come back
// byte for byte when an interrupted commit is undone, and each file is cut back to its
// old length.
TEST_F(Commits, AJournalLargerThanItsPiecesPutsEveryOldByteBack) {
  std::mt19937 rng(9);
  auto randomBytes = [&](size_t n) {
    std::string b(n, '\0');
    for (char& c : b) c = static_cast<char>(rng());
    return b;
  };
  std::string dbf = dir.file("t.dbf"), cdx = dir.file("t.cdx");
  const std::string table = randomBytes(600 * 1024), index = randomBytes(1200 * 1024);
  const size_t held = 300 * 1024;
  test::writeFile(dbf, table);
  test::writeFile(cdx, index);
  // The commit wrote over every region and grew both files, then stopped.
  std::string changedTable = randomBytes(table.size() + 700), changedIndex = randomBytes(1300 * 1024);
  auto markOf = [](const std::string& bytes) {
    TableMark m;
    m.count = le(bytes, 4, 4);
    std::memcpy(m.date, bytes.data() + 1, 3);
    return m;
  };
  std::vector<JournalFile> files(2);
  files[0] = {dbf, true, table.size(), markOf(table), 32, 1};
  files[1] = {cdx, false, index.size()};
  Journal journal;
  journal.begin(journalPath(dbf), files);
  JournalSegment segment;
  segment.final = true;
  segment.parts.resize(2);
  std::memcpy(segment.parts[0].add(0, held), table.data(), held);
  segment.parts[1].file = 1;
  segment.parts[1].regions = {{512, 0, 700 * 1024}, {900 * 1024, 0, 512}, {1100 * 1024, 0, 100 * 1024}};
  segment.parts[1].read = [&](uint64_t offset, uint8_t* out, size_t n) {
    if (offset + n > index.size()) return false;
    std::memcpy(out, index.data() + offset, n);
    return true;
  };
  segment.lengths = {changedTable.size(), changedIndex.size()};
  segment.marks = {markOf(changedTable), TableMark{}};
  int dos = 0;
  ASSERT_TRUE(journal.append(segment, dos)) << dos;
  test::writeFile(dbf, changedTable);
  test::writeFile(cdx, changedIndex);
  std::string fault;
  ASSERT_EQ(recoverJournal(dbf, fault), Recovery::RolledBack) << fault;
  EXPECT_TRUE(test::readFile(dbf) == table.substr(0, held) + changedTable.substr(held, table.size() - held));
  std::string expected = changedIndex.substr(0, index.size());
  for (const JournalPart::Region& r : segment.parts[1].regions) expected.replace(r.offset, r.length, index, r.offset, r.length);
  EXPECT_TRUE(test::readFile(cdx) == expected);
  EXPECT_FALSE(std::filesystem::exists(journalPath(dbf)));
}

// The order of a commit's file calls, one table's and two tables' as one: nothing in
// place is written before its journal and the journal's name are durable; the table's
// header before any index page; new index pages before changed ones and the index
// header last; every file synced before the commit point (the journal's removal, or the
// super-journal's), whose removal is synced in the folder before anything follows.
TEST_F(Commits, EveryCommitKeepsTheRollbackJournalOrder) {
  std::string fault;
  ASSERT_TRUE(fixtures::makeCompany(dir.file("c"), "C", {}, fault)) << fault;
  const std::string D = "c/kvq_vou.dbf", X = "c/kvq_vou.cdx", J = "c/kvq_vou.dbf-journal";
  const std::string P = "c/kvq_pc.dbf", Q = "c/kvq_pc.cdx", K = "c/kvq_pc.dbf-journal", S = "c/kvq_vou.dbf-super";
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, dir.file(D), "VOU"));
  Table* vou = currentTable();
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, dir.file(P), "PC"));
  Table* pc = currentTable();
  auto appendLines = [&](int n) {
    DBSELECTAREA("VOU");
    for (int k = 0; k < n; ++k) {
      ASSERT_TRUE(DBAPPEND());
      fieldPut("FECHA", test::ymd(2024, 1 + k % 12, 1 + k % 28));
      fieldPut("CUENTA", std::to_string(6000 + k % 977));
    }
  };
  using test::FileCall;
  std::vector<FileCall> calls;
  auto at = [&](auto match, bool last = false) {
    long found = -1;
    for (size_t k = 0; k < calls.size(); ++k)
      if (match(calls[k]) && (last || found < 0)) found = static_cast<long>(k);
    return found;
  };
  auto is = [](FileCall::Kind kind, const std::string& path) {
    return [=](const FileCall& c) { return c.kind == kind && c.path == path; };
  };
  auto inPlace = [](const std::string& path, uint64_t length) {
    return [=](const FileCall& c) { return c.kind == FileCall::Write && c.path == path && c.offset < length - 1; };
  };
  auto writeTo = [](const std::string& path) { return [=](const FileCall& c) { return c.kind == FileCall::Write && c.path == path; }; };

  // One table: records appended, a counted record changed, index pages.
  uint64_t tableLength = test::readFile(dir.file(D)).size(), indexLength = test::readFile(dir.file(X)).size();
  {
    test::RecordingFiles recorder(dir.path());
    appendLines(200);
    currentTable()->goTo(3);
    fieldPut("GLOSA", std::string("CHANGED"));
    DBGOTOP();  // the changed record commits at once
    calls = recorder.calls();
  }
  long journaled = at([&](const FileCall& c) { return c.kind == FileCall::SyncFolder && c.path == "c"; });
  long journalSynced = at(is(FileCall::Sync, J));
  ASSERT_GE(journalSynced, 0);
  EXPECT_GT(journaled, journalSynced);
  EXPECT_LT(at(writeTo(J), true), journalSynced);
  EXPECT_GT(at(inPlace(D, tableLength)), journaled);
  EXPECT_GT(at(inPlace(X, indexLength)), journaled);
  long header = at([&](const FileCall& c) { return c.kind == FileCall::Write && c.path == D && c.offset == 0; });
  EXPECT_GT(header, journaled);
  EXPECT_GT(at(writeTo(X)), header);
  EXPECT_LT(at([&](const FileCall& c) { return c.kind == FileCall::Write && c.path == X && c.offset >= indexLength; }, true),
            at(inPlace(X, indexLength)));
  long indexHeader = at([&](const FileCall& c) { return c.kind == FileCall::Write && c.path == X && c.offset == 0; });
  EXPECT_EQ(indexHeader, at(writeTo(X), true));
  long removed = at(is(FileCall::Unlink, J));
  EXPECT_GT(at(is(FileCall::Sync, D)), std::max(header, at(writeTo(D), true)));
  EXPECT_GT(at(is(FileCall::Sync, X)), indexHeader);
  EXPECT_GT(removed, std::max(at(is(FileCall::Sync, D)), at(is(FileCall::Sync, X))));
  EXPECT_EQ(at([&](const FileCall& c) { return c.kind == FileCall::SyncFolder; }, true), removed + 1);

  // Two tables as one: the super-journal durable before either journal, every file
  // synced before its removal, the commit point.
  std::map<std::string, uint64_t> lengths;
  for (const std::string& file : {D, X, P, Q}) lengths[file] = test::readFile(dir.file(file)).size();
  {
    test::RecordingFiles recorder(dir.path());
    Transaction t({vou, pc});
    appendLines(100);
    DBSELECTAREA("PC");
    ASSERT_TRUE(DBAPPEND());
    fieldPut("RUT", std::string("30000000001"));
    ASSERT_TRUE(t.commit());
    calls = recorder.calls();
  }
  long superSynced = at(is(FileCall::Sync, S));
  ASSERT_GE(superSynced, 0);
  EXPECT_LT(at(writeTo(S), true), superSynced);
  long superDurable = at([&](const FileCall& c) { return c.kind == FileCall::SyncFolder; });
  EXPECT_GT(superDurable, superSynced);
  EXPECT_GT(at(writeTo(J)), superDurable);
  EXPECT_GT(at(writeTo(K)), superDurable);
  long point = at(is(FileCall::Unlink, S));
  for (const std::string& file : {D, X, P, Q}) {
    EXPECT_GT(at(inPlace(file, lengths[file])), std::max(at(is(FileCall::Sync, J)), at(is(FileCall::Sync, K)))) << file;
    EXPECT_LT(at(is(FileCall::Sync, file)), point) << file;
    EXPECT_GT(at(is(FileCall::Sync, file)), at(writeTo(file), true)) << file;
  }
  EXPECT_EQ(calls[static_cast<size_t>(point + 1)].kind, FileCall::SyncFolder);
  EXPECT_GT(at(is(FileCall::Unlink, J)), point + 1);
  EXPECT_GT(at(is(FileCall::Unlink, K)), point + 1);
  closeAllTables();
  EXPECT_EQ(test::checkTable(dir.file(D)), "");
  EXPECT_EQ(test::checkTable(dir.file(P)), "");

  // A table made anew: written and synced under its passing name, renamed over the old
  // one, and the rename synced in the folder.
  makeTable("t", 3);
  {
    test::RecordingFiles recorder(dir.path());
    ASSERT_TRUE(DBCREATE("t", {{std::string("NOMBRE"), std::string("C"), 20.0, 0.0}}));
    calls = recorder.calls();
  }
  long renamed = at(is(FileCall::Rename, "t.dbf-new"));
  ASSERT_GE(renamed, 0);
  EXPECT_EQ(calls[static_cast<size_t>(renamed)].to, "t.dbf");
  EXPECT_LT(at(writeTo("t.dbf-new"), true), at(is(FileCall::Sync, "t.dbf-new")));
  EXPECT_LT(at(is(FileCall::Sync, "t.dbf-new")), renamed);
  EXPECT_EQ(at(is(FileCall::SyncFolder, "")), renamed + 1);
}

// Every moment of a commit that changes records in place, appends and moves their
// keys, replayed under every crash model: after the recovery the table and its index
// are exactly as before the commit or as after it.
TEST_F(Commits, EveryPrefixOfACommitWithRecordsChangedInPlaceRecovers) {
  std::string fault;
  ASSERT_TRUE(fixtures::makeCompany(dir.file("c"), "C", {}, fault)) << fault;
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, dir.file("c/kvq_vou"), "VOU"));
  const test::Files before = test::snapshot(dir.file("c"));
  std::vector<test::FileCall> calls;
  {
    test::RecordingFiles recorder(dir.file("c"));
    Table* t = currentTable();
    // In a transaction the changes of counted records wait for its one commit.
    Transaction one({t});
    for (uint32_t r : {2u, 7u, 19u}) {
      t->goTo(r);
      fieldPut("CUENTA", "9" + std::to_string(r));  // a key of CTAFEC moves
      fieldPut("GLOSA", "CHANGED " + std::to_string(r));
    }
    for (int k = 0; k < 30; ++k) {
      ASSERT_TRUE(DBAPPEND());
      fieldPut("CUENTA", std::to_string(6000 + k));
    }
    ASSERT_TRUE(one.commit());
    calls = recorder.calls();
  }
  closeAllTables();
  const test::Files after = test::snapshot(dir.file("c"));
  auto records = [](const test::Files& files) {
    const std::string& b = files.at("kvq_vou.dbf");
    size_t header = le(b, 8, 2), length = le(b, 10, 2), count = le(b, 4, 4);
    return b.substr(header, count * length);
  };
  ASSERT_NE(records(before), records(after));
  std::string root = dir.file("state");
  test::Files current;
  int wrong = 0;
  for (size_t k = 0; k <= calls.size(); ++k) {
    for (test::CrashModel model : test::kCrashModels) {
      test::placeFiles(root, test::crashState(before, calls, k, model), current);
      std::string f = test::checkTable(root + "/kvq_vou.dbf");
      test::Files recovered = test::snapshot(root);
      current = recovered;
      std::string r = f.empty() ? records(recovered) : "";
      if (f.empty() && (r == records(before) || r == records(after))) continue;
      if (++wrong <= 5) ADD_FAILURE() << "after call " << k << " (" << test::modelName(model) << "): " << (f.empty() ? "neither before nor after" : f);
    }
  }
  EXPECT_EQ(wrong, 0);
}

// An index file at its 4 GiB takes no further key: the append is refused before
// anything changes, with a write error that says why.
TEST_F(Commits, AnIndexFileStopsGrowingBefore4GiB) {
  std::string fault;
  ASSERT_TRUE(fixtures::makeCompany(dir.file("c"), "C", {}, fault)) << fault;
  std::string cdx = dir.file("c") + "/kvq_vou.cdx";
  std::filesystem::resize_file(cdx, (1ULL << 32) - 4096);  // a sparse tail no page points into
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, dir.file("c") + "/kvq_vou", "VOU"));
  uint32_t count = currentTable()->lastRec();
  EXPECT_FALSE(DBAPPEND());
  EXPECT_TRUE(Eof());
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].messageLine(), "(DOS Error 112) DBFCDX/1011  Write error: " + cdx);
  EXPECT_NE(errors.errors[0].detail.find("4 GiB"), std::string::npos);
  closeAlias("VOU");
  EXPECT_EQ(headerCount(dir.file("c") + "/kvq_vou.dbf"), count);
  EXPECT_EQ(std::filesystem::file_size(cdx), (1ULL << 32) - 4096);
}

}  // namespace
}  // namespace rukal
