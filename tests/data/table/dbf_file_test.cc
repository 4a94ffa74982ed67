#include <gtest/gtest.h>

#include <functional>
#include <set>

#include "data/table/dbf_file.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "runtime/program.h"
#include "runtime/settings.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

void put16(std::string& b, size_t at, unsigned v) {
  b[at] = static_cast<char>(v & 0xFF);
  b[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& b, size_t at, unsigned v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
}

class DbfFiles : public ::testing::Test {
 protected:
  void SetUp() override { resetSettings(); }
  void TearDown() override {
    closeAllTables();
    resetSettings();
  }
  // A valid table of two records: NAME C(10), AMOUNT N(8,2).
  std::string validTable() {
    test::ScriptedErrors errors;
    EXPECT_TRUE(DBCREATE("base", {{std::string("NAME"), std::string("C"), 10.0, 0.0},
                                  {std::string("AMOUNT"), std::string("N"), 8.0, 2.0}}));
    EXPECT_TRUE(DBUSEAREA(true, "", "base", "B"));
    for (const char* name : {"first", "second"}) {
      DBAPPEND();
      fieldPut("NAME", std::string(name));
      fieldPut("AMOUNT", 12.5);
    }
    closeAlias("B");
    return test::readFile("base.dbf");
  }
  test::WorkDir dir;
};

// Damaged headers: a clear "Corruption detected" naming the file, and not one byte
// written into it, neither by the open nor by an append attempted afterwards.
TEST_F(DbfFiles, DamagedHeadersAreRefusedAndLeftAlone) {
  const std::string good = validTable();
  struct Case {
    const char* what;
    std::function<void(std::string&)> damage;
  } cases[] = {
      {"truncated inside the header", [](std::string& b) { b.resize(40); }},
      {"shorter than any header", [](std::string& b) { b.resize(10); }},
      {"header length past the end", [](std::string& b) { put16(b, 8, 60000); }},
      {"header length before the fields", [](std::string& b) { put16(b, 8, 40); }},
      {"record length against the fields", [](std::string& b) { put16(b, 10, 30); }},
      {"record length zero", [](std::string& b) { put16(b, 10, 0); }},
      {"zero-width field", [](std::string& b) { b[32 + 16] = 0; }},
      {"oversized field", [](std::string& b) { b[32 + 16] = static_cast<char>(250); }},
      {"numeric field too wide", [](std::string& b) { b[64 + 16] = 60; }},
      {"unknown field type", [](std::string& b) { b[32 + 11] = 'X'; }},
      {"logical field of width 8", [](std::string& b) { b[64 + 11] = 'L'; }},
      {"record count beyond the end", [](std::string& b) { put32(b, 4, 1000); }},
      {"huge record count", [](std::string& b) { put32(b, 4, 0xFFFFFFFFu); }},
      {"no field terminator", [](std::string& b) { b[96] = 'Z'; }},
      {"unknown version", [](std::string& b) { b[0] = 0x07; }},
      {"field name empty", [](std::string& b) { b[32] = 0; }},
  };
  for (const auto& c : cases) {
    std::string bad = good;
    c.damage(bad);
    test::writeFile("bad.dbf", bad);
    test::ScriptedErrors errors;
    errors.answerAlways(ErrorChoice::Default);
    EXPECT_FALSE(DBUSEAREA(true, "", "bad", "BAD")) << c.what;
    ASSERT_EQ(errors.errors.size(), 1u) << c.what;
    EXPECT_EQ(errors.errors[0].messageLine(), "Error DBFNTX/1012  Corruption detected: bad.dbf") << c.what;
    EXPECT_FALSE(NETERR()) << c.what;
    EXPECT_EQ(currentTable(), nullptr) << c.what;
    EXPECT_THROW(DBAPPEND(), ProgramEnd) << c.what;  // no table: "Workarea not in use"
    EXPECT_EQ(test::readFile("bad.dbf"), bad) << c.what;
    // The CDX driver names itself.
    EXPECT_FALSE(DBUSEAREA(true, "DBFCDX", "bad", "BAD")) << c.what;
    EXPECT_EQ(errors.errors.back().subsystem, "DBFCDX") << c.what;
  }
}

// Header forms written by other programs: each opens, reads, takes an append and a
// write, and keeps its own version byte.
TEST_F(DbfFiles, HeaderFormsOfOtherPrograms) {
  const std::string good = validTable();
  for (uint8_t version : {0x03, 0x83, 0xF5, 0x8B, 0x04, 0x30, 0x31, 0x32}) {
    std::string b = good;
    b[0] = static_cast<char>(version);
    if (version == 0x30 || version == 0x31 || version == 0x32) {
      // Visual FoxPro: the 263-byte backlink after the terminator, counted in the header.
      unsigned header = 32 + 2 * 32 + 1;
      std::string records = b.substr(header);
      b = b.substr(0, header) + std::string(263, '\0') + records;
      put16(b, 8, header + 263);
    }
    test::writeFile("form.dbf", b);
    test::ScriptedErrors errors;
    ASSERT_TRUE(DBUSEAREA(true, "", "form", "F")) << int(version);
    EXPECT_EQ(currentTable()->lastRec(), 2u);
    DBSKIP(1);
    EXPECT_EQ(std::get<std::string>(fieldGet("NAME")), "second    ");
    EXPECT_EQ(std::get<double>(fieldGet("AMOUNT")), 12.5);
    ASSERT_TRUE(DBAPPEND());
    fieldPut("NAME", std::string("third"));
    closeAlias("F");
    std::string after = test::readFile("form.dbf");
    EXPECT_EQ(static_cast<uint8_t>(after[0]), version);
    EXPECT_EQ(static_cast<uint8_t>(after[4]), 3);
    EXPECT_EQ(after.back(), '\x1A');
    EXPECT_TRUE(errors.errors.empty());
  }
}

// Tables made by python3-dbf in its dBASE III, FoxPro and Visual FoxPro forms, with the
// field types each allows; our reading matches what it wrote, and its reading of our
// append matches what we wrote.
TEST_F(DbfFiles, TablesOfAnIndependentWriter) {
  const char* make = R"(
import sys, dbf, datetime
kind, path = sys.argv[1], sys.argv[2]
specs = {'db3': 'NAME C(12); AMOUNT N(10,2); DAY D; OK L; NOTE M',
         'fp': 'NAME C(12); AMOUNT N(10,2); DAY D; OK L; RATE F(12,4); NOTE M',
         'vfp': 'NAME C(12); AMOUNT N(10,2); DAY D; OK L; COUNT I; PRICE Y; STAMP T; RATE B'}
t = dbf.Table(path, specs[kind], dbf_type=kind); t.open(dbf.READ_WRITE)
row = {'name': 'Lima', 'amount': -1234.5, 'day': datetime.date(2024, 3, 5), 'ok': True}
if kind == 'fp': row['rate'] = 3.25
if kind == 'vfp': row.update({'count': -7, 'price': 19.75, 'stamp': datetime.datetime(2024, 3, 5, 10, 30, 15), 'rate': 0.125})
t.append(row)
t.close()
)";
  const char* read = R"(
import sys, dbf, datetime
t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)
r = t[-1]
print(r.name.strip(), '%.2f' % float(r.amount), r.day, r.ok, t.last_update == datetime.date.today())
)";
  for (const char* kind : {"db3", "fp", "vfp"}) {
    std::string path = dir.file(std::string("made_") + kind + ".dbf");
    ASSERT_EQ(test::runPython(make, {kind, path}), 0) << kind;
    test::ScriptedErrors errors;
    ASSERT_TRUE(DBUSEAREA(true, "", path, "M")) << kind;
    EXPECT_EQ(std::get<std::string>(fieldGet("NAME")), "Lima        ");
    EXPECT_EQ(std::get<double>(fieldGet("AMOUNT")), -1234.5);
    EXPECT_EQ(std::get<Date>(fieldGet("DAY")), (Date{julianDay(2024, 3, 5)}));
    EXPECT_EQ(std::get<bool>(fieldGet("OK")), true);
    if (std::string(kind) == "vfp") {
      EXPECT_EQ(std::get<double>(fieldGet("COUNT")), -7);
      EXPECT_EQ(std::get<double>(fieldGet("PRICE")), 19.75);
      auto stamp = std::get<DateTime>(fieldGet("STAMP"));
      EXPECT_EQ(stamp.date, (Date{julianDay(2024, 3, 5)}));
      EXPECT_EQ(stamp.millis, (10 * 3600 + 30 * 60 + 15) * 1000);
      EXPECT_EQ(std::get<double>(fieldGet("RATE")), 0.125);
    }
    ASSERT_TRUE(DBAPPEND());
    fieldPut("NAME", std::string("Cusco"));
    fieldPut("AMOUNT", 99.999);
    fieldPut("DAY", Date{julianDay(1999, 12, 31)});
    fieldPut("OK", false);
    closeAlias("M");
    EXPECT_TRUE(errors.errors.empty()) << kind;
    std::string out;
    ASSERT_EQ(test::runPython(read, {path}, &out), 0) << kind;
    // The last update is today in each family's own form of the year.
    EXPECT_EQ(out, "Cusco 100.00 1999-12-31 False True\n") << kind;
  }
}

