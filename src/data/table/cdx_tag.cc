#include "data/table/cdx_tag.h"

#include <algorithm>
#include <cstring>

#include "data/table/record.h"

namespace rukal {

namespace {

constexpr int kMaxDepth = 64;
constexpr int kMaxKey = 240;

bool sameEntry(const CdxEntry& e, const std::string& key, uint32_t recno) {
  return e.recno == recno && e.key == key;
}

char keyTypeOfField(char type) {
  switch (type) {
    case 'C': case 'V': return 'C';
    case 'N': case 'F': case 'B': return 'N';
    case 'D': return 'D';
    case 'L': return 'L';
    case 'I': return 'I';
    case 'Y': return 'Y';
    case 'T': return 'T';
    default: return 0;
  }
}

}  // namespace

int compareEntry(const std::string& ka, uint32_t ra, const std::string& kb, uint32_t rb) {
  int c = ka.compare(kb);
  if (c != 0) return c < 0 ? -1 : 1;
  return ra < rb ? -1 : ra > rb ? 1 : 0;
}

CdxTag::CdxTag(CdxStore& store, std::string name, uint32_t header, std::function<void(const std::string&)> fail)
    : store_(store), name_(std::move(name)), header_(header), fail_(std::move(fail)) {}

bool CdxTag::bad(const std::string& fault) {
  if (fail_) fail_("order " + name_ + ": " + fault);
  return false;
}

bool CdxTag::load(const Schema* schema, uint8_t codePage, std::string& fault) {
  schema_ = schema;
  codePage_ = codePage;
  if (!store_.validPage(header_, 2 * kCdxPage)) {
    fault = "header of order " + name_ + " lies outside the file";
    return false;
  }
  uint8_t h[kCdxPage], pool[kCdxPage];
  const uint8_t* p = store_.page(header_, fault);
  if (!p) return false;
  std::memcpy(h, p, kCdxPage);
  if (!(p = store_.page(header_ + kCdxPage, fault))) return false;
  std::memcpy(pool, p, kCdxPage);
  root_ = cdxLE32(h);
  int keyLen = cdxLE16(h + 12);
  options_ = h[14];
  if (keyLen < 1 || keyLen > kMaxKey) {
    fault = "order " + name_ + " has key length " + std::to_string(keyLen);
    return false;
  }
  if (!store_.validPage(root_) || root_ < 2 * kCdxPage) {
    fault = "root of order " + name_ + " lies outside the file";
    return false;
  }
  descending_ = cdxLE16(h + 502) != 0;
  int forLen = cdxLE16(h + 506), exprLen = cdxLE16(h + 510);
  if (exprLen + forLen > static_cast<int>(kCdxPage)) {
    fault = "expressions of order " + name_ + " overflow their pool";
    return false;
  }
  auto text = [&](int from, int len) {
    std::string s(reinterpret_cast<const char*>(pool) + from, len);
    size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    return s;
  };
  keyText_ = text(0, exprLen);
  forText_ = text(exprLen, forLen);
  form_ = KeyForm{'C', keyLen, false};
  count_ = -1;
  if (!schema) {
    refuse("no table structure");
    return true;
  }
  if ((options_ & kCdxCompact) == 0 || (options_ & ~0xEF) != 0) {
    refuse("options this layer does not know");
  }
  std::string why;
  key_ = KeyExpr::parse(keyText_, *schema, why);
  if (!key_) {
    refuse("key expression " + keyText_ + ": " + why);
    // Still readable: interior keys are stored whole, so their last byte tells the
    // fill byte of a binary key form from the blanks of a text one.
    CdxNode top;
    std::string ignored;
    const uint8_t* raw = store_.page(root_, ignored);
    if (raw && decodeCdxNode(raw, keyLen, ' ', top, ignored) && !top.leaf() && !top.entries.empty() &&
        top.entries.back().key.back() == '\0')
      form_.type = '?';
    return true;
  }
  if (!forText_.empty()) {
    for_ = KeyExpr::parse(forText_, *schema, why);
    if (!for_) refuse("FOR condition " + forText_ + ": " + why);
  } else if (options_ & kCdxHasFor) {
    refuse("FOR option without a condition");
  }
  // The key form: a bare field keys in the field's own form; any other expression in
  // the form of its value, learnt from a blank record. A leading status byte (for
  // values that may be null) is marked in the options and counts in the key length.
  form_.status = (options_ & kCdxNullStatus) != 0;
  int valueLen = keyLen - (form_.status ? 1 : 0);
  if (const Field* f = key_->bareField()) {
    char t = keyTypeOfField(f->type);
    if (!t) {
      refuse("key on a field of type " + std::string(1, f->type));
      return true;
    }
    int natural = t == 'C' ? f->width : naturalKeyLength(t);
    form_.type = t;
    if (valueLen != natural) refuse("key length differs from the field's");
    return true;
  }
  std::vector<uint8_t> blank(schema->recordLength);
  blankRecord(*schema, blank.data());
  if (schema->nullFlags >= 0) {
    const Field& nf = schema->fields[schema->nullFlags];
    std::memset(blank.data() + nf.offset, 0, nf.width);
  }
  Value v;
  if (!key_->eval(KeyContext{blank.data(), 1, codePage_}, v, why)) {
    refuse("key expression " + keyText_ + ": " + why);
    return true;
  }
  if (isText(v)) {
    form_.type = 'C';
    if (static_cast<int>(textOf(v).size()) > valueLen) refuse("key expression longer than the key");
    return true;
  }
  if (isNumber(v)) form_.type = 'N';
  else if (isDate(v)) form_.type = 'D';
  else if (isLogical(v)) form_.type = 'L';
  else if (std::holds_alternative<DateTime>(v)) form_.type = 'T';
  else {
    refuse("key expression of unknown kind");
    return true;
  }
  if (valueLen != naturalKeyLength(form_.type)) refuse("key length differs from the expression's");
  return true;
}

bool CdxTag::create(const std::string& keyExpr, const std::string& forExpr, const KeyForm& form, uint8_t options,
                    bool descending, std::string& fault) {
  if (keyExpr.size() + forExpr.size() + 2 > kCdxPage) {
    fault = "expressions too long";
    return false;
  }
  uint8_t h[kCdxPage] = {}, pool[kCdxPage] = {};
  uint32_t root = store_.allocate(fault);
  if (!root) return false;
  CdxNode empty;
  empty.flags = kCdxRoot | kCdxLeaf;
  uint8_t page[kCdxPage];
  encodeCdxNode(empty, form.length, form.trail(), page);
  store_.put(root, page);
  cdxPutLE32(h, root);
  cdxPutLE16(h + 12, static_cast<uint16_t>(form.length));
  h[14] = static_cast<uint8_t>(options | kCdxCompact | kCdxCompound | (forExpr.empty() ? 0 : kCdxHasFor) |
                               (form.status ? kCdxNullStatus : 0));
  h[15] = 1;
  cdxPutLE16(h + 502, descending ? 1 : 0);
  cdxPutLE16(h + 504, static_cast<uint16_t>(keyExpr.size() + forExpr.size() + 2));
  cdxPutLE16(h + 506, static_cast<uint16_t>(forExpr.size() + 1));
  cdxPutLE16(h + 510, static_cast<uint16_t>(keyExpr.size() + 1));
  std::memcpy(pool, keyExpr.data(), keyExpr.size());
  std::memcpy(pool + keyExpr.size() + 1, forExpr.data(), forExpr.size());
  store_.put(header_, h);
  store_.put(header_ + kCdxPage, pool);
  return true;
}

void CdxTag::refresh() {
  store_.trimNodes();
  if (!store_.shared()) return;
  store_.sync();
  count_ = -1;
  std::string fault;
  if (const uint8_t* h = store_.page(header_, fault)) root_ = cdxLE32(h);
}

CdxNode* CdxTag::nodeAt(uint32_t page, std::string& fault) {
  if (page < 2 * kCdxPage) {
    fault = "node pointer " + std::to_string(page) + " into the file header";
    return nullptr;
  }
  if (CdxNode* cached = store_.cachedNode(page)) return cached;
  const uint8_t* raw = store_.page(page, fault);
  if (!raw) return nullptr;
  CdxNode n;
  if (!decodeCdxNode(raw, form_.length, form_.trail(), n, fault)) {
    fault += " (page " + std::to_string(page) + ")";
    return nullptr;
  }
  return store_.cacheNode(page, std::move(n));
}

bool CdxTag::node(uint32_t page, CdxNode& out, std::string& fault) {
  CdxNode* n = nodeAt(page, fault);
  if (!n) return false;
  out = *n;
  return true;
}

bool CdxTag::store(uint32_t page, const CdxNode& n, std::string& fault) {
  uint8_t buf[kCdxPage];
  if (!encodeCdxNode(n, form_.length, form_.trail(), buf)) {
    fault = "node does not fit in a page";
    return false;
  }
  store_.put(page, buf);
  store_.cacheNode(page, n)->keyBytes = -1;
  return true;
}

bool CdxTag::storeCached(uint32_t page, CdxNode& n) {
  uint8_t buf[kCdxPage];
  n.keyBytes = -1;
  if (!encodeCdxNode(n, form_.length, form_.trail(), buf)) return false;
  store_.put(page, buf, true);
  return true;
}

bool CdxTag::setRoot(uint32_t page) {
  std::string fault;
  const uint8_t* p = store_.page(header_, fault);
  if (!p) return bad(fault);
  uint8_t h[kCdxPage];
  std::memcpy(h, p, kCdxPage);
  cdxPutLE32(h, page);
  store_.put(header_, h);
  root_ = page;
  return true;
}

CdxNode* CdxTag::descend(const std::string& key, uint32_t recno, std::vector<Step>& path, std::string& fault) {
  path.clear();
  uint32_t page = root_;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    CdxNode* n = nodeAt(page, fault);
    if (!n) return nullptr;
    if (n->leaf()) {
      path.push_back({page, 0});
      return n;
    }
    if (n->entries.empty()) {
      fault = "empty interior node at page " + std::to_string(page);
      return nullptr;
    }
    // The first child whose largest entry is not below the target (the last child
    // when the target lies beyond them all).
    auto it = std::lower_bound(n->entries.begin(), n->entries.end() - 1, 0, [&](const CdxEntry& e, int) {
      return compareEntry(e.key, e.recno, key, recno) < 0;
    });
    size_t i = static_cast<size_t>(it - n->entries.begin());
    path.push_back({page, i});
    page = n->entries[i].child;
  }
  fault = "tree deeper than any sound file (a cycle of pages)";
  return nullptr;
}

