// Fuzz target for the CDX reader and the key expressions: an input beginning with 'E'
// is an expression, parsed and evaluated on a blank record; one beginning with 'L' is a
// run of leaf keys, whose counts the fast path and the plain rule must give alike; any
// other input is a CDX file, opened, every order walked both ways, sought, counted, and
// a record put in.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "data/table/cdx_index.h"
#include "data/table/cdx_page.h"
#include "data/table/record.h"

namespace {

rukal::Schema sampleSchema() {
  rukal::Schema s;
  int at = 1;
  auto add = [&](const char* name, char type, int width, int dec) {
    rukal::Field f;
    f.name = name;
    f.type = type;
    f.width = width;
    f.decimals = dec;
    f.offset = at;
    at += width;
    s.fields.push_back(f);
  };
  add("RUT", 'C', 11, 0);
  add("MESV", 'C', 2, 0);
  add("T", 'C', 1, 0);
  add("VOU", 'N', 4, 0);
  add("DEBE", 'N', 17, 2);
  add("FECHA", 'D', 8, 0);
  add("OK", 'L', 1, 0);
  s.recordLength = at;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const rukal::Schema schema = sampleSchema();
  std::vector<uint8_t> record(schema.recordLength);
  rukal::blankRecord(schema, record.data());
  if (size > 0 && data[0] == 'E') {
    std::string fault;
    auto expr = rukal::KeyExpr::parse(std::string(reinterpret_cast<const char*>(data) + 1, size - 1), schema, fault);
    if (expr) {
      rukal::Value v;
      expr->eval(rukal::KeyContext{record.data(), 1, 0x03}, v, fault);
    }
    return 0;
  }
  if (size > 2 && data[0] == 'L') {
    int keyLength = 1 + data[1] % 40;
    uint8_t trail = data[2] & 1 ? ' ' : 0;
    size_t count = (size - 3) / static_cast<size_t>(keyLength);
    const char* keys = reinterpret_cast<const char*>(data + 3);
    std::vector<std::pair<int, int>> fast(count), plain(count);
    if (rukal::cdxLeafCounts(keys, count, keyLength, trail, fast.data()) !=
            rukal::cdxLeafCountsPlain(keys, count, keyLength, trail, plain.data()) ||
        fast != plain)
      std::abort();
    return 0;
  }
  static const std::string path = "/tmp/fuzz_cdx_" + std::to_string(getpid()) + ".cdx";
  FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return 0;
  std::fwrite(data, 1, size, f);
  std::fclose(f);
  int dos = 0;
  rukal::RuntimeError error;
  auto index = rukal::CdxIndex::open(path, rukal::ShareMode::Exclusive, schema, dos, error, nullptr);
  if (!index) return 0;
  index->setQuiet(true);
  for (size_t i = 0; i < index->orderCount(); ++i) {
    rukal::Order& order = index->order(i);
    rukal::OrderEntry e;
    int steps = 0;
    for (bool ok = order.first(e); ok && steps < 5000; ok = order.next(e)) ++steps;
    for (bool ok = order.last(e); ok && steps < 10000; ok = order.prev(e)) ++steps;
    order.count();
    std::string key;
    if (order.seekKey(std::string("1"), key) && order.seek(key, e)) order.rank(e);
    order.entryOf(record.data(), 1, e);
  }
  if (index->canUpdate(error, 1, record.data())) index->update(1, nullptr, record.data(), error);
  index->commit(error);
  return 0;
}
