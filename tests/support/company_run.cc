#include "support/company_run.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "company_builder.h"
#include "data/companydata.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "runtime/settings.h"
#include "runtime/variables.h"

namespace rukal::test {

CompanyRun::CompanyRun() {
  startupSettings();
  std::string fault;
  company = dir.file("uno");
  EXPECT_TRUE(fixtures::makeCompany(company, "EMPRESA UNO S.A.", {}, fault)) << fault;
  EXPECT_TRUE(fixtures::makeCompany(dir.file("dos"), "EMPRESA DOS S.A.", {}, fault)) << fault;
  EXPECT_TRUE(fixtures::makeCompanyList(dir.path(), {{"001", "UNO", company}, {"002", "DOS", dir.file("dos")}}, fault))
      << fault;
  programVariables() = ProgramVariables{};
  programVariables().MXRUTA = company;
  EXPECT_TRUE(DBUSEAREA(true, "", "empresa", "emp", true));
  RUTAFILES(company);
}

CompanyRun::~CompanyRun() {
  closeAllTables();
  resetSettings();
}

void CompanyRun::writeWorkbook(const std::string& name, const std::string& rows, const std::string& setup) {
  std::string script = std::string(kPythonPrelude) +
                       "import sys, openpyxl\n"
                       "wb = openpyxl.Workbook()\nws = wb.active\n"
                       "for row in " + rows + ":\n    ws.append(row)\n" + setup + "\nwb.save(sys.argv[1])\n";
  ASSERT_EQ(runPython(script, {dir.file(name)}), 0) << script;
}

std::vector<std::vector<std::pair<std::string, Value>>> CompanyRun::records(const std::string& alias) {
  std::vector<std::vector<std::pair<std::string, Value>>> out;
  Table* t = tableOf(alias);
  if (!t) return out;
  uint32_t at = t->recno();
  for (uint32_t r = 1; r <= t->lastRec(); ++r) {
    t->goTo(r);
    std::vector<std::pair<std::string, Value>> record;
    for (const Field& f : t->schema().fields) record.emplace_back(f.name, t->get(f));
    out.push_back(std::move(record));
  }
  t->goTo(at);
  return out;
}

Value CompanyRun::field(const std::string& alias, uint32_t recno, const std::string& name) {
  Table* t = tableOf(alias);
  if (!t) return Nil{};
  uint32_t at = t->recno();
  t->goTo(recno);
  int i = t->schema().find(name);
  Value v = i < 0 ? Value(Nil{}) : t->get(t->schema().fields[i]);
  t->goTo(at);
  return v;
}

uint32_t CompanyRun::count(const std::string& alias) {
  Table* t = tableOf(alias);
  return t ? t->lastRec() : 0;
}

void CompanyRun::snapshotCompany() {
  namespace fs = std::filesystem;
  std::string pristine = dir.file("pristine");
  fs::remove_all(pristine);
  fs::copy(company, pristine);
}

void CompanyRun::restoreCompany() {
  namespace fs = std::filesystem;
  for (const char* alias : kCompanyAliases) closeAlias(alias);
  fs::remove_all(company);
  fs::copy(dir.file("pristine"), company);
  RUTAFILES(company);
}

}  // namespace rukal::test
