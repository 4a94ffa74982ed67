/*
 * Reads and changes one order: a B+ tree of node pages kept in a CdxStore, described by a pair of
 * header pages (root pointer, key length, options, and an expression pool holding the key and FOR
 * texts). load reads that pair, parses the expressions against the table's schema and settles the
 * key form; anything it cannot understand is refused, yet the order stays readable. Each lookup
 * walks from root_ to a leaf, recording the page and child index of every level in a path; leaves
 * are chained by left/right links, which scans and neighbour searches follow. insert and remove
 * change the held node in place and mark it changed, then use the path to fix parent entries or to
 * split or drop pages; build lays out a whole tree from sorted entries. count_ caches the entry
 * count (-1 while unknown), and the public navigation calls start with refresh.
 */
#include "data/table/cdx_tag.h"

#include <algorithm>
#include <cassert>
#include <cstring>

#include "data/table/cdx_cache.h"
#include "data/table/cdx_tree_check.h"
#include "data/table/coding.h"
#include "data/table/record.h"

namespace rukal {

namespace {

// Bounds every root-to-leaf walk, so that a cycle of page pointers ends in a fault instead of a
// loop.
constexpr int kMaxDepth = 64;
// load refuses any header whose key length lies outside 1..kMaxKey.
constexpr int kMaxKey = 240;

// Gives the key type used for a field type: C and V key as text 'C', and N, F and B as 'N'. It
// returns 0 for any other letter, which load treats as a refusal to key on that field.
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

// fail_ may be empty; when it is set, bad passes it each fault of a public call, prefixed with the
// order's name.
CdxTag::CdxTag(CdxStore& store, std::string name, uint32_t header, std::function<void(const std::string&)> fail)
    : store_(store), name_(std::move(name)), header_(header), fail_(std::move(fail)) {}

// Always returns false, so callers can write `return bad(fault)`; count and rank write `bad(...),
// 0` to return 0 instead.
bool CdxTag::bad(const std::string& fault) {
  if (fail_) fail_("order " + name_ + ": " + fault);
  return false;
}

// Returns false only when the header itself is unusable: its place, key length, root or pool
// lengths. Problems with the expressions or the key form go through refuse, and load still returns
// true, keeping whatever form_ was set up to that point.
bool CdxTag::load(const Schema* schema, uint8_t codePage, std::string& fault) {
  schema_ = schema;
  codePage_ = codePage;
  // An order's header is two consecutive pages: the header at header_ and the expression pool at
  // the next page.
  if (!store_.validPage(header_, 2 * kCdxPage)) {
    fault = "header of order " + name_ + " lies outside the file";
    return false;
  }
  // Both pages are copied, because a pointer from page() is valid only until the next store call,
  // and the second call would invalidate the first.
  uint8_t h[kCdxPage], pool[kCdxPage];
  const uint8_t* p = store_.page(header_, fault);
  if (!p) return false;
  std::memcpy(h, p, kCdxPage);
  if (!(p = store_.page(header_ + kCdxPage, fault))) return false;
  std::memcpy(pool, p, kCdxPage);
  // Header fields as read here: root at byte 0, key length at 12, options at 14, the descending
  // flag at 502, the FOR length at 506 and the key expression length at 510.
  root_ = decodeFixed32(h);
  int keyLen = decodeFixed16(h + 12);
  options_ = h[14];
  if (keyLen < 1 || keyLen > kMaxKey) {
    fault = "order " + name_ + " has key length " + std::to_string(keyLen);
    return false;
  }
  // A root must start past the first two pages of the file, which nodeAt also rejects as the file
  // header.
  if (!store_.validPage(root_) || root_ < 2 * kCdxPage) {
    fault = "root of order " + name_ + " lies outside the file";
    return false;
  }
  descending_ = decodeFixed16(h + 502) != 0;
  int forLen = decodeFixed16(h + 506), exprLen = decodeFixed16(h + 510);
  // Keeps both texts inside the pool: exprLen 500 with forLen 12 is accepted and reads pool bytes
  // 500..511, while 500 with 13 is rejected.
  if (exprLen + forLen > static_cast<int>(kCdxPage)) {
    fault = "expressions of order " + name_ + " overflow their pool";
    return false;
  }
  // Cuts each text at its first NUL; create counts a terminator in each length, and the pool is
  // zero-filled.
  auto text = [&](int from, int len) {
    std::string s(reinterpret_cast<const char*>(pool) + from, len);
    size_t z = s.find('\0');
    if (z != std::string::npos) s.resize(z);
    return s;
  };
  keyText_ = text(0, exprLen);
  forText_ = text(exprLen, forLen);
  // The fallback form is text at the header's key length with no status byte; early refusals leave
  // it in place.
  form_ = KeyForm{'C', keyLen, false};
  count_ = -1;
  if (!schema) {
    refuse("no table structure");
    return true;
  }
  // This refusal does not return: options outside the known mask are refused, but the expressions
  // are still parsed.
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
    // The root is decoded with a blank fill. If it is a non-empty interior node whose last key
    // ends in NUL, form_.type is set to '?' instead of 'C'.
    if (raw && decodeCdxNode(raw, keyLen, ' ', top, ignored) && !top.leaf() && !top.empty() &&
        top.key(top.size() - 1).back() == '\0')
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
  // The status byte counts in the header's key length: keyLen 9 with status gives an 8-byte value.
  int valueLen = keyLen - (form_.status ? 1 : 0);
  if (const Field* f = key_->bareField()) {
    char t = keyTypeOfField(f->type);
    if (!t) {
      refuse("key on a field of type " + std::string(1, f->type));
      return true;
    }
    // For a text field the natural length is the field's width, so a C field of width 10 needs key
    // length 10, or 11 with a status byte.
    int natural = t == 'C' ? f->width : naturalKeyLength(t);
    form_.type = t;
    if (valueLen != natural) refuse("key length differs from the field's");
    return true;
  }
  // The expression is evaluated once on a blank record whose null-flags field is zeroed; the kind
  // of the resulting value decides the form.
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
  // A text result only has to fit within valueLen; shorter keys are padded when entries are made.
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
  // Non-text forms must match their natural length exactly, or the order is refused.
  if (valueLen != naturalKeyLength(form_.type)) refuse("key length differs from the expression's");
  return true;
}

// Writes the header pair at header_ for a new order, plus an empty root leaf on a page taken from
// allocate. Both header pages go through put and stay pending until the next commit.
bool CdxTag::create(const std::string& keyExpr, const std::string& forExpr, const KeyForm& form, uint8_t options,
                    bool descending, std::string& fault) {
  // The +2 counts one terminator for each text. A key of 300 bytes and a FOR of 211 bytes need 513
  // bytes and are refused.
  if (keyExpr.size() + forExpr.size() + 2 > kCdxPage) {
    fault = "expressions too long";
    return false;
  }
  uint8_t h[kCdxPage] = {}, pool[kCdxPage] = {};
  uint32_t root = store_.allocate(fault);
  if (!root) return false;
  store_.putNode(root, CdxNode(form.length, kCdxRoot | kCdxLeaf), form.trail());
  encodeFixed32(h, root);
  encodeFixed16(h + 12, static_cast<uint16_t>(form.length));
  // The compact and compound bits are always set. The FOR bit is set only for a non-empty
  // condition, and the null-status bit follows form.status.
  h[14] = static_cast<uint8_t>(options | kCdxCompact | kCdxCompound | (forExpr.empty() ? 0 : kCdxHasFor) |
                               (form.status ? kCdxNullStatus : 0));
  h[15] = 1;
  encodeFixed16(h + 502, descending ? 1 : 0);
  // 504 holds the pool's total length; 506 and 510 each include a terminator. The key text starts
  // at 0 and the FOR text at keyExpr.size()+1, which is exactly where load's text(exprLen, forLen)
  // reads it.
  encodeFixed16(h + 504, static_cast<uint16_t>(keyExpr.size() + forExpr.size() + 2));
  encodeFixed16(h + 506, static_cast<uint16_t>(forExpr.size() + 1));
  encodeFixed16(h + 510, static_cast<uint16_t>(keyExpr.size() + 1));
  std::memcpy(pool, keyExpr.data(), keyExpr.size());
  std::memcpy(pool + keyExpr.size() + 1, forExpr.data(), forExpr.size());
  store_.put(header_, h);
  store_.put(header_ + kCdxPage, pool);
  return true;
}

// Drops the cached count and path and rereads the root pointer from the header; if the page cannot
// be read, root_ keeps its old value.
void CdxTag::reread() {
  count_ = -1;
  path_.clear();
  std::string fault;
  if (const uint8_t* h = store_.page(header_, fault)) root_ = decodeFixed32(h);
}

// Trims the page memory on every call. On a shared file it also makes the store forget its pages
// (only when nothing is pending), drops the cached count and rereads the root, which another
// program may have moved.
void CdxTag::refresh() {
  CdxCache::instance().trim();
  if (!store_.shared()) return;
  store_.dropReadsIfShared();
  count_ = -1;
  std::string fault;
  if (const uint8_t* h = store_.page(header_, fault)) root_ = decodeFixed32(h);
}

// Rejects pointers into the first two pages before asking the store, and adds the page number to
// any fault. The node returned stays valid only until the next trim or forget, so it must not be
// kept across refresh or another insert or remove.
CdxNode* CdxTag::nodeAt(uint32_t page, std::string& fault) {
  if (page < 2 * kCdxPage) {
    fault = "node pointer " + std::to_string(page) + " into the file header";
    return nullptr;
  }
  CdxNode* n = store_.node(page, form_.length, form_.trail(), fault, isTagList());
  if (!n) fault += " (page " + std::to_string(page) + ")";
  return n;
}

// The read-only form of nodeAt, used for scans. The result may point into scratch and is then
// valid only until scratch is reused.
const CdxNode* CdxTag::peekAt(uint32_t page, CdxNode& scratch, std::string& fault) {
  if (page < 2 * kCdxPage) {
    fault = "node pointer " + std::to_string(page) + " into the file header";
    return nullptr;
  }
  const CdxNode* n = store_.peek(page, form_.length, form_.trail(), scratch, fault, isTagList());
  if (!n) fault += " (page " + std::to_string(page) + ")";
  return n;
}

// Takes the node by value and clears keyBytes (-1 means not measured), so its size is measured
// afresh. The node goes pending only when it fits its page.
bool CdxTag::store(uint32_t page, CdxNode n, std::string& fault) {
  assert(cdxEntriesRise(n));  // a node of the tree holds its entries in order
  n.keyBytes = -1;
  if (!cdxNodeFits(n, form_.trail())) {
    fault = "node does not fit in a page";
    return false;
  }
  store_.putNode(page, std::move(n), form_.trail(), isTagList());
  return true;
}

// Used for a node held in the store and already changed through its pointer; only the page's
// changed mark is added. On false the page is not marked.
bool CdxTag::storeCached(uint32_t page, CdxNode& n) {
  assert(cdxEntriesRise(n));
  n.keyBytes = -1;
  if (!cdxNodeFits(n, form_.trail())) return false;
  store_.changed(page);
  return true;
}

// Copies the header page and rewrites only its root pointer, keeping every other byte.
bool CdxTag::setRoot(uint32_t page) {
  std::string fault;
  const uint8_t* p = store_.page(header_, fault);
  if (!p) return bad(fault);
  uint8_t h[kCdxPage];
  std::memcpy(h, p, kCdxPage);
  encodeFixed32(h, page);
  store_.put(header_, h);
  root_ = page;
  return true;
}

// Each interior level adds a (page, child index) step, and the leaf adds (page, 0), so path.back()
// is always the leaf. Interior entries hold the largest key and record of their child.
CdxNode* CdxTag::descend(std::string_view key, uint32_t recno, std::vector<Step>& path, std::string& fault) {
  path.clear();
  uint32_t page = root_;
  for (int depth = 0; depth < kMaxDepth; ++depth) {
    CdxNode* n = nodeAt(page, fault);
    if (!n) return nullptr;
    if (n->leaf()) {
      path.push_back({page, 0});
      return n;
    }
    if (n->empty()) {
      fault = "empty interior node at page " + std::to_string(page);
      return nullptr;
    }
    // The first child whose largest entry is not below the target (the last child
    // when the target lies beyond them all).
    size_t i = n->lowerBound(key, recno, n->size() - 1);
    path.push_back({page, i});
    page = n->child(i);
  }
  fault = "tree deeper than any sound file (a cycle of pages)";
  return nullptr;
}

// steps is shared by the whole walk: it starts at the file's page count plus one and falls by one
// at each link, so a cycle of links ends in a fault.
CdxNode* CdxTag::sibling(const CdxNode& leaf, bool right, uint64_t& steps, std::string& fault) {
  if (steps-- == 0) {
    fault = "sibling links run in a cycle";
    return nullptr;
  }
  CdxNode* next = nodeAt(right ? leaf.right : leaf.left, fault);
  if (next && !next->leaf()) {
    fault = "leaf's sibling is not a leaf";
    return nullptr;
  }
  return next;
}

// after=true finds the first entry at or above (key, recno); after=false finds the last entry
// below it. When the leaf holds nothing on that side, the search moves through sibling leaves,
// since leaves may be empty. False with an empty fault means no such entry exists.
bool CdxTag::neighbour(std::string_view key, uint32_t recno, bool after, OrderEntry& at, std::string& fault) {
  CdxNode* leaf = descend(key, recno, path_, fault);
  uint64_t steps = store_.size() / kCdxPage + 1;
  while (leaf) {
    size_t i = leaf->lowerBound(key, recno);
    // Going forward, i < size means entry i is at or above the target. Going back, i > 0 means
    // entry i-1 lies below it.
    if (after ? i < leaf->size() : i > 0) {
      size_t found = after ? i : i - 1;
      at.key.assign(leaf->key(found));
      at.recno = leaf->recno(found);
      return true;
    }
    if ((after ? leaf->right : leaf->left) == kCdxNone) return false;
    leaf = sibling(*leaf, after, steps, fault);
  }
  return false;
}

bool CdxTag::lowerBound(std::string_view key, uint32_t recno, OrderEntry& at, std::string& fault) {
  return neighbour(key, recno, true, at, fault);
}

bool CdxTag::lastBelow(std::string_view key, uint32_t recno, OrderEntry& at, std::string& fault) {
  return neighbour(key, recno, false, at, fault);
}

// Follows first children (front) or last children down to a leaf, then passes over empty leaves
// along the sibling links. An empty order ends at an empty root leaf with no siblings, returning
// false with no fault.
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
    if (n->empty()) {
      fault = "empty interior node at page " + std::to_string(page);
      return false;
    }
    page = front ? n->child(0) : n->child(n->size() - 1);
  }
  uint64_t limit = store_.size() / kCdxPage + 1;
  while (n->empty()) {
    uint32_t sib = front ? n->right : n->left;
    if (sib == kCdxNone) return false;
    if (limit-- == 0) {
      fault = "sibling links run in a cycle";
      return false;
    }
    if (!(n = nodeAt(sib, fault))) return false;
  }
  size_t i = front ? 0 : n->size() - 1;
  at.key.assign(n->key(i));
  at.recno = n->recno(i);
  return true;
}

