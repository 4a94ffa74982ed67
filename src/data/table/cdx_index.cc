#include "data/table/cdx_index.h"

#include <algorithm>
#include <cstring>

#include "data/table/cdx_digest.h"
#include "data/table/commit.h"
#include "data/table/record.h"

namespace rukal {

namespace {

std::string tagName(const std::string& key) {
  std::string s = key;
  while (!s.empty() && (s.back() == ' ' || s.back() == '\0')) s.pop_back();
  return s;
}

std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace

// Closing only releases the file: what no commit has written is not in it.
CdxIndex::~CdxIndex() = default;

void CdxIndex::corrupt(const std::string& fault) {
  damaged_ = true;
  if (lastFault_.empty()) lastFault_ = fault;
  if (!quiet_) raiseError(corruption());
}

RuntimeError CdxIndex::corruption() const {
  return RuntimeError{"DBFCDX", kCdxCorruption, "Corruption detected", path_, 0, false, true};
}

std::unique_ptr<CdxIndex> CdxIndex::open(const std::string& path, ShareMode mode, const Schema& schema,
                                         int& dosError, RuntimeError& error, DbfFile* table,
                                         std::string* why) {
  std::string fault;
  auto index = openFile(path, mode, schema, dosError, error, table, fault);
  if (!index && why) *why = fault;
  return index;
}

std::unique_ptr<CdxIndex> CdxIndex::openFile(const std::string& path, ShareMode mode, const Schema& schema,
                                             int& dosError, RuntimeError& error, DbfFile* table,
                                             std::string& fault) {
  dosError = 0;
  std::string resolved = resolveFile(path);
  auto file = SharedFile::open(resolved, mode, dosError);
  if (!file) return nullptr;
  std::unique_ptr<CdxIndex> index(new CdxIndex());
  index->path_ = resolved;
  index->mode_ = mode;
  index->schema_ = std::make_unique<Schema>(schema);
  index->table_ = table;
  error = index->corruption();
  if (table) {
    uint8_t cp = 0;
    if (table->file().readAt(29, &cp, 1)) index->codePage_ = cp;
  }
  // A compound header is two pages; a file of no more than that holds no order.
  if (file->size() <= 2 * kCdxPage) {
    fault = "file too short for a compound index header";
    return nullptr;
  }
  index->store_ = std::make_unique<CdxStore>(std::move(file));
  index->store_->setShared(mode == ShareMode::Shared);
  CdxIndex* self = index.get();
  auto fail = [self](const std::string& what) { self->corrupt(what); };
  index->directory_ = std::make_unique<CdxTag>(*index->store_, "tag list", 0, nullptr);
  if (!index->directory_->load(nullptr, 0, fault)) return nullptr;
  if (index->directory_->keyLength() != 10) {
    fault = "tag list with keys of " + std::to_string(index->directory_->keyLength()) + " bytes";
    return nullptr;
  }
  std::vector<OrderEntry> names;
  if (!index->directory_->walk(&names, fault)) {
    fault = "tag list: " + fault;
    return nullptr;
  }
  std::sort(names.begin(), names.end(), [](const OrderEntry& a, const OrderEntry& b) { return a.recno < b.recno; });
  for (size_t i = 0; i < names.size(); ++i) {
    if (i > 0 && names[i].recno == names[i - 1].recno) {
      fault = "tag list names one header twice";
      return nullptr;
    }
    auto tag = std::make_unique<CdxTag>(*index->store_, tagName(names[i].key), names[i].recno, fail);
    if (!tag->load(index->schema_.get(), index->codePage_, fault)) return nullptr;
    if (mode == ShareMode::Shared) tag->refuse("index shared with other programs, whose index locks this layer does not take");
    index->tags_.push_back(std::move(tag));
  }
  index->verified_.assign(index->tags_.size(), false);
  error = RuntimeError{};
  return index;
}

std::unique_ptr<CdxIndex> CdxIndex::create(const std::string& path, const Schema& schema, DbfFile* table,
                                           int& dosError) {
  auto file = SharedFile::create(path, dosError);
  if (!file) return nullptr;
  std::unique_ptr<CdxIndex> index(new CdxIndex());
  index->path_ = path;
  index->schema_ = std::make_unique<Schema>(schema);
  index->table_ = table;
  if (table) {
    uint8_t cp = 0;
    if (table->file().readAt(29, &cp, 1)) index->codePage_ = cp;
  }
  index->store_ = std::make_unique<CdxStore>(std::move(file));
  uint8_t h[kCdxPage] = {}, pool[kCdxPage] = {}, root[kCdxPage];
  cdxPutLE32(h, 2 * kCdxPage);
  cdxPutLE16(h + 12, 10);
  h[14] = kCdxTagList | kCdxCompound | kCdxCompact;
  h[15] = 1;
  cdxPutLE16(h + 504, 1);
  cdxPutLE16(h + 506, 1);
  cdxPutLE16(h + 510, 1);
  CdxNode empty;
  empty.flags = kCdxRoot | kCdxLeaf;
  encodeCdxNode(empty, 10, ' ', root);
  index->store_->put(0, h);
  index->store_->put(kCdxPage, pool);
  index->store_->put(2 * kCdxPage, root);
  std::string fault;
  index->directory_ = std::make_unique<CdxTag>(*index->store_, "tag list", 0, nullptr);
  if (!index->directory_->load(nullptr, 0, fault) || !index->store_->flush() || !index->store_->file().install()) {
    dosError = kDosGeneralFailure;
    return nullptr;
  }
  return index;
}

CdxTag* CdxIndex::find(const std::string& name) {
  for (auto& t : tags_)
    if (upper(t->name()) == upper(name)) return t.get();
  return nullptr;
}

bool CdxIndex::verify(CdxTag& tag) {
  size_t i = 0;
  while (tags_[i].get() != &tag) ++i;
  if (verified_[i]) return true;
  // Once per open, before the first write: the order's pages must be sound and, with
  // the table at hand, hold exactly the keys of the table's records; an order that
  // has drifted from its table is damaged and is not written into.
  std::string fault;
  bool ok = table_ && tag.writeRefusal().empty() ? checkOrder(i, fault) : tag.walk(nullptr, fault);
  if (!ok) {
    if (fault.find("keys out of machine order") != std::string::npos) {
      tag.refuse("keys not in machine order, so sorted by another collation");
    } else {
      damaged_ = true;
      if (lastFault_.empty()) lastFault_ = fault.rfind("order ", 0) == 0 ? fault : "order " + tag.name() + ": " + fault;
      return false;
    }
  }
  verified_[i] = true;
  return true;
}

bool CdxIndex::canUpdate(RuntimeError& error, uint32_t recno, const uint8_t* newRecord) {
  if (damaged_) {
    error = corruption();
    return false;
  }
  // A change may split a page on every level of every order: it is refused before
  // anything changes when the file could not take that within its 4 GiB.
  if (!store_->room(kGrowthReserve)) {
    error = RuntimeError{"DBFCDX", kCdxWriteError, "Write error", path_, kDosDiskFull, false, true,
                         "the index file has reached its largest size of 4 GiB"};
    return false;
  }
  for (auto& t : tags_) {
    if (!verify(*t)) {
      error = corruption();
      return false;
    }
    if (!t->writeRefusal().empty()) {
      error = RuntimeError{"DBFCDX", kCdxNotUpdatable,
                           "Order " + t->name() + " cannot be kept current (" + t->writeRefusal() + ")", path_, 0,
                           false, true};
      return false;
    }
  }
  if (!newRecord) return true;
  for (auto& t : tags_) {
    std::string key, fault;
    bool included;
    if (!t->recordKey(newRecord, recno, key, included, fault)) {
      error = RuntimeError{"DBFCDX", kCdxNotUpdatable,
                           "Order " + t->name() + " cannot be kept current (" + fault + ")", path_, 0, false, true};
      return false;
    }
    if (included && t->candidate()) {
      OrderEntry holder;
      fault.clear();
      if (t->findKey(key, holder, fault) && holder.recno != recno) {
        error = RuntimeError{"DBFCDX", kCdxUniqueness, "Uniqueness of index " + t->name() + " is violated", path_,
                             0, false, true};
        return false;
      }
      if (!fault.empty()) {
        corrupt(fault);
        error = corruption();
        return false;
      }
    }
  }
  return true;
}

bool CdxIndex::findOtherHolder(CdxTag& tag, const std::string& key, uint32_t except, std::string& fault) {
  if (!table_) return true;
  std::vector<uint8_t> buf(schema_->recordLength);
  for (uint32_t r = 1; r <= table_->recordCount(); ++r) {
    if (r == except || !table_->readRecord(r, buf.data())) continue;
    std::string k, why;
    bool included;
    if (!tag.recordKey(buf.data(), r, k, included, why)) continue;
    if (included && k == key) return tag.insert(k, r, fault);
  }
  return true;
}

bool CdxIndex::bumpCounter() {
  std::string fault;
  const uint8_t* p = store_->page(0, fault);
  if (!p) return false;
  uint8_t h[kCdxPage];
  std::memcpy(h, p, kCdxPage);
  uint32_t c = (static_cast<uint32_t>(h[8]) << 24) | (h[9] << 16) | (h[10] << 8) | h[11];
  ++c;
  h[8] = static_cast<uint8_t>(c >> 24);
  h[9] = static_cast<uint8_t>(c >> 16);
  h[10] = static_cast<uint8_t>(c >> 8);
  h[11] = static_cast<uint8_t>(c);
  store_->put(0, h);
  return true;
}

void CdxIndex::countChange() {
  // The change counter moves once for each commit that writes changes.
  if (counted_) return;
  if (bumpCounter()) counted_ = true;
}

bool CdxIndex::journalEntry(JournalFile& entry, std::string& fault) { return store_->journalEntry(entry, fault); }

bool CdxIndex::writePending(int& dosError) {
  if (store_->writePending()) return true;
  dosError = store_->file().lastError();
  return false;
}

void CdxIndex::markCommitted() {
  store_->markWritten();
  counted_ = false;
}

bool CdxIndex::sync(int& dosError) {
  if (store_->file().sync()) return true;
  dosError = store_->file().lastError();
  return false;
}

bool CdxIndex::update(uint32_t recno, const uint8_t* oldRecord, const uint8_t* newRecord, RuntimeError& error) {
  if (!canUpdate(error)) return false;
  struct Change {
    std::string oldKey, newKey;
    bool hadOld = false, hasNew = false;
  };
  // Every key first, so that a key that cannot be computed changes no order at all.
  std::vector<Change> changes(tags_.size());
  for (size_t i = 0; i < tags_.size(); ++i) {
    std::string fault;
    Change& c = changes[i];
    if (oldRecord && !tags_[i]->recordKey(oldRecord, recno, c.oldKey, c.hadOld, fault)) c.hadOld = false;
    fault.clear();
    if (!tags_[i]->recordKey(newRecord, recno, c.newKey, c.hasNew, fault)) {
      error = RuntimeError{"DBFCDX", kCdxNotUpdatable,
                           "Order " + tags_[i]->name() + " cannot be kept current (" + fault + ")", path_, 0, false,
                           true};
      return false;
    }
  }
  for (size_t i = 0; i < tags_.size(); ++i) {
    CdxTag& t = *tags_[i];
    Change& c = changes[i];
    if (c.hadOld && c.hasNew && c.oldKey == c.newKey) continue;
    std::string fault;
    bool ok = true;
    if (c.hadOld) {
      bool found = false;
      ok = t.remove(c.oldKey, recno, found, fault);
      if (ok && found && t.unique()) ok = findOtherHolder(t, c.oldKey, recno, fault);
    }
    if (ok && c.hasNew) {
      if (t.unique() || t.candidate()) {
        OrderEntry holder;
        if (t.findKey(c.newKey, holder, fault)) {
          if (t.candidate() && holder.recno != recno) {
            countChange();
            error = RuntimeError{"DBFCDX", kCdxUniqueness, "Uniqueness of index " + t.name() + " is violated",
                                 path_, 0, false, true};
            return false;
          }
          continue;
        }
        ok = fault.empty();
      }
      if (ok) ok = t.insert(c.newKey, recno, fault);
    }
    if (!ok) {
      store_->forget();
      corrupt("order " + t.name() + ": " + fault);
      error = corruption();
      return false;
    }
  }
  countChange();
  return true;
}

bool CdxIndex::flush(RuntimeError& error) {
  if (table_) return commitFiles(*table_, {this}, "DBFCDX", false, error);
  if (store_->flush()) {
    counted_ = false;
    return true;
  }
  error = RuntimeError{"DBFCDX", kCdxWriteError, "Write error", path_, store_->file().lastError(), true, true};
  return false;
}

bool CdxIndex::addTag(const std::string& rawName, const std::string& keyExpr, const std::string& forExpr,
                      bool unique, bool descending, std::string& fault) {
  std::string name = upper(rawName);
  if (name.empty() || name.size() > 10) {
    fault = "a tag name has 1 to 10 characters";
    return false;
  }
  if (find(name)) {
    fault = "the index already has an order " + name;
    return false;
  }
  auto expr = KeyExpr::parse(keyExpr, *schema_, fault);
  if (!expr) return false;
  std::unique_ptr<KeyExpr> cond;
  if (!forExpr.empty() && !(cond = KeyExpr::parse(forExpr, *schema_, fault))) return false;
  uint32_t count = table_ ? table_->recordCount() : 0;
  std::vector<uint8_t> buf(schema_->recordLength);
  // The key form: a bare field's own, else the kind and widest text of the values.
  KeyForm form;
  if (const Field* f = expr->bareField()) {
    switch (f->type) {
      case 'C': case 'V': form = {'C', f->width, false}; break;
      case 'N': case 'F': case 'B': form = {'N', 8, false}; break;
      case 'D': form = {'D', 8, false}; break;
      case 'L': form = {'L', 1, false}; break;
      case 'I': form = {'I', 4, false}; break;
      case 'Y': form = {'Y', 8, false}; break;
      case 'T': form = {'T', 8, false}; break;
      default: fault = "no key on a field of type " + std::string(1, f->type); return false;
    }
  } else {
    blankRecord(*schema_, buf.data());
    Value v;
    if (!expr->eval(KeyContext{buf.data(), 1, codePage_}, v, fault)) return false;
    int widest = isText(v) ? static_cast<int>(textOf(v).size()) : 0;
    for (uint32_t r = 1; r <= count && isText(v); ++r) {
      if (!table_->readRecord(r, buf.data())) continue;
      Value w;
      std::string why;
      if (expr->eval(KeyContext{buf.data(), r, codePage_}, w, why) && isText(w))
        widest = std::max(widest, static_cast<int>(textOf(w).size()));
    }
    if (isText(v)) form = {'C', std::max(widest, 1), false};
    else if (isNumber(v)) form = {'N', 8, false};
    else if (isDate(v)) form = {'D', 8, false};
    else if (isLogical(v)) form = {'L', 1, false};
    else {
      fault = "a key expression must give a text, number, date or logical value";
      return false;
    }
  }
  if (expr->readsNullable()) {
    form.status = true;
    form.length += 1;
  }
  if (form.length > kKeyLimit) {
    fault = "key longer than 240 bytes";
    return false;
  }
  uint32_t header = store_->allocateHeader(fault);
  if (!header) return false;
  CdxIndex* self = this;
  auto tag = std::make_unique<CdxTag>(*store_, name, header, [self](const std::string& f) { self->corrupt(f); });
  if (!tag->create(keyExpr, forExpr, form, unique ? kCdxUnique : 0, descending, fault)) return false;
  if (!tag->load(schema_.get(), codePage_, fault)) return false;
  if (!tag->writeRefusal().empty()) {
    fault = tag->writeRefusal();
    return false;
  }
  std::vector<OrderEntry> entries;
  for (uint32_t r = 1; r <= count; ++r) {
    if (!table_->readRecord(r, buf.data())) {
      fault = "record " + std::to_string(r) + " cannot be read";
      return false;
    }
    OrderEntry e;
    bool included;
    if (!tag->recordKey(buf.data(), r, e.key, included, fault)) return false;
    e.recno = r;
    if (included) entries.push_back(std::move(e));
  }
  std::sort(entries.begin(), entries.end(),
            [](const OrderEntry& a, const OrderEntry& b) { return compareEntry(a.key, a.recno, b.key, b.recno) < 0; });
  if (unique) {
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const OrderEntry& a, const OrderEntry& b) { return a.key == b.key; }),
                  entries.end());
  }
  if (!tag->build(entries, fault)) return false;
  std::string dirKey = name + std::string(10 - name.size(), ' ');
  if (!directory_->insert(dirKey, header, fault)) return false;
  tags_.push_back(std::move(tag));
  verified_.push_back(true);
  countChange();
  return true;
}