bool CdxTag::lowerBound(const std::string& key, uint32_t recno, OrderEntry& at, std::string& fault) {
  std::vector<Step> path;
  CdxNode* leaf = descend(key, recno, path, fault);
  if (!leaf) return false;
  uint64_t limit = store_.size() / kCdxPage + 1;
  while (true) {
    auto it = std::lower_bound(leaf->entries.begin(), leaf->entries.end(), 0, [&](const CdxEntry& e, int) {
      return compareEntry(e.key, e.recno, key, recno) < 0;
    });
    if (it != leaf->entries.end()) {
      at.key = it->key;
      at.recno = it->recno;
      return true;
    }
    if (leaf->right == kCdxNone) return false;
    if (limit-- == 0) {
      fault = "sibling links run in a cycle";
      return false;
    }
    if (!(leaf = nodeAt(leaf->right, fault))) return false;
    if (!leaf->leaf()) {
      fault = "leaf's sibling is not a leaf";
      return false;
    }
  }
}

bool CdxTag::lastBelow(const std::string& key, uint32_t recno, OrderEntry& at, std::string& fault) {
  std::vector<Step> path;
  CdxNode* leaf = descend(key, recno, path, fault);
  if (!leaf) return false;
  uint64_t limit = store_.size() / kCdxPage + 1;
  while (true) {
    auto it = std::lower_bound(leaf->entries.begin(), leaf->entries.end(), 0, [&](const CdxEntry& e, int) {
      return compareEntry(e.key, e.recno, key, recno) < 0;
    });
    if (it != leaf->entries.begin()) {
      --it;
      at.key = it->key;
      at.recno = it->recno;
      return true;
    }
    if (leaf->left == kCdxNone) return false;
    if (limit-- == 0) {
      fault = "sibling links run in a cycle";
      return false;
    }
    if (!(leaf = nodeAt(leaf->left, fault))) return false;
    if (!leaf->leaf()) {
      fault = "leaf's sibling is not a leaf";
      return false;
    }
  }
}