// In a descending order the first entry in use is the tree's last, so edge runs from the back.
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

// Entries sort by key and then by record number. Ascending, searching from (key, recno+1) gives
// the entry after the current one: from (ABC, 7) it finds (ABC, 9) or the next key. Descending,
// the next entry is the one just below the current one in the tree.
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

// The mirror of next: ascending steps back with lastBelow, and descending steps forward with
// lowerBound at recno+1.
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

// For text the value is cut to the value length, after a 0x80 status byte when the form has one.
// It is not padded, so it works as a prefix for seek; every other form goes through encodeKey.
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

// Finds the first entry, in the order's direction, whose key starts with the prefix; false with no
// fault when there is none.
bool CdxTag::seek(std::string_view prefix, OrderEntry& at) {
  refresh();
  std::string fault;
  std::string p(prefix.substr(0, std::min<size_t>(prefix.size(), form_.length)));
  OrderEntry out;
  bool ok;
  if (descending_) {
    // Descending: the target is the prefix followed by 0xFF bytes, one more than the key has left,
    // at the highest record number. This is meant to sit past every key with that prefix, so
    // lastBelow lands on the last of them in the tree.
    std::string high = p + std::string(form_.length - p.size() + 1, '\xFF');
    ok = lastBelow(high, 0xFFFFFFFFu, out, fault);
  } else {
    ok = lowerBound(p, 0, out, fault);
  }
  if (!ok) return fault.empty() ? false : bad(fault);
  // The nearest entry may have another prefix; then there is no match.
  if (out.key.compare(0, p.size(), p) != 0) return false;
  at = out;
  return true;
}

