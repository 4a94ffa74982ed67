// libFuzzer target for the .xlsx reader: the bytes are written as a workbook file and
// read through the automation calls as the imports read it. Any automation error is
// a clean refusal; a crash, a leak or a sanitizer report is a fault. Bytes that begin
// with '<' are taken as a sheet part and put in a package of their own, and the quick
// count of the used range is held against the full parse's: a difference is a fault.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include <zip.h>

#include <cstdlib>

#include "fuzz_folder.h"
#include "platform/spreadsheet/automation.h"
#include "platform/spreadsheet/quick_scan.h"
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

// A package whose one sheet part is the given bytes.
bool writeSheetPackage(const std::string& path, const uint8_t* data, size_t size) {
  static const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  static const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  static const std::string parts[][2] = {
      {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"r\" Type=\"" + rel +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns=\"http://schemas.openxmlformats.org/spreadsheetml/2006/main\" "
                          "xmlns:r=\"" + rel + "\"><sheets><sheet name=\"s\" r:id=\"a\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"a\" Type=\"" + rel +
                                         "/worksheet\" Target=\"s.xml\"/></Relationships>"},
  };
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) return false;
  for (const auto& part : parts) {
    zip_source_t* src = zip_source_buffer(z, part[1].data(), part[1].size(), 0);
    if (!src || zip_file_add(z, part[0].c_str(), src, ZIP_FL_OVERWRITE) < 0) return false;
  }
  zip_source_t* sheet = zip_source_buffer(z, data, size, 0);
  if (!sheet || zip_file_add(z, "xl/s.xml", sheet, ZIP_FL_OVERWRITE) < 0) return false;
  return zip_close(z) == 0;
}

// The used range of the active sheet as text, or "" when the workbook is refused.
std::string usedRange(const std::string& path, bool quick) {
  rukal::setQuickScanEnabled(quick);
  std::string text;
  try {
    auto app = rukal::createAutomationObject("Excel.Application");
    app->Workbooks().Open(path);
    rukal::CellRange used = app->ActiveSheet().UsedRange();
    text = std::to_string(used.Row()) + " " + std::to_string(used.Column()) + " " +
           std::to_string(used.Rows().Count()) + " " + std::to_string(used.Columns().Count());
    app->Quit();
  } catch (const rukal::ProgramEnd&) {
  }
  rukal::setQuickScanEnabled(true);
  return text;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  workbookPath() = rukal::fuzz::enterOwnFolder(argc, argv, "fuzz-xlsx") + "/input.xlsx";
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Silent silent;
  rukal::setErrorHandler(&silent);
  const std::string& path = workbookPath();
  if (size > 0 && data[0] == '<') {
    if (!writeSheetPackage(path, data, size)) return 0;
    std::string full = usedRange(path, false);
    std::string quick = usedRange(path, true);
    // The quick pass may give up where the full parse refuses later, never differ.
    if (!full.empty() && full != quick) std::abort();
    return 0;
  }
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
    sheet.Cells(1, 1).Value();  // and back to the start
    app->Quit();
  } catch (const rukal::ProgramEnd&) {
  }
  return 0;
}