bool CdxTag::edge(bool front, OrderEntry& at, std::string& fault) {
  uint32_t page = root_;
  CdxNode* n = nullptr;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxDepth) {
      fault = "tree deeper than any sound file (a cycle of pages)";
      return false;
    }
    if (!(n = nodeAt(page, fault))) return false;
    if (n->leaf()) break;
    if (n->entries.empty()) {
      fault = "empty interior node at page " + std::to_string(page);
      return false;
    }
    page = front ? n->entries.front().child : n->entries.back().child;
  }
  uint64_t limit = store_.size() / kCdxPage + 1;
  while (n->entries.empty()) {
    uint32_t sib = front ? n->right : n->left;
    if (sib == kCdxNone) return false;
    if (limit-- == 0) {
      fault = "sibling links run in a cycle";
      return false;
    }
    if (!(n = nodeAt(sib, fault))) return false;
  }
  const CdxEntry& e = front ? n->entries.front() : n->entries.back();
  at.key = e.key;
  at.recno = e.recno;
  return true;
}

bool CdxTag::first(OrderEntry& at) {
  refresh();
  std::string fault;
  if (edge(!descending_, at, fault)) return true;
  return fault.empty() ? false : bad(fault);
}

bool CdxTag::last(OrderEntry& at) {
  refresh();
  std::string fault;
  if (edge(descending_, at, fault)) return true;
  return fault.empty() ? false : bad(fault);
}