// The FOR condition is checked first, and a null result excludes the record. An excluded record
// still returns true with included false, so callers must check included.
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
  // For example, with length 6 and no status byte, the text ABCDEFGH becomes ABCDEF and AB becomes
  // AB followed by four blanks. If appendText fails, the key is made by a full evaluation below.
  if (form_.type == 'C' && key_->compiled()) {
    // The compiled text, cut or filled to the key as encodeKey does it.
    key.clear();
    if (form_.status) key.push_back(static_cast<char>(0x80));
    size_t start = key.size();
    if (key_->appendText(ctx, key)) {
      if (key.size() - start > static_cast<size_t>(form_.valueLength())) key.resize(start + form_.valueLength());
      key.resize(form_.length, ' ');
      return true;
    }
  }
  Value v;
  if (!key_->eval(ctx, v, fault)) return false;
  if (!encodeKey(form_, v, key)) {
    fault = "key of another kind than the order's";
    return false;
  }
  return true;
}

// False when no key can be made, when the FOR condition excludes the record, or when a unique or
// candidate order already holds the key for another record. Faults are not reported here.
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

// Searching from record 0 gives the lowest record holding the key, if any.
bool CdxTag::findKey(std::string_view key, OrderEntry& at, std::string& fault) {
  CdxCache::instance().trim();
  OrderEntry out;
  if (!lowerBound(key, 0, out, fault) || out.key != key) return false;
  at = out;
  return true;
}

