// Index attach and seek through the work-area operations, on a counterparty table
// whose CDX orders the records by their 11-character code.
#include <gtest/gtest.h>

#include <random>

#include "data/table/cdx_cache.h"
#include "data/table/cdx_index.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "runtime/program.h"
#include "runtime/settings.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

class Seek : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    SET(kSetDeleted, true);
    test::ScriptedErrors errors;
    ASSERT_TRUE(DBCREATE("kvq_pc", {{std::string("RUT"), std::string("C"), 11.0, 0.0},
                                    {std::string("RS"), std::string("C"), 20.0, 0.0}}));
    ASSERT_TRUE(DBUSEAREA(true, "", "kvq_pc", "B"));
    for (const char* code : {"20100070970", "12345678   ", "12345678901", "10000000001", "30000000000"}) {
      DBAPPEND();
      fieldPut("RUT", std::string(code));
      fieldPut("RS", std::string("rs ") + code);
    }
    closeAlias("B");
    int dos = 0;
    RuntimeError error;
    auto dbf = DbfFile::open("kvq_pc.dbf", ShareMode::Exclusive, "DBFCDX", dos, error);
    ASSERT_TRUE(dbf);
    auto index = CdxIndex::create("kvq_pc.cdx", dbf->schema(), dbf.get(), dos);
    ASSERT_TRUE(index);
    std::string fault;
    ASSERT_TRUE(index->addTag("RUT", "RUT", "", false, false, fault)) << fault;
    ASSERT_TRUE(index->addTag("RS", "UPPER(RS)", "", false, true, fault)) << fault;
    ASSERT_TRUE(index->commit(error)) << error.messageLine();
  }
  void TearDown() override {
    closeAllTables();
    resetSettings();
  }
  std::string rut() { return std::get<std::string>(fieldGet("RUT")); }
  test::WorkDir dir;
};

