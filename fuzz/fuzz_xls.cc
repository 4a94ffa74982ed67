// libFuzzer target for the .xls reader (the compound file and its BIFF records behind
// the automation calls): the bytes are written as a workbook file and read as the
// imports read it, then walked cell by cell as the tools walk it. Any automation error
// is a clean refusal; a crash, a hang, a leak or a sanitizer report is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "fuzz_folder.h"
#include "platform/spreadsheet/automation.h"
#include "runtime/error.h"
#include "runtime/program.h"

namespace {

class Silent : public rukal::ErrorHandler {
 public:
  rukal::ErrorChoice handle(const rukal::RuntimeError&, const std::vector<std::string>&) override {
    return rukal::ErrorChoice::Quit;
  }
};

std::string& workbookPath() {
  static std::string path;
  return path;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  workbookPath() = rukal::fuzz::enterOwnFolder(argc, argv, "fuzz-xls") + "/input.xls";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Silent silent;
  rukal::setErrorHandler(&silent);
  const std::string& path = workbookPath();
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    auto app = rukal::createAutomationObject("Excel.Application");
    app->Workbooks().Open(path);
    rukal::Worksheet sheet = app->ActiveSheet();
    int rows = sheet.UsedRange().Rows().Count();
    for (int r = 2; r <= rows && r <= 200; ++r) {
      if (rukal::isNil(sheet.Cells(r, 1).Value())) break;
      for (int c = 1; c <= 39; ++c) sheet.Cells(r, c).Value();
    }
    int r = 1, c = 1, cells = 0;
    while (cells++ < 5000 && sheet.NextStoredCell(r, c)) {
      sheet.Cells(r, c).Value();
      ++c;
    }
    app->Quit();
  } catch (const rukal::ProgramEnd&) {
  }
  return 0;
}