bool CdxTag::next(OrderEntry& at) {
  refresh();
  std::string fault;
  OrderEntry out;
  bool ok = descending_ ? lastBelow(at.key, at.recno, out, fault)
                        : (at.recno == 0xFFFFFFFFu ? false : lowerBound(at.key, at.recno + 1, out, fault));
  if (ok) {
    at = out;
    return true;
  }
  return fault.empty() ? false : bad(fault);
}

bool CdxTag::prev(OrderEntry& at) {
  refresh();
  std::string fault;
  OrderEntry out;
  bool ok = descending_ ? (at.recno == 0xFFFFFFFFu ? false : lowerBound(at.key, at.recno + 1, out, fault))
                        : lastBelow(at.key, at.recno, out, fault);
  if (ok) {
    at = out;
    return true;
  }
  return fault.empty() ? false : bad(fault);
}

bool CdxTag::seekKey(const Value& value, std::string& key) const {
  key.clear();
  if (form_.type == 'C') {
    if (!isText(value)) return false;
    std::string_view s = textOf(value);
    if (form_.status) key.push_back(static_cast<char>(0x80));
    key.append(s.substr(0, std::min<size_t>(s.size(), form_.valueLength())));
    return true;
  }
  return encodeKey(form_, value, key);
}

bool CdxTag::seek(std::string_view prefix, OrderEntry& at) {
  refresh();
  std::string fault;
  std::string p(prefix.substr(0, std::min<size_t>(prefix.size(), form_.length)));
  OrderEntry out;
  bool ok;
  if (descending_) {
    std::string high = p + std::string(form_.length - p.size() + 1, '\xFF');
    ok = lastBelow(high, 0xFFFFFFFFu, out, fault);
  } else {
    ok = lowerBound(p, 0, out, fault);
  }
  if (!ok) return fault.empty() ? false : bad(fault);
  if (out.key.compare(0, p.size(), p) != 0) return false;
  at = out;
  return true;
}

bool CdxTag::recordKey(const uint8_t* record, uint32_t recno, std::string& key, bool& included,
                       std::string& fault) const {
  included = true;
  if (!key_) {
    fault = refusal_;
    return false;
  }
  KeyContext ctx{record, recno, codePage_};
  if (for_) {
    Value c;
    if (!for_->eval(ctx, c, fault)) return false;
    if (isLogical(c)) included = std::get<bool>(c);
    else if (isNil(c)) included = false;
    else {
      fault = "FOR condition is not logical";
      return false;
    }
  }
  if (const Field* f = key_->bareField()) return encodeFieldKey(form_, *schema_, *f, record, key);
  Value v;
  if (!key_->eval(ctx, v, fault)) return false;
  if (!encodeKey(form_, v, key)) {
    fault = "key of another kind than the order's";
    return false;
  }
  return true;
}

bool CdxTag::entryOf(const uint8_t* record, uint32_t recno, OrderEntry& entry) {
  std::string fault;
  bool included;
  if (!recordKey(record, recno, entry.key, included, fault) || !included) return false;
  entry.recno = recno;
  if (unique() || candidate()) {
    OrderEntry holder;
    if (findKey(entry.key, holder, fault) && holder.recno != recno) return false;
  }
  return true;
}

bool CdxTag::findKey(const std::string& key, OrderEntry& at, std::string& fault) {
  store_.trimNodes();
  OrderEntry out;
  if (!lowerBound(key, 0, out, fault) || out.key != key) return false;
  at = out;
  return true;
}

uint64_t CdxTag::count() {
  refresh();
  if (count_ >= 0) return static_cast<uint64_t>(count_);
  std::string fault;
  uint32_t page = root_;
  CdxNode* n = nullptr;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxDepth) return bad("tree deeper than any sound file"), 0;
    if (!(n = nodeAt(page, fault))) return bad(fault), 0;
    if (n->leaf()) break;
    if (n->entries.empty()) return bad("empty interior node"), 0;
    page = n->entries.front().child;
  }
  uint64_t total = 0, limit = store_.size() / kCdxPage + 1;
  while (true) {
    total += n->entries.size();
    if (n->right == kCdxNone) break;
    if (limit-- == 0) return bad("sibling links run in a cycle"), 0;
    if (!(n = nodeAt(n->right, fault))) return bad(fault), 0;
  }
  count_ = static_cast<int64_t>(total);
  return total;
}

