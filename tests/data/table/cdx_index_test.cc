// The CDX driver on real and generated files: every order of the sample database read
// and checked against its table, orders kept current through appends and key changes,
// seeks, a property test against a sorted model, and damaged files.
#include "data/table/cdx_index.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <random>
#include <set>

#include "data/table/cdx_cache.h"
#include "data/table/dbf_file.h"
#include "data/table/record.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::WorkDir;

// A table and its index, opened as the work areas open them.
struct Opened {
  std::unique_ptr<DbfFile> dbf;
  std::unique_ptr<CdxIndex> cdx;
  RuntimeError error;
  int dos = 0;
  std::string why;

  bool open(const std::string& dbfPath, const std::string& cdxPath) {
    dbf = DbfFile::open(resolveFile(dbfPath), ShareMode::Exclusive, "DBFCDX", dos, error);
    if (!dbf) return false;
    cdx = CdxIndex::open(cdxPath, ShareMode::Exclusive, dbf->schema(), dos, error, dbf.get(), &why);
    return cdx != nullptr;
  }
  void close() {
    RuntimeError ignored;
    if (cdx) cdx->commit(ignored);
    cdx.reset();
    dbf.reset();
  }
  // Appends a record through the index upkeep, as the work areas do.
  bool append(std::vector<uint8_t>& rec, RuntimeError& err) {
    uint32_t next = dbf->recordCount() + 1;
    dbf->fillAutoincrement(rec.data());
    if (!cdx->canUpdate(err, next, rec.data())) return false;
    uint32_t recno = 0;
    if (!dbf->appendRecord(rec.data(), recno)) return false;
    return cdx->update(recno, nullptr, rec.data(), err);
  }
  bool change(uint32_t recno, std::vector<uint8_t>& rec, RuntimeError& err) {
    std::vector<uint8_t> old(rec.size());
    dbf->readRecord(recno, old.data());
    if (!cdx->canUpdate(err, recno, rec.data())) return false;
    dbf->writeRecord(recno, rec.data());
    return cdx->update(recno, old.data(), rec.data(), err);
  }
};

std::vector<OrderEntry> entriesOf(CdxTag& tag) {
  std::vector<OrderEntry> out;
  std::string fault;
  EXPECT_TRUE(tag.walk(&out, fault)) << tag.name() << ": " << fault;
  return out;
}

void expectAllOrdersCheck(CdxIndex& cdx) {
  for (size_t i = 0; i < cdx.orderCount(); ++i) {
    std::string fault;
    EXPECT_TRUE(cdx.checkOrder(i, fault)) << fault;
  }
}

// Every key seeks to the first entry that holds it, and the sequence runs the same
// forwards by moves as the tree walk gives it.
void expectMovesAndSeeks(CdxTag& tag) {
  std::vector<OrderEntry> all = entriesOf(tag);
  std::vector<OrderEntry> moved;
  OrderEntry e;
  for (bool ok = tag.first(e); ok && moved.size() <= all.size(); ok = tag.next(e)) moved.push_back(e);
  ASSERT_EQ(moved.size(), all.size()) << tag.name();
  if (tag.descending()) std::reverse(moved.begin(), moved.end());
  for (size_t i = 0; i < all.size(); ++i) {
    ASSERT_EQ(moved[i].recno, all[i].recno) << tag.name();
    if (i > 0 && all[i].key == all[i - 1].key) continue;
    OrderEntry found;
    ASSERT_TRUE(tag.seek(all[i].key, found)) << tag.name();
    size_t firstOfKey = i;
    if (tag.descending())
      while (firstOfKey + 1 < all.size() && all[firstOfKey + 1].key == all[i].key) ++firstOfKey;
    EXPECT_EQ(found.recno, all[firstOfKey].recno) << tag.name();
    EXPECT_EQ(tag.rank(found), tag.descending() ? all.size() - firstOfKey : firstOfKey + 1) << tag.name();
  }
  EXPECT_EQ(tag.count(), all.size());
}

// Fills a record with varied values: texts of letters, numbers, dates, logicals and
// integers that differ from record to record, so that candidate keys stay unique.
void varied(const Schema& schema, std::vector<uint8_t>& rec, std::mt19937& rng, uint32_t serial) {
  blankRecord(schema, rec.data());
  for (const Field& f : schema.fields) {
    if (f.flags & kFieldSystem) continue;
    switch (f.type) {
      case 'C': {
        std::string s;
        int n = static_cast<int>(rng() % (f.width + 1));
        for (int i = 0; i < n; ++i) s.push_back(static_cast<char>('A' + rng() % 6));
        writeField(schema, f, rec.data(), s);
        break;
      }
      case 'N': writeField(schema, f, rec.data(), static_cast<double>(static_cast<int>(rng() % 2000) - 1000)); break;
      case 'D': writeField(schema, f, rec.data(), Date{julianDay(2020, 1, 1) + static_cast<int>(rng() % 2000)}); break;
      case 'L': writeField(schema, f, rec.data(), rng() % 2 == 0); break;
      case 'I':
        if (!f.autoincrement()) writeField(schema, f, rec.data(), static_cast<double>(100000 + serial));
        break;
      default: break;
    }
  }
  if (schema.nullFlags >= 0) {
    const Field& nf = schema.fields[schema.nullFlags];
    std::memset(rec.data() + nf.offset, 0, nf.width);
  }
}

