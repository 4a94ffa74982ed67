// Serial numbers of date-formatted cells: the two date systems, the day that never
// was, and the millisecond that decides between a date and a date-time.
#include <gtest/gtest.h>

#include "platform/spreadsheet/serial_date.h"

namespace rukal {
namespace {

TEST(SerialDate, DatesAndDateTimesOfBothSystems) {
  struct Case {
    double serial;
    bool date1904;
    Value want;
  };
  const int32_t mar1900 = julianDay(1900, 3, 1);
  const std::vector<Case> cases = {
      {1, false, Date{julianDay(1900, 1, 1)}},
      {59, false, Date{julianDay(1900, 2, 28)}},
      {60, false, Date{julianDay(1900, 2, 28)}},  // 29/02/1900, which never was
      {61, false, Date{mar1900}},
      {45000, false, Date{julianDay(2023, 3, 15)}},
      {0, true, Date{julianDay(1904, 1, 1)}},
      {45000, true, Date{julianDay(2027, 3, 16)}},
      {61.5, false, DateTime{Date{mar1900}, 43200000}},
      {61 + 0.4 / 86400000.0, false, Date{mar1900}},             // under half a millisecond: a date
      {61 + 1.0 / 86400000.0, false, DateTime{Date{mar1900}, 1}},  // one millisecond: a date-time
      {61.9999999999, false, Date{mar1900 + 1}},                 // rounds up into the next day
      {-1, false, -1.0},                                         // no day of the calendar: the number
      {2958466, false, 2958466.0},                               // past 31/12/9999
      {1.79769e308, false, 1.79769e308},                         // past any day a day count holds
      {1e19, true, 1e19},
      {2958465, false, Date{julianDay(9999, 12, 31)}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(serialToValue(c.serial, c.date1904), c.want) << c.serial << (c.date1904 ? " (1904)" : "");
}

TEST(SerialDate, IsoTexts) {
  Value v;
  ASSERT_TRUE(isoToValue("2024-02-29", v));
  EXPECT_EQ(v, Value{Date{julianDay(2024, 2, 29)}});
  ASSERT_TRUE(isoToValue("2024-02-29T00:00:00Z", v));
  EXPECT_EQ(v, Value{Date{julianDay(2024, 2, 29)}});
  ASSERT_TRUE(isoToValue("2024-02-29 23:59:59.999", v));
  EXPECT_EQ(v, (Value{DateTime{Date{julianDay(2024, 2, 29)}, 86399999}}));
  for (const char* bad : {"2023-02-29", "2024-13-01", "2024-1-01", "2024-01-01T25:00", "20240101", ""})
    EXPECT_FALSE(isoToValue(bad, v)) << bad;
}

}  // namespace
}  // namespace rukal