uint64_t CdxTag::rank(const OrderEntry& at) {
  refresh();
  std::string fault;
  std::vector<Step> path;
  CdxNode* leaf = descend(at.key, at.recno, path, fault);
  if (!leaf) return bad(fault), 0;
  uint64_t below = 0;
  for (const CdxEntry& e : leaf->entries)
    if (compareEntry(e.key, e.recno, at.key, at.recno) < 0) ++below;
  uint64_t limit = store_.size() / kCdxPage + 1;
  for (uint32_t page = leaf->left; page != kCdxNone;) {
    CdxNode* n = nodeAt(page, fault);
    if (!n) return bad(fault), 0;
    below += n->entries.size();
    page = n->left;
    if (limit-- == 0) return bad("sibling links run in a cycle"), 0;
  }
  if (!descending_) return below + 1;
  uint64_t total = count();
  return total > below ? total - below : 1;
}

bool CdxTag::fixParents(std::vector<Step>& path, size_t level, const CdxEntry& last, std::string& fault) {
  CdxEntry want{last.key, last.recno, 0};
  for (size_t lvl = level + 1; lvl-- > 0;) {
    CdxNode* parent = nodeAt(path[lvl].page, fault);
    if (!parent) return false;
    size_t i = path[lvl].index;
    if (i >= parent->entries.size()) {
      fault = "path through the tree no longer matches";
      return false;
    }
    CdxEntry& e = parent->entries[i];
    if (sameEntry(e, want.key, want.recno)) return true;
    e.key = want.key;
    e.recno = want.recno;
    if (!storeCached(path[lvl].page, *parent)) {
      fault = "interior node does not fit in a page";
      return false;
    }
    if (i + 1 != parent->entries.size()) return true;
  }
  return true;
}

bool CdxTag::insert(const std::string& key, uint32_t recno, std::string& fault) {
  store_.trimNodes();
  if (static_cast<int>(key.size()) != form_.length) {
    fault = "key of the wrong length";
    return false;
  }
  std::vector<Step> path;
  CdxNode* leaf = descend(key, recno, path, fault);
  if (!leaf) return false;
  auto pos = std::lower_bound(leaf->entries.begin(), leaf->entries.end(), 0, [&](const CdxEntry& e, int) {
    return compareEntry(e.key, e.recno, key, recno) < 0;
  });
  if (pos != leaf->entries.end() && sameEntry(*pos, key, recno)) return true;
  size_t at = static_cast<size_t>(pos - leaf->entries.begin());
  // The leaf's measure after the insert, from the new key and its neighbours alone;
  // when it fits, the page is encoded once before it is next read or written.
  int length = form_.length;
  uint8_t trail = form_.trail();
  if (leaf->keyBytes < 0) measureCdxLeaf(*leaf, length, trail);
  const std::string* before = at > 0 ? &leaf->entries[at - 1].key : nullptr;
  int grown = leaf->keyBytes + cdxStoredBytes(before, key, length, trail);
  if (pos != leaf->entries.end())
    grown += cdxStoredBytes(&key, pos->key, length, trail) - cdxStoredBytes(before, pos->key, length, trail);
  uint32_t maxRec = std::max(leaf->maxRec, recno);
  leaf->entries.insert(pos, CdxEntry{key, recno, 0});
  if (count_ >= 0) ++count_;
  uint32_t page = path.back().page;
  if (cdxLeafFits(leaf->entries.size(), maxRec, grown, length)) {
    leaf->keyBytes = grown;
    leaf->maxRec = maxRec;
    store_.putLater(page, length, trail);
    if (at + 1 == leaf->entries.size() && path.size() > 1) {
      CdxEntry last = leaf->entries.back();
      return fixParents(path, path.size() - 2, last, fault);
    }
    return true;
  }
  leaf->keyBytes = -1;
  CdxNode full = *leaf;
  return splitInsert(path, path.size() - 1, full, page, fault);
}

