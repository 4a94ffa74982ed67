// The developer tools and the benchmarks with ordinary mistakes on their command lines:
// each answers a usage error (exit code 2, the problem and the usage line) and changes
// no file; --help prints the usage and answers 0; a table that cannot be opened is a
// failure (1) with the layer's message, never a crash.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>

#include "company_builder.h"
#include "support/workdir.h"

namespace rukal {
namespace {

namespace fs = std::filesystem;

// Every file under a folder with its content.
std::map<std::string, std::string> snapshot(const std::string& folder) {
  std::map<std::string, std::string> files;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    if (entry.is_regular_file()) files[entry.path().string()] = test::readFile(entry.path().string());
  }
  return files;
}

struct Case {
  std::string program;            // under the build folder
  std::vector<std::string> args;  // "@" stands for the company folder, "@new" for a folder that must stay missing
  int exitCode;
  std::string output;  // a part of what it writes on standard output and error
};

TEST(ToolArguments, MistakesAreUsageErrorsThatChangeNothing) {
  test::WorkDir dir;
  std::string fault;
  ASSERT_TRUE(fixtures::makeCompany(dir.file("co"), "EMPRESA S.A.", {}, fault)) << fault;
  const std::string dbftool = "tools/dbftool/dbftool", registertool = "tools/registertool/registertool",
                    sheettool = "tools/sheettool/sheettool";
  const std::string vou = "@/kvq_vou.dbf";
  const std::string setUsage = "usage: dbftool set TABLE RECNO FIELD VALUE";
  const std::string indexUsage = "usage: dbftool index create TABLE TAG EXPR [FOR COND] [UNIQUE] [DESCENDING]";
  const std::string companyUsage = "usage: dbftool make-company DIR NAME [ACCOUNTS COUNTERPARTIES VOUCHERS]";
  const std::string listUsage = "usage: dbftool make-list DIR NAME=FOLDER...";
  const std::string importUsage = "usage: registertool import purchases|sales DIR [--answer retry|default|quit]";
  const std::string templateUsage = "usage: registertool template purchases|sales DIR";
  const Case cases[] = {
      {dbftool, {}, 2, "usage: dbftool COMMAND ARGS..."},
      {dbftool, {"bogus", vou}, 2, "dbftool: no command bogus"},
      {dbftool, {"--help"}, 0, "  dbftool set TABLE RECNO FIELD VALUE"},
      {dbftool, {"structure"}, 2, "usage: dbftool structure TABLE"},
      {dbftool, {"dump", vou, vou}, 2, "usage: dbftool dump TABLE"},
      {dbftool, {"structure", "@/missing.dbf"}, 1, "(DOS Error 2) DBFNTX/1001  Open error"},
      {dbftool, {"append-blank", vou, "abc"}, 2, "usage: dbftool append-blank TABLE [COUNT]"},
      {dbftool, {"append-blank", vou, "-1"}, 2, "COUNT must be a whole number"},
      {dbftool, {"append-blank", vou, "0"}, 2, "COUNT must be a whole number"},
      {dbftool, {"append-blank", vou, "3x"}, 2, "COUNT must be a whole number"},
      {dbftool, {"append-blank", vou, "99999999999999999999"}, 2, "COUNT must be a whole number"},
      {dbftool, {"set", vou, "1", "DEBE"}, 2, setUsage},
      {dbftool, {"set", vou, "x", "DEBE", "3"}, 2, "RECNO must be a whole number"},
      {dbftool, {"set", vou, "0", "DEBE", "3"}, 2, "RECNO must be a whole number"},
      {dbftool, {"set", vou, "999", "DEBE", "3"}, 2, "RECNO 999: the table has 40 records"},
      {dbftool, {"set", vou, "1", "NOPE", "3"}, 2, "the table has no field NOPE"},
      {dbftool, {"set", vou, "1", "DEBE", "abc"}, 2, "VALUE for DEBE must be a number"},
      {dbftool, {"set", vou, "1", "DEBE", "nan"}, 2, "VALUE for DEBE must be a number"},
      {dbftool, {"set", vou, "1", "DEBE", "1,5"}, 2, "VALUE for DEBE must be a number"},
      {dbftool, {"set", vou, "1", "DEBE", "1e30"}, 2, "does not fit DEBE (N 17.2)"},
      {dbftool, {"set", vou, "1", "VOU", "-1000"}, 2, "does not fit VOU (N 4.0)"},
      {dbftool, {"set", vou, "1", "FECHA", "31/02/2024"}, 2, "VALUE for FECHA must be a date"},
      {dbftool, {"make-company", "@new", "X", "a", "2", "3"}, 2, companyUsage},
      {dbftool, {"make-company", "@new", "X", "1", "2"}, 2, companyUsage},
      {dbftool, {"make-company", "@new", ""}, 2, companyUsage},
      {dbftool, {"make-list", "@new"}, 2, listUsage},
      {dbftool, {"make-list", "@new", "UNO"}, 2, listUsage},
      {dbftool, {"make-list", "@new", "=co"}, 2, listUsage},
      {dbftool, {"make-list", "@new", "UNO="}, 2, listUsage},
      {dbftool, {"make-list", "@new", "UNO=" + std::string(61, 'f')}, 2, listUsage},
      {dbftool, {"make-demo"}, 2, "usage: dbftool make-demo DIR"},
      {dbftool, {"index"}, 2, indexUsage},
      {dbftool, {"index", "drop", vou, "T1", "CUENTA"}, 2, indexUsage},
      {dbftool, {"index", "create", vou, "T1"}, 2, indexUsage},
      {dbftool, {"index", "create", vou, "T1", "nofield("}, 2, "EXPR nofield(:"},
      {dbftool, {"index", "create", vou, "T1", "NOFIELD"}, 2, "EXPR NOFIELD:"},
      {dbftool, {"index", "create", vou, "T1", "CUENTA", "FOR", "bad("}, 2, "COND bad(:"},
      {dbftool, {"index", "create", vou, "T1", "CUENTA", "FOR"}, 2, "FOR takes a condition"},
      {dbftool, {"index", "create", vou, "T1", "CUENTA", "SIDEWAYS"}, 2, "unknown word SIDEWAYS"},
      {dbftool, {"index", "create", vou, "WAYTOOLONGTAG", "CUENTA"}, 2, "TAG must have 1 to 10 characters"},
      {dbftool, {"index", "create", vou, "MESVOU", "CUENTA"}, 2, "the index already has an order MESVOU"},
      {dbftool, {"tags"}, 2, "usage: dbftool tags TABLE"},
      {dbftool, {"list", vou, "NOPE"}, 2, "the index has no order NOPE"},
      {dbftool, {"seek", vou, "FECHA", "abc"}, 2, "KEY of order FECHA must be a date YYYYMMDD"},
      {dbftool, {"seek", vou, "FECHA", "20240231"}, 2, "KEY of order FECHA must be a date YYYYMMDD"},
      {dbftool, {"seek", vou, "MESVOU"}, 2, "usage: dbftool seek TABLE TAG KEY"},
      {dbftool, {"check", vou, vou}, 2, "usage: dbftool check TABLE"},
      {registertool, {}, 2, "usage: registertool COMMAND ARGS..."},
      {registertool, {"--help"}, 0, "  registertool import purchases|sales DIR"},
      {registertool, {"import", "purchases"}, 2, importUsage},
      {registertool, {"import", "ledger", "@"}, 2, "imports purchases or sales, not ledger"},
      {registertool, {"import", "purchases", "@new"}, 2, "no folder"},
      {registertool, {"import", "purchases", "@", "--answer", "maybe"}, 2, "--answer takes retry, default or quit"},
      {registertool, {"import", "purchases", "@", "--other", "quit"}, 2, "unknown option --other"},
      {registertool, {"template", "purchases"}, 2, templateUsage},
      {registertool, {"template", "ledger", "@"}, 2, templateUsage},
      {registertool, {"template", "sales", "@new"}, 2, templateUsage},
      {sheettool, {}, 2, "usage: sheettool COMMAND ARGS..."},
      {sheettool, {"dump"}, 2, "usage: sheettool dump FILE"},
      {sheettool, {"dump", "a.xlsx", "b.xlsx"}, 2, "usage: sheettool dump FILE"},
      // The benchmarks refuse an argument before they make their folders.
      {"bench/cdx_bench", {"--help"}, 0, "usage: cdx_bench [RECORDS]"},
      {"bench/cdx_bench", {"abc"}, 2, "usage: cdx_bench [RECORDS]"},
      {"bench/cdx_bench", {"0"}, 2, "RECORDS must be a whole number from 10000"},
      {"bench/cdx_bench", {"10000", "2"}, 2, "usage: cdx_bench [RECORDS]"},
      {"bench/dbf_append_bench", {"-h"}, 0, "usage: dbf_append_bench"},
      {"bench/dbf_append_bench", {"100"}, 2, "usage: dbf_append_bench"},
      {"bench/register_bench", {"--help"}, 0, "usage: register_bench [ROWS [VOUCHERS [LINES]]]"},
      {"bench/register_bench", {"10", "10", "x"}, 2, "LINES must be a whole number"},
      {"bench/register_bench", {"10", "-3"}, 2, "VOUCHERS must be a whole number"},
      {"bench/register_bench", {"ten"}, 2, "ROWS must be a whole number"},
      {"bench/spreadsheet_bench", {"--help"}, 0, "usage: spreadsheet_bench"},
      {"bench/spreadsheet_bench", {"big"}, 2, "usage: spreadsheet_bench"},
  };
  const auto before = snapshot(dir.file("co"));
  std::set<std::string> tempBefore;
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) tempBefore.insert(e.path().string());
  for (const Case& c : cases) {
    std::vector<std::string> argv{"sh", "-c", "\"$0\" \"$@\" 2>&1", test::binaryDir() + "/" + c.program};
    std::string line = c.program;
    for (std::string a : c.args) {
      if (a.rfind("@new", 0) == 0) a = dir.file("new") + a.substr(4);
      else if (a.rfind("@", 0) == 0) a = dir.file("co") + a.substr(1);
      argv.push_back(a);
      line += " " + a;
    }
    std::string out;
    EXPECT_EQ(test::run(argv, &out), c.exitCode) << line << "\n" << out;
    EXPECT_NE(out.find(c.output), std::string::npos) << line << "\n" << out;
    if (c.exitCode == 2) {
      EXPECT_NE(out.find("usage: "), std::string::npos) << line << "\n" << out;
    }
  }
  const auto after = snapshot(dir.file("co"));
  for (const auto& [path, content] : after) {
    auto was = before.find(path);
    EXPECT_TRUE(was != before.end() && was->second == content) << path << " is new or changed";
  }
  EXPECT_EQ(after.size(), before.size());
  EXPECT_FALSE(fs::exists(dir.file("new")));
  for (const auto& e : fs::directory_iterator(fs::temp_directory_path())) {
    std::string name = e.path().filename().string();
    if (name.rfind("rukal-cdx-bench-", 0) == 0 || name.rfind("rukal-bench-", 0) == 0) {
      EXPECT_TRUE(tempBefore.count(e.path().string())) << "a benchmark left " << name;
    }
  }
}

}  // namespace
}  // namespace rukal