// Goes down the first children to the leftmost leaf, then adds up leaf sizes along the right
// links. Any fault is reported through bad and gives 0.
uint64_t CdxTag::count() {
  refresh();
  if (count_ >= 0) return static_cast<uint64_t>(count_);
  std::string fault;
  uint32_t page = root_;
  CdxNode* top = nullptr;
  for (int depth = 0;; ++depth) {
    if (depth >= kMaxDepth) return bad("tree deeper than any sound file"), 0;
    if (!(top = nodeAt(page, fault))) return bad(fault), 0;
    if (top->leaf()) break;
    if (top->empty()) return bad("empty interior node"), 0;
    page = top->child(0);
  }
  // The leaves in sibling order, read through peek: a count does not push the pages in
  // use out of the page memory.
  CdxNode scratch;
  const CdxNode* n = top;
  uint64_t total = 0, limit = store_.size() / kCdxPage + 1;
  while (true) {
    total += n->size();
    if (n->right == kCdxNone) break;
    if (limit-- == 0) return bad("sibling links run in a cycle"), 0;
    if (!(n = peekAt(n->right, scratch, fault))) return bad(fault), 0;
  }
  count_ = static_cast<int64_t>(total);
  return total;
}

// Gives the entry's 1-based position in the order's direction: the entries below it in its own
// leaf plus those in every leaf to its left.
uint64_t CdxTag::rank(const OrderEntry& at) {
  refresh();
  std::string fault;
  CdxNode* leaf = descend(at.key, at.recno, path_, fault);
  if (!leaf) return bad(fault), 0;
  uint64_t below = leaf->lowerBound(at.key, at.recno);
  CdxNode scratch;
  uint64_t limit = store_.size() / kCdxPage + 1;
  for (uint32_t page = leaf->left; page != kCdxNone;) {
    const CdxNode* n = peekAt(page, scratch, fault);
    if (!n) return bad(fault), 0;
    below += n->size();
    page = n->left;
    if (limit-- == 0) return bad("sibling links run in a cycle"), 0;
  }
  // Descending, with 10 entries and 3 below the target (4th ascending), the rank is 10-3=7.
  if (!descending_) return below + 1;
  uint64_t total = count();
  return total > below ? total - below : 1;
}