// What every order of the sample database gives: "" when it agrees with its table, else
// a part of the fault the checker must name.
struct FixtureOrder {
  const char* table;
  const char* cdx;
  const char* order;
  const char* fault;
};

const FixtureOrder kFixtureOrders[] = {
    {"categories", "Categories.CDX", "CATEGORYNM", "unknown field CATEGORYNAME"},
    {"categories", "Categories.CDX", "CATEGORYID", "holds 0 keys"},
    {"customers", "Customers.CDX", "CUSTOMERID", "holds 0 keys"},
    {"customers", "Customers.CDX", "COMPANYNAM", "unknown field COMPANYNAME"},
    {"customers", "Customers.CDX", "CITY", "keys out of machine order"},
    {"customers", "Customers.CDX", "POSTALCODE", "differs from the table"},
    {"customers", "Customers.CDX", "REGION", "differs from the table"},
    {"employees", "employees.cdx", "REPORTSTO", ""},
    {"employees", "employees.cdx", "LASTNAME", ""},
    {"employees", "employees.cdx", "POSTALCODE", ""},
    {"employees", "employees.cdx", "EMPLOYEEID", ""},
    {"orders", "orders.cdx", "CUSTOMERID", ""},
    {"orders", "orders.cdx", "ORDERDATE", ""},
    {"orders", "orders.cdx", "SHIPPEDDAT", "unknown field SHIPPEDDATE"},
    {"orders", "orders.cdx", "EMPLOYEEID", ""},
    {"orders", "orders.cdx", "SHIPPERID", ""},
    {"orders", "orders.cdx", "ORDERID", ""},
    {"orderdetails", "orderdetails.cdx", "PRODUCTID", ""},
    {"orderdetails", "orderdetails.cdx", "ORDERID", ""},
    {"orderdetails", "orderdetails.cdx", "PRIMARYKEY", ""},
    {"products", "products.cdx", "CATEGORYID", ""},
    {"products", "products.cdx", "SUPPLIERID", ""},
    {"products", "products.cdx", "PRODUCTNAM", "unknown field PRODUCTNAME"},
    {"products", "products.cdx", "PRODUCTID", ""},
    {"region", "region.cdx", "REGIONID", ""},
    {"shippers", "shippers.cdx", "SHIPPERID", ""},
    {"suppliers", "suppliers.cdx", "POSTALCODE", ""},
    {"suppliers", "suppliers.cdx", "COMPANYNAM", "unknown field COMPANYNAME"},
    {"suppliers", "suppliers.cdx", "SUPPLIERID", ""},
    {"territories", "territories.cdx", "TERRITORYI", "unknown field TERRITORYID"},
    {"territories", "territories.cdx", "REGIONID", ""},
    {"employeeterritories", "employeeterritories.cdx", "EMPLOYEEID", ""},
    {"employeeterritories", "employeeterritories.cdx", "TERRITORYI", "unknown field TERRITORYID"},
    {"customercustomerdemo", "customercustomerdemo.cdx", "CUSTOMERID", ""},
    {"customercustomerdemo", "customercustomerdemo.cdx", "CUSTTYPEID", "unknown field CUSTOMERTYPEID"},
    {"customerdemographics", "customerdemographics.cdx", "CUSTTYPEID", "unknown field CUSTOMERTYPEID"},
};

void copyFixtures(const WorkDir& dir) {
  for (const char* name :
       {"Categories.CDX", "Customers.CDX", "categories.dbf", "categories.fpt", "customercustomerdemo.cdx",
        "customercustomerdemo.dbf", "customerdemographics.cdx", "customerdemographics.dbf",
        "customerdemographics.fpt", "customers.dbf", "employees.cdx", "employees.dbf", "employees.fpt",
        "employeeterritories.cdx", "employeeterritories.dbf", "orderdetails.cdx", "orderdetails.dbf", "orders.cdx",
        "orders.dbf", "products.cdx", "products.dbf", "region.cdx", "region.dbf", "shippers.cdx", "shippers.dbf",
        "suppliers.cdx", "suppliers.dbf", "suppliers.fpt", "territories.cdx", "territories.dbf"}) {
    ASSERT_TRUE(test::copyFile(test::repositoryFixtures() + "/vfp/" + name, dir.file(name))) << name;
  }
}

