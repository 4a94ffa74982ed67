// The structural check of one order's tree of pages, apart from what is done with its
// entries: every page reached once, the root marked as root and no page below it,
// leaves all at one depth and none empty below the root, entries in strictly rising
// machine order and none of record 0, each interior key the last entry below it, and
// the sibling links of each level as the tree orders its pages. The entries are handed
// to a visitor in stored order as the walk meets them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "data/table/cdx_page.h"

namespace rukal {

class CdxTreeCheck {
 public:
  // The node of a page (held by the page memory), or null with `fault`.
  using NodeAt = std::function<const CdxNode*(uint32_t page, std::string& fault)>;
  using EntryVisitor = std::function<void(std::string_view key, uint32_t recno)>;

  // A check over a file of `pages` pages whose nodes `nodeAt` gives; `each` (may be
  // empty) sees every entry.
  CdxTreeCheck(NodeAt nodeAt, size_t pages, EntryVisitor each);

  // Walks the tree from its root; false with the first fault.
  bool walk(uint32_t root, std::string& fault);
  // The entries the walk met.
  uint64_t entries() const { return total_; }

 private:
  // The deepest tree a sound file holds.
  static constexpr int kMaxDepth = 64;
  struct Link {
    uint32_t page, left, right;
  };
  // Depth first, children in order, so that leaves come in key order; `lastKey` and
  // `lastRecno` get the last entry below the page.
  bool visit(uint32_t page, int depth, std::string& lastKey, uint32_t& lastRecno);
  bool leaf(const CdxNode& n, uint32_t page, int depth, std::string& lastKey, uint32_t& lastRecno);
  bool interior(const CdxNode& n, uint32_t page, int depth, std::string& lastKey, uint32_t& lastRecno);
  // A page reached a second time closes a cycle of pages.
  bool firstVisit(uint32_t page);
  bool siblingsMatch();
  bool fail(const std::string& why);

  NodeAt nodeAt_;
  EntryVisitor each_;
  std::string* fault_ = nullptr;
  std::vector<bool> seen_;
  std::vector<std::vector<Link>> levels_;
  std::vector<CdxNode> interiors_;  // each level's node, copied on the way down
  bool havePrev_ = false;
  std::string prevKey_;
  uint32_t prevRecno_ = 0;
  int leafDepth_ = -1;
  uint64_t total_ = 0;
};

}  // namespace rukal
