// Appends and seeks on a voucher-like table whose CDX has three orders (a character key
// of 11, the composite MESV+T+STR(VOU,4) and a date), once at 10,000 records and once
// at 1,000,000: the time per operation should grow with the tree's depth only, so the
// ratio of the two stays near 1. Appends are also set against the floor of the same
// appends to the table without index.
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "bench_args.h"
#include "data/table/cdx_index.h"
#include "data/table/dbf_file.h"
#include "data/table/record.h"

using namespace rukal;

namespace {

using Clock = std::chrono::steady_clock;

double since(Clock::time_point t) { return std::chrono::duration<double>(Clock::now() - t).count(); }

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

struct Figures {
  double append = 0, appendPlain = 0, seek = 0, verify = 0;
};

Figures run(const std::filesystem::path& dir, uint32_t records) {
  const int kOps = 10000;
  std::mt19937 rng(records);
  std::string table = (dir / ("kvq_vou" + std::to_string(records) + ".dbf")).string();
  std::string cdx = (dir / ("kvq_vou" + std::to_string(records) + ".cdx")).string();
  int dos = 0;
  RuntimeError error;
  DbfFile::create(table, voucherFields(), dos).reset();
  std::vector<std::string> ruts;
  {
    auto dbf = DbfFile::open(table, ShareMode::Exclusive, "DBFCDX", dos, error);
    std::vector<uint8_t> rec(dbf->schema().recordLength);
    std::string rut;
    for (uint32_t i = 0; i < records; ++i) {
      fill(dbf->schema(), rec, rng, rut);
      uint32_t recno;
      dbf->appendRecord(rec.data(), recno);
      if (i % (records / kOps) == 0) ruts.push_back(rut);
    }
    auto index = CdxIndex::create(cdx, dbf->schema(), dbf.get(), dos);
    std::string fault;
    index->addTag("RUT", "RUT", "", false, false, fault);
    index->addTag("VOUCHER", "MESV+T+STR(VOU,4)", "", false, false, fault);
    index->addTag("FECHA", "FECHA", "", false, false, fault);
    index->flush(error);
  }
  Figures out;
  auto dbf = DbfFile::open(table, ShareMode::Exclusive, "DBFCDX", dos, error);
  auto index = CdxIndex::open(cdx, ShareMode::Exclusive, dbf->schema(), dos, error, dbf.get());
  std::vector<uint8_t> rec(dbf->schema().recordLength);
  std::string rut;
  // The first write checks every order against the table once; timed on its own.
  auto t0 = Clock::now();
  fill(dbf->schema(), rec, rng, rut);
  uint32_t recno;
  if (!index->canUpdate(error, dbf->recordCount() + 1, rec.data())) std::printf("refused: %s\n", error.messageLine().c_str());
  dbf->appendRecord(rec.data(), recno);
  index->update(recno, nullptr, rec.data(), error);
  out.verify = since(t0);

  t0 = Clock::now();
  for (int i = 0; i < kOps; ++i) {
    fill(dbf->schema(), rec, rng, rut);
    index->canUpdate(error, dbf->recordCount() + 1, rec.data());
    dbf->appendRecord(rec.data(), recno);
    index->update(recno, nullptr, rec.data(), error);
  }
  // What the appends left pending reaches the file inside the timing.
  index->flush(error);
  out.append = since(t0) / kOps;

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

  // The floor: the same appends to the table without index.
  t0 = Clock::now();
  for (int i = 0; i < kOps; ++i) {
    fill(dbf->schema(), rec, rng, rut);
    dbf->appendRecord(rec.data(), recno);
  }
  out.appendPlain = since(t0) / kOps;
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  // Every run samples its keys at one in records / 10,000, so that is the least size.
  const char* usage = "cdx_bench [RECORDS]   (RECORDS from 10000 to 20000000: one table of that size only)";
  bench::readHelp(argc, argv, usage, 1);
  long records = argc == 2 ? bench::wholeArgument(argv[1], "RECORDS", 10000, 20000000, usage) : 0;
  auto dir = std::filesystem::temp_directory_path() / ("rukal-cdx-bench-" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  if (records > 0) {
    // One size only, for a profiler.
    Figures one = run(dir, static_cast<uint32_t>(records));
    std::filesystem::remove_all(dir);
    std::printf("append %.1f us (without index %.1f us), seek %.2f us; first-write check %.3f s\n", one.append * 1e6,
                one.appendPlain * 1e6, one.seek * 1e6, one.verify);
    return 0;
  }
  Figures small = run(dir, 10000);
  Figures large = run(dir, 1000000);
  std::filesystem::remove_all(dir);
  auto us = [](double s) { return s * 1e6; };
  std::printf("table of 10,000 records:    append %.1f us (without index %.1f us), seek %.2f us; first-write check %.3f s\n",
              us(small.append), us(small.appendPlain), us(small.seek), small.verify);
  std::printf("table of 1,000,000 records: append %.1f us (without index %.1f us), seek %.2f us; first-write check %.3f s\n",
              us(large.append), us(large.appendPlain), us(large.seek), large.verify);
  std::printf("ratio 1,000,000 : 10,000   append %.2f, seek %.2f (target at most 1.5)\n", large.append / small.append,
              large.seek / small.seek);
  std::printf("append with index : without index   %.2f at 10,000, %.2f at 1,000,000 (target at most 5)\n",
              small.append / small.appendPlain, large.append / large.appendPlain);
  return 0;
}
