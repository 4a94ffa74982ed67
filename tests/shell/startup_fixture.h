// A working folder for start-up: a company list and company data folders made by the
// company builder (the five tables, the four indexed ones with their CDX files), and
// the BWCC32.DLL stand-in beside them.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "company_builder.h"
#include "data/table/work_areas.h"
#include "support/workdir.h"

namespace rukal::test {

// The stand-in the build puts beside the program.
inline std::string customControlsLibrary() { return binaryDir() + "/src/shell/BWCC32.DLL"; }

// Marks records of a DBF file deleted, byte by byte, as another program would.
inline void markDeleted(const std::string& file, const std::vector<uint32_t>& recnos) {
  std::string bytes = readFile(file);
  uint32_t header = static_cast<uint8_t>(bytes[8]) | static_cast<uint8_t>(bytes[9]) << 8;
  uint32_t length = static_cast<uint8_t>(bytes[10]) | static_cast<uint8_t>(bytes[11]) << 8;
  for (uint32_t r : recnos) bytes[header + (r - 1) * length] = '*';
  writeFile(file, bytes);
}

// A company data folder `name` under `dir`, as the company builder makes it: kvq_plan,
// kvq_pc, kvq_vou and kvq_tc with their CDX files, kvq_var with the company's name in VAR1.
inline void makeCompany(const WorkDir& dir, const std::string& name, const std::string& companyName) {
  std::string fault;
  ASSERT_TRUE(fixtures::makeCompany(dir.file(name), companyName, {}, fault)) << fault;
}

// The company list `empresa` in the working folder, one record per folder text.
inline void makeCompanyList(const WorkDir& dir, const std::vector<std::string>& vias,
                            const std::vector<uint32_t>& deleted = {}) {
  ASSERT_TRUE(DBCREATE("empresa", {{std::string("NOMBRE"), std::string("C"), 30.0, 0.0},
                                   {std::string("VIA"), std::string("C"), 60.0, 0.0}}));
  ASSERT_TRUE(DBUSEAREA(true, "", "empresa", "empresa_fixture"));
  int n = 0;
  for (const auto& via : vias) {
    ASSERT_TRUE(DBAPPEND());
    fieldPut("NOMBRE", std::string("EMPRESA ") + std::to_string(++n));
    fieldPut("VIA", via);
  }
  closeAlias("empresa_fixture");
  if (!deleted.empty()) markDeleted(dir.file("empresa.dbf"), deleted);
}

}  // namespace rukal::test