TEST_F(Seek, AttachingTheOpenIndexMakesItsFirstOrderControlling) {
  test::ScriptedErrors errors;
  ASSERT_TRUE(DBUSEAREA(true, "dbfcdx", "kvq_pc", "pc", false));
  Table* t = currentTable();
  ASSERT_EQ(t->indexCount(), 1u);
  EXPECT_EQ(t->controlling(), nullptr);
  EXPECT_EQ(t->recno(), 1u);  // record-number order after the open
  DBSETINDEX("kvq_pc");
  ASSERT_EQ(t->indexCount(), 1u);
  ASSERT_NE(t->controlling(), nullptr);
  EXPECT_EQ(t->controlling()->name(), "RUT");
  EXPECT_EQ(rut(), "10000000001");
  DBSKIP(1);
  DBSETINDEX("KVQ_PC.CDX");  // again: nothing changes, not even the position
  EXPECT_EQ(t->indexCount(), 1u);
  EXPECT_EQ(rut(), "12345678   ");
  std::vector<std::string> order;
  for (DBGOTOP(); !Eof(); DBSKIP(1)) order.push_back(rut());
  EXPECT_EQ(order, (std::vector<std::string>{"10000000001", "12345678   ", "12345678901", "20100070970",
                                             "30000000000"}));
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(Seek, KeysMatchWithTheirBlanksAndShorterKeysArePrefixes) {
  test::ScriptedErrors errors;
  ASSERT_TRUE(DBUSEAREA(true, "dbfcdx", "kvq_pc", "pc", false));
  DBSETINDEX("kvq_pc");
  struct Case {
    const char* key;
    bool found;
    const char* at;
  } cases[] = {
      {"12345678   ", true, "12345678   "},
      {"12345678901", true, "12345678901"},
      {"12345678", true, "12345678   "},  // the first key that begins with it
      {"123456789", true, "12345678901"},
      {"20100070970XYZ", true, "20100070970"},  // cut to the key length
      {"12345678  9", false, nullptr},
      {"99", false, nullptr},
      {"00000000000", false, nullptr},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DBSEEK(std::string(c.key)), c.found) << c.key;
    EXPECT_EQ(FOUND(), c.found) << c.key;
    EXPECT_EQ(Eof(), !c.found) << c.key;
    if (c.at) {
      EXPECT_EQ(rut(), c.at) << c.key;
    }
  }
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(Seek, AnAppendedRecordIsFoundByTheNextSeekAndDeletedOnesArePassed) {
  test::ScriptedErrors errors;
  ASSERT_TRUE(DBUSEAREA(true, "dbfcdx", "kvq_pc", "pc", false));
  DBSETINDEX("kvq_pc");
  EXPECT_FALSE(DBSEEK(std::string("15555555555")));
  ASSERT_TRUE(DBAPPEND());
  fieldPut("RUT", std::string("15555555555"));
  EXPECT_TRUE(DBSEEK(std::string("15555555555")));
  EXPECT_EQ(currentTable()->recno(), 6u);
  // A changed key moves the record in the order.
  fieldPut("RUT", std::string("40000000000"));
  EXPECT_FALSE(DBSEEK(std::string("15555555555")));
  EXPECT_TRUE(DBSEEK(std::string("4")));
  closeAlias("pc");

  // Mark 12345678 deleted: a seek for its prefix passes it and lands on the next key,
  // which still begins with the key; a seek for its full key passes it too and stops on
  // that next record without finding.
  std::string bytes = test::readFile("kvq_pc.dbf");
  unsigned header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
  bytes[header + 1 * 32] = '*';  // record 2, record length 32
  test::writeFile("kvq_pc.dbf", bytes);
  ASSERT_TRUE(DBUSEAREA(true, "dbfcdx", "kvq_pc", "pc", false));
  DBSETINDEX("kvq_pc");
  EXPECT_TRUE(DBSEEK(std::string("12345678")));
  EXPECT_EQ(rut(), "12345678901");
  EXPECT_FALSE(DBSEEK(std::string("12345678   ")));
  EXPECT_FALSE(FOUND());
  EXPECT_EQ(rut(), "12345678901");
  EXPECT_TRUE(errors.errors.empty());
}

// Under a page memory far smaller than the index, the table commits whenever the pages
// waiting for a commit reach half of it, pages let go are read again when needed, and
// every appended record is found; the file checks against its table afterwards.
TEST_F(Seek, UnderASmallPageMemoryTheTableCommitsAsItGoesAndFindsEveryRecord) {
  test::ScriptedErrors errors;
  size_t budget = cdxMemoryBudget();
  setCdxMemoryBudget(128 * 1024);
  ASSERT_TRUE(DBUSEAREA(true, "dbfcdx", "kvq_pc", "pc", false));
  DBSETINDEX("kvq_pc");
  std::mt19937 rng(7);
  std::vector<std::string> codes;
  uint64_t sizeBefore = test::readFile("kvq_pc.cdx").size();
  size_t mostWaiting = 0;
  for (int i = 0; i < 6000; ++i) {
    std::string code = std::to_string(10000000000ULL + rng() % 90000000000ULL);
    ASSERT_TRUE(DBAPPEND());
    fieldPut("RUT", code);
    fieldPut("RS", std::string("party ") + code);
    codes.push_back(code);
    mostWaiting = std::max(mostWaiting, cdxMemoryDirty());
  }
  // Committed on the way: the file grew before the close.
  EXPECT_GT(test::readFile("kvq_pc.cdx").size(), sizeBefore + 100 * 512);
  // Never much more than half the budget waited (a change's pages at most beyond it).
  EXPECT_LT(mostWaiting, 64 * 1024 + 16 * 1024);
  for (size_t i = 0; i < codes.size(); i += 37) {
    ASSERT_TRUE(DBSEEK(codes[i])) << codes[i];
    EXPECT_EQ(rut(), codes[i]);
  }
  closeAlias("pc");
  setCdxMemoryBudget(budget);
  int dos = 0;
  RuntimeError error;
  auto dbf = DbfFile::open("kvq_pc.dbf", ShareMode::Exclusive, "DBFCDX", dos, error);
  ASSERT_TRUE(dbf);
  auto index = CdxIndex::open("kvq_pc.cdx", ShareMode::Exclusive, dbf->schema(), dos, error, dbf.get());
  ASSERT_TRUE(index);
  EXPECT_EQ(dbf->recordCount(), 6005u);
  for (size_t i = 0; i < index->orderCount(); ++i) {
    std::string fault;
    EXPECT_TRUE(index->checkOrder(i, fault)) << fault;
  }
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(Seek, AttachErrors) {
  test::ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  ASSERT_TRUE(DBUSEAREA(true, "dbfcdx", "kvq_pc", "pc", false));
  DBSETINDEX("missing");
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].messageLine(), "(DOS Error 2) DBFCDX/1003  Open error: missing.cdx");
  test::writeFile("short.cdx", std::string(1024, '\0'));
  DBSETINDEX("short");
  ASSERT_EQ(errors.errors.size(), 2u);
  EXPECT_EQ(errors.errors[1].messageLine(), "Error DBFCDX/1012  Corruption detected: short.cdx");
  EXPECT_EQ(currentTable()->indexCount(), 1u);
  EXPECT_EQ(currentTable()->controlling(), nullptr);
}

}  // namespace
}  // namespace rukal
