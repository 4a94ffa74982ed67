// CDX nodes: leaf compression (duplicate and trailing byte counts, record-number bit
// widths) and interior entries survive a write and a read; damaged pages are refused.
#include "data/table/cdx_page.h"
#include "data/table/coding.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>

namespace rukal {
namespace {

CdxNode randomLeaf(std::mt19937& rng, int keyLength, uint32_t maxRecno, size_t count) {
  std::vector<std::string> keys;
  for (size_t i = 0; i < count; ++i) {
    std::string k;
    int used = static_cast<int>(rng() % (keyLength + 1));
    for (int j = 0; j < used; ++j) k.push_back(static_cast<char>('0' + rng() % 3));
    k.resize(keyLength, ' ');
    keys.push_back(k);
  }
  std::sort(keys.begin(), keys.end());
  CdxNode n(keyLength, kCdxLeaf);
  n.left = 1536;
  n.right = kCdxNone;
  for (const std::string& k : keys) n.push(k, 1 + static_cast<uint32_t>(rng() % maxRecno));
  return n;
}

TEST(CdxPage, LeavesAndInteriorsRoundTrip) {
  std::mt19937 rng(5);
  struct Case {
    int keyLength;
    uint32_t maxRecno;
  } cases[] = {{1, 10}, {4, 300}, {7, 300}, {8, 3000}, {11, 70000}, {16, 70000}, {20, 16000000}, {100, 5}, {240, 1000}};
  for (const Case& c : cases) {
    for (size_t count : {0, 1, 2, 30, 200}) {
      CdxNode n = randomLeaf(rng, c.keyLength, c.maxRecno, count);
      uint8_t page[kCdxPage];
      if (!encodeCdxNode(n, c.keyLength, ' ', page)) continue;  // more than a page holds
      CdxNode back;
      std::string fault;
      ASSERT_TRUE(decodeCdxNode(page, c.keyLength, ' ', back, fault)) << fault;
      ASSERT_EQ(back.size(), n.size());
      EXPECT_EQ(back.left, n.left);
      EXPECT_EQ(back.right, n.right);
      for (size_t i = 0; i < n.size(); ++i) {
        EXPECT_EQ(back.key(i), n.key(i));
        EXPECT_EQ(back.recno(i), n.recno(i));
      }
      // A page this layer wrote is measured as it is read.
      CdxNode measured = back;
      measureCdxLeaf(measured, c.keyLength, ' ');
      EXPECT_EQ(back.keyBytes, measured.keyBytes);
      EXPECT_EQ(back.maxRec, measured.maxRec);
      // The free-space field tells what the entries left.
      int width = page[23];
      int stored = 0;
      for (size_t i = 0; i < count; ++i) stored += width;
      EXPECT_LE(stored, 488 - decodeFixed16(page + 12));
    }
    CdxNode inner(c.keyLength, kCdxRoot);
    for (int i = 0; i < interiorCapacity(c.keyLength); ++i)
      inner.push(std::string(c.keyLength, static_cast<char>('a' + i % 26)), static_cast<uint32_t>(i + 1),
                 static_cast<uint32_t>(1024 + 512 * i));
    uint8_t page[kCdxPage];
    ASSERT_TRUE(encodeCdxNode(inner, c.keyLength, ' ', page));
    CdxNode back;
    std::string fault;
    ASSERT_TRUE(decodeCdxNode(page, c.keyLength, ' ', back, fault));
    ASSERT_EQ(back.size(), inner.size());
    for (size_t i = 0; i < inner.size(); ++i) {
      EXPECT_EQ(back.key(i), inner.key(i));
      EXPECT_EQ(back.recno(i), inner.recno(i));
      EXPECT_EQ(back.child(i), inner.child(i));
    }
    inner.push(inner.key(inner.size() - 1), inner.recno(inner.size() - 1), 512);
    EXPECT_FALSE(encodeCdxNode(inner, c.keyLength, ' ', page));
  }
}

// The bytes a leaf stores for a key are the key less the longest prefix it shares with
// the stored part of the key before and less every fill byte at its end, for key
// lengths on both sides of the word sizes the counts are found with.
TEST(CdxPage, StoredBytesLeaveOutTheLongestSharedPrefixAndEveryTrailingFill) {
  std::mt19937 rng(3);
  auto trailOf = [](const std::string& k, char fill) {
    int n = 0;
    while (n < static_cast<int>(k.size()) && k[k.size() - 1 - n] == fill) ++n;
    return n;
  };
  for (int keyLength : {1, 3, 4, 5, 7, 8, 9, 11, 15, 16, 17, 24}) {
    for (char fill : {' ', '\0'}) {
      const char letters[] = {'a', 'b', fill, static_cast<char>(fill ^ 1)};
      for (int round = 0; round < 2000; ++round) {
        std::string a(keyLength, fill), b(keyLength, fill);
        int usedA = static_cast<int>(rng() % (keyLength + 1)), usedB = static_cast<int>(rng() % (keyLength + 1));
        for (int i = 0; i < usedA; ++i) a[i] = letters[rng() % 4];
        for (int i = 0; i < usedB; ++i) b[i] = rng() % 3 ? (i < usedA ? a[i] : fill) : letters[rng() % 4];
        int trailA = trailOf(a, fill), trailB = trailOf(b, fill);
        int shared = 0;
        while (shared < keyLength - std::max(trailA, trailB) && a[shared] == b[shared]) ++shared;
        std::string_view before = a;
        ASSERT_EQ(cdxStoredBytes(&before, b, keyLength, static_cast<uint8_t>(fill)), keyLength - shared - trailB)
            << keyLength << " '" << a << "' '" << b << "'";
        ASSERT_EQ(cdxStoredBytes(nullptr, b, keyLength, static_cast<uint8_t>(fill)), keyLength - trailB);
        // The leaf's counts, fast and as the rule states them plainly, over the two keys.
        std::string keys = a + b;
        std::pair<int, int> fast[2], plain[2];
        int bytes = cdxLeafCounts(keys.data(), 2, keyLength, static_cast<uint8_t>(fill), fast);
        ASSERT_EQ(bytes, cdxLeafCountsPlain(keys.data(), 2, keyLength, static_cast<uint8_t>(fill), plain));
        ASSERT_EQ(bytes, 2 * keyLength - trailA - shared - trailB);
        ASSERT_TRUE(fast[0] == plain[0] && fast[1] == plain[1]) << keyLength << " '" << a << "' '" << b << "'";
        ASSERT_EQ(plain[1], std::make_pair(shared, trailB));
      }
    }
  }
}

TEST(CdxPage, ReadsAVisualFoxProLeaf) {
  // The first leaf of an integer order of the sample database: keys of 4 bytes, record
  // numbers in 12 bits, duplicate and trailing counts in 3 bits each (widths chosen
  // by the file's writer, not by this layer).
  uint8_t page[kCdxPage] = {};
  page[0] = 3;                 // root and leaf
  page[2] = 2;                 // two keys
  for (int i = 4; i < 12; ++i) page[i] = 0xFF;
  page[14] = 0xFF, page[15] = 0x0F;  // record mask
  page[18] = 7, page[19] = 7, page[20] = 12, page[21] = 3, page[22] = 3, page[23] = 3;
  // key 80000001 for record 1; key 80000002 for record 2 sharing 3 bytes.
  uint32_t e1 = 1, e2 = 2 | (3u << 12);
  for (int b = 0; b < 3; ++b) page[24 + b] = static_cast<uint8_t>(e1 >> (8 * b));
  for (int b = 0; b < 3; ++b) page[27 + b] = static_cast<uint8_t>(e2 >> (8 * b));
  const uint8_t k1[] = {0x80, 0, 0, 1};
  std::memcpy(page + 508, k1, 4);
  page[507] = 2;
  CdxNode n;
  std::string fault;
  ASSERT_TRUE(decodeCdxNode(page, 4, 0, n, fault)) << fault;
  ASSERT_EQ(n.size(), 2u);
  EXPECT_EQ(n.key(1), std::string("\x80\0\0\2", 4));
  EXPECT_EQ(n.recno(1), 2u);
  EXPECT_EQ(n.keyBytes, 5);  // the counts are the encoder's own: measured as read

  // Another writer may share fewer bytes than it could, or leave trailing fill bytes
  // in place: such a page is measured as this layer would write it, not as it is.
  struct Other {
    const char* what;
    uint32_t dup;
    std::vector<uint8_t> stored, key;
  } others[] = {{"a shorter shared prefix", 2, {0, 2}, {0x80, 0, 0, 2}},
                {"a fill byte stored", 2, {1, 0}, {0x80, 0, 1, 0}}};
  for (const Other& o : others) {
    uint8_t p[kCdxPage];
    std::memcpy(p, page, kCdxPage);
    uint32_t e = 2 | (o.dup << 12);
    for (int b = 0; b < 3; ++b) p[27 + b] = static_cast<uint8_t>(e >> (8 * b));
    std::memset(p + 490, 0, 22);
    std::memcpy(p + 508, k1, 4);
    std::memcpy(p + 508 - o.stored.size(), o.stored.data(), o.stored.size());
    CdxNode m;
    ASSERT_TRUE(decodeCdxNode(p, 4, 0, m, fault)) << o.what << ": " << fault;
    ASSERT_EQ(m.key(1), std::string(o.key.begin(), o.key.end())) << o.what;
    EXPECT_EQ(m.keyBytes, -1) << o.what;
  }
}

TEST(CdxPage, RefusesDamagedLeaves) {
  std::mt19937 rng(9);
  CdxNode n = randomLeaf(rng, 10, 1000, 20);
  uint8_t good[kCdxPage];
  ASSERT_TRUE(encodeCdxNode(n, 10, ' ', good));
  struct Damage {
    const char* what;
    int at;
    uint8_t value;
  } damages[] = {{"key count beyond the page", 2, 250},
                 {"entry width of nine bytes", 23, 9},
                 {"bit widths beyond the entry", 20, 30},
                 {"counts longer than the key", 24 + good[23] - 1, 0xFF}};
  for (const Damage& d : damages) {
    uint8_t page[kCdxPage];
    std::memcpy(page, good, kCdxPage);
    page[d.at] = d.value;
    CdxNode back;
    std::string fault;
    EXPECT_FALSE(decodeCdxNode(page, 10, ' ', back, fault)) << d.what;
    EXPECT_FALSE(fault.empty()) << d.what;
  }
}

// A leaf grown one key at a time is measured from the new key and its neighbours
// alone (the upkeep encodes the page only later): that measure must stay the one the
// whole leaf gives, and "fits" must agree with the encoder, up to the split. The
// compact node keeps its entries in the order of a sorted model through inserts,
// copies and removals.
TEST(CdxPage, MeasureOfAGrowingLeafAgreesWithTheEncoder) {
  std::mt19937 rng(11);
  struct Case {
    int keyLength;
    uint8_t trail;
    uint32_t maxRecno;
  } cases[] = {{1, ' ', 10}, {8, 0, 3000}, {11, ' ', 70000}, {30, ' ', 1u << 20}, {240, ' ', 1000}};
  for (const Case& c : cases) {
    for (int round = 0; round < 20; ++round) {
      CdxNode n(c.keyLength, kCdxLeaf);
      measureCdxLeaf(n, c.keyLength, c.trail);
      std::vector<std::pair<std::string, uint32_t>> model;
      uint8_t page[kCdxPage];
      while (true) {
        std::string k;
        int used = static_cast<int>(rng() % (c.keyLength + 1));
        // Fill bytes inside keys too, where the key before may leave them out.
        for (int j = 0; j < used; ++j) k.push_back(static_cast<char>(rng() % 3 == 0 ? c.trail : '0' + rng() % 2));
        k.resize(c.keyLength, static_cast<char>(c.trail));
        uint32_t recno = 1 + static_cast<uint32_t>(rng() % c.maxRecno);
        size_t pos = n.lowerBound(k, recno);
        std::string_view prev = pos == 0 ? std::string_view() : n.key(pos - 1);
        const std::string_view* before = pos == 0 ? nullptr : &prev;
        std::string_view added = k;
        int grown = n.keyBytes + cdxStoredBytes(before, added, c.keyLength, c.trail);
        if (pos < n.size())
          grown += cdxStoredBytes(&added, n.key(pos), c.keyLength, c.trail) -
                   cdxStoredBytes(before, n.key(pos), c.keyLength, c.trail);
        uint32_t maxRec = std::max(n.maxRec, recno);
        n.insert(pos, k, recno);
        auto at = std::lower_bound(model.begin(), model.end(), std::pair{k, recno});
        model.insert(at, {k, recno});
        bool fits = cdxLeafFits(n.size(), maxRec, grown, c.keyLength);
        ASSERT_EQ(fits, encodeCdxNode(n, c.keyLength, c.trail, page)) << c.keyLength << " " << n.size();
        EXPECT_EQ(fits, cdxNodeFits(n, c.trail));
        measureCdxLeaf(n, c.keyLength, c.trail);
        ASSERT_EQ(n.keyBytes, grown) << c.keyLength << " " << n.size();
        ASSERT_EQ(n.keyBytes, cdxLeafCountsPlain(n.key(0).data(), n.size(), c.keyLength, c.trail, nullptr));
        ASSERT_EQ(n.maxRec, maxRec);
        // The node holds the keys in order, as a sorted model of them does.
        ASSERT_EQ(n.size(), model.size());
        for (size_t i = 0; i < model.size(); ++i) {
          ASSERT_EQ(n.key(i), model[i].first);
          ASSERT_EQ(n.recno(i), model[i].second);
        }
        if (!fits) break;
        EXPECT_EQ(488 - decodeFixed16(page + 12), static_cast<int>(n.size()) * page[23] + grown);
      }
      // A copy, a part of it and the leaf emptied one entry at a time keep the same
      // sequence as the model.
      CdxNode copy = n;
      CdxNode half(c.keyLength, kCdxLeaf);
      half.assign(copy, copy.size() / 2, copy.size());
      ASSERT_EQ(half.size(), model.size() - model.size() / 2);
      for (size_t i = 0; i < half.size(); ++i) ASSERT_EQ(half.key(i), model[model.size() / 2 + i].first);
      while (!copy.empty()) {
        size_t i = rng() % copy.size();
        copy.erase(i);
        model.erase(model.begin() + static_cast<long>(i));
        ASSERT_EQ(copy.size(), model.size());
        for (size_t j = 0; j < model.size(); ++j) ASSERT_EQ(copy.key(j), model[j].first);
        if (!model.empty()) {
          const auto& probe = model[rng() % model.size()];
          auto want = std::lower_bound(model.begin(), model.end(), probe) - model.begin();
          ASSERT_EQ(copy.lowerBound(probe.first, probe.second), static_cast<size_t>(want));
        }
      }
    }
  }
}

}  // namespace
}  // namespace rukal
