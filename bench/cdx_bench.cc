// Appends and seeks on a voucher-like table whose CDX has three orders (a character key
// of 11, the composite MESV+T+STR(VOU,4) and a date), once at 10,000 records and once
// at 1,000,000: the time per operation should grow with the tree's depth only, so the
// ratio of the two stays near 1. Appends are also set against the floor of the same
// appends to the table without index. Each size is built by one child process and
// measured by another, so that the peak memory printed is the upkeep's own, to be set
// against the page memory's budget.
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_args.h"
#include "bench_process.h"
#include "data/table/cdx_cache.h"
#include "data/table/cdx_index.h"
#include "data/table/dbf_file.h"
#include "data/table/record.h"

using namespace rukal;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

constexpr int kOps = 10000;

std::vector<Field> voucherFields() {
  auto f = [](const char* name, char type, int width, int dec = 0) {
    Field x;
    x.name = name;
    x.type = type;
    x.width = width;
    x.decimals = dec;
    return x;
  };
  return {f("MESV", 'C', 2), f("T", 'C', 1), f("VOU", 'N', 4), f("FECHA", 'D', 8), f("RUT", 'C', 11),
          f("GLOSA", 'C', 40), f("DEBE", 'N', 17, 2), f("HABER", 'N', 17, 2)};
}

void fill(const Schema& s, std::vector<uint8_t>& rec, std::mt19937& rng, std::string& rut) {
  blankRecord(s, rec.data());
  char buf[16];
  std::snprintf(buf, sizeof buf, "%08u", static_cast<unsigned>(rng() % 100000000));
  rut = std::string(buf) + (rng() % 2 ? "   " : "123");
  writeField(s, s.fields[0], rec.data(), std::to_string(10 + rng() % 3));
  writeField(s, s.fields[1], rec.data(), std::string(1, static_cast<char>('A' + rng() % 4)));
  writeField(s, s.fields[2], rec.data(), static_cast<double>(rng() % 10000));
  writeField(s, s.fields[3], rec.data(), Date{julianDay(2020, 1, 1) + static_cast<int>(rng() % 2000)});
  writeField(s, s.fields[4], rec.data(), rut);
  writeField(s, s.fields[5], rec.data(), std::string("VENTA DEL MES"));
  writeField(s, s.fields[6], rec.data(), static_cast<double>(rng() % 100000) / 100);
}

std::string tablePath(const std::filesystem::path& dir, uint32_t records) {
  return (dir / ("kvq_vou" + std::to_string(records) + ".dbf")).string();
}

std::string indexPath(const std::filesystem::path& dir, uint32_t records) {
  return (dir / ("kvq_vou" + std::to_string(records) + ".cdx")).string();
}

// The child that builds the table of `records` records and its three orders; prints
// the record codes the seeks will look for, one in each records / kOps.
int build(const std::filesystem::path& dir, uint32_t records) {
  std::mt19937 rng(records);
  int dos = 0;
  RuntimeError error;
  std::string table = tablePath(dir, records);
  DbfFile::create(table, voucherFields(), dos).reset();
  auto dbf = DbfFile::open(table, ShareMode::Exclusive, "DBFCDX", dos, error);
  if (!dbf) return 1;
  std::vector<uint8_t> rec(dbf->schema().recordLength);
  std::string rut;
  FILE* codes = std::fopen((dir / "codes").string().c_str(), "w");
  for (uint32_t i = 0; i < records; ++i) {
    fill(dbf->schema(), rec, rng, rut);
    uint32_t recno;
    dbf->appendRecord(rec.data(), recno);
    if (i % (records / kOps) == 0) std::fprintf(codes, "%s\n", rut.c_str());
  }
  std::fclose(codes);
  auto index = CdxIndex::create(indexPath(dir, records), dbf->schema(), dbf.get(), dos);
  std::string fault;
  bool ok = index && index->addTag("RUT", "RUT", "", false, false, fault) &&
            index->addTag("VOUCHER", "MESV+T+STR(VOU,4)", "", false, false, fault) &&
            index->addTag("FECHA", "FECHA", "", false, false, fault) && index->commit(error);
  if (!ok) std::printf("cannot build the orders: %s %s\n", fault.c_str(), error.messageLine().c_str());
  return ok ? 0 : 1;
}

struct Figures {
  double append = 0, flush = 0, appendPlain = 0, seek = 0, verify = 0;
  long peakKb = 0;
  int commits = 0;
  long pages = 0;  // what the commits wrote
};

