// libFuzzer target for the .xls reader (FreeXL behind the automation calls): the bytes
// are written as a workbook file and read as the imports read it. Any automation error
// is a clean refusal; a crash, a leak or a sanitizer report is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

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

// The error report writes error.log in the current folder, so the target works in a
// folder of its own; corpus folders named relative to the starting folder are made
// absolute first.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  static std::vector<std::string> absolute;
  static std::vector<char*> args;
  char cwd[4096];
  if (!getcwd(cwd, sizeof cwd)) std::abort();
  for (int i = 0; i < *argc; ++i) {
    std::string a = (*argv)[i];
    if (i > 0 && !a.empty() && a[0] != '-' && a[0] != '/') a = std::string(cwd) + "/" + a;
    absolute.push_back(a);
  }
  for (auto& a : absolute) args.push_back(a.data());
  args.push_back(nullptr);
  *argv = args.data();
  char folder[] = "/tmp/fuzz-xls-XXXXXX";
  if (!mkdtemp(folder) || chdir(folder) != 0) std::abort();
  workbookPath() = std::string(folder) + "/input.xls";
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
    app->Quit();
  } catch (const rukal::ProgramEnd&) {
  }
  return 0;
}
