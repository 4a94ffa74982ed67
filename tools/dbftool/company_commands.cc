// dbftool's builders of test and demo data: make-company, make-list.
#include <iostream>

#include "commands.h"
#include "company_builder.h"

namespace rukal::tool {
namespace {

Command makeCompany("make-company", "make-company DIR NAME [ACCOUNTS COUNTERPARTIES VOUCHERS]", [](const Args& a) {
  if (a.size() != 2 && a.size() != 5) return usageError("takes a DIR, a NAME and either none or all three counts");
  // VAR1, which holds the company's name, is 60 characters wide.
  if (a[1].empty() || a[1].size() > 60) return usageError("NAME must have 1 to 60 characters");
  fixtures::CompanySize size;
  if (a.size() == 5) {
    size.accounts = static_cast<int>(wholeArgument(a[2], "ACCOUNTS", 0, 10000000));
    size.counterparties = static_cast<int>(wholeArgument(a[3], "COUNTERPARTIES", 0, 10000000));
    size.vouchers = static_cast<int>(wholeArgument(a[4], "VOUCHERS", 0, 10000000));
  }
  std::string fault;
  if (!fixtures::makeCompany(a[0], a[1], size, fault)) {
    std::cerr << "dbftool: " << fault << '\n';
    return 1;
  }
  return 0;
});

Command makeList("make-list", "make-list DIR NAME=FOLDER...", [](const Args& a) {
  if (a.size() < 2) return usageError("takes a DIR and at least one NAME=FOLDER");
  if (a.size() > 1000) return usageError("takes at most 999 companies");
  std::vector<fixtures::CompanyEntry> companies;
  for (size_t i = 1; i < a.size(); ++i) {
    size_t eq = a[i].find('=');
    // The list's NOMCIA is 40 characters wide and VIA 60: a longer folder would be cut.
    if (eq == std::string::npos || eq == 0 || eq > 40 || eq + 1 == a[i].size() || a[i].size() - eq - 1 > 60) {
      return usageError("\"" + a[i] + "\" is no NAME=FOLDER with a NAME of 1 to 40 and a FOLDER of 1 to 60 characters");
    }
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