// The child that measures: the check before the first write, kOps appends with their
// orders kept current (committed whenever the index says a commit is due, as a table
// does, and at the end), kOps seeks, a check of every order, and kOps appends without
// index. Prints its figures on one line.
int measure(const std::filesystem::path& dir, uint32_t records) {
  std::mt19937 rng(records + 1);
  std::vector<std::string> ruts;
  if (FILE* codes = std::fopen((dir / "codes").string().c_str(), "r")) {
    char line[64];
    while (std::fgets(line, sizeof line, codes)) {
      std::string s(line);
      if (!s.empty() && s.back() == '\n') s.pop_back();
      ruts.push_back(s);
    }
    std::fclose(codes);
  }
  int dos = 0;
  RuntimeError error;
  auto dbf = DbfFile::open(tablePath(dir, records), ShareMode::Exclusive, "DBFCDX", dos, error);
  auto index = dbf ? CdxIndex::open(indexPath(dir, records), ShareMode::Exclusive, dbf->schema(), dos, error, dbf.get())
                   : nullptr;
  if (!index || ruts.empty()) return 1;
  Figures out;
  std::vector<uint8_t> rec(dbf->schema().recordLength);
  std::string rut;
  // The first write checks every order against the table once; timed on its own.
  auto t0 = Clock::now();
  fill(dbf->schema(), rec, rng, rut);
  uint32_t recno;
  if (!index->canUpdate(error, dbf->recordCount() + 1, rec.data()))
    std::printf("refused: %s\n", error.messageLine().c_str());
  dbf->appendRecord(rec.data(), recno);
  index->update(recno, nullptr, rec.data(), error);
  out.verify = since(t0);

  t0 = Clock::now();
  double flushing = 0;
  for (int i = 0; i < kOps; ++i) {
    fill(dbf->schema(), rec, rng, rut);
    index->canUpdate(error, dbf->recordCount() + 1, rec.data());
    dbf->appendRecord(rec.data(), recno);
    index->update(recno, nullptr, rec.data(), error);
    if (index->commitDue()) {
      out.pages += static_cast<long>(index->pendingPages());
      auto f0 = Clock::now();
      index->commit(error);
      flushing += since(f0);
      ++out.commits;
    }
  }
  // What the appends left pending reaches the file inside the timing.
  out.pages += static_cast<long>(index->pendingPages());
  auto f0 = Clock::now();
  if (!index->commit(error)) std::printf("flush failed: %s\n", error.messageLine().c_str());
  flushing += since(f0);
  out.append = since(t0) / kOps;
  out.flush = flushing / kOps;

  Order& order = index->order(0);
  t0 = Clock::now();
  int found = 0;
  for (int i = 0; i < kOps; ++i) {
    std::string key;
    OrderEntry at;
    order.seekKey(ruts[i % ruts.size()], key);
    if (order.seek(key, at)) ++found;
  }
  out.seek = since(t0) / kOps;
  if (found != kOps) std::printf("only %d of %d seeks found their key\n", found, kOps);
  std::string fault;
  for (size_t i = 0; i < index->orderCount(); ++i)
    if (!index->checkOrder(i, fault)) std::printf("check failed: %s\n", fault.c_str());
  out.peakKb = bench::peakResidentKb();

  // The floor: the same appends to the table without index.
  t0 = Clock::now();
  for (int i = 0; i < kOps; ++i) {
    fill(dbf->schema(), rec, rng, rut);
    dbf->appendRecord(rec.data(), recno);
  }
  out.appendPlain = since(t0) / kOps;
  std::printf("%.9f %.9f %.9f %.9f %.6f %ld %d %ld\n", out.append, out.flush, out.appendPlain, out.seek, out.verify,
              out.peakKb, out.commits, out.pages);
  return 0;
}

// The time of one read of memory that waits for the read before it (a walk along a
// random cycle through `bytes` of memory, a cache line per step): what a search in
// pages no cache holds pays at each step at least.
double dependentRead(size_t bytes) {
  constexpr size_t kLine = 64 / sizeof(size_t);
  size_t lines = bytes / 64;
  std::vector<size_t> next(lines * kLine);
  std::vector<size_t> order(lines);
  for (size_t i = 0; i < lines; ++i) order[i] = i;
  std::shuffle(order.begin(), order.end(), std::mt19937(7));
  for (size_t i = 0; i < lines; ++i) next[order[i] * kLine] = order[(i + 1) % lines] * kLine;
  size_t at = order[0] * kLine;
  for (size_t i = 0; i < lines; ++i) at = next[at];  // once round, to warm what can be warm
  constexpr size_t kSteps = 2000000;
  auto t0 = Clock::now();
  for (size_t i = 0; i < kSteps; ++i) at = next[at];
  double per = since(t0) / kSteps;
  if (at == static_cast<size_t>(-1)) std::printf("unreachable\n");  // keeps the walk
  return per;
}

