#include "data/table/cdx_index.h"

#include <algorithm>
#include <cstring>

#include "data/table/cdx_cache.h"
#include "data/table/cdx_digest.h"
#include "data/table/coding.h"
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
  uint64_t size = 0;
  if (!file->size(size)) {
    error = RuntimeError{"DBFCDX", 1010, "Read error", resolved, kDosReadFault, true, true,
                         "the index file's size could not be read"};
    fault = "the file's size could not be read";
    return nullptr;
  }
  if (size <= 2 * kCdxPage) {
    fault = "file too short for a compound index header";
    return nullptr;
  }
  index->store_ = std::make_unique<CdxStore>(std::move(file), size);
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
  index->store_ = std::make_unique<CdxStore>(std::move(file), 0);
  uint8_t h[kCdxPage] = {}, pool[kCdxPage] = {}, root[kCdxPage];
  encodeFixed32(h, 2 * kCdxPage);
  encodeFixed16(h + 12, 10);
  h[14] = kCdxTagList | kCdxCompound | kCdxCompact;
  h[15] = 1;
  encodeFixed16(h + 504, 1);
  encodeFixed16(h + 506, 1);
  encodeFixed16(h + 510, 1);
  CdxNode empty;
  empty.flags = kCdxRoot | kCdxLeaf;
  encodeCdxNode(empty, 10, ' ', root);
  index->store_->put(0, h);
  index->store_->put(kCdxPage, pool);
  index->store_->put(2 * kCdxPage, root);
  std::string fault;
  index->directory_ = std::make_unique<CdxTag>(*index->store_, "tag list", 0, nullptr);
  if (!index->directory_->load(nullptr, 0, fault) || !index->store_->writeWithoutJournal() || !index->store_->file().install()) {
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

bool CdxIndex::commitDue() const {
  if (!store_ || !store_->dirty()) return false;
  size_t half = cdxMemoryBudget() / 2;
  return store_->dirtyBytes() >= half || cdxMemoryDirty() >= half;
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
  if (!newRecord && writable_) return true;
  // The orders before the first that this layer refuses from its header are checked
  // (together), then that one (its pages only): the first refusal or fault in the
  // file's order of orders is the answer, and the orders after it are not read.
  size_t refused = 0;
  while (refused < tags_.size() && tags_[refused]->writeRefusal().empty()) ++refused;
  if (!verifyAll(refused) || (refused < tags_.size() && !verifyAll(refused + 1))) {
    error = corruption();
    return false;
  }
  for (size_t i = 0; i < tags_.size() && i <= refused; ++i) {
    CdxTag& t = *tags_[i];
    if (!t.writeRefusal().empty()) {
      error = RuntimeError{"DBFCDX", kCdxNotUpdatable,
                           "Order " + t.name() + " cannot be kept current (" + t.writeRefusal() + ")", path_, 0,
                           false, true};
      return false;
    }
  }
  // Every order checked and none refused: the writes that follow need not ask again.
  writable_ = allVerified_ && !damaged_;
  if (!newRecord) return true;
  checkedValid_ = false;
  checked_.key.resize(tags_.size());
  checked_.included.resize(tags_.size());
  for (size_t i = 0; i < tags_.size(); ++i) {
    CdxTag& t = *tags_[i];
    std::string fault;
    bool included = false;
    if (!t.recordKey(newRecord, recno, checked_.key[i], included, fault)) {
      error = RuntimeError{"DBFCDX", kCdxNotUpdatable,
                           "Order " + t.name() + " cannot be kept current (" + fault + ")", path_, 0, false, true};
      return false;
    }
    checked_.included[i] = included;
    if (included && t.candidate()) {
      OrderEntry holder;
      if (t.findKey(checked_.key[i], holder, fault) && holder.recno != recno) {
        error = RuntimeError{"DBFCDX", kCdxUniqueness, "Uniqueness of index " + t.name() + " is violated", path_,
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
  // The keys hold for these very bytes: the update that follows takes them.
  checkedRecno_ = recno;
  checkedRecord_.assign(newRecord, newRecord + schema_->recordLength);
  checkedValid_ = true;
  return true;
}

bool CdxIndex::keysOf(uint32_t recno, const uint8_t* record, RuntimeError& error) {
  bool same = checkedValid_ && checkedRecno_ == recno &&
              std::memcmp(checkedRecord_.data(), record, checkedRecord_.size()) == 0;
  checkedValid_ = false;
  if (same) return true;
  checked_.key.resize(tags_.size());
  checked_.included.resize(tags_.size());
  for (size_t i = 0; i < tags_.size(); ++i) {
    std::string fault;
    bool included = false;
    if (!tags_[i]->recordKey(record, recno, checked_.key[i], included, fault)) {
      error = RuntimeError{"DBFCDX", kCdxNotUpdatable,
                           "Order " + tags_[i]->name() + " cannot be kept current (" + fault + ")", path_, 0, false,
                           true};
      return false;
    }
    checked_.included[i] = included;
  }
  return true;
}

bool CdxIndex::bumpCounter() {
  std::string fault;
  const uint8_t* p = store_->page(0, fault);
  if (!p) return false;
  uint8_t h[kCdxPage];
  std::memcpy(h, p, kCdxPage);
  // The change counter is kept big-endian.
  encodeBigEndian32(h + 8, decodeBigEndian32(h + 8) + 1);
  store_->put(0, h);
  return true;
}

void CdxIndex::countChange() {
  // The change counter moves once for each commit that writes changes.
  if (counted_) return;
  if (bumpCounter()) counted_ = true;
}

bool CdxIndex::writePending(uint32_t records, int& dosError) {
  if (store_->writePending(records)) return true;
  dosError = store_->file().lastError();
  return false;
}

void CdxIndex::markCommitted() {
  store_->markCommitted();
  counted_ = false;
}

void CdxIndex::rollback() {
  // What memory holds of the changes goes; the orders are taken from the file as it
  // is again, and checked again (with the notes of unique keys) before the next write.
  store_->forget();
  std::string ignored;
  directory_->reread();
  for (auto& tag : tags_) tag->reread();
  verified_.assign(tags_.size(), false);
  allVerified_ = false;
  writable_ = false;
  hidden_.clear();
  checkedValid_ = false;
  counted_ = false;
  damaged_ = false;
  lastFault_.clear();
}

bool CdxIndex::sync(int& dosError) {
  if (store_->file().sync()) return true;
  dosError = store_->file().lastError();
  return false;
}

bool CdxIndex::damagedOrder(const CdxTag& t, const std::string& fault, RuntimeError& error) {
  // What memory holds of the file goes with it: nothing of it may be written now.
  store_->forget();
  corrupt("order " + t.name() + ": " + fault);
  error = corruption();
  return false;
}

bool CdxIndex::removeEntry(size_t i, const std::string& key, uint32_t recno, std::string& fault) {
  CdxTag& t = *tags_[i];
  bool found = false;
  if (!t.remove(key, recno, found, fault)) return false;
  if (!t.unique() || i >= hidden_.size()) return true;
  // A unique order holds one record of each key: when that record leaves the key,
  // the lowest other record of the key takes its place.
  auto it = hidden_[i].find(key);
  if (it == hidden_[i].end()) return true;
  std::vector<uint32_t>& others = it->second;
  bool ok = true;
  if (found) {
    auto lowest = std::min_element(others.begin(), others.end());
    uint32_t next = *lowest;
    others.erase(lowest);
    ok = t.insert(key, next, fault);
  } else {
    others.erase(std::remove(others.begin(), others.end(), recno), others.end());
  }
  if (others.empty()) hidden_[i].erase(it);
  return ok;
}

bool CdxIndex::remove(uint32_t recno, const uint8_t* record, RuntimeError& error) {
  if (damaged_) {
    error = corruption();
    return false;
  }
  checkedValid_ = false;
  for (size_t i = 0; i < tags_.size(); ++i) {
    CdxTag& t = *tags_[i];
    std::string key, fault;
    bool included = false;
    if (!t.recordKey(record, recno, key, included, fault)) {
      error = RuntimeError{"DBFCDX", kCdxNotUpdatable, "Order " + t.name() + " cannot be kept current (" + fault + ")",
                           path_, 0, false, true};
      return false;
    }
    if (!included) continue;
    if (!removeEntry(i, key, recno, fault)) return damagedOrder(t, fault, error);
  }
  countChange();
  return true;
}

bool CdxIndex::update(uint32_t recno, const uint8_t* oldRecord, const uint8_t* newRecord, RuntimeError& error) {
  if (!canUpdate(error)) return false;
  // Every key first, so that a key that cannot be computed changes no order at all.
  if (!keysOf(recno, newRecord, error)) return false;
  old_.key.resize(tags_.size());
  old_.included.assign(tags_.size(), 0);
  if (oldRecord) {
    for (size_t i = 0; i < tags_.size(); ++i) {
      std::string fault;
      bool included = false;
      if (tags_[i]->recordKey(oldRecord, recno, old_.key[i], included, fault)) old_.included[i] = included;
    }
  }
  for (size_t i = 0; i < tags_.size(); ++i) {
    CdxTag& t = *tags_[i];
    const std::string& oldKey = old_.key[i];
    const std::string& newKey = checked_.key[i];
    bool hadOld = old_.included[i], hasNew = checked_.included[i];
    if (hadOld && hasNew && oldKey == newKey) continue;
    std::string fault;
    bool ok = true;
    if (hadOld) ok = removeEntry(i, oldKey, recno, fault);
    if (ok && hasNew) {
      if (t.unique() || t.candidate()) {
        OrderEntry holder;
        if (t.findKey(newKey, holder, fault)) {
          if (t.candidate() && holder.recno != recno) {
            countChange();
            error = RuntimeError{"DBFCDX", kCdxUniqueness, "Uniqueness of index " + t.name() + " is violated",
                                 path_, 0, false, true};
            return false;
          }
          if (holder.recno != recno && i < hidden_.size()) hidden_[i][newKey].push_back(recno);
          continue;
        }
        ok = fault.empty();
      }
      if (ok) ok = t.insert(newKey, recno, fault);
    }
    if (!ok) return damagedOrder(t, fault, error);
  }
  countChange();
  return true;
}

bool CdxIndex::commit(RuntimeError& error) {
  if (table_) {
    // Committed with the table it was opened with, as a table's commit is.
    Journal journal;
    CommitTable t{table_, {this}, &journal, "DBFCDX"};
    beginJournal(t);
    CommitOutcome outcome = commitTables({t}, error);
    if (outcome == CommitOutcome::Failed && journal.written()) {
      std::string fault;
      if (journal.undo(fault, true)) store_->forgetJournaled();
    }
    return outcome == CommitOutcome::Done;
  }
  if (store_->writeWithoutJournal()) {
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
  std::unordered_map<std::string, std::vector<uint32_t>> others;
  if (unique) {
    // The lowest record of each key holds it; the others wait for the upkeep.
    size_t kept = 0;
    for (size_t k = 0; k < entries.size(); ++k) {
      if (kept > 0 && entries[kept - 1].key == entries[k].key) others[entries[k].key].push_back(entries[k].recno);
      else if (kept++ != k) entries[kept - 1] = std::move(entries[k]);
    }
    entries.resize(kept);
  }
  if (!tag->build(entries, fault)) return false;
  std::string dirKey = name + std::string(10 - name.size(), ' ');
  if (!directory_->insert(dirKey, header, fault)) return false;
  tags_.push_back(std::move(tag));
  verified_.push_back(true);
  hidden_.resize(tags_.size());
  hidden_.back() = std::move(others);
  countChange();
  return true;
}

std::unique_ptr<IndexFile> openCdx(const std::string& path, ShareMode mode, const Schema& schema, int& dosError,
                                   RuntimeError& error, DbfFile* table) {
  return CdxIndex::open(path, mode, schema, dosError, error, table);
}

}  // namespace rukal
