// dbftool make-demo DIR: the demo working folder that scripts/run starts the program
// in: a company list of three companies with their data folders, the tile images, the
// picker's background and the user guide.
#include <filesystem>
#include <iostream>

#include "commands.h"
#include "company_builder.h"

namespace rukal::tool {
namespace {

namespace fs = std::filesystem;

Command makeDemo("make-demo", "make-demo DIR", [](const Args& a) {
  if (a.size() != 1) return usageError("make-demo DIR");
  const fs::path dir = a[0];
  std::error_code ec;
  fs::create_directories(dir, ec);
  struct Company {
    const char* code;
    const char* name;
    const char* folder;
    fixtures::CompanySize size;
  } companies[] = {
      {"001", "COMERCIAL ANDINA S.A.C.", "cia01", {320, 240, 900, 90}},
      {"002", "INVERSIONES DEL SUR S.A.", "cia02", {260, 180, 600, 60}},
      {"003", "SERVICIOS GENERALES LIMA E.I.R.L.", "cia03", {200, 120, 400, 30}},
  };
  std::vector<fixtures::CompanyEntry> list;
  std::string fault;
  for (const Company& c : companies) {
    if (!fixtures::makeCompany((dir / c.folder).string(), c.name, c.size, fault)) {
      std::cerr << "dbftool: " << fault << '\n';
      return 1;
    }
    // Folders relative to the working folder, as the accounting system's list allows.
    list.push_back({c.code, c.name, c.folder});
  }
  if (!fixtures::makeCompanyList(dir.string(), list, fault)) {
    std::cerr << "dbftool: " << fault << '\n';
    return 1;
  }
  // The images of the tiles and the picker, and the user guide, drawn by the project.
  for (const auto& entry : fs::directory_iterator(fs::path(RUKAL_RESOURCES_DIR) / "demo", ec)) {
    fs::copy_file(entry.path(), dir / entry.path().filename(), fs::copy_options::overwrite_existing, ec);
    if (ec) {
      std::cerr << "dbftool: cannot copy " << entry.path() << ": " << ec.message() << '\n';
      return 1;
    }
  }
  return 0;
});

}  // namespace
}  // namespace rukal::tool