TEST(CdxFixtures, EveryOrderAgreesWithItsTableOrIsReported) {
  WorkDir dir;
  copyFixtures(dir);
  std::map<std::string, size_t> seen;
  for (const FixtureOrder& f : kFixtureOrders) {
    SCOPED_TRACE(std::string(f.table) + " " + f.order);
    Opened t;
    // The index is found beside its table whatever the case of its name.
    ASSERT_TRUE(t.open(dir.file(std::string(f.table) + ".dbf"), dir.file(std::string(f.table) + ".cdx"))) << t.why;
    t.cdx->setQuiet(true);
    size_t i = seen[f.table]++;
    ASSERT_LT(i, t.cdx->orderCount());
    CdxTag& tag = t.cdx->tag(i);
    EXPECT_EQ(tag.name(), f.order);
    std::string fault;
    bool ok = t.cdx->checkOrder(i, fault);
    if (*f.fault == '\0') {
      EXPECT_TRUE(ok) << fault;
      expectMovesAndSeeks(tag);
    } else {
      EXPECT_FALSE(ok);
      EXPECT_NE(fault.find(f.fault), std::string::npos) << fault;
    }
  }
  for (auto& [table, n] : seen) {
    Opened t;
    ASSERT_TRUE(t.open(dir.file(table + ".dbf"), dir.file(table + ".cdx")));
    EXPECT_EQ(t.cdx->orderCount(), n) << table;
  }
}

TEST(CdxFixtures, AppendsAndKeyChangesKeepEveryOrderCurrent) {
  WorkDir dir;
  copyFixtures(dir);
  std::mt19937 rng(11);
  for (const char* table : {"employees", "orderdetails", "region", "shippers", "orders", "products"}) {
    SCOPED_TRACE(table);
    Opened t;
    ASSERT_TRUE(t.open(dir.file(std::string(table) + ".dbf"), dir.file(std::string(table) + ".cdx")));
    const Schema& schema = t.dbf->schema();
    std::vector<uint8_t> rec(schema.recordLength);
    RuntimeError err;
    bool writable = std::string(table) != "orders" && std::string(table) != "products";
    std::string before = test::readFile(t.cdx->path());
    uint32_t first = t.dbf->recordCount() + 1;
    for (uint32_t i = 0; i < 1000; ++i) {
      varied(schema, rec, rng, i);
      bool done = t.append(rec, err);
      if (!writable) {
        // An order this layer cannot reproduce is never written into: refused before
        // anything changes, naming the file and the order.
        EXPECT_FALSE(done);
        EXPECT_EQ(err.subcode, kCdxNotUpdatable);
        EXPECT_NE(err.description.find(std::string(table) == "orders" ? "SHIPPEDDAT" : "PRODUCTNAM"),
                  std::string::npos)
            << err.description;
        EXPECT_EQ(err.operation, t.cdx->path());
        break;
      }
      ASSERT_TRUE(done) << err.messageLine();
    }
    if (!writable) {
      t.close();
      EXPECT_EQ(test::readFile(dir.file(std::string(table) + ".cdx")), before);
      continue;
    }
    for (uint32_t r : {1u, 2u, first, first + 500, first + 999}) {
      if (r > t.dbf->recordCount()) continue;
      t.dbf->readRecord(r, rec.data());
      std::vector<uint8_t> fresh(rec.size());
      varied(schema, fresh, rng, 5000 + r);
      // Only the key fields that are not candidate keys change.
      for (const Field& f : schema.fields)
        if (f.type == 'C' || f.type == 'D' || f.type == 'N')
          std::memcpy(rec.data() + f.offset, fresh.data() + f.offset, f.width);
      ASSERT_TRUE(t.change(r, rec, err)) << err.messageLine();
    }
    t.close();
    Opened again;
    ASSERT_TRUE(again.open(dir.file(std::string(table) + ".dbf"), dir.file(std::string(table) + ".cdx")));
    expectAllOrdersCheck(*again.cdx);
    for (size_t i = 0; i < again.cdx->orderCount(); ++i) expectMovesAndSeeks(again.cdx->tag(i));
  }
}

// A generated dBASE III table with a counterparty-like code, a voucher key, an amount,
// a date and a flag.
std::vector<Field> sampleFields() {
  auto f = [](const char* name, char type, int width, int dec = 0) {
    Field x;
    x.name = name;
    x.type = type;
    x.width = width;
    x.decimals = dec;
    return x;
  };
  return {f("RUT", 'C', 11), f("MESV", 'C', 2), f("T", 'C', 1), f("VOU", 'N', 4), f("DEBE", 'N', 17, 2),
          f("FECHA", 'D', 8), f("OK", 'L', 1)};
}

void fill(const Schema& s, std::vector<uint8_t>& rec, const std::string& rut, double vou, double amount, int day,
          bool ok, std::mt19937& rng) {
  blankRecord(s, rec.data());
  writeField(s, s.fields[0], rec.data(), rut);
  writeField(s, s.fields[1], rec.data(), std::string(rng() % 2 ? "03" : "11"));
  writeField(s, s.fields[2], rec.data(), std::string(1, static_cast<char>('A' + rng() % 3)));
  writeField(s, s.fields[3], rec.data(), vou);
  writeField(s, s.fields[4], rec.data(), amount);
  writeField(s, s.fields[5], rec.data(), Date{day == 0 ? 0 : julianDay(2024, 1, 1) + day});
  writeField(s, s.fields[6], rec.data(), ok);
}

std::string randomRut(std::mt19937& rng, int domain) {
  std::string s = std::to_string(10000000 + rng() % domain);
  if (rng() % 4 == 0) return s + "   ";
  return s + std::to_string(100 + rng() % 900);
}

struct Generated {
  WorkDir dir;
  Opened t;
  std::mt19937 rng{3};