// Runs this program again as `--child WHAT RECORDS DIR`, a fresh process; answers its
// exit status and, in `line`, what it printed.
int inChild(const std::string& self, const char* what, uint32_t records, const std::filesystem::path& dir,
            std::string& line) {
  return bench::runSelf(self, {"--child", what, std::to_string(records), dir.string()}, line);
}

bool run(const std::string& self, const std::filesystem::path& dir, uint32_t records, Figures& out) {
  std::string line;
  bool built = inChild(self, "build", records, dir, line) == 0;
  // The files built go to the disk before the run measured.
  ::sync();
  if (!built || inChild(self, "measure", records, dir, line) != 0) {
    std::printf("the run at %u records failed: %s\n", records, line.c_str());
    return false;
  }
  std::string figures = bench::figuresLine(line);
  return std::sscanf(figures.c_str(), "%lf %lf %lf %lf %lf %ld %d %ld", &out.append, &out.flush, &out.appendPlain,
                     &out.seek, &out.verify, &out.peakKb, &out.commits, &out.pages) == 8;
}

}  // namespace

int main(int argc, char** argv) {
  // The runs, each in a child process of its own (see inChild).
  if (argc == 5 && std::string(argv[1]) == "--child") {
    std::string what = argv[2];
    uint32_t records = static_cast<uint32_t>(std::atol(argv[3]));
    return what == "build" ? build(argv[4], records) : measure(argv[4], records);
  }
  // Every run samples its keys at one in records / 10,000, so that is the least size.
  const char* usage = "cdx_bench [RECORDS]   (RECORDS from 10000 to 20000000: one table of that size only)";
  bench::readHelp(argc, argv, usage, 1);
  long records = argc == 2 ? bench::wholeArgument(argv[1], "RECORDS", 10000, 20000000, usage) : 0;
  auto dir = std::filesystem::temp_directory_path() / ("rukal-cdx-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  std::string self = std::filesystem::canonical("/proc/self/exe").string();
  auto us = [](double s) { return s * 1e6; };
  auto show = [&](const char* label, const Figures& f) {
    std::printf("%s append %.1f us (its commits %.1f us; without index %.1f us), seek %.2f us; first-write check "
                "%.3f s; peak memory %.1f MB\n",
                label, us(f.append), us(f.flush), us(f.appendPlain), us(f.seek), f.verify, f.peakKb / 1024.0);
  };
  std::printf("page memory budget %.0f MB\n", cdxMemoryBudget() / 1048576.0);
  if (records > 0) {
    // One size only, for a profiler.
    Figures one;
    bool ok = run(self, dir, static_cast<uint32_t>(records), one);
    std::filesystem::remove_all(dir);
    if (ok) show("", one);
    return ok ? 0 : 1;
  }
  Figures small, large;
  bool ok = run(self, dir, 10000, small) && run(self, dir, 1000000, large);
  std::filesystem::remove_all(dir);
  if (!ok) return 1;
  show("table of 10,000 records:   ", small);
  show("table of 1,000,000 records:", large);
  std::printf("ratio 1,000,000 : 10,000   append %.2f, seek %.2f (target at most 1.5)\n", large.append / small.append,
              large.seek / small.seek);
  std::printf("append with index : without index   %.2f at 10,000, %.2f at 1,000,000 (target at most 5)\n",
              small.append / small.appendPlain, large.append / large.appendPlain);
  std::printf("peak memory of the upkeep at 1,000,000: %.1f MB (target within the budget of %.0f MB and the "
              "table's buffers)\n",
              large.peakKb / 1024.0, cdxMemoryBudget() / 1048576.0);
  // What bounds the ratios: the pages a commit must journal and write for each append
  // (random keys at 1,000,000 reach a leaf of their own), and the reads of memory a
  // search waits for once the tree outgrows the processor's caches.
  auto perAppend = [](const Figures& f) { return static_cast<double>(f.pages) / (kOps + 1); };
  auto perPage = [](const Figures& f) { return f.pages > 0 ? f.flush * (kOps + 1) / f.pages : 0.0; };
  std::printf("pages the commits wrote per append: %.3f at 10,000, %.3f at 1,000,000 (%.1f us and %.1f us a page)\n",
              perAppend(small), perAppend(large), us(perPage(small)), us(perPage(large)));
  // Through as much memory as the page memory may hold, and through a little.
  double memory = dependentRead(cdxMemoryBudget()), cached = dependentRead(256u << 10);
  std::printf("one read that waits for the one before: %.0f ns through the page memory's budget of memory, %.0f ns "
              "through 256 KB; the seek at 1,000,000 pays %.1f such reads more than at 10,000\n",
              memory * 1e9, cached * 1e9, (large.seek - small.seek) / memory);
  return 0;
}