// Interior entries hold their child's last key and record. When a child's last entry changes, this
// sets the parent entry at each level from `level` up toward the root (level 0). It stops once a
// parent already holds that entry, or once the changed entry is not the parent's last, since the
// ancestors above are then unaffected.
bool CdxTag::fixParents(std::vector<Step>& path, size_t level, std::string_view lastKey, uint32_t lastRecno,
                        std::string& fault) {
  for (size_t lvl = level + 1; lvl-- > 0;) {
    CdxNode* parent = nodeAt(path[lvl].page, fault);
    if (!parent) return false;
    size_t i = path[lvl].index;
    if (i >= parent->size()) {
      fault = "path through the tree no longer matches";
      return false;
    }
    if (parent->holds(i, lastKey, lastRecno)) return true;
    parent->set(i, lastKey, lastRecno);
    if (!storeCached(path[lvl].page, *parent)) {
      fault = "interior node does not fit in a page";
      return false;
    }
    if (i + 1 != parent->size()) return true;
  }
  return true;
}

// The page memory is trimmed first, so node pointers taken after that stay valid for the whole
// insert. Keys must already have the form's full length. An existing (key, recno) makes the insert
// a no-op that returns true.
bool CdxTag::insert(std::string_view key, uint32_t recno, std::string& fault) {
  CdxCache::instance().trim();
  if (static_cast<int>(key.size()) != form_.length) {
    fault = "key of the wrong length";
    return false;
  }
  std::vector<Step>& path = path_;
  CdxNode* leaf = descend(key, recno, path, fault);
  if (!leaf) return false;
  size_t at = leaf->lowerBound(key, recno);
  if (at < leaf->size() && leaf->holds(at, key, recno)) return true;
  // The leaf's measure after the insert, from the new key and its neighbours alone;
  // the page is encoded only when it is written.
  int length = form_.length;
  uint8_t trail = form_.trail();
  // keyBytes < 0 means the leaf has not been measured; measureCdxLeaf fills it in.
  if (leaf->keyBytes < 0) measureCdxLeaf(*leaf, length, trail);
  std::string_view before = at > 0 ? leaf->key(at - 1) : std::string_view();
  const std::string_view* prev = at > 0 ? &before : nullptr;
  int grown = leaf->keyBytes + cdxStoredBytes(prev, key, length, trail);
  if (at < leaf->size()) {
    std::string_view after = leaf->key(at);
    // The follower's cost changes from being stored after prev to being stored after the new key.
    grown += cdxStoredBytes(&key, after, length, trail) - cdxStoredBytes(prev, after, length, trail);
  }
  uint32_t maxRec = std::max(leaf->maxRec, recno);
  leaf->insert(at, key, recno);
  if (count_ >= 0) ++count_;
  uint32_t page = path.back().page;
  // When the leaf still fits, it is changed in place. A new last entry must then be copied into
  // the parents.
  if (cdxLeafFits(leaf->size(), maxRec, grown, length)) {
    leaf->keyBytes = grown;
    leaf->maxRec = maxRec;
    store_.changed(page);
    if (at + 1 == leaf->size() && path.size() > 1) {
      return fixParents(path, path.size() - 2, leaf->key(at), recno, fault);
    }
    return true;
  }
  // The leaf already holds the new entry; a copy of it is split, and its stale measure is cleared.
  leaf->keyBytes = -1;
  CdxNode full = *leaf;
  return splitInsert(path, path.size() - 1, full, page, fault);
}

