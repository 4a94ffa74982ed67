// The real Visual FoxPro tables of the test fixtures: every one opens and reads to
// its last record as Debian's python3-dbf reads it, and an append and a field write on
// a copy leave a table that python3-dbf reads back field by field.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <sstream>

#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "runtime/dates.h"
#include "runtime/program.h"
#include "runtime/settings.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

// One line per record: the values of its non-memo fields, normalized alike on both
// sides, texts as the file's bytes. python3-dbf numbers null bits by field position
// rather than among the nullable fields, so its nulls are written as "~" and match
// any value (the null bits themselves are checked against the known data below).
const char* kPythonDump = R"(
import os, sys, dbf, datetime
result = sys.stdout.buffer
sys.stdout = sys.stderr = open(os.devnull, "w")  # the reader prints diagnostics of its own
t = dbf.Table(sys.argv[1]); t.open(dbf.READ_ONLY)
codec = t.codepage.name
lines = []
for r in t:
    out = []
    for name in t.field_names:
        kind = t.field_info(name)[0]
        if chr(kind) in 'MGPW' if isinstance(kind, int) else kind in 'MGPW':
            continue
        try:
            v = r[name]
        except IndexError:
            v = None
        if v is None or v is dbf.Null:
            out.append('~')
        elif isinstance(v, bool):
            out.append('T' if v else 'F')
        elif isinstance(v, datetime.datetime):
            out.append(v.strftime('%Y%m%d%H%M%S'))
        elif isinstance(v, datetime.date):
            out.append(v.strftime('%Y%m%d'))
        elif isinstance(v, (int, float)) or type(v).__name__ in ('Decimal',):
            out.append('%.4f' % float(v))
        else:
            out.append(str(v).rstrip())
    lines.append('|'.join(out))
result.write(''.join(line + '\x1e' for line in lines).encode(codec, 'replace'))
)";

// Compares two dumps line by line and field by field; "~" on their side matches anything.
void expectSameDump(const std::string& ours, const std::string& theirs, const std::string& name) {
  auto split = [](const std::string& text, char sep) {
    std::vector<std::string> parts;
    std::string part;
    std::stringstream ss(text);
    while (std::getline(ss, part, sep)) parts.push_back(part);
    if (sep == '|' && !text.empty() && text.back() == '|') parts.push_back("");
    return parts;
  };
  auto ourLines = split(ours, '\x1e');
  auto theirLines = split(theirs, '\x1e');
  ASSERT_EQ(ourLines.size(), theirLines.size()) << name;
  for (size_t i = 0; i < ourLines.size(); ++i) {
    auto a = split(ourLines[i], '|');
    auto b = split(theirLines[i], '|');
    ASSERT_EQ(a.size(), b.size()) << name << " record " << i + 1;
    for (size_t k = 0; k < a.size(); ++k) {
      if (b[k] == "~") continue;
      EXPECT_EQ(a[k], b[k]) << name << " record " << i + 1 << " field " << k + 1;
    }
  }
}

std::string normalized(const Value& v, const Field& f) {
  if (isNil(v)) return "";
  if (const auto* s = std::get_if<std::string>(&v)) {
    std::string t = *s;
    while (!t.empty() && (t.back() == ' ' || t.back() == '\0')) t.pop_back();
    return t;
  }
  if (const auto* d = std::get_if<double>(&v)) {
    if ((f.type == 'N' || f.type == 'F') && *d == 0) return "0.0000";
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.4f", *d);
    return buf;
  }
  if (const auto* d = std::get_if<Date>(&v)) return d->empty() ? "" : DTOS(*d) + (f.type == 'T' ? "000000" : "");
  if (const auto* b = std::get_if<bool>(&v)) return *b ? "T" : "F";
  if (const auto* dt = std::get_if<DateTime>(&v)) {
    int s = dt->millis / 1000;
    char buf[16];
    std::snprintf(buf, sizeof buf, "%02d%02d%02d", s / 3600, s / 60 % 60, s % 60);
    return DTOS(dt->date) + buf;
  }
  return "?";
}

