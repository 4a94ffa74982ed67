// Appends 100,000 records to a table shaped like the purchase staging table (40
// fields, 496 bytes a record) through the work-area operations, writing every field,
// and compares it with the floor: the same bytes written with plain write() calls.
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_args.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "purchases/u_compra.h"
#include "runtime/settings.h"

using namespace rukal;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main(int argc, char** argv) {
  bench::readHelp(argc, argv, "dbf_append_bench   (no arguments)", 0);
  const int kRecords = 100000;
  auto dir = std::filesystem::temp_directory_path() / ("rukal-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);

  // The purchase staging table's 40 fields.
  const std::vector<const char*>& names = purchaseRegister().fields;
  std::vector<FieldRow> rows;
  std::vector<Value> values(names.size());
  int recordLength = 1;
  for (size_t i = 0; i < names.size(); ++i) {
    FieldRule f = fieldRule(names[i]);
    rows.push_back({std::string(names[i]), std::string(1, f.type), double(f.width), double(f.decimals)});
    recordLength += f.width;
    if (f.type == 'C') values[i] = std::string(f.width, 'x');
    if (f.type == 'N') values[i] = f.decimals ? 1234.56 : 12.0;
    if (f.type == 'D') values[i] = Date{julianDay(2024, 3, 5)};
  }

  // The table layer.
  DBCREATE("compraxls", rows);
  auto start = std::chrono::steady_clock::now();
  DBUSEAREA(true, "", "compraxls", "compraxls");
  for (int r = 0; r < kRecords; ++r) {
    DBAPPEND();
    for (size_t f = 0; f < values.size(); ++f) fieldPut(names[f], values[f]);
  }
  closeAlias("compraxls");
  double layer = seconds(start);

  // The floor: the same bytes, one write() a record.
  std::vector<char> record(recordLength, 'x');
  start = std::chrono::steady_clock::now();
  int fd = ::open("floor.dbf", O_CREAT | O_TRUNC | O_WRONLY, 0644);
  std::vector<char> header(32 + 32 * rows.size() + 1, 0);
  if (::write(fd, header.data(), header.size()) < 0) return 1;
  for (int r = 0; r < kRecords; ++r) {
    if (::write(fd, record.data(), record.size()) < 0) return 1;
  }
  ::close(fd);
  double floor = seconds(start);

  std::printf("dbf append: %d records of %d bytes, %zu fields written each\n", kRecords, recordLength, names.size());
  std::printf("  table layer   %.3f s  %.0f records/s\n", layer, kRecords / layer);
  std::printf("  write() floor %.3f s  %.0f records/s\n", floor, kRecords / floor);
  std::printf("  ratio layer/floor %.2f (target at most 3)\n", layer / floor);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
