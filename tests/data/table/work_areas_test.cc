#include <gtest/gtest.h>

#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "runtime/dates.h"
#include "runtime/program.h"
#include "runtime/settings.h"
#include "support/holder.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::ScriptedErrors;

std::vector<FieldRow> stagingFields() {
  return {{std::string("mesv"), std::string("C"), 2.0, 0.0},
          {std::string("NOMBRE"), std::string("C"), 20.0, 0.0},
          {std::string("VOU"), std::string("N"), 4.0, 0.0},
          {std::string("NETO"), std::string("N"), 17.0, 2.0},
          {std::string("TC"), std::string("N"), 12.0, 7.0},
          {std::string("FECHA"), std::string("D"), 8.0, 0.0}};
}

// Each test in a fresh folder with the settings start-up makes.
class WorkAreas : public ::testing::Test {
 protected:
  void SetUp() override {
    test::startupSettings();
  }
  void TearDown() override {
    closeAllTables();
    DBSELECTAREA("1");
    resetSettings();
  }
  // Creates t.dbf with `records` records whose NOMBRE is "r<n>".
  void makeTable(const std::string& name, int records) {
    ASSERT_TRUE(DBCREATE(name, stagingFields()));
    ASSERT_TRUE(DBUSEAREA(true, "", name, "T"));
    for (int i = 1; i <= records; ++i) {
      ASSERT_TRUE(DBAPPEND());
      fieldPut("NOMBRE", std::string("r") + std::to_string(i));
    }
    closeAlias("T");
  }
  void markDeleted(const std::string& file, std::vector<uint32_t> recnos) {
    std::string bytes = test::readFile(file);
    uint32_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    uint32_t length = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
    for (uint32_t r : recnos) bytes[header + (r - 1) * length] = '*';
    test::writeFile(file, bytes);
  }
  test::WorkDir dir;
};

