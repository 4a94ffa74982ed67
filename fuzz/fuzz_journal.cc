// Recovers a company's voucher table from any bytes as its journal: a damaged journal
// must end in a clear fault (the journal kept), never a crash, a hang, a read past its
// end or a region written outside the file it names.
#include <cstdint>
#include <cstdio>
#include <string>

#include "company_builder.h"
#include "data/table/journal.h"
#include "fuzz_folder.h"

namespace {

std::string table, index;

std::string readAll(const char* path) {
  std::string bytes;
  if (FILE* f = std::fopen(path, "rb")) {
    char buffer[65536];
    size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
    std::fclose(f);
  }
  return bytes;
}

void writeAll(const char* path, const uint8_t* data, size_t size) {
  if (FILE* f = std::fopen(path, "wb")) {
    std::fwrite(data, 1, size, f);
    std::fclose(f);
  }
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  rukal::fuzz::enterOwnFolder(argc, argv, "fuzz-journal");
  std::string fault;
  if (!rukal::fixtures::makeCompany("c", "C", {}, fault)) std::abort();
  table = readAll("c/kvq_vou.dbf");
  index = readAll("c/kvq_vou.cdx");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  writeAll("c/kvq_vou.dbf", reinterpret_cast<const uint8_t*>(table.data()), table.size());
  writeAll("c/kvq_vou.cdx", reinterpret_cast<const uint8_t*>(index.data()), index.size());
  writeAll("c/kvq_vou.dbf-journal", data, size);
  std::string fault;
  rukal::Recovery recovery = rukal::recoverJournal("c/kvq_vou.dbf", fault);
  if ((recovery == rukal::Recovery::Refused || recovery == rukal::Recovery::Failed) && fault.empty()) std::abort();
  std::remove("c/kvq_vou.dbf-journal");
  std::remove("c/kvq_vou.dbf-super");
  return 0;
}
