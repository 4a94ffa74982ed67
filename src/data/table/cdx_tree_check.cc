/*
 * Walks one order's page tree depth first from its root, checking its structure and handing each
 * leaf entry to the optional visitor in stored order. visit marks a page seen, records its sibling
 * links for its depth, then hands it to leaf or interior; interior recurses into each child and
 * compares the child's last entry with its own key. The previous entry persists across leaves, so
 * order is checked across page boundaries. After the descent, siblingsMatch checks each level's
 * links; seen and level state are never reset, so each walk needs a fresh object.
 */
#include "data/table/cdx_tree_check.h"

#include "data/table/cdx_cache.h"
#include "data/table/key_encode.h"

namespace rukal {

// seen_ is indexed by page offset divided by kCdxPage. interiors_ has one slot per possible depth
// and never grows, so a parent's copy at a shallower slot stays valid while deeper levels
// overwrite their own slots.
CdxTreeCheck::CdxTreeCheck(NodeAt nodeAt, size_t pages, EntryVisitor each)
    : nodeAt_(std::move(nodeAt)), each_(std::move(each)), seen_(pages + 1, false), interiors_(kMaxDepth) {}

bool CdxTreeCheck::fail(const std::string& why) {
  *fault_ = why;
  return false;
}

bool CdxTreeCheck::walk(uint32_t root, std::string& fault) {
  fault_ = &fault;
  std::string lastKey;
  uint32_t lastRecno = 0;
  return visit(root, 0, lastKey, lastRecno) && siblingsMatch();
}

bool CdxTreeCheck::firstVisit(uint32_t page) {
  if (page % kCdxPage != 0 || page / kCdxPage >= seen_.size()) return true;  // the page read tells
  if (seen_[page / kCdxPage]) return fail("page " + std::to_string(page) + " reached twice (a cycle of pages)");
  seen_[page / kCdxPage] = true;
  return true;
}

bool CdxTreeCheck::visit(uint32_t page, int depth, std::string& lastKey, uint32_t& lastRecno) {
  if (depth >= kMaxDepth) return fail("tree deeper than any sound file");
  if (!firstVisit(page)) return false;
  const CdxNode* np = nodeAt_(page, *fault_);
  if (!np) return false;
  if (depth == 0 && !(np->flags & kCdxRoot)) return fail("root page not marked as root");
  if (depth > 0 && (np->flags & kCdxRoot))
    return fail("page " + std::to_string(page) + " below the root marked as root");
  if (static_cast<int>(levels_.size()) <= depth) levels_.resize(depth + 1);
  // Children are visited in order, so each level's list fills left to right, which is the order
  // siblingsMatch expects.
  levels_[depth].push_back(Link{page, np->left, np->right});
  if (np->leaf()) return leaf(*np, page, depth, lastKey, lastRecno);
  // The page memory may let the page go while its children are read: its node is
  // copied first.
  CdxNode& n = interiors_[depth];
  n = *np;
  return interior(n, page, depth, lastKey, lastRecno);
}

bool CdxTreeCheck::leaf(const CdxNode& n, uint32_t page, int depth, std::string& lastKey, uint32_t& lastRecno) {
  // The first leaf met fixes the depth all others must share; only a root leaf may be empty, as in
  // an empty tree.
  if (leafDepth_ < 0) leafDepth_ = depth;
  if (leafDepth_ != depth) return fail("leaves at different depths");
  if (n.empty() && depth > 0) return fail("empty leaf page " + std::to_string(page));
  for (size_t i = 0; i < n.size(); ++i) {
    std::string_view k = n.key(i);
    uint32_t r = n.recno(i);
    // Pairs of (key, recno) must rise strictly, so an entry equal to the one before fails too.
    if (havePrev_ && compareEntry(prevKey_, prevRecno_, k, r) >= 0)
      return fail("keys out of machine order at record " + std::to_string(r));
    if (r == 0) return fail("entry with record number 0");
    prevKey_.assign(k);
    prevRecno_ = r;
    havePrev_ = true;
    ++total_;
    if (each_) each_(k, r);
  }
  if (!n.empty()) {
    lastKey.assign(n.key(n.size() - 1));
    lastRecno = n.recno(n.size() - 1);
  }
  // Every page read is held while the page memory has room; leaves go once it has not.
  CdxCache::instance().trim();
  return true;
}

bool CdxTreeCheck::interior(const CdxNode& n, uint32_t page, int depth, std::string& lastKey, uint32_t& lastRecno) {
  if (n.empty()) return fail("empty interior page " + std::to_string(page));
  std::string belowKey;
  uint32_t belowRecno = 0;
  for (size_t i = 0; i < n.size(); ++i) {
    // Reset per child, so key i is compared only with the last entry under child i.
    belowKey.clear();
    belowRecno = 0;
    if (!visit(n.child(i), depth + 1, belowKey, belowRecno)) return false;
    if (!n.holds(i, belowKey, belowRecno))
      return fail("interior key at page " + std::to_string(page) + " does not match the last entry below it");
  }
  lastKey.assign(n.key(n.size() - 1));
  lastRecno = n.recno(n.size() - 1);
  return true;
}

bool CdxTreeCheck::siblingsMatch() {
  for (const auto& pages : levels_) {
    for (size_t i = 0; i < pages.size(); ++i) {
      // The outermost pages of each level must point to kCdxNone on their open side.
      uint32_t wantLeft = i == 0 ? kCdxNone : pages[i - 1].page;
      uint32_t wantRight = i + 1 == pages.size() ? kCdxNone : pages[i + 1].page;
      if (pages[i].left != wantLeft || pages[i].right != wantRight)
        return fail("sibling links of page " + std::to_string(pages[i].page) + " do not match the tree");
    }
  }
  return true;
}

}  // namespace rukal