bool CdxTag::splitInsert(std::vector<Step>& path, size_t level, CdxNode& full, uint32_t page, std::string& fault) {
  size_t n = full.entries.size();
  CdxNode left, right;
  left.flags = right.flags = static_cast<uint16_t>(full.flags & ~kCdxRoot);
  uint8_t lbuf[kCdxPage], rbuf[kCdxPage];
  bool done = false;
  // The split nearest the middle at which both halves fit.
  for (size_t d = 0; d < n && !done; ++d) {
    for (int sign : {-1, 1}) {
      long s = static_cast<long>(n / 2) + sign * static_cast<long>(d);
      if (s < 1 || s >= static_cast<long>(n)) continue;
      left.entries.assign(full.entries.begin(), full.entries.begin() + s);
      right.entries.assign(full.entries.begin() + s, full.entries.end());
      if (encodeCdxNode(left, form_.length, form_.trail(), lbuf) &&
          encodeCdxNode(right, form_.length, form_.trail(), rbuf)) {
        done = true;
        break;
      }
      if (d == 0) break;
    }
  }
  if (!done) {
    fault = "entries cannot be split into two pages";
    return false;
  }
  uint32_t newPage = store_.allocate(fault);
  if (!newPage) return false;
  left.left = full.left;
  left.right = newPage;
  right.left = page;
  right.right = full.right;
  if (full.right != kCdxNone) {
    CdxNode* sib = nodeAt(full.right, fault);
    if (!sib) return false;
    sib->left = newPage;
    if (!storeCached(full.right, *sib)) {
      fault = "sibling does not fit in a page";
      return false;
    }
  }
  CdxEntry lastLeft = left.entries.back();
  CdxEntry lastRight = right.entries.back();
  if (!store(page, left, fault) || !store(newPage, right, fault)) return false;
  if (level == 0) {
    uint32_t rootPage = store_.allocate(fault);
    if (!rootPage) return false;
    CdxNode root;
    root.flags = kCdxRoot;
    root.entries.push_back(CdxEntry{lastLeft.key, lastLeft.recno, page});
    root.entries.push_back(CdxEntry{lastRight.key, lastRight.recno, newPage});
    if (!store(rootPage, root, fault)) return false;
    return setRoot(rootPage);
  }
  uint32_t parentPage = path[level - 1].page;
  CdxNode* parent = nodeAt(parentPage, fault);
  if (!parent) return false;
  size_t i = path[level - 1].index;
  if (i >= parent->entries.size()) {
    fault = "path through the tree no longer matches";
    return false;
  }
  parent->entries[i].key = lastLeft.key;
  parent->entries[i].recno = lastLeft.recno;
  parent->entries.insert(parent->entries.begin() + i + 1, CdxEntry{lastRight.key, lastRight.recno, newPage});
  if (storeCached(parentPage, *parent)) {
    if (i + 2 == parent->entries.size() && level >= 2) {
      path[level - 1].index = i + 1;
      CdxEntry last = parent->entries.back();
      return fixParents(path, level - 2, last, fault);
    }
    return true;
  }
  CdxNode fullParent = *parent;
  return splitInsert(path, level - 1, fullParent, parentPage, fault);
}

bool CdxTag::remove(const std::string& key, uint32_t recno, bool& found, std::string& fault) {
  store_.trimNodes();
  found = false;
  std::vector<Step> path;
  CdxNode* leaf = descend(key, recno, path, fault);
  if (!leaf) return false;
  auto pos = std::lower_bound(leaf->entries.begin(), leaf->entries.end(), 0, [&](const CdxEntry& e, int) {
    return compareEntry(e.key, e.recno, key, recno) < 0;
  });
  if (pos == leaf->entries.end() || !sameEntry(*pos, key, recno)) return true;
  found = true;
  bool wasLast = pos + 1 == leaf->entries.end();
  leaf->entries.erase(pos);
  if (count_ > 0) --count_;
  if (leaf->entries.empty() && path.size() > 1) return removeChild(path, path.size() - 1, fault);
  if (!storeCached(path.back().page, *leaf)) {
    fault = "leaf does not fit in a page";
    return false;
  }
  if (wasLast && !leaf->entries.empty() && path.size() > 1) {
    CdxEntry last = leaf->entries.back();
    return fixParents(path, path.size() - 2, last, fault);
  }
  return true;
}

