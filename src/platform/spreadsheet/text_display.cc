#include "platform/spreadsheet/text_display.h"

#include <charconv>

#include "runtime/dates.h"

namespace rukal {

std::string displayText(const Value& value) {
  if (auto* s = std::get_if<std::string>(&value)) return *s;
  if (auto* d = std::get_if<double>(&value)) {
    char buffer[32];
    auto [p, ec] = std::to_chars(buffer, buffer + sizeof buffer, *d);
    return ec == std::errc() ? std::string(buffer, p) : std::string();
  }
  if (auto* date = std::get_if<Date>(&value)) return dateText(*date);
  // A date-time shows its date and hh:mm; only the shape matters for a width.
  if (auto* dt = std::get_if<DateTime>(&value)) return dateText(dt->date) + " 00:00";
  if (auto* b = std::get_if<bool>(&value)) return *b ? "TRUE" : "FALSE";
  return "";
}

}  // namespace rukal
