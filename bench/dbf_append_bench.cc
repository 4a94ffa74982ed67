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

#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "runtime/settings.h"

using namespace rukal;

namespace {

struct Spec {
  const char* name;
  char type;
  int width, decimals;
};

const Spec kStaging[] = {
    {"MESV", 'C', 2, 0},    {"T", 'C', 2, 0},       {"VOU", 'N', 4, 0},     {"FECHA", 'D', 8, 0},
    {"DOC", 'C', 2, 0},     {"NUMERO", 'C', 20, 0}, {"FECHAD", 'D', 8, 0},  {"FECHAV", 'D', 8, 0},
    {"CODIGO", 'C', 11, 0}, {"NETO", 'N', 17, 2},   {"NETO2", 'N', 17, 2},  {"NETO3", 'N', 17, 2},
    {"NETO4", 'N', 17, 2},  {"NETO5", 'N', 17, 2},  {"IGV", 'N', 17, 2},    {"NETO6", 'N', 17, 2},
    {"NETO7", 'N', 17, 2},  {"NETO8", 'N', 17, 2},  {"MONEDA", 'C', 1, 0},  {"TC", 'N', 12, 7},
    {"GLOSA", 'C', 30, 0},  {"CTAGTO", 'C', 10, 0}, {"CTAIMP", 'C', 10, 0}, {"CTAOTR", 'C', 10, 0},
    {"CTATOT", 'C', 10, 0}, {"CC", 'C', 10, 0},     {"PRE", 'C', 10, 0},    {"RDOC", 'C', 2, 0},
    {"RNUM", 'C', 20, 0},   {"RFEC", 'D', 8, 0},    {"SNUMERO", 'C', 20, 0}, {"SFECHA", 'D', 8, 0},
    {"RUC", 'C', 11, 0},    {"RS", 'C', 40, 0},     {"TIPO", 'C', 1, 0},    {"TDOCI", 'C', 1, 0},
    {"MPAGO", 'C', 3, 0},   {"APE1", 'C', 20, 0},   {"APE2", 'C', 20, 0},   {"NOMBRE", 'C', 20, 0},
};

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

}  // namespace

int main() {
  const int kRecords = 100000;
  auto dir = std::filesystem::temp_directory_path() / ("rukal-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);

  std::vector<FieldRow> rows;
  int recordLength = 1;
  for (const Spec& s : kStaging) {
    rows.push_back({std::string(s.name), std::string(1, s.type), double(s.width), double(s.decimals)});
    recordLength += s.width;
  }
  std::vector<Value> values(std::size(kStaging));
  for (size_t i = 0; i < values.size(); ++i) {
    const Spec& s = kStaging[i];
    if (s.type == 'C') values[i] = std::string(s.width, 'x');
    if (s.type == 'N') values[i] = s.decimals ? 1234.56 : 12.0;
    if (s.type == 'D') values[i] = Date{julianDay(2024, 3, 5)};
  }

  // The table layer.
  DBCREATE("compraxls", rows);
  auto start = std::chrono::steady_clock::now();
  DBUSEAREA(true, "", "compraxls", "compraxls");
  for (int r = 0; r < kRecords; ++r) {
    DBAPPEND();
    for (size_t f = 0; f < values.size(); ++f) fieldPut(kStaging[f].name, values[f]);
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

  std::printf("dbf append: %d records of %d bytes, 40 fields written each\n", kRecords, recordLength);
  std::printf("  table layer   %.3f s  %.0f records/s\n", layer, kRecords / layer);
  std::printf("  write() floor %.3f s  %.0f records/s\n", floor, kRecords / floor);
  std::printf("  ratio layer/floor %.2f (target at most 3)\n", layer / floor);
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