bool CdxTag::removeChild(std::vector<Step>& path, size_t level, std::string& fault) {
  uint32_t page = path[level].page;
  CdxNode* gone = nodeAt(page, fault);
  if (!gone) return false;
  uint32_t goneLeft = gone->left, goneRight = gone->right;
  for (auto [sibPage, toRight] : {std::pair{goneLeft, true}, std::pair{goneRight, false}}) {
    if (sibPage == kCdxNone) continue;
    CdxNode* sib = nodeAt(sibPage, fault);
    if (!sib) return false;
    if (toRight) sib->right = goneRight;
    else sib->left = goneLeft;
    if (!storeCached(sibPage, *sib)) {
      fault = "sibling does not fit in a page";
      return false;
    }
  }
  store_.release(page);
  uint32_t parentPage = path[level - 1].page;
  CdxNode* parent = nodeAt(parentPage, fault);
  if (!parent) return false;
  size_t i = path[level - 1].index;
  if (i >= parent->entries.size()) {
    fault = "path through the tree no longer matches";
    return false;
  }
  parent->entries.erase(parent->entries.begin() + i);
  if (parent->entries.empty()) {
    if (level - 1 == 0) {
      CdxNode empty;
      empty.flags = kCdxRoot | kCdxLeaf;
      return store(parentPage, empty, fault);
    }
    return removeChild(path, level - 1, fault);
  }
  if (!storeCached(parentPage, *parent)) {
    fault = "interior node does not fit in a page";
    return false;
  }
  if (i == parent->entries.size() && level >= 2) {
    path[level - 1].index = parent->entries.size() - 1;
    CdxEntry last = parent->entries.back();
    return fixParents(path, level - 2, last, fault);
  }
  return true;
}

bool CdxTag::walk(std::vector<OrderEntry>* entries, std::string& fault) {
  if (!entries) return walk(EntryVisitor(), fault);
  return walk([entries](const std::string& key, uint32_t recno) { entries->push_back(OrderEntry{key, recno}); },
              fault);
}

bool CdxTag::walk(const EntryVisitor& each, std::string& fault) {
  // Pages not yet decoded are decoded into one scratch node per depth and not kept:
  // a check of a large order reads every page once and keeps only its raw bytes (a
  // fraction of the decoded size), so that the upkeep after it reads no page again.
  struct Link {
    uint32_t page, left, right;
  };
  std::vector<bool> seen(store_.size() / kCdxPage + 1, false);
  std::vector<std::vector<Link>> levels;
  std::vector<CdxNode> scratch(kMaxDepth);
  bool havePrev = false;
  std::string prevKey;
  uint32_t prevRecno = 0;
  int leafDepth = -1;
  uint64_t total = 0;
  auto look = [&](uint32_t page, int depth) -> const CdxNode* {
    if (page < 2 * kCdxPage) {
      fault = "node pointer " + std::to_string(page) + " into the file header";
      return nullptr;
    }
    if (const CdxNode* cached = store_.cachedNode(page)) return cached;
    const uint8_t* raw = store_.page(page, fault);
    if (!raw) return nullptr;
    if (!decodeCdxNode(raw, form_.length, form_.trail(), scratch[depth], fault)) {
      fault += " (page " + std::to_string(page) + ")";
      return nullptr;
    }
    return &scratch[depth];
  };
  // Depth first, children in order, so that leaves come in key order.
  std::function<bool(uint32_t, int, CdxEntry*)> visit = [&](uint32_t page, int depth, CdxEntry* last) -> bool {
    if (depth >= kMaxDepth) {
      fault = "tree deeper than any sound file";
      return false;
    }
    if (page % kCdxPage == 0 && page / kCdxPage < seen.size()) {
      if (seen[page / kCdxPage]) {
        fault = "page " + std::to_string(page) + " reached twice (a cycle of pages)";
        return false;
      }
      seen[page / kCdxPage] = true;
    }
    const CdxNode* np = look(page, depth);
    if (!np) return false;
    const CdxNode& n = *np;
    if (depth == 0 && !(n.flags & kCdxRoot)) {
      fault = "root page not marked as root";
      return false;
    }
    if (depth > 0 && (n.flags & kCdxRoot)) {
      fault = "page " + std::to_string(page) + " below the root marked as root";
      return false;
    }
    if (static_cast<int>(levels.size()) <= depth) levels.resize(depth + 1);
    levels[depth].push_back(Link{page, n.left, n.right});
    if (n.leaf()) {
      if (leafDepth < 0) leafDepth = depth;
      if (leafDepth != depth) {
        fault = "leaves at different depths";
        return false;
      }
      if (n.entries.empty() && depth > 0) {
        fault = "empty leaf page " + std::to_string(page);
        return false;
      }
      for (const CdxEntry& e : n.entries) {
        if (havePrev && compareEntry(prevKey, prevRecno, e.key, e.recno) >= 0) {
          fault = "keys out of machine order at record " + std::to_string(e.recno);
          return false;
        }
        if (e.recno == 0) {
          fault = "entry with record number 0";
          return false;
        }
        prevKey = e.key;
        prevRecno = e.recno;
        havePrev = true;
        ++total;
        if (each) each(e.key, e.recno);
      }
      if (last && !n.entries.empty()) *last = n.entries.back();
      return true;
    }
    if (n.entries.empty()) {
      fault = "empty interior page " + std::to_string(page);
      return false;
    }
    CdxEntry below;
    for (const CdxEntry& e : n.entries) {
      if (!visit(e.child, depth + 1, &below)) return false;
      if (below.key != e.key || below.recno != e.recno) {
        fault = "interior key at page " + std::to_string(page) + " does not match the last entry below it";
        return false;
      }
    }
    if (last) *last = n.entries.back();
    return true;
  };
  if (!visit(root_, 0, nullptr)) return false;
  for (const auto& pages : levels) {
    for (size_t i = 0; i < pages.size(); ++i) {
      uint32_t wantLeft = i == 0 ? kCdxNone : pages[i - 1].page;
      uint32_t wantRight = i + 1 == pages.size() ? kCdxNone : pages[i + 1].page;
      if (pages[i].left != wantLeft || pages[i].right != wantRight) {
        fault = "sibling links of page " + std::to_string(pages[i].page) + " do not match the tree";
        return false;
      }
    }
  }
  count_ = static_cast<int64_t>(total);
  return true;
}

