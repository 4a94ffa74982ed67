#include <gtest/gtest.h>

#include "runtime/dates.h"
#include "runtime/settings.h"
#include "runtime/value.h"

namespace rukal {
namespace {

// The settings as start-up makes them: "dd/mm/yy", then the century on.
class DatesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    resetSettings();
    SET(kSetDateFormat, std::string("dd/mm/yy"));
    SETCENTURY(std::string("on"));
  }
  void TearDown() override { resetSettings(); }
};

Date ymd(int y, int m, int d) { return Date{julianDay(y, m, d)}; }

TEST_F(DatesTest, CenturyWidensTheFormatInCapitals) {
  EXPECT_EQ(std::get<std::string>(SET(kSetDateFormat)), "DD/MM/YYYY");
}

TEST_F(DatesTest, DtocWritesTenCharactersAndBlanksForTheEmptyDate) {
  EXPECT_EQ(DTOC(ymd(2024, 3, 5)), "05/03/2024");
  EXPECT_EQ(DTOC(ymd(1, 1, 1)), "01/01/0001");
  EXPECT_EQ(DTOC(Date{}), "  /  /    ");
}

TEST_F(DatesTest, CtodReadsDayMonthYear) {
  struct Case {
    const char* text;
    Date expected;
  } cases[] = {
      {"05/03/2024", ymd(2024, 3, 5)},
      {"5/3/24", ymd(1924, 3, 5)},
      {"5/3/024", ymd(1924, 3, 5)},
      {"5/3/0024", ymd(1924, 3, 5)},
      {"05-03-2024", ymd(2024, 3, 5)},
      {"05.03.2024", ymd(2024, 3, 5)},
      {"  05//03/2024", ymd(2024, 3, 5)},
      {"05/03/2024 10:30", ymd(2024, 3, 5)},
      {"29/02/2000", ymd(2000, 2, 29)},
      {"31/12/9999", ymd(9999, 12, 31)},
      {"31/02/2024", Date{}},
      {"29/02/1900", Date{}},
      {"2024/03/05", Date{}},
      {"00/03/2024", Date{}},
      {"05/13/2024", Date{}},
      {"01/01/10000", Date{}},
      {"", Date{}},
      {"   ", Date{}},
      {"/  /", Date{}},
      {"99999999999999999999/1/2000", Date{}},
  };
  for (const auto& c : cases) EXPECT_EQ(CTOD(c.text), c.expected) << c.text;
}

TEST_F(DatesTest, EmptyDateTextReadsBackEmpty) { EXPECT_TRUE(CTOD("/  /").empty()); }

TEST_F(DatesTest, JulianDaysRoundTrip) {
  for (int jd = julianDay(1, 1, 1); jd < julianDay(9999, 12, 31); jd += 997) {
    int y, m, d;
    civilDate(jd, y, m, d);
    ASSERT_TRUE(validDate(y, m, d));
    ASSERT_EQ(julianDay(y, m, d), jd);
  }
}

TEST(Rounding, HalfAwayFromZeroOnTheDecimalForm) {
  struct Case {
    double value;
    int decimals;
    const char* text;
  } cases[] = {
      {1.005, 2, "1.01"},     {2.675, 2, "2.68"},       {-2.675, 2, "-2.68"}, {0.125, 2, "0.13"},
      {-0.001, 2, "0.00"},    {1234.5, 0, "1235"},      {-0.5, 0, "-1"},      {0.0, 2, "0.00"},
      {3.456, 7, "3.4560000"}, {9999999999999.99, 2, "9999999999999.99"}, {99999999999999.99, 2, "100000000000000.00"}, {9.995, 2, "10.00"},
      {1e20, 2, "100000000000000000000.00"}, {0.000004, 5, "0.00000"}, {0.000005, 5, "0.00001"},
  };
  for (const auto& c : cases) EXPECT_EQ(formatFixed(c.value, c.decimals), c.text) << c.value;
  EXPECT_DOUBLE_EQ(roundHalfAway(1.005, 2), 1.01);
}

TEST(SettingsTest, OnOffTakesTextsInAnyCaseAndAnswersThePreviousValue) {
  resetSettings();
  EXPECT_EQ(std::get<bool>(SET(kSetDeleted, std::string("ON"))), false);
  EXPECT_TRUE(settings().deleted);
  EXPECT_EQ(std::get<bool>(SET(kSetDeleted, std::string("off"))), true);
  EXPECT_FALSE(settings().deleted);
  SET(kSetSoftSeek, false);
  EXPECT_FALSE(settings().softSeek);
  resetSettings();
}

}  // namespace
}  // namespace rukal
