#include "runtime/settings.h"

#include <cctype>

namespace rukal {
namespace {

// An on/off value: a logical, or a text beginning with "on" or "off" in any case.
// Answers false in `ok` when the value is neither.
bool onOff(const Value& value, bool current, bool& ok) {
  ok = true;
  if (const bool* b = std::get_if<bool>(&value)) return *b;
  if (const std::string* s = std::get_if<std::string>(&value)) {
    std::string lower;
    for (char c : *s) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    size_t start = lower.find_first_not_of(' ');
    if (start != std::string::npos) {
      if (lower.compare(start, 3, "off") == 0) return false;
      if (lower.compare(start, 2, "on") == 0) return true;
    }
  }
  ok = false;
  return current;
}

bool centuryOn(const std::string& format) {
  int run = 0;
  for (char c : format) {
    if (c == 'y' || c == 'Y') {
      if (++run >= 4) return true;
    } else {
      run = 0;
    }
  }
  return false;
}

}  // namespace

Settings& settings() {
  static Settings s;
  return s;
}

void resetSettings() { settings() = Settings{}; }

Value SET(int number, const Value& value) {
  Settings& s = settings();
  bool ok = false;
  auto logical = [&](bool& field) -> Value {
    bool old = field;
    bool next = onOff(value, field, ok);
    if (ok) field = next;
    return old;
  };
  switch (number) {
    case kSetExact: return logical(s.exact);
    case kSetExclusive: return logical(s.exclusive);
    case kSetSoftSeek: return logical(s.softSeek);
    case kSetDeleted: return logical(s.deleted);
    case kSetDateFormat: {
      Value old = s.dateFormat;
      if (const std::string* text = std::get_if<std::string>(&value)) s.dateFormat = *text;
      return old;
    }
    case kSetEpoch: {
      Value old = static_cast<double>(s.epoch);
      if (const double* n = std::get_if<double>(&value)) s.epoch = static_cast<int>(*n);
      return old;
    }
    default: return Nil{};
  }
}

bool SETCENTURY(const Value& value) {
  std::string& format = settings().dateFormat;
  bool old = centuryOn(format);
  bool ok = false;
  bool on = onOff(value, old, ok);
  if (!ok) return old;
  std::string out;
  for (size_t i = 0; i < format.size();) {
    char c = format[i];
    if (c == 'y' || c == 'Y') {
      size_t j = i;
      while (j < format.size() && (format[j] == 'y' || format[j] == 'Y')) ++j;
      out.append(on ? 4 : 2, 'Y');
      i = j;
    } else {
      out += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      ++i;
    }
  }
  format = out;
  return old;
}

}  // namespace rukal
