// Helpers of the spreadsheet tests: workbooks made by independent programs
// (python3-openpyxl, python's zipfile for hand-written packages, LibreOffice), and
// the automation errors that a call raises.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/spreadsheet/automation.h"
#include "runtime/error.h"
#include "runtime/program.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal::test {


// Runs openpyxl code with `wb` a new Workbook, then saves it at path; false on failure.
inline bool openpyxlWorkbook(const std::string& path, const std::string& body) {
  std::string script = "import sys, datetime, openpyxl\nwb = openpyxl.Workbook()\n" + body + "\nwb.save(sys.argv[1])\n";
  return runPython(script, {path}) == 0;
}

// Zips the parts (name -> content) into a package at path with python's zipfile.
inline bool zipParts(const std::string& path, const std::map<std::string, std::string>& parts) {
  std::string folder = path + ".parts";
  std::filesystem::create_directories(folder);
  std::vector<std::string> args{path};
  int i = 0;
  for (const auto& [name, content] : parts) {
    std::string file = folder + "/" + std::to_string(i++);
    writeFile(file, content);
    args.push_back(name);
    args.push_back(file);
  }
  const char* script =
      "import sys, zipfile\n"
      "with zipfile.ZipFile(sys.argv[1], 'w', zipfile.ZIP_DEFLATED) as z:\n"
      "    a = sys.argv[2:]\n"
      "    for name, file in zip(a[0::2], a[1::2]):\n"
      "        z.write(file, name)\n";
  bool ok = runPython(script, args) == 0;
  std::filesystem::remove_all(folder);
  return ok;
}

// The parts of a minimal package whose one sheet has the given <sheetData> content;
// `sharedStrings` (the <si> items) and `styles` (the styleSheet content) add those parts.
inline std::map<std::string, std::string> minimalParts(const std::string& sheetData,
                                                       const std::string& sharedStrings = "",
                                                       const std::string& styles = "") {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  std::map<std::string, std::string> parts;
  parts["[Content_Types].xml"] =
      "<?xml version=\"1.0\"?><Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\">"
      "<Default Extension=\"xml\" ContentType=\"application/xml\"/></Types>";
  parts["_rels/.rels"] =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + rel + "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>";
  parts["xl/workbook.xml"] = "<?xml version=\"1.0\"?><workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                             "\"><sheets><sheet name=\"S\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>";
  std::string rels =
      "<?xml version=\"1.0\"?><Relationships xmlns=\"http://schemas.openxmlformats.org/package/2006/relationships\">"
      "<Relationship Id=\"rId1\" Type=\"" + rel + "/worksheet\" Target=\"worksheets/sheet1.xml\"/>";
  if (!sharedStrings.empty()) {
    rels += "<Relationship Id=\"rId2\" Type=\"" + rel + "/sharedStrings\" Target=\"sharedStrings.xml\"/>";
    parts["xl/sharedStrings.xml"] = "<?xml version=\"1.0\"?><sst xmlns=\"" + main + "\">" + sharedStrings + "</sst>";
  }
  if (!styles.empty()) {
    rels += "<Relationship Id=\"rId3\" Type=\"" + rel + "/styles\" Target=\"styles.xml\"/>";
    parts["xl/styles.xml"] = "<?xml version=\"1.0\"?><styleSheet xmlns=\"" + main + "\">" + styles + "</styleSheet>";
  }
  parts["xl/_rels/workbook.xml.rels"] = rels + "</Relationships>";
  parts["xl/worksheets/sheet1.xml"] =
      "<?xml version=\"1.0\"?><worksheet xmlns=\"" + main + "\"><sheetData>" + sheetData + "</sheetData></worksheet>";
  return parts;
}

// Converts a file with LibreOffice headless to the format ("xlsx", "xls", "csv") in
// the folder, with a profile folder of its own and a time limit; false on failure.
inline bool sofficeConvert(const std::string& file, const std::string& format, const std::string& folder) {
  std::string profile = "file://" + folder + "/.lo-profile";
  return run({"timeout", "180", "soffice", "-env:UserInstallation=" + profile, "--headless", "--convert-to", format,
              "--outdir", folder, file}, nullptr) == 0;
}

// Runs the call and answers the one automation error it raised (the program's end
// that follows is caught); a failure of the test when it raised none or several.
inline RuntimeError automationError(const std::function<void()>& call) {
  ScriptedErrors errors;
  bool ended = false;
  try {
    call();
  } catch (const ProgramEnd&) {
    ended = true;
  }
  EXPECT_TRUE(ended) << "the call did not end the program";
  EXPECT_EQ(errors.errors.size(), 1u);
  return errors.errors.empty() ? RuntimeError{} : errors.errors.front();
}

// The value of a cell of the active sheet of the workbook at path.
inline Value activeCell(const std::string& path, int row, int column) {
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(path);
  Value v = app->ActiveSheet().Cells(row, column).Value();
  app->Quit();
  return v;
}

}  // namespace rukal::test
