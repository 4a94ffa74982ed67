// I_COMPRA on a 100,000-row workbook into a company whose kvq_vou already holds
// 1,000,000 lines under three orders and kvq_pc 50,000 counterparties under two.
// Prints rows per second and peak memory, and the ratio to the physical floor, each
// part measured in the same run: reading the workbook through the spreadsheet layer
// alone (the same cell fetches), writing the same record bytes with write(), and
// sorting the same keys of every order in memory. Beside it stays the ratio to the
// floor of appending the same records through the table layer without conversions.
// Then one run posting 1,000,000 voucher lines, whose peak memory beyond the reading
// of its workbook is set against the page memory's budget. After each import every
// order of kvq_vou and kvq_pc is checked against its table.
#include <fcntl.h>
#include <malloc.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_process.h"
#include "company_builder.h"
#include "data/companydata.h"
#include "data/table/cdx_cache.h"
#include "data/table/cdx_index.h"
#include "data/table/table.h"
#include "data/table/work_areas.h"
#include "platform/spreadsheet/automation.h"
#include "registers/register.h"
#include "purchases/u_compra.h"
#include "runtime/alert.h"
#include "runtime/settings.h"
#include "runtime/variables.h"

using namespace rukal;

namespace {

double seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

// Runs this program again as `--child WHAT DIR ROWS`, a fresh process, so that its
// peak memory is its own; answers the seconds and the peak resident size it prints.
double inChild(const char* self, const char* what, const std::string& dir, int rows, long& peakKb) {
  // What the run before left in the system's cache goes to the disk first, so that no
  // durable commit of this run waits for another run's writes.
  ::sync();
  std::string out;
  bench::runSelf(self, {"--child", what, dir, std::to_string(rows)}, out);
  double s = -1;
  peakKb = 0;
  std::sscanf(bench::figuresLine(out).c_str(), "%lf %ld", &s, &peakKb);
  return s;
}

class QuietAlerts : public AlertPort {
 public:
  void alert(const std::string&, const std::string&) override {}
};

// The workbook: headings and `rows` purchase documents, one code in ten new.
void writeWorkbook(const std::string& path, int rows) {
  auto app = createAutomationObject("Excel.Application");
  Workbook book = app->Workbooks().Add();
  Worksheet sheet = book.Worksheets(1);
  for (int c = 1; c <= 39; ++c) sheet.Cells(1, c).setValue(std::string("h"));
  for (int r = 2; r <= rows + 1; ++r) {
    int i = r - 2;
    auto set = [&](int c, const Value& v) { sheet.Cells(r, c).setValue(v); };
    set(1, std::string("02"));
    set(2, double(1 + i % 9000));
    set(3, Date{julianDay(2024, 1 + i % 12, 1 + i % 28)});
    set(4, std::string(i % 20 == 0 ? "07" : "01"));
    set(5, "F001-" + std::to_string(100000 + i));
    set(6, Date{julianDay(2024, 1 + i % 12, 1 + i % 28)});
    set(8, std::to_string(20000000000LL + (i % 10 == 0 ? 90000000 + i : i % 50000)));
    set(9, 100.0 + i % 1000);
    set(14, 18.0 + i % 100);
    set(18, std::string("S"));
    set(19, 3.7215);
    set(20, "COMPRA " + std::to_string(i));
    set(21, std::string("6011"));
    set(22, std::string("40111"));
    set(24, std::string("4212"));
    set(32, std::to_string(20100000000LL + i));
    set(33, "PROVEEDOR " + std::to_string(i));
  }
  book.SaveAs(path);
  app->Quit();
}

// Floor 1: the same fetches through the spreadsheet layer, nothing converted or stored.
double readFloor(const std::string& path) {
  auto start = std::chrono::steady_clock::now();
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(path);
  Worksheet sheet = app->ActiveSheet();
  int last = sheet.UsedRange().Rows().Count();
  long cells = 0;
  for (int r = 2; r <= last; ++r) {
    if (isNil(sheet.Cells(r, 1).Value())) break;
    Value first = sheet.Cells(r, 1).Value();
    for (int c = 1; c <= 39; ++c) {
      if (isNil(sheet.Cells(r, c).Value())) continue;
      Value v = sheet.Cells(r, c).Value();
      cells += !isNil(v);
    }
  }
  app->Quit();
  return seconds(start);
}

// Floor 2: the staging records, voucher lines and counterparties appended as they are,
// every field written with a value of its kind, no cell conversion.
double appendFloor(int rows) {
  auto start = std::chrono::steady_clock::now();
  DBCREATE("floorxls", stagingStructure(purchaseRegister()));
  DBUSEAREA(true, "", "floorxls", "floorxls", false);
  for (int i = 0; i < rows; ++i) {
    DBAPPEND();
    for (const char* name : {"T", "DOC", "NUMERO", "CODIGO", "MONEDA", "GLOSA", "CTAGTO", "CTAIMP", "CTATOT", "RUC",
                             "RS"}) {
      fieldPut(name, std::string("X"));
    }
    for (const char* name : {"VOU", "NETO", "IGV", "TC"}) fieldPut(name, 1.0);
    fieldPut("FECHA", Date{julianDay(2024, 1, 1)});
  }
  closeAlias("floorxls");
  DBSELECTAREA("vou");
  for (int i = 0; i < rows * 3; ++i) {
    DBAPPEND();
    fieldPut("MESV", std::string("01"));
    fieldPut("T", std::string("02"));
    fieldPut("VOU", double(1 + i % 9000));
    fieldPut("FECHA", Date{julianDay(2024, 1, 1 + i % 28)});
    fieldPut("CUENTA", std::string("6011"));
    fieldPut("DEBE", 1.0);
    fieldPut("RUT", std::string("20000000000"));
  }
  DBSELECTAREA("pc");
  for (int i = 0; i < rows / 10; ++i) {
    DBAPPEND();
    fieldPut("RUT", std::to_string(30000000000LL + i));
  }
  return seconds(start);
}


// The records a table holds from `first` on, read as they are.
std::vector<std::vector<uint8_t>> recordsFrom(const std::string& path, uint32_t first) {
  std::vector<std::vector<uint8_t>> out;
  int dos = 0;
  RuntimeError error;
  auto dbf = DbfFile::open(resolveFile(path), ShareMode::Exclusive, "DBFNTX", dos, error);
  if (!dbf) return out;
  for (uint32_t r = first; r <= dbf->recordCount(); ++r) {
    std::vector<uint8_t> rec(dbf->schema().recordLength);
    if (dbf->readRecord(r, rec.data())) out.push_back(std::move(rec));
  }
  return out;
}

// The entries each order of a table's index gives the records from `first` on.
std::vector<std::vector<OrderEntry>> keysFrom(const std::string& table, uint32_t first) {
  std::vector<std::vector<OrderEntry>> out;
  int dos = 0;
  RuntimeError error;
  auto dbf = DbfFile::open(resolveFile(table + ".dbf"), ShareMode::Exclusive, "DBFCDX", dos, error);
  if (!dbf) return out;
  auto index = CdxIndex::open(resolveFile(table + ".cdx"), ShareMode::Exclusive, dbf->schema(), dos, error, dbf.get());
  if (!index) return out;
  std::vector<uint8_t> rec(dbf->schema().recordLength);
  for (size_t i = 0; i < index->orderCount(); ++i) {
    std::vector<OrderEntry> entries;
    for (uint32_t r = first; r <= dbf->recordCount(); ++r) {
      OrderEntry e;
      bool included = false;
      std::string why;
      if (dbf->readRecord(r, rec.data()) && index->tag(i).recordKey(rec.data(), r, e.key, included, why) && included) {
        e.recno = r;
        entries.push_back(std::move(e));
      }
    }
    out.push_back(std::move(entries));
  }
  return out;
}

// Floors 3 and 4, from what the import added: the same record bytes (staging records,
// voucher lines, counterparties) written with one write() each and made durable once,
// as the import's last commit does; then the same keys of every order of kvq_vou and
// kvq_pc sorted in memory. Prints both times; answers their sum.
double physicalFloor(const std::filesystem::path& dir, int vouchers, long& writeMicros, long& sortMicros) {
  std::vector<std::vector<uint8_t>> records = recordsFrom((dir / "compraxls.dbf").string(), 1);
  auto lines = recordsFrom((dir / "company" / "kvq_vou.dbf").string(), static_cast<uint32_t>(vouchers) + 1);
  auto parties = recordsFrom((dir / "company" / "kvq_pc.dbf").string(), 50001);
  records.insert(records.end(), lines.begin(), lines.end());
  records.insert(records.end(), parties.begin(), parties.end());
  auto keys = keysFrom((dir / "company" / "kvq_vou").string(), static_cast<uint32_t>(vouchers) + 1);
  auto more = keysFrom((dir / "company" / "kvq_pc").string(), 50001);
  keys.insert(keys.end(), more.begin(), more.end());
  std::printf("  physical floor over %zu records and %zu orders\n", records.size(), keys.size());

  std::string target = (dir / "physical.bin").string();
  auto start = std::chrono::steady_clock::now();
  int fd = ::open(target.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  bool ok = fd >= 0;
  for (const auto& rec : records) ok = ok && ::write(fd, rec.data(), rec.size()) == static_cast<ssize_t>(rec.size());
  ok = ok && ::fdatasync(fd) == 0;
  if (fd >= 0) ::close(fd);
  double written = seconds(start);
  if (!ok) std::printf("  the physical floor's write failed\n");
  std::filesystem::remove(target);

  start = std::chrono::steady_clock::now();
  for (auto& entries : keys) {
    std::sort(entries.begin(), entries.end(), [](const OrderEntry& a, const OrderEntry& b) {
      return compareEntry(a.key, a.recno, b.key, b.recno) < 0;
    });
  }
  double sorted = seconds(start);
  writeMicros = static_cast<long>(written * 1e6);
  sortMicros = static_cast<long>(sorted * 1e6);
  return written + sorted;
}

// Every order of the company's indexed tables against its table, as dbftool check does;
// "" when all agree, else the first fault.
std::string checkCompany(const std::filesystem::path& company) {
  for (const char* name : {"kvq_vou", "kvq_pc"}) {
    std::string table = (company / name).string();
    int dos = 0;
    RuntimeError error;
    auto dbf = DbfFile::open(resolveFile(table + ".dbf"), ShareMode::Exclusive, "DBFCDX", dos, error);
    if (!dbf) return table + ": " + error.messageLine();
    std::string why;
    auto index = CdxIndex::open(resolveFile(table + ".cdx"), ShareMode::Exclusive, dbf->schema(), dos, error,
                                dbf.get(), &why);
    if (!index) return table + ".cdx: " + why;
    index->setQuiet(true);
    for (size_t i = 0; i < index->orderCount(); ++i) {
      std::string fault;
      if (!index->checkOrder(i, fault)) return table + ".cdx: " + fault;
    }
  }
  return "";
}
}  // namespace

// The child's work: one of the three runs, its time printed on standard output.
int child(const std::string& what, const std::filesystem::path& dir, int rows) {
  std::filesystem::current_path(dir);
  QuietAlerts quiet;  // the closing box
  setAlertPort(&quiet);
  SET(kSetDateFormat, std::string("dd/mm/yy"));
  SET(kSetDeleted, true);
  SETCENTURY(std::string("on"));
  double s = -1;
  if (what == "read") {
    s = readFloor((dir / "compraAPP.xlsx").string());
  } else if (what == "physical") {
    long writeMicros = 0, sortMicros = 0;
    s = physicalFloor(dir, rows, writeMicros, sortMicros);  // here `rows` counts the company's first lines
    std::printf("  floor: write()  %.2f s\n  floor: sort     %.2f s\n", writeMicros / 1e6, sortMicros / 1e6);
  } else if (what == "check") {
    std::string fault = checkCompany(dir / "company");
    std::printf("  check of kvq_vou and kvq_pc after the import: %s\n", fault.empty() ? "every order agrees" : fault.c_str());
    s = fault.empty() ? 0 : -1;
  } else {
    std::string company = (dir / (what == "append" ? "floor" : "company")).string();
    programVariables().MXRUTA = company;
    RUTAFILES(company);
    auto start = std::chrono::steady_clock::now();
    if (what == "append") {
      appendFloor(rows);
    } else if (what == "post") {
      // The posting alone, over the staging table an import left: what it holds beyond
      // the open company is the page memory and the tables' buffers.
      DBUSEAREA(true, "", "compraxls", "compraxls", false);
      size_t open = ::mallinfo2().uordblks;
      long residentOpen = bench::residentKb();
      bench::resetPeak();
      postRegister(purchaseRegister());
      struct mallinfo2 heap = ::mallinfo2();
      double beyond = (static_cast<double>(heap.uordblks) - static_cast<double>(open)) / 1048576.0;
      double budget = cdxMemoryBudget() / 1048576.0;
      std::printf("  the posting alone: heap in use as it ends %.1f MB beyond the open company's (%.1f MB of it index "
                  "pages; target at most the page memory's %.0f MB and the table buffers, 2 MB), ratio %.2f\n",
                  beyond, cdxMemoryHeld() / 1048576.0, budget, beyond / (budget + 2));
      std::printf("  the posting alone: resident %.1f MB once the company is open, %.1f MB at its peak; the allocator "
                  "keeps %.1f MB free between the pages as it ends\n",
                  residentOpen / 1024.0, bench::peakResidentKb() / 1024.0, heap.fordblks / 1048576.0);
    } else {
      I_COMPRA();
    }
    closeAllTables();
    s = seconds(start);
  }
  std::printf("%.6f %ld\n", s, bench::peakResidentKb());
  return 0;
}

int main(int argc, char** argv) {
  // The runs, each in a child process of its own (see inChild).
  if (argc == 5 && std::string(argv[1]) == "--child") return child(argv[2], argv[3], std::atoi(argv[4]));
  const char* usage = "register_bench [ROWS [VOUCHERS [LINES]]]   (workbook rows, default 100000; voucher lines of "
                      "the company, default 1000000; voucher lines one run posts for the memory measure, default "
                      "1000000, 0 for none)";
  bench::readHelp(argc, argv, usage, 3);
  int rows = argc > 1 ? static_cast<int>(bench::wholeArgument(argv[1], "ROWS", 1, 1000000, usage)) : 100000;
  int vouchers = argc > 2 ? static_cast<int>(bench::wholeArgument(argv[2], "VOUCHERS", 0, 10000000, usage)) : 1000000;
  long lines = argc > 3 ? bench::wholeArgument(argv[3], "LINES", 0, 3000000, usage) : 1000000;
  auto dir = std::filesystem::temp_directory_path() / ("rukal-bench-register-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::filesystem::current_path(dir);
  SET(kSetDateFormat, std::string("dd/mm/yy"));
  SET(kSetDeleted, true);
  SETCENTURY(std::string("on"));

  std::printf("register: building a company with %d voucher lines and 50000 counterparties, and a workbook of %d rows...\n",
              vouchers, rows);
  std::string fault;
  for (const char* name : {"company", "floor"}) {
    if (!fixtures::makeCompany((dir / name).string(), "BENCH", {200, 50000, vouchers, 30}, fault)) {
      std::printf("cannot build the company: %s\n", fault.c_str());
      return 1;
    }
  }
  writeWorkbook((dir / "compraAPP").string(), rows);
  // What building left in the system's cache goes to the disk now, not inside the
  // durable commits of the runs measured.
  ::sync();

  // The children are this program again, found whatever folder it was started from.
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  // Every import starts from the same company, copied from the one built.
  std::filesystem::copy(dir / "company", dir / "pristine", std::filesystem::copy_options::recursive);
  auto freshCompany = [&](const std::filesystem::path& to) {
    std::filesystem::remove_all(to);
    std::filesystem::copy(dir / "pristine", to, std::filesystem::copy_options::recursive);
    // What copying left in the system's cache goes to the disk now, not inside the
    // durable commits of the run measured.
    ::sync();
  };
  long appendPeak = 0, readPeak = 0, importPeak = 0, ignored = 0;
  double floorAppend = inChild(self.c_str(), "append", dir.string(), rows, appendPeak);
  double floorRead = inChild(self.c_str(), "read", dir.string(), rows, readPeak);
  // Three imports from fresh copies, their median taken (a shared machine moves single
  // runs by more than a few percent).
  std::vector<double> imports;
  bool checked = true;
  for (int round = 0; round < 3; ++round) {
    if (round > 0) freshCompany(dir / "company");
    long peak = 0;
    imports.push_back(inChild(self.c_str(), "import", dir.string(), rows, peak));
    importPeak = std::max(importPeak, peak);
    checked = inChild(self.c_str(), "check", dir.string(), rows, ignored) == 0 && checked;
  }
  // The physical floor from what the last import added.
  double floorPhysical = inChild(self.c_str(), "physical", dir.string(), vouchers, ignored);
  std::sort(imports.begin(), imports.end());
  double import = imports[1];

  std::printf("  I_COMPRA        %.2f s  %.0f rows/s (median of 3; one transaction, every commit synced)\n", import,
              rows / import);
  std::printf("  floor: read     %.2f s\n", floorRead);
  std::printf("  physical floor (read + write() + sort) %.2f s\n", floorRead + floorPhysical);
  std::printf("  ratio I_COMPRA/physical floor %.2f (target at most 2)\n", import / (floorRead + floorPhysical));
  std::printf("  floor: append through the table layer %.2f s; ratio I_COMPRA/(read + append) %.2f\n", floorAppend,
              import / (floorRead + floorAppend));
  std::printf("  peak memory of the import %.1f MB (target under 150 MB); of the read %.1f MB, of the appends %.1f MB\n",
              importPeak / 1024.0, readPeak / 1024.0, appendPeak / 1024.0);

  // One run that posts `lines` voucher lines (three per document) into the same company:
  // its index pages spill under the run's journal, so that what it holds beyond the
  // reading of its workbook stays within the page memory's budget and the table buffers.
  if (lines > 0) {
    int bigRows = static_cast<int>((lines + 2) / 3);
    std::filesystem::path big = dir / "big";
    std::filesystem::create_directories(big);
    freshCompany(big / "company");
    std::printf("register: a workbook of %d rows for %ld voucher lines...\n", bigRows, lines);
    writeWorkbook((big / "compraAPP").string(), bigRows);
    ::sync();
    long bigImportPeak = 0, postPeak = 0;
    double seconds = inChild(self.c_str(), "import", big.string(), bigRows, bigImportPeak);
    checked = inChild(self.c_str(), "check", big.string(), bigRows, ignored) == 0 && checked;
    // The posting again from a fresh company, alone, over the staging table the import left.
    freshCompany(big / "company");
    std::string out;
    bench::runSelf(self, {"--child", "post", big.string(), std::to_string(bigRows)}, out);
    double posting = -1;
    std::sscanf(bench::figuresLine(out).c_str(), "%lf %ld", &posting, &postPeak);
    checked = inChild(self.c_str(), "check", big.string(), bigRows, ignored) == 0 && checked;
    std::printf("  %ld voucher lines in one run: import %.2f s, peak resident %.1f MB; the posting alone %.2f s\n", lines,
                seconds, bigImportPeak / 1024.0, posting);
  }
  if (!checked) std::printf("  an order did not agree with its table after an import\n");
  std::filesystem::current_path("/");
  std::filesystem::remove_all(dir);
  return 0;
}
