#include "data/table/key_encode.h"

#include <algorithm>
#include <cstring>

#include "data/table/coding.h"
#include "runtime/dates.h"

#include "data/table/record.h"

namespace rukal {

// Bytes of the key's value for types with a fixed encoding; -1 for the rest, such as 'C', whose
// length comes from the form.
int naturalKeyLength(char type) {
  switch (type) {
    case 'N': case 'D': case 'Y': case 'T': return 8;
    case 'I': return 4;
    case 'L': return 1;
    default: return -1;
  }
}

std::string orderedDouble(double value) {
  // Without this, -0 and 0 would differ in the sign bit and give different keys.
  if (value == 0) value = 0;  // -0 keys as 0
  uint64_t bits;
  std::memcpy(&bits, &value, sizeof bits);
  // A positive value gets its sign bit set and a negative one has every bit flipped, so big-endian
  // byte order matches numeric order: 1.0 (0x3FF0…) becomes 0xBFF0…, while -1.0 (0xBFF0…) becomes
  // 0x400F… and sorts below it.
  bits = (bits >> 63) ? ~bits : (bits | (1ULL << 63));
  std::string out;
  appendBigEndian(out, bits, 8);
  return out;
}

bool encodeKey(const KeyForm& form, const Value& value, std::string& key) {
  key.clear();
  if (isNil(value)) {
    key.assign(form.length, '\0');
    return true;
  }
  // The 0x80 lead byte makes every non-nil key sort above the all-zero nil key, and decodeKey
  // reads a zero lead byte as nil.
  if (form.status) key.push_back(static_cast<char>(0x80));
  int len = form.valueLength();
  switch (form.type) {
    case 'C': {
      if (!isText(value)) return false;
      const std::string& s = std::get<std::string>(value);
      key.append(s, 0, std::min<size_t>(s.size(), len));
      // Text longer than the value length is cut, and shorter text is padded with spaces.
      key.resize(form.length, ' ');
      return true;
    }
    case 'N':
      if (!isNumber(value)) return false;
      key += orderedDouble(std::get<double>(value));
      return true;
    case 'D':
      // A DateTime keys by its date alone, so its time of day is dropped.
      if (const DateTime* dt = std::get_if<DateTime>(&value)) {
        key += orderedDouble(dt->date.julian);
        return true;
      }
      if (!isDate(value)) return false;
      key += orderedDouble(std::get<Date>(value).julian);
      return true;
    case 'T': {
      double v;
      // The time of day becomes a fraction of a day added to the julian day.
      if (const DateTime* dt = std::get_if<DateTime>(&value)) v = dt->date.julian + dt->millis / 86400000.0;
      else if (isDate(value)) v = std::get<Date>(value).julian;
      else return false;
      key += orderedDouble(v);
      return true;
    }
    case 'I': {
      if (!isNumber(value)) return false;
      double d = std::get<double>(value);
      if (d < -2147483648.0 || d > 2147483647.0) return false;
      // Flipping the sign bit orders the integers: -1 (0xFFFFFFFF) becomes 0x7FFFFFFF and 0
      // becomes 0x80000000. The cast drops any fraction, truncating toward zero.
      appendBigEndian(key, static_cast<uint32_t>(static_cast<int32_t>(d)) ^ 0x80000000u, 4);
      return true;
    }
    case 'Y': {
      if (!isNumber(value)) return false;
      // The value is kept in units of 1/10000, so 1.23456 becomes 12346.
      double scaled = roundHalfAway(std::get<double>(value) * 10000.0, 0);
      appendBigEndian(key, static_cast<uint64_t>(static_cast<int64_t>(scaled)) ^ (1ULL << 63), 8);
      return true;
    }
    case 'L':
      if (!isLogical(value)) return false;
      key.push_back(std::get<bool>(value) ? 'T' : 'F');
      return true;
    default: return false;
  }
}

bool encodeFieldKey(const KeyForm& form, const Schema& schema, const Field& field, const uint8_t* record,
                    std::string& key) {
  if (isNullField(schema, field, record)) {
    key.assign(form.length, '\0');
    return true;
  }
  const uint8_t* p = record + field.offset;
  if (form.type == 'C' && field.type == 'C') {
    // The field's bytes as readField gives them, cut or filled as encodeKey does it.
    key.clear();
    if (form.status) key.push_back(static_cast<char>(0x80));
    key.append(reinterpret_cast<const char*>(p), std::min(field.width, form.valueLength()));
    key.resize(form.length, ' ');
    return true;
  }
  if (form.type == 'D' && field.type == 'D') {
    Date d = dateFromDigits(std::string_view(reinterpret_cast<const char*>(p), field.width));
    key.clear();
    if (form.status) key.push_back(static_cast<char>(0x80));
    key += orderedDouble(d.julian);
    return true;
  }
  if (form.type == 'I' && field.type == 'I') {
    key.clear();
    if (form.status) key.push_back(static_cast<char>(0x80));
    // The stored integer is encoded the same way encodeKey encodes 'I' values, with no round trip
    // through a double.
    appendBigEndian(key, decodeFixed32(p) ^ 0x80000000u, 4);
    return true;
  }
  if (form.type == 'Y' && field.type == 'Y') {
    key.clear();
    if (form.status) key.push_back(static_cast<char>(0x80));
    appendBigEndian(key, decodeFixed64(p) ^ (1ULL << 63), 8);
    return true;
  }
  return encodeKey(form, readField(schema, field, record), key);
}

Value decodeKey(const KeyForm& form, const std::string& key) {
  // A key of the wrong length decodes to Nil.
  if (static_cast<int>(key.size()) != form.length) return Nil{};
  size_t at = 0;
  if (form.status) {
    if (key[0] == '\0') return Nil{};
    at = 1;
  }
  switch (form.type) {
    case 'C': return key.substr(at);
    case 'L': return key[at] == 'T';
    case 'I': return static_cast<double>(static_cast<int32_t>(readBigEndian(key, at, 4) ^ 0x80000000u));
    case 'Y': return static_cast<double>(static_cast<int64_t>(readBigEndian(key, at, 8) ^ (1ULL << 63))) / 10000.0;
    default: {
      uint64_t bits = readBigEndian(key, at, 8);
      // This reverses orderedDouble: a set top bit marks a value that was positive.
      bits = (bits >> 63) ? (bits & ~(1ULL << 63)) : ~bits;
      double d;
      std::memcpy(&d, &bits, sizeof d);
      if (form.type == 'D') return Date{static_cast<int32_t>(d)};
      if (form.type == 'T') {
        int32_t day = static_cast<int32_t>(d);
        int32_t ms = static_cast<int32_t>(roundHalfAway((d - day) * 86400000.0, 0));
        // A key with no time part decodes to a plain Date.
        if (ms == 0) return Date{day};
        return DateTime{Date{day}, ms};
      }
      return d;
    }
  }
}

}  // namespace rukal