  void make(uint32_t records, bool ordersFirst) {
    int dos = 0;
    auto created = DbfFile::create(dir.file("kvq_pc.dbf"), sampleFields(), dos);
    ASSERT_TRUE(created);
    created.reset();
    RuntimeError err;
    t.dbf = DbfFile::open(dir.file("kvq_pc.dbf"), ShareMode::Exclusive, "DBFCDX", dos, err);
    ASSERT_TRUE(t.dbf);
    t.cdx = CdxIndex::create(dir.file("kvq_pc.cdx"), t.dbf->schema(), t.dbf.get(), dos);
    ASSERT_TRUE(t.cdx);
    if (ordersFirst) addOrders();
    std::vector<uint8_t> rec(t.dbf->schema().recordLength);
    for (uint32_t i = 0; i < records; ++i) {
      fill(t.dbf->schema(), rec, randomRut(rng, 1 + records / 2), rng() % 50, (static_cast<int>(rng() % 20001) - 10000) / 100.0,
           static_cast<int>(rng() % 400), rng() % 2, rng);
      if (ordersFirst) {
        ASSERT_TRUE(t.append(rec, err)) << err.messageLine();
      } else {
        uint32_t recno;
        ASSERT_TRUE(t.dbf->appendRecord(rec.data(), recno));
      }
    }
    if (!ordersFirst) addOrders();
  }
  void addOrders() {
    struct Def {
      const char* name;
      const char* key;
      const char* cond;
      bool unique;
      bool descending;
    } defs[] = {{"RUT", "RUT", "", false, false},
                {"VOUCHER", "MESV+T+STR(VOU,4)", "", false, false},
                {"AMOUNT", "DEBE", "", false, true},
                {"FECHA", "FECHA", "", false, false},
                {"OK", "OK", "", false, false},
                {"POSITIVE", "UPPER(RUT)", "DEBE > 0 .AND. !DELETED()", false, false},
                {"CODES", "LEFT(RUT,8)", "", true, false}};
    for (const Def& d : defs) {
      std::string fault;
      ASSERT_TRUE(t.cdx->addTag(d.name, d.key, d.cond, d.unique, d.descending, fault)) << d.name << ": " << fault;
    }
  }
};

TEST(CdxSeek, KeysCutPrefixesAndSignificantBlanks) {
  Generated g;
  g.make(0, true);
  std::vector<uint8_t> rec(g.t.dbf->schema().recordLength);
  RuntimeError err;
  for (const char* rut : {"12345678901", "12345678   ", "12345679000", "02345678   "}) {
    fill(g.t.dbf->schema(), rec, rut, 1, 1, 1, true, g.rng);
    ASSERT_TRUE(g.t.append(rec, err));
  }
  CdxTag& tag = *g.t.cdx->find("rut");
  struct Case {
    std::string key;
    uint32_t recno;  // 0: not found
  } cases[] = {
      {"12345678   ", 2},            // trailing blanks count: not the key with digits
      {"12345678901", 1},
      {"1234567890", 1},             // a shorter key is a prefix
      {"12345678", 2},               // the first key beginning with it
      {"12345678   and more", 2},    // a longer key is cut to the key length
      {"0", 4},
      {"9", 0},
      {"12345678  X", 0},
  };
  for (const Case& c : cases) {
    std::string key;
    ASSERT_TRUE(tag.seekKey(c.key, key));
    OrderEntry at;
    bool found = tag.seek(key, at);
    EXPECT_EQ(found ? at.recno : 0u, c.recno) << "'" << c.key << "'";
  }
  std::string key;
  EXPECT_FALSE(tag.seekKey(12.0, key));
  // A descending order seeks to the first of its own sequence.
  CdxTag& amount = *g.t.cdx->find("AMOUNT");
  ASSERT_TRUE(amount.seekKey(1.0, key));
  OrderEntry at;
  ASSERT_TRUE(amount.seek(key, at));
  EXPECT_EQ(at.recno, 4u);
}

