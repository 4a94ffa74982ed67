// One order (tag) of a CDX file: its header (root, key length, options, expressions),
// its B-tree of pages, and the moves, seeks and key changes made on it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "data/table/cdx_page.h"
#include "data/table/cdx_store.h"
#include "data/table/index.h"
#include "data/table/key_encode.h"
#include "data/table/key_expr.h"

namespace rukal {

// Options byte of a tag header.
enum CdxOptions : uint8_t {
  kCdxUnique = 0x01,
  kCdxNullStatus = 0x02,
  kCdxCandidate = 0x04,
  kCdxHasFor = 0x08,
  kCdxCompact = 0x20,
  kCdxCompound = 0x40,
  kCdxTagList = 0x80,
};

class CdxTag : public Order {
 public:
  // A tag whose header lies at `header`; `fail` is called with a fault found on the way
  // (the index file turns it into "Corruption detected").
  CdxTag(CdxStore& store, std::string name, uint32_t header, std::function<void(const std::string&)> fail);

  // Reads the header and, with a schema, parses the expressions. False with `fault`
  // when the header is damaged; an expression this layer cannot evaluate only makes
  // the tag unwritable (see writeRefusal).
  bool load(const Schema* schema, uint8_t codePage, std::string& fault);
  // Writes a fresh header and an empty root leaf for a new tag.
  bool create(const std::string& keyExpr, const std::string& forExpr, const KeyForm& form, uint8_t options,
              bool descending, std::string& fault);

  // Order
  const std::string& name() const override { return name_; }
  int keyLength() const override { return form_.length; }
  char keyType() const override { return form_.type; }
  bool first(OrderEntry& at) override;
  bool last(OrderEntry& at) override;
  bool next(OrderEntry& at) override;
  bool prev(OrderEntry& at) override;
  bool seekKey(const Value& value, std::string& key) const override;
  bool seek(std::string_view key, OrderEntry& at) override;
  bool entryOf(const uint8_t* record, uint32_t recno, OrderEntry& entry) override;
  uint64_t count() override;
  uint64_t rank(const OrderEntry& at) override;

  // The key a record has under the expression and whether the FOR condition takes it
  // (ignoring uniqueness). False with `fault` when it cannot be computed exactly.
  bool recordKey(const uint8_t* record, uint32_t recno, std::string& key, bool& included, std::string& fault) const;

  // Takes the root afresh from the tag's header (the file was put back under it).
  void reread();

  // Why this layer must not write into the tag ("" when it may).
  const std::string& writeRefusal() const { return refusal_; }
  void refuse(const std::string& why) {
    if (refusal_.empty()) refusal_ = why;
  }

  // Inserts or removes one entry in stored order. False with `fault` on a damaged page.
  bool insert(std::string_view key, uint32_t recno, std::string& fault);
  // `found` tells whether the entry was there.
  bool remove(std::string_view key, uint32_t recno, bool& found, std::string& fault);
  // True (with the entry) when some entry holds the key.
  bool findKey(std::string_view key, OrderEntry& at, std::string& fault);

  // Walks the whole tree: every page inside the file and reached once, entries in
  // strict machine order, interior keys equal to the last entry below them, sibling
  // links matching, and collects the entries in stored order. False with `fault`.
  bool walk(std::vector<OrderEntry>* entries, std::string& fault);
  // The same walk, handing each entry to `each` in stored order instead of keeping it;
  // `each` must not move in or change any order.
  using EntryVisitor = std::function<void(std::string_view key, uint32_t recno)>;
  bool walk(const EntryVisitor& each, std::string& fault);
  // Replaces the tree with one built from sorted entries (bulk build).
  bool build(const std::vector<OrderEntry>& sorted, std::string& fault);

  bool unique() const { return (options_ & kCdxUnique) != 0; }
  bool candidate() const { return (options_ & kCdxCandidate) != 0; }
  bool descending() const { return descending_; }
  const KeyForm& form() const { return form_; }
  const std::string& keyText() const { return keyText_; }
  const std::string& forText() const { return forText_; }
  uint32_t header() const { return header_; }
  // The tag list of the file (its header is the file's): its entries name tag headers.
  bool isTagList() const { return header_ == 0; }
  uint8_t options() const { return options_; }

 private:
  struct Step {
    uint32_t page;
    size_t index;
  };
  // On a shared file: drops what was read before and takes the root afresh.
  void refresh();
  // The held node of a page (decoded on first use); null with `fault` when damaged.
  CdxNode* nodeAt(uint32_t page, std::string& fault);
  // The node for a scan, not kept when it was not held (see CdxStore::peek).
  const CdxNode* peekAt(uint32_t page, CdxNode& scratch, std::string& fault);
  // Makes a node a page's new content; false when it does not fit a page.
  bool store(uint32_t page, CdxNode node, std::string& fault);
  // Marks a held node changed in place; false when it no longer fits a page.
  bool storeCached(uint32_t page, CdxNode& node);
  bool setRoot(uint32_t page);
  // Descends towards the first entry not below (key, recno); the path holds every
  // interior step, the leaf last.
  CdxNode* descend(std::string_view key, uint32_t recno, std::vector<Step>& path, std::string& fault);
  bool lowerBound(std::string_view key, uint32_t recno, OrderEntry& at, std::string& fault);
  // The first entry not below (key, recno) when `after`, else the last one below it.
  bool neighbour(std::string_view key, uint32_t recno, bool after, OrderEntry& at, std::string& fault);
  // The leaf to the right (or left) of a leaf, at most `steps` more; null with `fault`
  // when the links run in a cycle or lead to a page that is no leaf.
  CdxNode* sibling(const CdxNode& leaf, bool right, uint64_t& steps, std::string& fault);
  bool lastBelow(std::string_view key, uint32_t recno, OrderEntry& at, std::string& fault);
  bool edge(bool front, OrderEntry& at, std::string& fault);
  // Sets the entries on the path down to `level` to the new last entry below them.
  bool fixParents(std::vector<Step>& path, size_t level, std::string_view lastKey, uint32_t lastRecno,
                  std::string& fault);
  bool splitInsert(std::vector<Step>& path, size_t level, CdxNode& full, uint32_t page, std::string& fault);
  // The node above the path's step at `level`, checked to still hold the step's
  // entry; null with `fault`.
  CdxNode* parentOn(const std::vector<Step>& path, size_t level, std::string& fault);
  bool removeChild(std::vector<Step>& path, size_t level, std::string& fault);
  bool bad(const std::string& fault);

  CdxStore& store_;
  std::string name_;
  uint32_t header_;
  std::function<void(const std::string&)> fail_;
  uint32_t root_ = 0;
  KeyForm form_;
  uint8_t options_ = 0;
  bool descending_ = false;
  std::string keyText_, forText_;
  std::unique_ptr<KeyExpr> key_, for_;
  const Schema* schema_ = nullptr;
  uint8_t codePage_ = 0;
  std::string refusal_;
  int64_t count_ = -1;
  std::vector<Step> path_;  // the path of the operation under way
};

}  // namespace rukal