TEST_F(WorkAreas, CreateStoresNamesInCapitalsAndAppendGivesBlanks) {
  ScriptedErrors errors;
  ASSERT_TRUE(DBCREATE("compraxls", stagingFields()));
  ASSERT_TRUE(DBUSEAREA(true, "", "compraxls", "compraxls"));
  EXPECT_FALSE(NETERR());
  EXPECT_TRUE(Eof());
  EXPECT_EQ(currentTable()->schema().recordLength, 1 + 2 + 20 + 4 + 17 + 12 + 8);
  EXPECT_TRUE(DBAPPEND());
  EXPECT_FALSE(NETERR());
  EXPECT_EQ(std::get<std::string>(fieldGet("mesv")), "  ");
  EXPECT_EQ(std::get<std::string>(fieldGet("MESV")), "  ");
  EXPECT_EQ(std::get<double>(fieldGet("NETO")), 0.0);
  EXPECT_TRUE(std::get<Date>(fieldGet("FECHA")).empty());
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(WorkAreas, FieldWritesCutRoundAndMarkOverflow) {
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  makeTable("t", 1);
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  fieldPut("NOMBRE", std::string("1234567890123456789012345"));
  EXPECT_EQ(std::get<std::string>(fieldGet("NOMBRE")), "12345678901234567890");
  struct Case {
    const char* field;
    double value;
    bool overflow;
    const char* stored;
  } cases[] = {
      {"VOU", 9999, false, "9999"},
      {"VOU", -999, false, "-999"},
      {"VOU", 12345, true, "****"},
      {"VOU", -1000, true, "****"},
      {"NETO", 1.005, false, "             1.01"},
      {"NETO", -2.675, false, "            -2.68"},
      {"NETO", 99999999999999.0, false, "99999999999999.00"},
      {"NETO", -9999999999999.0, false, "-9999999999999.00"},
      {"NETO", -99999999999999.0, true, "*****************"},
      {"TC", 3.456, false, "   3.4560000"},
      {"TC", 9999.1234567, false, "9999.1234567"},
      {"TC", -999.5, false, "-999.5000000"},
      {"TC", 10000, true, "************"},
  };
  Table* t = currentTable();
  for (const auto& c : cases) {
    size_t before = errors.errors.size();
    fieldPut(c.field, c.value);
    const Field& f = t->schema().fields[t->schema().find(c.field)];
    Value v = fieldGet(c.field);
    if (c.overflow) {
      ASSERT_EQ(errors.errors.size(), before + 1) << c.field << c.value;
      EXPECT_EQ(errors.errors.back().messageLine(), std::string("Error DBFNTX/1021  Data width error: ") + c.field);
      EXPECT_EQ(std::get<double>(v), 0.0);
    } else {
      EXPECT_EQ(errors.errors.size(), before) << c.field << c.value;
    }
    closeAlias("T");  // writes the record
    std::string bytes = test::readFile("t.dbf");
    uint32_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
    EXPECT_EQ(bytes.substr(header + f.offset, f.width), c.stored) << c.field << " " << c.value;
    ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
    t = currentTable();
  }
}

TEST_F(WorkAreas, WrongKindsAndUnknownFieldsRaiseTheirErrors) {
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  makeTable("t", 1);
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  fieldPut("VOU", std::string("12"));
  fieldPut("FECHA", 3.0);
  ASSERT_EQ(errors.errors.size(), 2u);
  EXPECT_EQ(errors.errors[0].messageLine(), "Error DBFNTX/1020  Data type error: VOU");
  EXPECT_EQ(errors.errors[1].messageLine(), "Error DBFNTX/1020  Data type error: FECHA");
  EXPECT_EQ(std::get<double>(fieldGet("VOU")), 0.0);

  // "Variable does not exist" allows only Retry: the scripted Default ends the program.
  EXPECT_THROW(fieldGet("NOPE"), ProgramEnd);
  EXPECT_EQ(errors.errors.back().messageLine(), "Error BASE/1003  Variable does not exist: NOPE");
  EXPECT_FALSE(errors.errors.back().canDefault);
  EXPECT_TRUE(errors.errors.back().canRetry);
}

TEST_F(WorkAreas, AWriteAtTheEndPositionChangesNothing) {
  ScriptedErrors errors;
  makeTable("t", 1);
  std::string before = test::readFile("t.dbf");
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  DBSKIP(1);
  ASSERT_TRUE(Eof());
  fieldPut("NOMBRE", std::string("changed"));
  fieldPut("VOU", 123456.0);
  EXPECT_EQ(std::get<std::string>(fieldGet("NOMBRE")), std::string(20, ' '));
  closeAlias("T");
  EXPECT_TRUE(errors.errors.empty());
  std::string after = test::readFile("t.dbf");
  EXPECT_EQ(before.substr(4), after.substr(4));  // all but the date of last update
}

TEST_F(WorkAreas, ClosingAnUnknownAliasDoesNothing) {
  ScriptedErrors errors;
  makeTable("t", 1);
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  int area = currentArea();
  closeAlias("NOSUCH");
  EXPECT_EQ(currentArea(), area);
  EXPECT_NE(currentTable(), nullptr);
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(WorkAreas, ASecondExclusiveOpenFailsQuietly) {
  ScriptedErrors errors;
  makeTable("t", 2);
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  for (const char* alias : {"T", "OTHER"}) {
    EXPECT_FALSE(DBUSEAREA(true, "", "t", alias));
    EXPECT_TRUE(NETERR());
    EXPECT_EQ(currentArea(), 2);
    EXPECT_EQ(currentTable(), nullptr);
    EXPECT_TRUE(Eof());
  }
  DBSELECTAREA("T");
  EXPECT_EQ(std::get<std::string>(fieldGet("NOMBRE")).substr(0, 2), "r1");
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(WorkAreas, OpenErrorsAndAliasErrors) {
  ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  EXPECT_FALSE(DBUSEAREA(true, "", "missing", "M"));
  EXPECT_FALSE(NETERR());
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].messageLine(), "(DOS Error 2) DBFNTX/1001  Open error: missing.dbf");
  EXPECT_TRUE(errors.errors[0].canRetry);
  EXPECT_FALSE(DBUSEAREA(true, "dbfcdx", "nofolder/kvq_pc", "PC"));
  EXPECT_EQ(errors.errors[1].messageLine(), "(DOS Error 3) DBFCDX/1001  Open error: nofolder/kvq_pc.dbf");

  makeTable("a", 1);
  makeTable("b", 1);
  ASSERT_TRUE(DBUSEAREA(true, "", "a", "same"));
  EXPECT_FALSE(DBUSEAREA(true, "", "b", "SAME"));
  EXPECT_EQ(errors.errors.back().messageLine(), "Error DBCMD/1011  Alias already in use: SAME");
  EXPECT_EQ(currentTable(), nullptr);
  // b was released again: it can be opened under another alias.
  EXPECT_TRUE(DBUSEAREA(true, "", "b", "B"));
}

TEST_F(WorkAreas, SelectingByNumberAndAlias) {
  ScriptedErrors errors;
  makeTable("t", 1);
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  DBSELECTAREA("50");
  EXPECT_EQ(currentArea(), 50);
  EXPECT_TRUE(Eof());
  EXPECT_FALSE(FOUND());
  DBSELECTAREA("t");
  EXPECT_EQ(currentArea(), 1);
  EXPECT_THROW(DBSELECTAREA("ghost"), ProgramEnd);  // Retry only; Quit ends
  EXPECT_EQ(errors.errors.back().messageLine(), "Error BASE/1002  Alias does not exist: GHOST");
  DBSELECTAREA("50");
  EXPECT_THROW(DBGOTOP(), ProgramEnd);
  EXPECT_EQ(errors.errors.back().messageLine(), "Error DBCMD/2001  Workarea not in use: DBGOTOP");
  EXPECT_FALSE(errors.errors.back().canDefault);
}

TEST_F(WorkAreas, DeletedRecordsAreHidden) {
  ScriptedErrors errors;
  makeTable("t", 5);
  markDeleted("t.dbf", {1, 3, 5});
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  std::vector<uint32_t> seen;
  for (DBGOTOP(); !Eof(); DBSKIP(1)) seen.push_back(currentTable()->recno());
  EXPECT_EQ(seen, (std::vector<uint32_t>{2, 4}));
  Table* t = currentTable();
  EXPECT_EQ(t->keyCount(), 2u);
  t->goBottom();
  EXPECT_EQ(t->recno(), 4u);
  EXPECT_EQ(t->skip(-5), -1);
  EXPECT_TRUE(t->bof());
  EXPECT_EQ(t->recno(), 2u);
  EXPECT_EQ(t->skip(5), 1);
  EXPECT_TRUE(t->eof());
  closeAlias("T");

  makeTable("all", 2);
  markDeleted("all.dbf", {1, 2});
  ASSERT_TRUE(DBUSEAREA(true, "", "all", "ALL"));
  EXPECT_TRUE(Eof());
  DBGOTOP();
  EXPECT_TRUE(Eof());
  SET(kSetDeleted, false);
  DBGOTOP();
  EXPECT_FALSE(Eof());
}

TEST_F(WorkAreas, CreateOverAnOpenTableIsRefusedAndLeavesItAlone) {
  ScriptedErrors errors({ErrorChoice::Default});
  makeTable("compraxls", 3);
  ASSERT_TRUE(DBUSEAREA(true, "", "compraxls", "compraxls"));
  std::string before = test::readFile("compraxls.dbf");
  EXPECT_FALSE(DBCREATE("compraxls", stagingFields()));
  ASSERT_EQ(errors.errors.size(), 1u);
  const RuntimeError& e = errors.errors[0];
  EXPECT_EQ(e.messageLine(), "(DOS Error 32) DBFNTX/1004  Create error: compraxls.dbf");
  EXPECT_TRUE(e.canRetry);
  EXPECT_TRUE(e.canDefault);
  EXPECT_EQ(test::readFile("compraxls.dbf"), before);
  EXPECT_EQ(currentTable()->lastRec(), 3u);
  DBGOTOP();
  EXPECT_EQ(std::get<std::string>(fieldGet("NOMBRE")).substr(0, 2), "r1");
}

TEST_F(WorkAreas, CreateOverATableHeldByAnotherProgram) {
  ScriptedErrors errors({ErrorChoice::Default});
  makeTable("held", 1);
  test::HeldFile other(dir.file("held.dbf"), ShareMode::Shared);
  ASSERT_TRUE(other.ok());
  EXPECT_FALSE(DBCREATE("held", stagingFields()));
  ASSERT_EQ(errors.errors.size(), 1u);
  EXPECT_EQ(errors.errors[0].osCode, 32);
}

TEST_F(WorkAreas, MalformedFieldListIsAnArgumentError) {
  ScriptedErrors errors;
  std::vector<FieldRow> rows = stagingFields();
  rows.push_back({std::string("BAD"), std::string("C"), std::string("10"), 0.0});
  EXPECT_THROW(DBCREATE("x", rows), ProgramEnd);
  EXPECT_EQ(errors.errors[0].messageLine(), "Error DBCMD/1014  Argument error: DBCREATE");
  EXPECT_FALSE(fileExists("x.dbf"));
}

TEST_F(WorkAreas, QuitUnwindsAndClosingWritesTheHeader) {
  ScriptedErrors errors;  // Quit
  ASSERT_TRUE(DBCREATE("t", stagingFields()));
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(DBAPPEND());
  fieldPut("NOMBRE", std::string("last"));
  bool ended = false;
  try {
    fieldPut("VOU", 99999.0);
  } catch (const ProgramEnd& end) {
    ended = end.exitCode == 1;
  }
  EXPECT_TRUE(ended);
  runProgramEnd();
  EXPECT_EQ(currentTable(), nullptr);
  std::string bytes = test::readFile("t.dbf");
  EXPECT_EQ(static_cast<uint8_t>(bytes[4]), 3);
  uint32_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
  uint32_t length = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
  EXPECT_EQ(bytes.size(), header + 3 * length + 1);
  EXPECT_EQ(bytes.back(), '\x1A');
  EXPECT_EQ(bytes.substr(header + 2 * length + 3, 4), "last");
}

TEST_F(WorkAreas, SeekWithoutAnOrder) {
  ScriptedErrors errors({ErrorChoice::Default});
  makeTable("t", 1);
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  EXPECT_FALSE(DBSEEK(std::string("r1")));
  EXPECT_EQ(errors.errors[0].messageLine(), "Error DBFNTX/1201  Workarea not indexed");
  EXPECT_FALSE(FOUND());
}

TEST_F(WorkAreas, SharedTablesAgainstAnotherProgram) {
  ScriptedErrors errors;
  makeTable("empresa", 2);
  {
    test::HeldFile other(dir.file("empresa.dbf"), ShareMode::Exclusive);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(DBUSEAREA(true, "", "empresa", "emp", true));
    EXPECT_TRUE(NETERR());
  }
  {
    test::HeldFile other(dir.file("empresa.dbf"), ShareMode::Shared);
    ASSERT_TRUE(other.ok());
    EXPECT_FALSE(DBUSEAREA(true, "", "empresa", "emp", false));
    EXPECT_TRUE(NETERR());
    EXPECT_TRUE(DBUSEAREA(true, "", "empresa", "emp", true));
    EXPECT_FALSE(NETERR());
    EXPECT_EQ(std::get<std::string>(aliasFieldGet("emp", "NOMBRE")).substr(0, 2), "r1");
  }
  // Appends and record locks on the shared table against another program's locks.
  Table* t = tableOf("emp");
  {
    test::HeldFile appendLock(dir.file("empresa.dbf"), ShareMode::Shared, {0});
    ASSERT_TRUE(appendLock.ok());
    DBSELECTAREA("emp");
    EXPECT_FALSE(DBAPPEND());
    EXPECT_TRUE(NETERR());
    EXPECT_EQ(t->recno(), 1u);
  }
  {
    test::HeldFile recordLock(dir.file("empresa.dbf"), ShareMode::Shared, {1});
    ASSERT_TRUE(recordLock.ok());
    EXPECT_FALSE(RLOCK());
    DBSKIP(1);
    EXPECT_TRUE(RLOCK());
  }
  EXPECT_TRUE(DBAPPEND());
  EXPECT_FALSE(NETERR());
  EXPECT_EQ(t->recno(), 3u);
  EXPECT_TRUE(errors.errors.empty());
}

TEST_F(WorkAreas, TextDatesUnderTheRunFormat) {
  ScriptedErrors errors;
  makeTable("t", 1);
  ASSERT_TRUE(DBUSEAREA(true, "", "t", "T"));
  fieldPut("FECHA", CTOD("05/03/2024"));
  EXPECT_EQ(DTOC(std::get<Date>(fieldGet("FECHA"))), "05/03/2024");
  fieldPut("FECHA", Date{});
  EXPECT_EQ(DTOC(std::get<Date>(fieldGet("FECHA"))), "  /  /    ");
}

}  // namespace
}  // namespace rukal