// Also under a page memory of a few pages, where clean pages are let go and read again
// all the time and a commit follows as soon as one is due.
TEST(CdxProperty, RandomAppendsChangesAndSeeksAgreeWithASortedModel) {
  struct Case {
    uint32_t size;
    size_t budget;  // 0: the program's own
  } cases[] = {{1, 0}, {10, 0}, {1000, 0}, {100000, 0}, {4000, 24 * 1024}};
  size_t programBudget = cdxMemoryBudget();
  for (const Case& c : cases) {
    uint32_t size = c.size;
    SCOPED_TRACE(size);
    setCdxMemoryBudget(c.budget ? c.budget : programBudget);
    Generated g;
    g.make(0, true);
    Opened& t = g.t;
    const Schema& s = t.dbf->schema();
    std::vector<uint8_t> rec(s.recordLength);
    RuntimeError err;
    std::set<std::pair<std::string, uint32_t>> model;  // the RUT order
    uint32_t changes = std::max(1u, std::min(size / 10, 300u));
    for (uint32_t i = 0; i < size + changes; ++i) {
      if (i < size || t.dbf->recordCount() == 0) {
        fill(s, rec, randomRut(g.rng, 1 + size / 3), g.rng() % 50, (static_cast<int>(g.rng() % 2001) - 1000) / 10.0,
             static_cast<int>(g.rng() % 30), g.rng() % 2, g.rng);
        ASSERT_TRUE(t.append(rec, err)) << err.messageLine();
        model.insert({std::string(reinterpret_cast<char*>(rec.data()) + 1, 11), t.dbf->recordCount()});
      } else {
        uint32_t r = 1 + g.rng() % t.dbf->recordCount();
        t.dbf->readRecord(r, rec.data());
        model.erase({std::string(reinterpret_cast<char*>(rec.data()) + 1, 11), r});
        fill(s, rec, randomRut(g.rng, 1 + size / 3), g.rng() % 50, (static_cast<int>(g.rng() % 2001) - 1000) / 10.0,
             static_cast<int>(g.rng() % 30), g.rng() % 2, g.rng);
        ASSERT_TRUE(t.change(r, rec, err)) << err.messageLine();
        model.insert({std::string(reinterpret_cast<char*>(rec.data()) + 1, 11), r});
      }
      if (t.cdx->commitDue()) {
        ASSERT_TRUE(t.cdx->commit(err)) << err.messageLine();
      }
      // What is held stays near the budget: the pages of one change beyond it at most.
      if (c.budget) {
        ASSERT_LT(cdxMemoryHeld(), c.budget + 96 * 1024);
      }
      if (i % 97 == 0 || size <= 10) {
        CdxTag& tag = *t.cdx->find("RUT");
        std::string probe = randomRut(g.rng, 1 + size / 3).substr(0, 1 + g.rng() % 11);
        auto it = model.lower_bound({probe, 0});
        bool want = it != model.end() && it->first.compare(0, probe.size(), probe) == 0;
        OrderEntry at;
        bool found = tag.seek(probe, at);
        ASSERT_EQ(found, want) << probe;
        if (found) {
          EXPECT_EQ(at.recno, it->second);
        }
      }
    }
    CdxTag& rut = *t.cdx->find("RUT");
    std::vector<OrderEntry> all = entriesOf(rut);
    ASSERT_EQ(all.size(), model.size());
    size_t k = 0;
    for (const auto& [key, recno] : model) {
      EXPECT_EQ(all[k].key, key);
      EXPECT_EQ(all[k].recno, recno);
      ++k;
    }
    expectAllOrdersCheck(*t.cdx);
    t.close();
    Opened again;
    ASSERT_TRUE(again.open(g.dir.file("kvq_pc.dbf"), g.dir.file("KVQ_PC.CDX"))) << again.why;
    expectAllOrdersCheck(*again.cdx);
    if (size <= 4000) {
      for (size_t i = 0; i < again.cdx->orderCount(); ++i) expectMovesAndSeeks(again.cdx->tag(i));
    }
  }
  setCdxMemoryBudget(programBudget);
}

TEST(CdxProperty, GrownByAppendsEqualsBuiltInBulk) {
  Generated grown;
  grown.make(5000, true);
  grown.t.close();
  Generated bulk;
  bulk.make(5000, false);
  Opened a;
  ASSERT_TRUE(a.open(grown.dir.file("kvq_pc.dbf"), grown.dir.file("kvq_pc.cdx")));
  ASSERT_EQ(a.cdx->orderCount(), bulk.t.cdx->orderCount());
  for (size_t i = 0; i < a.cdx->orderCount(); ++i) {
    std::vector<OrderEntry> x = entriesOf(a.cdx->tag(i)), y = entriesOf(bulk.t.cdx->tag(i));
    ASSERT_EQ(x.size(), y.size()) << a.cdx->tag(i).name();
    for (size_t k = 0; k < x.size(); ++k) {
      ASSERT_EQ(x[k].key, y[k].key) << a.cdx->tag(i).name() << " " << k;
      ASSERT_EQ(x[k].recno, y[k].recno) << a.cdx->tag(i).name() << " " << k;
    }
  }
}

// Opens a damaged file and does everything a work area would: walk and seek every
// order, then try a write. Each ends in "Corruption detected" or a correct result; a
// refused write leaves the file as it was.
void exerciseDamaged(const std::string& dbf, const std::string& cdx, bool expectRefusal) {
  test::ScriptedErrors errors;
  errors.answerAlways(ErrorChoice::Default);
  std::string before = test::readFile(cdx);
  Opened t;
  if (!t.open(dbf, cdx)) {
    ASSERT_EQ(t.dos, 0);
    EXPECT_EQ(t.error.subsystem, "DBFCDX");
    EXPECT_EQ(t.error.subcode, kCdxCorruption);
    EXPECT_EQ(t.error.description, "Corruption detected");
    EXPECT_EQ(t.error.operation, cdx);
    return;
  }
  for (size_t i = 0; i < t.cdx->orderCount(); ++i) {
    CdxTag& tag = t.cdx->tag(i);
    OrderEntry e;
    uint64_t steps = 0, limit = t.dbf->recordCount() + 10;
    for (bool ok = tag.first(e); ok && steps < limit; ok = tag.next(e)) ++steps;
    EXPECT_LT(steps, limit);
    for (bool ok = tag.last(e); ok && steps < 2 * limit; ok = tag.prev(e)) ++steps;
    OrderEntry found;
    tag.seek("1", found);
    tag.count();
  }
  std::vector<uint8_t> rec(t.dbf->schema().recordLength);
  blankRecord(t.dbf->schema(), rec.data());
  RuntimeError err;
  bool allowed = t.cdx->canUpdate(err, t.dbf->recordCount() + 1, rec.data());
  if (expectRefusal) {
    EXPECT_FALSE(allowed);
  }
  if (!allowed) {
    EXPECT_EQ(err.subsystem, "DBFCDX");
    t.close();
    EXPECT_EQ(test::readFile(cdx), before);
  }
}