FieldRow fieldRow(const char* name, const char* type, double width, double decimals = 0) {
  return {std::string(name), std::string(type), width, decimals};
}

// A field list that no table can hold is refused as the create, with Default only, and
// the file of that name stays as it was; lists at the edges of what can be held are
// created and open again with the structure asked for.
TEST_F(DbfFiles, CreateRefusesWhatNoTableCanHold) {
  const std::string old = validTable();
  std::vector<FieldRow> manyWide, manyNarrow;
  for (int i = 0; i < 300; ++i) manyWide.push_back(fieldRow(("F" + std::to_string(i)).c_str(), "C", 254));
  for (int i = 0; i < 2100; ++i) manyNarrow.push_back(fieldRow(("F" + std::to_string(i)).c_str(), "C", 1));
  struct Case {
    const char* what;
    std::vector<FieldRow> rows;
  } refused[] = {
      {"text of 255", {fieldRow("NAME", "C", 255)}},
      {"number of 25", {fieldRow("AMOUNT", "N", 25)}},
      {"four decimals in five", {fieldRow("AMOUNT", "N", 5, 4)}},
      {"unknown type letter", {fieldRow("ODD", "X", 10)}},
      {"memo without a memo file", {fieldRow("NOTE", "M", 10)}},
      {"integer of another header form", {fieldRow("COUNT", "I", 4)}},
      {"width zero", {fieldRow("NAME", "C", 0)}},
      {"width not whole", {fieldRow("NAME", "C", 10.5)}},
      {"negative decimals", {fieldRow("AMOUNT", "N", 10, -1)}},
      {"no fields", {}},
      {"record beyond 65535 bytes", manyWide},
      {"header beyond 65535 bytes", manyNarrow},
  };
  for (const Case& c : refused) {
    test::ScriptedErrors errors({ErrorChoice::Default});
    EXPECT_FALSE(DBCREATE("base", c.rows)) << c.what;
    ASSERT_EQ(errors.errors.size(), 1u) << c.what;
    EXPECT_EQ(errors.errors[0].messageLine(), "Error DBFNTX/1004  Create error: base.dbf") << c.what;
    EXPECT_FALSE(errors.errors[0].canRetry) << c.what;
    EXPECT_TRUE(errors.errors[0].canDefault) << c.what;
    EXPECT_EQ(test::readFile("base.dbf"), old) << c.what;
  }
  struct Made {
    FieldRow row;
    char type;
    int width, decimals;
  } made[] = {
      {fieldRow("NAME", "C", 254), 'C', 254, 0},    {fieldRow("AMOUNT", "N", 20, 18), 'N', 20, 18},
      {fieldRow("RATE", "N", 3, 1), 'N', 3, 1},      {fieldRow("OK", "L", 1), 'L', 1, 0},
      {fieldRow("DAY", "D", 3), 'D', 8, 0},          {fieldRow("CODE", "C", 10, 3), 'C', 10, 0},
  };
  for (const Made& m : made) {
    test::ScriptedErrors errors;
    ASSERT_TRUE(DBCREATE("edge", {m.row, fieldRow("LAST", "C", 1)})) << m.type << m.width;
    ASSERT_TRUE(DBUSEAREA(true, "", "edge", "E")) << m.type << m.width;
    const Field& f = currentTable()->schema().fields[0];
    EXPECT_EQ(f.type, m.type);
    EXPECT_EQ(f.width, m.width);
    EXPECT_EQ(f.decimals, m.decimals);
    EXPECT_EQ(currentTable()->schema().recordLength, 1 + m.width + 1);
    closeAlias("E");
    EXPECT_TRUE(errors.errors.empty());
  }
}

