// Opens any bytes as a DBF table with both drivers and reads every field of every
// record: a damaged header must end in a clear error, never a crash or a read past
// the file.
#include <cstdint>
#include <cstdio>
#include <string>

#include "data/table/table.h"
#include "fuzz_folder.h"
#include "data/table/work_areas.h"
#include "runtime/error.h"
#include "runtime/program.h"

namespace {

class Defaulting : public rukal::ErrorHandler {
 public:
  rukal::ErrorChoice handle(const rukal::RuntimeError&, const std::vector<std::string>&) override {
    return rukal::ErrorChoice::Default;
  }
};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
  rukal::fuzz::enterOwnFolder(argc, argv, "fuzz-dbf");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Defaulting handler;
  rukal::setErrorHandler(&handler);
  const std::string path = "t.dbf";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  try {
    for (const char* driver : {"", "dbfcdx"}) {
      if (rukal::DBUSEAREA(true, driver, path, "T", false)) {
        rukal::Table* t = rukal::currentTable();
        for (t->goTop(); !t->eof(); t->skip(1)) {
          for (const rukal::Field& field : t->schema().fields) (void)t->get(field);
        }
        t->goBottom();
        t->skip(-3);
        (void)t->keyCount();
        rukal::DBAPPEND();
      }
      rukal::closeAllTables();
    }
  } catch (const rukal::ProgramEnd&) {
    rukal::closeAllTables();
  }
  return 0;
}