TEST(CdxDamaged, RealCorruptFixtureIsNeverWrittenInto) {
  WorkDir dir;
  ASSERT_TRUE(test::copyFile(test::repositoryFixtures() + "/corrupt/CORRUPT1.CDX", dir.file("CORRUPT1.CDX")));
  ASSERT_TRUE(test::copyFile(test::repositoryFixtures() + "/corrupt/Corrupt1.DBF", dir.file("Corrupt1.DBF")));
  exerciseDamaged(dir.file("Corrupt1.DBF"), dir.file("CORRUPT1.CDX"), true);
  Opened t;
  ASSERT_TRUE(t.open(dir.file("Corrupt1.DBF"), dir.file("CORRUPT1.CDX")));
  std::string fault;
  EXPECT_FALSE(t.cdx->checkOrder(0, fault));
  EXPECT_NE(fault.find("UID"), std::string::npos) << fault;
}

TEST(CdxDamaged, DamagedPagesGiveCorruptionDetected) {
  Generated g;
  g.make(3000, false);
  std::string path = g.t.cdx->path();
  uint32_t rutHeader = g.t.cdx->find("RUT")->header();
  g.t.close();
  std::string good = test::readFile(path);
  uint32_t rutRoot = 0;
  std::memcpy(&rutRoot, good.data() + rutHeader, 4);
  auto le32 = [](std::string& s, size_t at, uint32_t v) { std::memcpy(&s[at], &v, 4); };
  auto be32 = [](std::string& s, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) s[at + i] = static_cast<char>(v >> (24 - 8 * i));
  };
  struct Damage {
    const char* what;
    std::function<void(std::string&)> apply;
  } damages[] = {
      {"tag list root outside the file", [&](std::string& s) { le32(s, 0, 0x7FFFFE00); }},
      {"tag list root off a page boundary", [&](std::string& s) { le32(s, 0, 1030); }},
      {"tag list points nowhere", [&](std::string& s) { le32(s, 1024 + 24, 0x00FFFFFF); }},
      {"order root outside the file", [&](std::string& s) { le32(s, rutHeader, 0x10000000); }},
      {"order root into the header", [&](std::string& s) { le32(s, rutHeader, 512); }},
      {"child pointing at its parent", [&](std::string& s) { be32(s, rutRoot + 12 + 11 + 4, rutRoot); }},
      {"child off a page boundary", [&](std::string& s) { be32(s, rutRoot + 12 + 11 + 4, rutRoot + 3); }},
      {"interior key count overflowing the page", [&](std::string& s) { s[rutRoot + 2] = '\x7f'; }},
      {"interior keys out of order", [&](std::string& s) { s[rutRoot + 12] = '\x7f'; }},
      {"leaf bit widths overflowing", [&](std::string& s) {
         uint32_t child = 0;
         for (int i = 0; i < 4; ++i) child = (child << 8) | static_cast<uint8_t>(s[rutRoot + 12 + 11 + 4 + i]);
         s[child + 23] = 9;
       }},
      {"leaf key count overflowing", [&](std::string& s) {
         uint32_t child = 0;
         for (int i = 0; i < 4; ++i) child = (child << 8) | static_cast<uint8_t>(s[rutRoot + 12 + 11 + 4 + i]);
         s[child + 2] = '\xff';
       }},
      {"sibling cycle", [&](std::string& s) {
         uint32_t child = 0;
         for (int i = 0; i < 4; ++i) child = (child << 8) | static_cast<uint8_t>(s[rutRoot + 12 + 11 + 4 + i]);
         le32(s, child + 8, child);
       }},
      {"truncated to the header", [&](std::string& s) { s.resize(1024); }},
      {"truncated mid-tree", [&](std::string& s) { s.resize(s.size() / 2); }},
  };
  for (const Damage& d : damages) {
    SCOPED_TRACE(d.what);
    std::string bad = good;
    d.apply(bad);
    ASSERT_NE(bad, good);
    test::writeFile(path, bad);
    exerciseDamaged(g.dir.file("kvq_pc.dbf"), path, true);
  }
}

}  // namespace
}  // namespace rukal

