// An order-independent digest of a set of order entries (key, record number): the
// count and two sums of a 64-bit hash of each entry under different seeds. Two sets
// with the same digest hold the same entries but for a chance of about 2^-128, so an
// order can be compared with its table in constant memory, whatever order the entries
// come in.
#pragma once

#include <cstdint>
#include <string_view>

namespace rukal {

class CdxDigest {
 public:
  // Adds one entry.
  void add(std::string_view key, uint32_t recno);

  uint64_t count() const { return count_; }
  bool operator==(const CdxDigest& other) const = default;

 private:
  uint64_t count_ = 0;
  uint64_t sumA_ = 0;
  uint64_t sumB_ = 0;
};

}  // namespace rukal
