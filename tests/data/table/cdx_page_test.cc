// CDX nodes: leaf compression (duplicate and trailing byte counts, record-number bit
// widths) and interior entries survive a write and a read; damaged pages are refused.
#include "data/table/cdx_page.h"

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
  CdxNode n;
  n.flags = kCdxLeaf;
  n.left = 1536;
  n.right = kCdxNone;
  for (const std::string& k : keys) n.entries.push_back(CdxEntry{k, 1 + static_cast<uint32_t>(rng() % maxRecno), 0});
  return n;
}

TEST(CdxPage, LeavesAndInteriorsRoundTrip) {
  std::mt19937 rng(5);
  struct Case {
    int keyLength;
    uint32_t maxRecno;
  } cases[] = {{1, 10}, {4, 300}, {11, 70000}, {20, 16000000}, {100, 5}, {240, 1000}};
  for (const Case& c : cases) {
    for (size_t count : {0, 1, 2, 30, 200}) {
      CdxNode n = randomLeaf(rng, c.keyLength, c.maxRecno, count);
      uint8_t page[kCdxPage];
      if (!encodeCdxNode(n, c.keyLength, ' ', page)) continue;  // more than a page holds
      CdxNode back;
      std::string fault;
      ASSERT_TRUE(decodeCdxNode(page, c.keyLength, ' ', back, fault)) << fault;
      ASSERT_EQ(back.entries.size(), n.entries.size());
      EXPECT_EQ(back.left, n.left);
      EXPECT_EQ(back.right, n.right);
      for (size_t i = 0; i < n.entries.size(); ++i) {
        EXPECT_EQ(back.entries[i].key, n.entries[i].key);
        EXPECT_EQ(back.entries[i].recno, n.entries[i].recno);
      }
      // The free-space field tells what the entries left.
      int width = page[23];
      int stored = 0;
      for (size_t i = 0; i < count; ++i) stored += width;
      EXPECT_LE(stored, 488 - cdxLE16(page + 12));
    }
    CdxNode inner;
    inner.flags = kCdxRoot;
    for (int i = 0; i < interiorCapacity(c.keyLength); ++i)
      inner.entries.push_back(CdxEntry{std::string(c.keyLength, static_cast<char>('a' + i % 26)),
                                       static_cast<uint32_t>(i + 1), static_cast<uint32_t>(1024 + 512 * i)});
    uint8_t page[kCdxPage];
    ASSERT_TRUE(encodeCdxNode(inner, c.keyLength, ' ', page));
    CdxNode back;
    std::string fault;
    ASSERT_TRUE(decodeCdxNode(page, c.keyLength, ' ', back, fault));
    ASSERT_EQ(back.entries.size(), inner.entries.size());
    EXPECT_EQ(back.entries.back().child, inner.entries.back().child);
    inner.entries.push_back(inner.entries.back());
    EXPECT_FALSE(encodeCdxNode(inner, c.keyLength, ' ', page));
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
  ASSERT_EQ(n.entries.size(), 2u);
  EXPECT_EQ(n.entries[1].key, std::string("\x80\0\0\2", 4));
  EXPECT_EQ(n.entries[1].recno, 2u);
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
// whole leaf gives, and "fits" must agree with the encoder, up to the split.
TEST(CdxPage, MeasureOfAGrowingLeafAgreesWithTheEncoder) {
  std::mt19937 rng(11);
  struct Case {
    int keyLength;
    uint8_t trail;
    uint32_t maxRecno;
  } cases[] = {{1, ' ', 10}, {8, 0, 3000}, {11, ' ', 70000}, {30, ' ', 1u << 20}, {240, ' ', 1000}};
  for (const Case& c : cases) {
    for (int round = 0; round < 20; ++round) {
      CdxNode n;
      n.flags = kCdxLeaf;
      measureCdxLeaf(n, c.keyLength, c.trail);
      uint8_t page[kCdxPage];
      while (true) {
        std::string k;
        int used = static_cast<int>(rng() % (c.keyLength + 1));
        // Fill bytes inside keys too, where the key before may leave them out.
        for (int j = 0; j < used; ++j) k.push_back(static_cast<char>(rng() % 3 == 0 ? c.trail : '0' + rng() % 2));
        k.resize(c.keyLength, static_cast<char>(c.trail));
        uint32_t recno = 1 + static_cast<uint32_t>(rng() % c.maxRecno);
        auto pos = std::lower_bound(n.entries.begin(), n.entries.end(), k,
                                    [](const CdxEntry& e, const std::string& key) { return e.key < key; });
        const std::string* before = pos == n.entries.begin() ? nullptr : &(pos - 1)->key;
        int grown = n.keyBytes + cdxStoredBytes(before, k, c.keyLength, c.trail);
        if (pos != n.entries.end())
          grown += cdxStoredBytes(&k, pos->key, c.keyLength, c.trail) -
                   cdxStoredBytes(before, pos->key, c.keyLength, c.trail);
        uint32_t maxRec = std::max(n.maxRec, recno);
        n.entries.insert(pos, CdxEntry{k, recno, 0});
        bool fits = cdxLeafFits(n.entries.size(), maxRec, grown, c.keyLength);
        ASSERT_EQ(fits, encodeCdxNode(n, c.keyLength, c.trail, page)) << c.keyLength << " " << n.entries.size();
        measureCdxLeaf(n, c.keyLength, c.trail);
        ASSERT_EQ(n.keyBytes, grown) << c.keyLength << " " << n.entries.size();
        ASSERT_EQ(n.maxRec, maxRec);
        if (!fits) break;
        EXPECT_EQ(488 - cdxLE16(page + 12), static_cast<int>(n.entries.size()) * page[23] + grown);
      }
    }
  }
}

}  // namespace
}  // namespace rukal