namespace rukal {
namespace {

// dbftool builds orders in bulk, lists, seeks and checks them; check fails, naming the
// order, once a page of the index is damaged.
TEST(CdxTool, BuildsListsSeeksAndChecks) {
  Generated g;
  g.make(500, false);
  g.t.close();
  std::string tool = test::binaryDir() + "/tools/dbftool/dbftool";
  std::string table = g.dir.file("kvq_pc");
  std::string out;
  // Runs the tool with its standard output in `out` alone.
  auto tool_ = [](const std::vector<std::string>& argv, std::string* into) {
    into->clear();
    return test::run(argv, into);
  };
  ASSERT_EQ(tool_({tool, "index", "create", table, "BYDATE", "DTOS(FECHA)+RUT", "FOR", "OK", "DESCENDING"}, &out),
            0);
  ASSERT_EQ(tool_({tool, "check", table}, &out), 0) << out;
  EXPECT_NE(out.find("ok BYDATE"), std::string::npos) << out;
  ASSERT_EQ(tool_({tool, "tags", table}, &out), 0);
  EXPECT_NE(out.find("BYDATE\tDTOS(FECHA)+RUT\tOK\tC19 descending"), std::string::npos) << out;
  ASSERT_EQ(tool_({tool, "list", table, "RUT"}, &out), 0);
  std::string firstLine = out.substr(0, out.find('\n'));
  std::string firstKey = firstLine.substr(firstLine.find('\t') + 1);
  ASSERT_EQ(tool_({tool, "seek", table, "RUT", firstKey}, &out), 0) << out;
  EXPECT_EQ(out, firstLine + "\n");
  EXPECT_NE(tool_({tool, "seek", table, "RUT", "99999999999"}, &out), 0);
  // One key byte of the first leaf of the RUT order changed: out of order or not the
  // record's key, and check says so.
  Opened t;
  ASSERT_TRUE(t.open(g.dir.file("kvq_pc.dbf"), g.dir.file("kvq_pc.cdx")));
  uint32_t header = t.cdx->find("RUT")->header();
  t.close();
  std::string bytes = test::readFile(g.dir.file("kvq_pc.cdx"));
  uint32_t root;
  std::memcpy(&root, bytes.data() + header, 4);
  uint32_t leaf = 0;
  for (int i = 0; i < 4; ++i) leaf = (leaf << 8) | static_cast<uint8_t>(bytes[root + 12 + 11 + 4 + i]);
  bytes[leaf + 511] = static_cast<char>(bytes[leaf + 511] ^ 0x01);
  test::writeFile(g.dir.file("kvq_pc.cdx"), bytes);
  EXPECT_NE(tool_({tool, "check", table}, &out), 0);
  EXPECT_EQ(out.find("ok RUT"), std::string::npos) << out;
  EXPECT_NE(out.find("ok VOUCHER"), std::string::npos) << out;
  // No order is added to the damaged file: index create answers with the check's fault.
  std::string checkErrors, createErrors;
  test::run({"sh", "-c", "\"$0\" check \"$1\" 2>&1 >/dev/null", tool, table}, &checkErrors);
  EXPECT_EQ(tool_({"sh", "-c", "\"$0\" index create \"$1\" NEWTAG MESV 2>&1", tool, table}, &createErrors), 1);
  EXPECT_FALSE(checkErrors.empty());
  EXPECT_EQ(createErrors, checkErrors);
  EXPECT_TRUE(test::readFile(g.dir.file("kvq_pc.cdx")) == bytes) << "the damaged index was written";
}

}  // namespace
}  // namespace rukal

namespace rukal {
namespace {

// Opened shared, an index is read afresh for every operation and never written: the
// lock protocol of the other programs that may share it is not this layer's.
TEST(CdxShared, ReadsButNeverWrites) {
  Generated g;
  g.make(200, false);
  g.t.close();
  int dos = 0;
  RuntimeError error;
  auto dbf = DbfFile::open(g.dir.file("kvq_pc.dbf"), ShareMode::Shared, "DBFCDX", dos, error);
  ASSERT_TRUE(dbf);
  auto a = CdxIndex::open(g.dir.file("kvq_pc.cdx"), ShareMode::Shared, dbf->schema(), dos, error, dbf.get());
  auto b = CdxIndex::open(g.dir.file("kvq_pc.cdx"), ShareMode::Shared, dbf->schema(), dos, error, dbf.get());
  ASSERT_TRUE(a && b);
  expectMovesAndSeeks(a->tag(0));
  expectMovesAndSeeks(b->tag(1));
  RuntimeError err;
  EXPECT_FALSE(a->canUpdate(err));
  EXPECT_EQ(err.subcode, kCdxNotUpdatable);
  EXPECT_NE(err.description.find("shared"), std::string::npos) << err.description;
  // An exclusive open is refused while the shared ones hold the file.
  EXPECT_FALSE(CdxIndex::open(g.dir.file("kvq_pc.cdx"), ShareMode::Exclusive, dbf->schema(), dos, error, nullptr));
  EXPECT_EQ(dos, kDosSharingViolation);
}

}  // namespace
}  // namespace rukal