bool CdxTag::build(const std::vector<OrderEntry>& sorted, std::string& fault) {
  // Leaves filled to nine tenths, then each level of interior pages over the one below.
  std::vector<CdxEntry> level;  // last entry and page of each node of the level built
  uint32_t oldRoot = root_;
  CdxNode leaf;
  leaf.flags = kCdxLeaf;
  uint8_t buf[kCdxPage];
  std::vector<std::pair<uint32_t, CdxNode>> nodes;
  auto flushNodes = [&](std::vector<std::pair<uint32_t, CdxNode>>& list) {
    for (size_t i = 0; i < list.size(); ++i) {
      list[i].second.left = i == 0 ? kCdxNone : list[i - 1].first;
      list[i].second.right = i + 1 == list.size() ? kCdxNone : list[i + 1].first;
    }
    if (list.size() == 1) list[0].second.flags |= kCdxRoot;
    for (auto& [page, n] : list)
      if (!store(page, n, fault)) return false;
    return true;
  };
  size_t i = 0;
  while (i < sorted.size() || nodes.empty()) {
    CdxNode n;
    n.flags = kCdxLeaf;
    // Grow the leaf by doubling guesses, then settle on the most that fits.
    size_t lo = 0, hi = std::min<size_t>(sorted.size() - i, 244);
    while (lo < hi) {
      size_t mid = (lo + hi + 1) / 2;
      n.entries.clear();
      for (size_t k = 0; k < mid; ++k) n.entries.push_back(CdxEntry{sorted[i + k].key, sorted[i + k].recno, 0});
      // A tenth of each leaf stays free, so that the first keys added later do not
      // split every page of a freshly built order.
      if (encodeCdxNode(n, form_.length, form_.trail(), buf) && (mid == 1 || cdxLE16(buf + 12) >= 48)) lo = mid;
      else hi = mid - 1;
    }
    if (lo == 0 && i < sorted.size()) {
      fault = "a key does not fit in a page";
      return false;
    }
    n.entries.clear();
    for (size_t k = 0; k < lo; ++k) n.entries.push_back(CdxEntry{sorted[i + k].key, sorted[i + k].recno, 0});
    i += lo;
    uint32_t page = nodes.empty() ? oldRoot : store_.allocate(fault);
    if (!page) return false;
    nodes.emplace_back(page, std::move(n));
    if (sorted.empty()) break;
  }
  if (!flushNodes(nodes)) return false;
  while (nodes.size() > 1) {
    std::vector<std::pair<uint32_t, CdxNode>> up;
    size_t cap = static_cast<size_t>(interiorCapacity(form_.length));
    for (size_t k = 0; k < nodes.size(); k += cap) {
      CdxNode n;
      n.flags = 0;
      for (size_t j = k; j < std::min(nodes.size(), k + cap); ++j) {
        const CdxEntry& last = nodes[j].second.entries.back();
        n.entries.push_back(CdxEntry{last.key, last.recno, nodes[j].first});
      }
      uint32_t page = store_.allocate(fault);
      if (!page) return false;
      up.emplace_back(page, std::move(n));
    }
    if (!flushNodes(up)) return false;
    nodes = std::move(up);
  }
  count_ = static_cast<int64_t>(sorted.size());
  return setRoot(nodes[0].first);
}

}  // namespace rukal