std::string ourDump(const std::string& path) {
  EXPECT_TRUE(DBUSEAREA(true, "", path, "FX"));
  Table* t = currentTable();
  std::string out;
  if (!t) return out;
  for (DBGOTOP(); !Eof(); DBSKIP(1)) {
    std::string line;
    bool first = true;
    for (const Field& f : t->schema().fields) {
      if ((f.flags & kFieldSystem) || f.type == 'M' || f.type == 'G' || f.type == 'P' || f.type == 'W') continue;
      if (!first) line += '|';
      first = false;
      line += normalized(t->get(f), f);
    }
    out += line + "\x1e";  // texts may hold line ends
  }
  closeAlias("FX");
  return out;
}

std::vector<std::string> fixtureTables() {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(test::repositoryFixtures() + "/vfp")) {
    if (entry.path().extension() == ".dbf") names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

class VfpFixtures : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    SET(kSetDateFormat, std::string("dd/mm/yy"));
    SETCENTURY(std::string("on"));
    // Read every record, deleted or not, as python3-dbf does.
    SET(kSetDeleted, false);
    for (const auto& entry : std::filesystem::directory_iterator(test::repositoryFixtures() + "/vfp")) {
      ASSERT_TRUE(test::copyFile(entry.path().string(), dir.file(entry.path().filename().string())));
    }
  }
  void TearDown() override {
    closeAllTables();
    resetSettings();
  }
  test::WorkDir dir;
};

TEST_F(VfpFixtures, EveryTableReadsAsAnIndependentReaderReadsIt) {
  test::ScriptedErrors errors;
  auto tables = fixtureTables();
  ASSERT_EQ(tables.size(), 13u);
  for (const auto& name : tables) {
    std::string theirs;
    ASSERT_EQ(test::runPython(kPythonDump, {dir.file(name)}, &theirs), 0) << name;
    expectSameDump(ourDump(name), theirs, name);
  }
  EXPECT_TRUE(errors.errors.empty());
}

// _NullFlags carries one bit per nullable field, in field order: in the sample's
// customers, ALFKI has no region and ANTON no region and no fax.
TEST_F(VfpFixtures, NullFlagsNumberTheNullableFields) {
  test::ScriptedErrors errors;
  ASSERT_TRUE(DBUSEAREA(true, "", "customers", "C"));
  EXPECT_EQ(std::get<std::string>(fieldGet("ADDRESS")).substr(0, 13), "Obere Str. 57");
  EXPECT_TRUE(isNil(fieldGet("REGION")));
  EXPECT_FALSE(isNil(fieldGet("COUNTRY")));
  DBSKIP(2);
  EXPECT_EQ(std::get<std::string>(fieldGet("CUSTOMERID")), "ANTON");
  EXPECT_TRUE(isNil(fieldGet("REGION")));
  EXPECT_TRUE(isNil(fieldGet("FAX")));
  EXPECT_EQ(std::get<std::string>(fieldGet("COUNTRY")).substr(0, 6), "Mexico");
  // A write of a null field makes it a value.
  fieldPut("FAX", std::string("555"));
  EXPECT_EQ(std::get<std::string>(fieldGet("FAX")).substr(0, 3), "555");
}