bool CdxIndex::checkOrder(size_t i, std::string& fault) {
  if (agrees(*tags_[i])) return true;
  return checkOrderExactly(i, fault);
}

bool CdxIndex::agrees(CdxTag& t) {
  if (!table_ || (!t.writeRefusal().empty() && t.writeRefusal().rfind("index shared", 0) != 0)) return false;
  uint32_t records = table_->recordCount();
  std::vector<uint8_t> buf(schema_->recordLength);
  std::string why, key;
  bool included, sound = true;
  if (!t.unique() && !t.candidate()) {
    // Every entry in the order once and no other: the same count and digest as the
    // table's records under the key and FOR condition. Keys in strict order are
    // checked by the walk, so equal sets mean equal sorted sequences.
    CdxDigest stored, wanted;
    if (!t.walk([&stored](const std::string& k, uint32_t r) { stored.add(k, r); }, why)) return false;
    for (uint32_t r = 1; r <= records; ++r) {
      if (!table_->readRecord(r, buf.data()) || !t.recordKey(buf.data(), r, key, included, why)) return false;
      if (included) wanted.add(key, r);
    }
    return stored == wanted;
  }
  // A unique order holds one entry for each distinct key: every entry must be its
  // record's own (the walk's strict order then makes the keys distinct when no two
  // neighbours share one), and every record's key must be found in the order, held
  // by that very record in a candidate order.
  std::string prev;
  bool first = true;
  auto entry = [&](const std::string& k, uint32_t r) {
    if (!sound) return;
    if (r > records || !table_->readRecord(r, buf.data()) || !t.recordKey(buf.data(), r, key, included, why) ||
        !included || key != k || (!first && prev == k)) {
      sound = false;
      return;
    }
    prev = k;
    first = false;
  };
  if (!t.walk(entry, why) || !sound) return false;
  for (uint32_t r = 1; r <= records; ++r) {
    if (!table_->readRecord(r, buf.data()) || !t.recordKey(buf.data(), r, key, included, why)) return false;
    if (!included) continue;
    OrderEntry holder;
    why.clear();
    if (!t.findKey(key, holder, why)) return false;
    if (t.candidate() && holder.recno != r) return false;
  }
  return true;
}

