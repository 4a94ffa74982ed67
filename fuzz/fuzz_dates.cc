// Reads any text as a date under the run's date format, writes the date back, and
// formats any number at any decimals: no crash, and a date read back is the same.
#include <cstdint>
#include <cstring>
#include <string>

#include "runtime/dates.h"
#include "runtime/settings.h"
#include "runtime/value.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool ready = [] {
    rukal::SET(rukal::kSetDateFormat, std::string("dd/mm/yy"));
    rukal::SETCENTURY(std::string("on"));
    return true;
  }();
  (void)ready;
  std::string text(reinterpret_cast<const char*>(data), size);
  rukal::Date date = rukal::CTOD(text);
  if (!date.empty()) {
    std::string back = rukal::DTOC(date);
    if (rukal::CTOD(back) != date) __builtin_trap();
    if (rukal::dateFromDigits(rukal::DTOS(date)) != date) __builtin_trap();
  }
  if (size >= 9) {
    double value;
    std::memcpy(&value, data, sizeof value);
    int decimals = data[8] % 20;
    std::string fixed = rukal::formatFixed(value, decimals);
    (void)rukal::roundHalfAway(value, decimals);
    (void)fixed;
  }
  return 0;
}
