#include "runtime/dates.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "runtime/settings.h"

namespace rukal {
namespace {

bool isLetter(char c, char letter) { return std::toupper(static_cast<unsigned char>(c)) == letter; }

std::string formatDate(const std::string& format, Date date) {
  int year = 0, month = 0, day = 0;
  if (!date.empty()) civilDate(date.julian, year, month, day);
  std::string out;
  for (size_t i = 0; i < format.size();) {
    char c = static_cast<char>(std::toupper(static_cast<unsigned char>(format[i])));
    if (c == 'D' || c == 'M' || c == 'Y') {
      size_t j = i;
      while (j < format.size() && isLetter(format[j], c)) ++j;
      int width = static_cast<int>(j - i);
      if (date.empty()) {
        out.append(width, ' ');
      } else {
        int part = c == 'D' ? day : c == 'M' ? month : year;
        std::string digits = std::to_string(part);
        if (static_cast<int>(digits.size()) < width) digits.insert(0, width - digits.size(), '0');
        out += digits.substr(digits.size() - width);
      }
      i = j;
    } else {
      out += format[i++];
    }
  }
  return out;
}

}  // namespace

std::string DTOC(Date date) { return formatDate(settings().dateFormat, date); }

std::string dateText(Date date) { return formatDate("DD/MM/YYYY", date); }

Date CTOD(std::string_view text) {
  // The order of day, month and year in the format.
  char order[3] = {0, 0, 0};
  int count = 0;
  for (char c : settings().dateFormat) {
    char u = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    bool known = u == 'D' || u == 'M' || u == 'Y';
    for (int i = 0; i < count; ++i) known = known && order[i] != u;
    if (known && count < 3) order[count++] = u;
  }
  if (count < 3) return Date{};
  long parts[3] = {0, 0, 0};
  bool seen[3] = {false, false, false};
  int part = 0;
  bool inDigits = false;
  for (char c : text) {
    if (c >= '0' && c <= '9') {
      if (parts[part] < 100000) parts[part] = parts[part] * 10 + (c - '0');
      seen[part] = true;
      inDigits = true;
    } else if (inDigits) {
      inDigits = false;
      if (++part == 3) break;
    }
  }
  if (!seen[0]) return Date{};
  long day = 0, month = 0, year = 0;
  for (int i = 0; i < 3; ++i) {
    if (order[i] == 'D') day = parts[i];
    if (order[i] == 'M') month = parts[i];
    if (order[i] == 'Y') year = parts[i];
  }
  if (year < 100) {
    int epoch = settings().epoch;
    int century = epoch / 100 * 100;
    year += century;
    if (year < epoch) year += 100;
  }
  if (!validDate(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day))) return Date{};
  return Date{julianDay(static_cast<int>(year), static_cast<int>(month), static_cast<int>(day))};
}

void dateDigits(Date date, char* out) {
  if (date.empty()) {
    std::memset(out, ' ', 8);
    return;
  }
  int year = 0, month = 0, day = 0;
  civilDate(date.julian, year, month, day);
  int parts[3] = {year, month, day};
  const int widths[3] = {4, 2, 2};
  for (int p = 0, at = 0; p < 3; at += widths[p], ++p) {
    int v = parts[p];
    for (int k = widths[p] - 1; k >= 0; --k, v /= 10) out[at + k] = static_cast<char>('0' + v % 10);
  }
}

std::string DTOS(Date date) {
  std::string text(8, ' ');
  dateDigits(date, text.data());
  return text;
}

Date dateFromDigits(std::string_view digits) {
  if (digits.size() != 8) return Date{};
  int value[3] = {0, 0, 0};
  const int widths[3] = {4, 2, 2};
  size_t at = 0;
  for (int p = 0; p < 3; ++p) {
    for (int k = 0; k < widths[p]; ++k) {
      char c = digits[at++];
      if (c < '0' || c > '9') return Date{};
      value[p] = value[p] * 10 + (c - '0');
    }
  }
  if (!validDate(value[0], value[1], value[2])) return Date{};
  return Date{julianDay(value[0], value[1], value[2])};
}

}  // namespace rukal
