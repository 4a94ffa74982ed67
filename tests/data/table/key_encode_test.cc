// Key encodings: machine order of the key bytes is the order of the values.
#include "data/table/key_encode.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

namespace rukal {
namespace {

std::string hex(const std::string& s) {
  static const char* d = "0123456789abcdef";
  std::string out;
  for (unsigned char c : s) {
    out.push_back(d[c >> 4]);
    out.push_back(d[c & 15]);
  }
  return out;
}

TEST(KeyEncode, BytesOrderAsValuesForEachType) {
  std::mt19937 rng(7);
  std::uniform_real_distribution<double> real(-1e9, 1e9);
  std::uniform_int_distribution<int> whole(-2000000000, 2000000000);
  struct Form {
    KeyForm form;
    bool integral;
  } forms[] = {{{'N', 8, false}, false}, {{'I', 4, false}, true}, {{'Y', 8, false}, false},
               {{'D', 8, false}, true},  {{'N', 9, true}, false}};
  for (const Form& f : forms) {
    std::vector<double> values = {0, -0.0, 1, -1};
    if (!f.integral) values.insert(values.end(), {0.5, -0.5, 1e-300, -1e-300});
    for (int i = 0; i < 200; ++i) values.push_back(f.integral ? whole(rng) : real(rng));
    if (f.form.type == 'Y')
      for (double& v : values) v = (v == 0 ? 0 : std::round(v * 10000) / 10000);
    if (f.form.type == 'D')
      for (double& v : values) v = std::floor(std::abs(v) / 1000) + 1;
    std::sort(values.begin(), values.end());
    std::string prev;
    double prevValue = 0;
    for (size_t i = 0; i < values.size(); ++i) {
      Value v = f.form.type == 'D' ? Value(Date{static_cast<int32_t>(values[i])}) : Value(values[i]);
      std::string key;
      ASSERT_TRUE(encodeKey(f.form, v, key));
      ASSERT_EQ(static_cast<int>(key.size()), f.form.length);
      if (i > 0) {
        if (values[i] == prevValue) EXPECT_EQ(key, prev);
        else EXPECT_LT(prev, key) << f.form.type << " " << prevValue << " " << values[i];
      }
      EXPECT_EQ(decodeKey(f.form, key), v) << f.form.type << " " << values[i];
      prev = key;
      prevValue = values[i];
    }
  }
}

TEST(KeyEncode, KnownBytes) {
  struct Case {
    KeyForm form;
    Value value;
    const char* want;
  } cases[] = {
      {{'I', 4, false}, 1.0, "80000001"},
      {{'I', 5, true}, 10248.0, "8080002808"},
      {{'I', 5, true}, Nil{}, "0000000000"},
      {{'N', 8, false}, 0.0, "8000000000000000"},
      {{'N', 8, false}, -1.0, "400fffffffffffff"},
      {{'D', 9, true}, Date{2450269}, "80c142b1ae80000000"},  // as a real order keys 4 July 1996
      {{'C', 4, false}, std::string("ab"), "61622020"},
      {{'C', 3, false}, std::string("abcd"), "616263"},
      {{'L', 1, false}, true, "54"},
  };
  for (const Case& c : cases) {
    std::string key;
    ASSERT_TRUE(encodeKey(c.form, c.value, key));
    EXPECT_EQ(hex(key), c.want);
  }
  std::string key;
  EXPECT_FALSE(encodeKey({'N', 8, false}, std::string("1"), key));
  EXPECT_FALSE(encodeKey({'C', 8, false}, 1.0, key));
  EXPECT_FALSE(encodeKey({'I', 4, false}, 1e12, key));
}

}  // namespace
}  // namespace rukal