TEST_F(VfpFixtures, AppendAndWriteLeaveTablesTheOtherReaderReads) {
  test::ScriptedErrors errors;
  for (const auto& name : fixtureTables()) {
    ASSERT_TRUE(DBUSEAREA(true, "", name, "FX")) << name;
    Table* t = currentTable();
    uint32_t before = t->lastRec();
    int next = 0;
    for (const Field& f : t->schema().fields) {
      if (f.autoincrement()) next = static_cast<int>(f.autoincNext);
    }
    ASSERT_TRUE(DBAPPEND());
    for (const Field& f : t->schema().fields) {
      if (f.flags & kFieldSystem || f.autoincrement()) continue;
      switch (f.type) {
        case 'C': fieldPut(f.name, std::string("\xA5" "ew ") + f.name); break;
        case 'N': case 'F': fieldPut(f.name, 12.5); break;
        case 'I': fieldPut(f.name, 4321.0); break;
        case 'Y': fieldPut(f.name, 19.9); break;
        case 'D': fieldPut(f.name, CTOD("05/03/2024")); break;
        case 'L': fieldPut(f.name, true); break;
        default: break;
      }
    }
    // And a change of the first record's first text.
    std::string changed;
    DBGOTOP();
    for (const Field& f : t->schema().fields) {
      if (f.type == 'C' && !(f.flags & kFieldSystem)) {
        fieldPut(f.name, std::string("changed"));
        changed = std::string("changed").substr(0, f.width);
        break;
      }
    }
    closeAlias("FX");
    EXPECT_TRUE(errors.errors.empty()) << name;

    std::string theirs;
    ASSERT_EQ(test::runPython(kPythonDump, {dir.file(name)}, &theirs), 0) << name;
    std::string ours = ourDump(name);
    expectSameDump(ours, theirs, name);
    std::vector<std::string> lines;
    std::stringstream ss(theirs);
    for (std::string line; std::getline(ss, line, '\x1e');) lines.push_back(line);
    ASSERT_EQ(lines.size(), before + 1) << name;
    if (!changed.empty() && before > 0) {
      EXPECT_NE(lines.back().find("\xA5" "ew "), std::string::npos) << name;  // bytes go in unchanged
    }
    if (next > 0) {
      EXPECT_EQ(lines.back().substr(0, lines.back().find('|')), std::to_string(next) + ".0000") << name;
    }
    if (!changed.empty()) {
      EXPECT_NE(lines.front().find(changed), std::string::npos) << name;
    }

    // The file ends with the end-of-file mark behind the last record, and the
    // autoincrement counter moved on.
    ASSERT_TRUE(DBUSEAREA(true, "", name, "FX"));
    t = currentTable();
    uint64_t size = 0;
    ASSERT_TRUE(t->dbf().file().size(size));
    EXPECT_EQ(size, t->dbf().headerLength() + static_cast<uint64_t>(t->lastRec()) * t->schema().recordLength + 1);
    for (const Field& f : t->schema().fields) {
      if (f.autoincrement()) {
        EXPECT_EQ(f.autoincNext, static_cast<uint32_t>(next + 1)) << name;
      }
    }
    closeAlias("FX");
  }
}

// An append that a candidate order refuses (the shippers' SHIPPERID of an existing
// shipper) leaves the table and its index byte for byte as they were, its count, its
// autoincrement counter and its date of last update included, whether the error is
// answered with Default or ends the program.
TEST_F(VfpFixtures, RefusedAppendLeavesTheFilesAsTheyWere) {
  for (ErrorChoice answer : {ErrorChoice::Default, ErrorChoice::Quit}) {
    const std::string name = answer == ErrorChoice::Default ? "refused_default" : "refused_quit";
    ASSERT_TRUE(test::copyFile(dir.file("shippers.dbf"), dir.file(name + ".dbf")));
    ASSERT_TRUE(test::copyFile(dir.file("shippers.cdx"), dir.file(name + ".cdx")));
    const std::string dbfBefore = test::readFile(dir.file(name + ".dbf"));
    const std::string cdxBefore = test::readFile(dir.file(name + ".cdx"));
    test::ScriptedErrors errors({answer});
    ASSERT_TRUE(DBUSEAREA(true, kCdxDriver, name, "S")) << name;
    ASSERT_TRUE(DBAPPEND()) << name;
    fieldPut("SHIPPERID", 1.0);
    bool ended = false;
    try {
      DBGOTOP();
    } catch (const ProgramEnd&) {
      ended = true;
    }
    closeAllTables();
    EXPECT_EQ(ended, answer == ErrorChoice::Quit) << name;
    ASSERT_EQ(errors.errors.size(), 1u) << name;
    EXPECT_EQ(errors.errors[0].description, "Uniqueness of index SHIPPERID is violated") << name;
    EXPECT_TRUE(test::readFile(dir.file(name + ".dbf")) == dbfBefore) << name << ": the table changed";
    EXPECT_TRUE(test::readFile(dir.file(name + ".cdx")) == cdxBefore) << name << ": the index changed";
  }
}

}  // namespace
}  // namespace rukal