// Returns the parent of the node at `level` and checks that the recorded child index still lies
// within it.
CdxNode* CdxTag::parentOn(const std::vector<Step>& path, size_t level, std::string& fault) {
  CdxNode* parent = nodeAt(path[level - 1].page, fault);
  if (parent && path[level - 1].index >= parent->size()) {
    fault = "path through the tree no longer matches";
    return nullptr;
  }
  return parent;
}

// `full` holds every entry, including the new one. The left half stays at `page`; the right half
// goes to a new page linked between `page` and the old right neighbour. Neither half keeps the
// root flag.
bool CdxTag::splitInsert(std::vector<Step>& path, size_t level, CdxNode& full, uint32_t page, std::string& fault) {
  size_t n = full.size();
  uint16_t flags = static_cast<uint16_t>(full.flags & ~kCdxRoot);
  CdxNode left(form_.length, flags), right(form_.length, flags);
  bool done = false;
  // The split nearest the middle at which both halves fit.
  for (size_t d = 0; d < n && !done; ++d) {
    for (int sign : {-1, 1}) {
      long s = static_cast<long>(n / 2) + sign * static_cast<long>(d);
      if (s < 1 || s >= static_cast<long>(n)) continue;
      left.assign(full, 0, static_cast<size_t>(s));
      right.assign(full, static_cast<size_t>(s), n);
      if (cdxNodeFits(left, form_.trail()) && cdxNodeFits(right, form_.trail())) {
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
  std::string lastLeft(left.key(left.size() - 1)), lastRight(right.key(right.size() - 1));
  uint32_t lastLeftRec = left.recno(left.size() - 1), lastRightRec = right.recno(right.size() - 1);
  if (!store(page, std::move(left), fault) || !store(newPage, std::move(right), fault)) return false;
  // The split node was the root: a new root holding one entry for each half is written, and the
  // header is pointed at it.
  if (level == 0) {
    uint32_t rootPage = store_.allocate(fault);
    if (!rootPage) return false;
    CdxNode root(form_.length, kCdxRoot);
    root.push(lastLeft, lastLeftRec, page);
    root.push(lastRight, lastRightRec, newPage);
    if (!store(rootPage, std::move(root), fault)) return false;
    return setRoot(rootPage);
  }
  uint32_t parentPage = path[level - 1].page;
  size_t i = path[level - 1].index;
  CdxNode* parent = parentOn(path, level, fault);
  if (!parent) return false;
  // The parent's entry for `page` now names the left half's last entry, and an entry for newPage
  // follows it. If that is the parent's last entry, its ancestors take lastRight. If the parent no
  // longer fits, it splits in turn, possibly up to a new root.
  parent->set(i, lastLeft, lastLeftRec);
  parent->insert(i + 1, lastRight, lastRightRec, newPage);
  if (storeCached(parentPage, *parent)) {
    if (i + 2 == parent->size() && level >= 2) {
      path[level - 1].index = i + 1;
      return fixParents(path, level - 2, lastRight, lastRightRec, fault);
    }
    return true;
  }
  CdxNode fullParent = *parent;
  return splitInsert(path, level - 1, fullParent, parentPage, fault);
}

// found reports whether the entry was present; a missing entry is not a fault. A leaf that becomes
// empty leaves the tree, except the root, which may stay as an empty leaf.
bool CdxTag::remove(std::string_view key, uint32_t recno, bool& found, std::string& fault) {
  CdxCache::instance().trim();
  found = false;
  std::vector<Step>& path = path_;
  CdxNode* leaf = descend(key, recno, path, fault);
  if (!leaf) return false;
  size_t at = leaf->lowerBound(key, recno);
  if (at >= leaf->size() || !leaf->holds(at, key, recno)) return true;
  found = true;
  bool wasLast = at + 1 == leaf->size();
  leaf->erase(at);
  if (count_ > 0) --count_;
  if (leaf->empty() && path.size() > 1) return removeChild(path, path.size() - 1, fault);
  if (!storeCached(path.back().page, *leaf)) {
    fault = "leaf does not fit in a page";
    return false;
  }
  // When the leaf's last entry went, the parents take its new last entry.
  if (wasLast && !leaf->empty() && path.size() > 1) {
    std::string last(leaf->key(leaf->size() - 1));
    return fixParents(path, path.size() - 2, last, leaf->recno(leaf->size() - 1), fault);
  }
  return true;
}

// Unlinks the node at `level` from both siblings, puts its page on the free list, and removes its
// entry from the parent. An emptied parent is removed the same way, except the root, which becomes
// an empty leaf root.
bool CdxTag::removeChild(std::vector<Step>& path, size_t level, std::string& fault) {
  uint32_t page = path[level].page;
  CdxNode* gone = nodeAt(page, fault);
  if (!gone) return false;
  uint32_t goneLeft = gone->left, goneRight = gone->right;
  // The left sibling's right link and the right sibling's left link are both set to skip the
  // removed page.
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
  size_t i = path[level - 1].index;
  CdxNode* parent = parentOn(path, level, fault);
  if (!parent) return false;
  parent->erase(i);
  if (parent->empty()) {
    if (level - 1 == 0) return store(parentPage, CdxNode(form_.length, kCdxRoot | kCdxLeaf), fault);
    return removeChild(path, level - 1, fault);
  }
  if (!storeCached(parentPage, *parent)) {
    fault = "interior node does not fit in a page";
    return false;
  }
  // When the removed entry was the parent's last, the ancestors take the parent's new last entry.
  if (i == parent->size() && level >= 2) {
    path[level - 1].index = parent->size() - 1;
    std::string last(parent->key(parent->size() - 1));
    return fixParents(path, level - 2, last, parent->recno(parent->size() - 1), fault);
  }
  return true;
}

bool CdxTag::walk(std::vector<OrderEntry>* entries, std::string& fault) {
  // A null vector means the tree is only checked; no entries are gathered.
  if (!entries) return walk(EntryVisitor(), fault);
  return walk(
      [entries](std::string_view key, uint32_t recno) { entries->push_back(OrderEntry{std::string(key), recno}); },
      fault);
}

bool CdxTag::walk(const EntryVisitor& each, std::string& fault) {
  // Every page is read once and held in the page memory as the upkeep uses it, so that
  // the writes after a check read no page again (while they fit the budget).
  CdxTreeCheck check([this](uint32_t page, std::string& why) -> const CdxNode* { return nodeAt(page, why); },
                     store_.size() / kCdxPage, each);
  // On success the walk has counted every entry, so count_ becomes known.
  if (!check.walk(root_, fault)) return false;
  count_ = static_cast<int64_t>(check.entries());
  return true;
}

// Builds a whole tree from entries already sorted, using the current root page as the first leaf.
// An empty list leaves a single empty root leaf. Each next page is allocated before the current
// page is stored, so that its right link is known.
bool CdxTag::build(const std::vector<OrderEntry>& sorted, std::string& fault) {
  // Leaves filled to nine tenths, then each level of interior pages over the one below;
  // each page is stored once its right neighbour's page is known, so that only the
  // last entry of each page is kept on the way.
  struct Built {
    uint32_t page;
    std::string lastKey;
    uint32_t lastRecno;
  };
  uint8_t trail = form_.trail();
  int length = form_.length;
  std::vector<Built> level;
  uint32_t page = root_, left = kCdxNone;
  size_t i = 0;
  do {
    // Keys are taken while the leaf keeps a tenth of its space free, so that the first
    // keys added later do not split every page of a freshly built order.
    CdxNode n(length, kCdxLeaf);
    int keyBytes = 0;
    uint32_t maxRec = 0;
    constexpr int kKeep = 48;
    // No leaf takes more than 244 entries.
    while (i < sorted.size() && n.size() < 244) {
      const OrderEntry& e = sorted[i];
      if (static_cast<int>(e.key.size()) != length) {
        fault = "a key of the wrong length";
        return false;
      }
      std::string_view before = n.empty() ? std::string_view() : n.key(n.size() - 1);
      int bytes = keyBytes + cdxStoredBytes(n.empty() ? nullptr : &before, e.key, length, trail);
      uint32_t rec = std::max(maxRec, e.recno);
      // A key is taken only if the leaf then still has kKeep bytes free. A lone key may use the
      // whole page, so a large key is not refused only because of the reserve.
      bool fits = cdxLeafFits(n.size() + 1, rec, bytes + kKeep, length) ||
                  (n.empty() && cdxLeafFits(1, rec, bytes, length));
      if (!fits) break;
      n.push(e.key, e.recno);
      keyBytes = bytes;
      maxRec = rec;
      ++i;
    }
    if (n.empty() && i < sorted.size()) {
      fault = "a key does not fit in a page";
      return false;
    }
    uint32_t right = kCdxNone;
    if (i < sorted.size() && !(right = store_.allocate(fault))) return false;
    n.left = left;
    n.right = right;
    // A single leaf is the whole tree and becomes the root.
    if (level.empty() && right == kCdxNone) n.flags |= kCdxRoot;
    level.push_back(Built{page, n.empty() ? std::string() : std::string(n.key(n.size() - 1)),
                          n.empty() ? 0 : n.recno(n.size() - 1)});
    if (!store(page, std::move(n), fault)) return false;
    left = page;
    page = right;
  } while (i < sorted.size());
  // Each level above has ceil(size/cap) pages: 1000 leaves with cap 100 give 10 pages, and then a
  // single root.
  size_t cap = static_cast<size_t>(interiorCapacity(length));
  while (level.size() > 1) {
    std::vector<Built> up;
    size_t count = (level.size() + cap - 1) / cap;
    left = kCdxNone;
    if (!(page = store_.allocate(fault))) return false;
    for (size_t k = 0; k < count; ++k) {
      CdxNode n(length, count == 1 ? kCdxRoot : 0);
      for (size_t j = k * cap; j < std::min(level.size(), (k + 1) * cap); ++j)
        n.push(level[j].lastKey, level[j].lastRecno, level[j].page);
      uint32_t right = kCdxNone;
      if (k + 1 < count && !(right = store_.allocate(fault))) return false;
      n.left = left;
      n.right = right;
      up.push_back(Built{page, std::string(n.key(n.size() - 1)), n.recno(n.size() - 1)});
      if (!store(page, std::move(n), fault)) return false;
      left = page;
      page = right;
    }
    level = std::move(up);
  }
  count_ = static_cast<int64_t>(sorted.size());
  // With a single leaf, level[0].page is root_ itself, so the same pointer is written again.
  return setRoot(level[0].page);
}

}  // namespace rukal
