// dbftool's builders of test and demo data: make-company, make-list.
#include <iostream>

#include "commands.h"
#include "company_builder.h"

namespace rukal::tool {
namespace {

Command makeCompany("make-company", "make-company DIR NAME [ACCOUNTS COUNTERPARTIES VOUCHERS]", [](const Args& a) {
  if (a.size() != 2 && a.size() != 5) return usageError("make-company DIR NAME [ACCOUNTS COUNTERPARTIES VOUCHERS]");
  fixtures::CompanySize size;
  if (a.size() == 5) {
    size.accounts = std::stoi(a[2]);
    size.counterparties = std::stoi(a[3]);
    size.vouchers = std::stoi(a[4]);
  }
  std::string fault;
  if (!fixtures::makeCompany(a[0], a[1], size, fault)) {
    std::cerr << "dbftool: " << fault << '\n';
    return 1;
  }
  return 0;
});

Command makeList("make-list", "make-list DIR NAME=FOLDER...", [](const Args& a) {
  if (a.size() < 2) return usageError("make-list DIR NAME=FOLDER...");
  std::vector<fixtures::CompanyEntry> companies;
  for (size_t i = 1; i < a.size(); ++i) {
    size_t eq = a[i].find('=');
    if (eq == std::string::npos) return usageError("make-list DIR NAME=FOLDER...");
    std::string code = std::to_string(i);
    companies.push_back({std::string(3 - code.size(), '0') + code, a[i].substr(0, eq), a[i].substr(eq + 1)});
  }
  std::string fault;
  if (!fixtures::makeCompanyList(a[0], companies, fault)) {
    std::cerr << "dbftool: " << fault << '\n';
    return 1;
  }
  return 0;
});

}  // namespace
}  // namespace rukal::tool