bool CdxIndex::checkOrderExactly(size_t i, std::string& fault) {
  CdxTag& t = *tags_[i];
  std::string why;
  std::vector<OrderEntry> actual;
  if (!table_) {
    fault = "no table to check order " + t.name() + " against";
    return false;
  }
  if (!t.writeRefusal().empty() && t.writeRefusal().rfind("index shared", 0) != 0) {
    fault = "order " + t.name() + " cannot be reproduced: " + t.writeRefusal();
    return false;
  }
  if (!t.walk(&actual, why)) {
    fault = "order " + t.name() + ": " + why;
    return false;
  }
  std::vector<OrderEntry> expected;
  std::vector<uint8_t> buf(schema_->recordLength);
  std::vector<std::string> keyOf(table_->recordCount() + 1);
  std::vector<bool> in(table_->recordCount() + 1, false);
  for (uint32_t r = 1; r <= table_->recordCount(); ++r) {
    if (!table_->readRecord(r, buf.data())) {
      fault = "record " + std::to_string(r) + " cannot be read";
      return false;
    }
    bool included;
    if (!t.recordKey(buf.data(), r, keyOf[r], included, why)) {
      fault = "order " + t.name() + ": record " + std::to_string(r) + ": " + why;
      return false;
    }
    in[r] = included;
    if (included) expected.push_back(OrderEntry{keyOf[r], r});
  }
  std::sort(expected.begin(), expected.end(),
            [](const OrderEntry& a, const OrderEntry& b) { return compareEntry(a.key, a.recno, b.key, b.recno) < 0; });
  if (t.unique() || t.candidate()) {
    for (size_t k = 1; k < expected.size(); ++k) {
      if (t.candidate() && expected[k].key == expected[k - 1].key) {
        fault = "candidate order " + t.name() + ": records " + std::to_string(expected[k - 1].recno) + " and " +
                std::to_string(expected[k].recno) + " have the same key";
        return false;
      }
    }
    std::vector<std::string> keys;
    for (const OrderEntry& e : expected)
      if (keys.empty() || keys.back() != e.key) keys.push_back(e.key);
    for (size_t k = 0; k < actual.size(); ++k) {
      const OrderEntry& a = actual[k];
      if (a.recno > table_->recordCount() || !in[a.recno] || keyOf[a.recno] != a.key) {
        fault = "order " + t.name() + ": entry of record " + std::to_string(a.recno) + " does not match the record";
        return false;
      }
      if (k > 0 && actual[k - 1].key == a.key) {
        fault = "unique order " + t.name() + ": key held twice";
        return false;
      }
    }
    if (actual.size() != keys.size()) {
      fault = "order " + t.name() + ": holds " + std::to_string(actual.size()) + " keys, the table has " +
              std::to_string(keys.size()) + " distinct keys";
      return false;
    }
    return true;
  }
  for (size_t k = 0; k < std::max(actual.size(), expected.size()); ++k) {
    if (k >= actual.size()) {
      fault = "order " + t.name() + ": record " + std::to_string(expected[k].recno) + " is missing";
      return false;
    }
    if (k >= expected.size()) {
      fault = "order " + t.name() + ": entry of record " + std::to_string(actual[k].recno) + " is extra";
      return false;
    }
    if (actual[k].recno != expected[k].recno || actual[k].key != expected[k].key) {
      uint32_t r = actual[k].recno;
      fault = "order " + t.name() + ": entry " + std::to_string(k + 1) + " (record " + std::to_string(r) +
              ") differs from the table's sorted keys (record " + std::to_string(expected[k].recno) + ")";
      return false;
    }
  }
  return true;
}

std::unique_ptr<IndexFile> openCdx(const std::string& path, ShareMode mode, const Schema& schema, int& dosError,
                                   RuntimeError& error, DbfFile* table) {
  return CdxIndex::open(path, mode, schema, dosError, error, table);
}

}  // namespace rukal