namespace rukal {
namespace {

// A key that a candidate order already holds is refused before anything is written;
// the same record keeping its own key is not a violation.
// Tables changed behind their index's back: the check before the first write compares
// counts and digests, so each drift below (one that keeps the count and the keys, one
// that moves a key between records, one record more, one FOR condition no longer met)
// must still be refused, with the fault named as the sorting check names it.
TEST(CdxDrift, TableChangedBehindTheIndexIsRefusedAndNamed) {
  struct Drift {
    const char* what;
    const char* order;
    const char* fault;
    void (*apply)(DbfFile& dbf, std::vector<uint8_t>& a, std::vector<uint8_t>& b);
  } drifts[] = {
      {"two records swap their codes", "RUT", "differs from the table",
       [](DbfFile& dbf, std::vector<uint8_t>& a, std::vector<uint8_t>& b) {
         const Schema& s = dbf.schema();
         dbf.readRecord(5, a.data());
         dbf.readRecord(9, b.data());
         std::string ra = std::get<std::string>(readField(s, s.fields[0], a.data()));
         std::string rb = std::get<std::string>(readField(s, s.fields[0], b.data()));
         writeField(s, s.fields[0], a.data(), rb);
         writeField(s, s.fields[0], b.data(), ra);
         dbf.writeRecord(5, a.data());
         dbf.writeRecord(9, b.data());
       }},
      {"a code changed", "CODES", "does not match the record",
       [](DbfFile& dbf, std::vector<uint8_t>& a, std::vector<uint8_t>&) {
         const Schema& s = dbf.schema();
         dbf.readRecord(7, a.data());
         writeField(s, s.fields[0], a.data(), std::string("00000000   "));
         dbf.writeRecord(7, a.data());
       }},
      {"a record appended", "FECHA", "is missing",
       [](DbfFile& dbf, std::vector<uint8_t>& a, std::vector<uint8_t>&) {
         const Schema& s = dbf.schema();
         dbf.readRecord(1, a.data());
         writeField(s, s.fields[5], a.data(), Date{julianDay(2099, 12, 31)});
         uint32_t recno;
         dbf.appendRecord(a.data(), recno);
       }},
      {"an amount no longer positive", "POSITIVE", "differs from the table",
       [](DbfFile& dbf, std::vector<uint8_t>& a, std::vector<uint8_t>&) {
         const Schema& s = dbf.schema();
         for (uint32_t r = 1; r <= dbf.recordCount(); ++r) {
           dbf.readRecord(r, a.data());
           if (std::get<double>(readField(s, s.fields[4], a.data())) > 0) {
             writeField(s, s.fields[4], a.data(), -1.0);
             dbf.writeRecord(r, a.data());
             return;
           }
         }
       }},
  };
  for (const Drift& d : drifts) {
    SCOPED_TRACE(d.what);
    Generated g;
    g.make(2000, false);
    std::vector<uint8_t> a(g.t.dbf->schema().recordLength), b(a.size());
    for (size_t i = 0; i < g.t.cdx->orderCount(); ++i) {
      std::string fault;
      ASSERT_TRUE(g.t.cdx->checkOrder(i, fault)) << fault;
    }
    d.apply(*g.t.dbf, a, b);
    std::string cdx = g.t.cdx->path();
    g.t.close();
    std::string before = test::readFile(cdx);
    Opened t;
    ASSERT_TRUE(t.open(g.dir.file("kvq_pc.dbf"), cdx));
    t.cdx->setQuiet(true);
    CdxTag* tag = t.cdx->find(d.order);
    ASSERT_NE(tag, nullptr);
    size_t at = 0;
    while (&t.cdx->tag(at) != tag) ++at;
    std::string fault;
    EXPECT_FALSE(t.cdx->checkOrder(at, fault));
    EXPECT_NE(fault.find(d.fault), std::string::npos) << fault;
    blankRecord(t.dbf->schema(), a.data());
    RuntimeError err;
    EXPECT_FALSE(t.cdx->canUpdate(err, t.dbf->recordCount() + 1, a.data()));
    EXPECT_EQ(err.subcode, kCdxCorruption);
    t.close();
    EXPECT_EQ(test::readFile(cdx), before);
  }
}

TEST(CdxCandidate, DuplicateKeyIsRefusedBeforeAnyWrite) {
  WorkDir dir;
  copyFixtures(dir);
  Opened t;
  ASSERT_TRUE(t.open(dir.file("orderdetails.dbf"), dir.file("orderdetails.cdx")));
  std::vector<uint8_t> rec(t.dbf->schema().recordLength);
  ASSERT_TRUE(t.dbf->readRecord(1, rec.data()));
  RuntimeError err;
  EXPECT_TRUE(t.cdx->canUpdate(err, 1, rec.data())) << err.messageLine();
  std::string cdxBefore = test::readFile(dir.file("orderdetails.cdx"));
  std::string dbfBefore = test::readFile(dir.file("orderdetails.dbf"));
  EXPECT_FALSE(t.append(rec, err));
  EXPECT_EQ(err.subcode, kCdxUniqueness);
  EXPECT_EQ(err.description, "Uniqueness of index PRIMARYKEY is violated");
  EXPECT_EQ(err.operation, t.cdx->path());
  t.close();
  EXPECT_EQ(test::readFile(dir.file("orderdetails.cdx")), cdxBefore);
  EXPECT_EQ(test::readFile(dir.file("orderdetails.dbf")), dbfBefore);
}

}  // namespace
}  // namespace rukal