// Over every type letter and a spread of widths and decimals, the writer either
// refuses before touching the file or writes a table that the open reads back as asked.
TEST_F(DbfFiles, WhatTheWriterWritesTheOpenReads) {
  const std::string old = validTable();
  std::set<char> written;
  for (int type = 0x20; type < 0x7F; ++type) {
    for (int width : {0, 1, 2, 4, 5, 8, 10, 20, 21, 254, 255}) {
      for (int decimals : {0, 1, 3, 18, 19, 254}) {
        Field f;
        f.name = "FIELD";
        f.type = static_cast<char>(type);
        f.width = width;
        f.decimals = decimals;
        std::string what = std::string(1, f.type) + std::to_string(width) + "." + std::to_string(decimals);
        int dos = -1;
        std::string fault;
        auto dbf = DbfFile::create("base.dbf", {f}, dos, &fault);
        if (!dbf) {
          EXPECT_EQ(dos, 0) << what;
          EXPECT_FALSE(fault.empty()) << what;
          EXPECT_EQ(test::readFile("base.dbf"), old) << what;
          continue;
        }
        dbf.reset();
        written.insert(f.type);
        RuntimeError error;
        auto back = DbfFile::open("base.dbf", ShareMode::Exclusive, "DBFNTX", dos, error);
        ASSERT_NE(back, nullptr) << what << ": " << error.messageLine();
        ASSERT_EQ(back->schema().fields.size(), 1u);
        EXPECT_EQ(back->schema().fields[0].type, f.type) << what;
        EXPECT_EQ(back->schema().fields[0].width, width) << what;
        back.reset();
        test::writeFile("base.dbf", old);
      }
    }
  }
  // The types of a dBASE III PLUS table without memo file, and only those.
  EXPECT_EQ(std::string(written.begin(), written.end()), "CDLN");
}

}  // namespace
}  // namespace rukal
