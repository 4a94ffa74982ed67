#include "data/table/record.h"

#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/table/coding.h"
#include "runtime/dates.h"

namespace rukal {
namespace {

// True for the fields that hold binary values rather than text.
bool binaryForm(const Field& f) {
  switch (f.type) {
    case 'I': case 'Y': case 'T': case '0': return true;
    case 'B': return f.width == 8;
    case 'M': case 'G': case 'P': case 'W': return f.width == 4;
    case 'Q': return true;
    default: return false;
  }
}

double parseNumber(const uint8_t* p, int width) {
  char buffer[256];
  int n = 0;
  for (int i = 0; i < width && n < 255; ++i) {
    char c = static_cast<char>(p[i]);
    if (c == ' ' || c == '\0') continue;
    if (c == '*') return 0;  // the overflow mark
    if (c == ',') c = '.';
    buffer[n++] = c;
  }
  if (n == 0) return 0;
  buffer[n] = '\0';
  char* end = nullptr;
  double value = std::strtod(buffer, &end);
  return std::isfinite(value) ? value : 0;
}

}  // namespace

bool isNullField(const Schema& schema, const Field& field, const uint8_t* record) {
  if (field.nullBit < 0 || schema.nullFlags < 0) return false;
  const Field& flags = schema.fields[schema.nullFlags];
  int byte = field.nullBit / 8;
  if (byte >= flags.width) return false;
  return (record[flags.offset + byte] >> (field.nullBit % 8)) & 1;
}

Value readField(const Schema& schema, const Field& field, const uint8_t* record) {
  const uint8_t* p = record + field.offset;
  if (isNullField(schema, field, record)) return Nil{};
  switch (field.type) {
    case 'N':
    case 'F':
      return parseNumber(p, field.width);
    case 'D':
      return dateFromDigits(std::string_view(reinterpret_cast<const char*>(p), field.width));
    case 'L':
      return p[0] == 'T' || p[0] == 't' || p[0] == 'Y' || p[0] == 'y';
    case 'I':
      return static_cast<double>(static_cast<int32_t>(decodeFixed32(p)));
    case 'Y':
      return static_cast<double>(static_cast<int64_t>(decodeFixed64(p))) / 10000.0;
    case 'T': {
      int32_t julian = static_cast<int32_t>(decodeFixed32(p));
      int32_t millis = static_cast<int32_t>(decodeFixed32(p + 4));
      if (julian <= 0) return Date{};
      if (millis == 0) return Date{julian};
      return DateTime{Date{julian}, millis};
    }
    case 'B':
      if (field.width == 8) {
        double d;
        uint64_t bits = decodeFixed64(p);
        std::memcpy(&d, &bits, sizeof d);
        return d;
      }
      break;
    case 'M':
    case 'G':
    case 'P':
    case 'W':
      if (field.width == 4) return static_cast<double>(decodeFixed32(p));
      break;
    default:
      break;
  }
  return std::string(reinterpret_cast<const char*>(p), field.width);
}

void blankRecord(const Schema& schema, uint8_t* record) {
  std::memset(record, ' ', schema.recordLength);
  for (const Field& f : schema.fields) {
    if (binaryForm(f)) std::memset(record + f.offset, 0, f.width);
  }
}

bool numberText(double value, int width, int decimals, std::string& text) {
  text.assign(width, ' ');
  return numberInto(value, width, decimals, reinterpret_cast<uint8_t*>(text.data()));
}

bool numberInto(double value, int width, int decimals, uint8_t* out) {
  char digits[400];
  int n = formatFixedInto(value, decimals, digits, sizeof digits);
  if (n < 0 || n > width) return false;
  std::memset(out, ' ', width - n);
  std::memcpy(out + width - n, digits, n);
  return true;
}

WriteResult writeField(const Schema& schema, const Field& field, uint8_t* record, const Value& value) {
  uint8_t* p = record + field.offset;
  auto clearNull = [&] {
    if (field.nullBit >= 0 && schema.nullFlags >= 0) {
      const Field& flags = schema.fields[schema.nullFlags];
      int byte = field.nullBit / 8;
      if (byte < flags.width) record[flags.offset + byte] &= static_cast<uint8_t>(~(1u << (field.nullBit % 8)));
    }
  };
  switch (field.type) {
    case 'C':
    case 'V': {
      const std::string* text = std::get_if<std::string>(&value);
      if (!text) return WriteResult::TypeMismatch;
      size_t n = std::min<size_t>(text->size(), field.width);
      std::memcpy(p, text->data(), n);
      std::memset(p + n, ' ', field.width - n);
      clearNull();
      return WriteResult::Ok;
    }
    case 'N':
    case 'F': {
      const double* number = std::get_if<double>(&value);
      if (!number) return WriteResult::TypeMismatch;
      clearNull();
      if (!numberInto(*number, field.width, field.decimals, p)) {
        std::memset(p, '*', field.width);
        return WriteResult::Overflow;
      }
      return WriteResult::Ok;
    }
    case 'D': {
      const Date* date = std::get_if<Date>(&value);
      if (!date) return WriteResult::TypeMismatch;
      dateDigits(*date, reinterpret_cast<char*>(p));
      clearNull();
      return WriteResult::Ok;
    }
    case 'L': {
      const bool* logical = std::get_if<bool>(&value);
      if (!logical) return WriteResult::TypeMismatch;
      p[0] = *logical ? 'T' : 'F';
      clearNull();
      return WriteResult::Ok;
    }
    case 'I': {
      const double* number = std::get_if<double>(&value);
      if (!number) return WriteResult::TypeMismatch;
      double r = std::round(*number);
      if (!(r >= -2147483648.0 && r <= 2147483647.0)) return WriteResult::Overflow;
      encodeFixed32(p, static_cast<uint32_t>(static_cast<int32_t>(r)));
      clearNull();
      return WriteResult::Ok;
    }
    case 'Y': {
      const double* number = std::get_if<double>(&value);
      if (!number) return WriteResult::TypeMismatch;
      double scaled = roundHalfAway(*number, 4) * 10000.0;
      if (!(std::fabs(scaled) < 9.2e18)) return WriteResult::Overflow;
      encodeFixed64(p, static_cast<uint64_t>(static_cast<int64_t>(std::llround(scaled))));
      clearNull();
      return WriteResult::Ok;
    }
    case 'T': {
      int32_t julian = 0, millis = 0;
      if (const Date* date = std::get_if<Date>(&value)) {
        julian = date->julian;
      } else if (const DateTime* dt = std::get_if<DateTime>(&value)) {
        julian = dt->date.julian;
        millis = dt->millis;
      } else {
        return WriteResult::TypeMismatch;
      }
      encodeFixed32(p, static_cast<uint32_t>(julian));
      encodeFixed32(p + 4, static_cast<uint32_t>(millis));
      clearNull();
      return WriteResult::Ok;
    }
    case 'B': {
      const double* number = std::get_if<double>(&value);
      if (!number || field.width != 8) return WriteResult::TypeMismatch;
      uint64_t bits;
      std::memcpy(&bits, number, sizeof bits);
      encodeFixed64(p, bits);
      clearNull();
      return WriteResult::Ok;
    }
    default:
      return WriteResult::TypeMismatch;  // memo and binary fields are never written here
  }
}

}  // namespace rukal
