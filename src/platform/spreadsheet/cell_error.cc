#include "platform/spreadsheet/cell_error.h"

namespace rukal {
namespace {

// The automation error number is this base plus the application's error code (2000
// for #NULL!, 2007 for #DIV/0!, ...).
constexpr double kErrorBase = -2146828288.0;

struct ErrorCode {
  std::string_view text;
  int code;
};

constexpr ErrorCode kErrors[] = {
    {"#NULL!", 2000},  {"#DIV/0!", 2007},   {"#VALUE!", 2015},  {"#REF!", 2023},
    {"#NAME?", 2029},  {"#NUM!", 2036},     {"#N/A", 2042},     {"#GETTING_DATA", 2043},
    {"#SPILL!", 2045}, {"#CONNECT!", 2046}, {"#BLOCKED!", 2047}, {"#UNKNOWN!", 2048},
    {"#FIELD!", 2049}, {"#CALC!", 2050},
};

}  // namespace

double cellErrorNumber(std::string_view text) {
  for (const auto& e : kErrors)
    if (e.text == text) return kErrorBase + e.code;
  return kErrorBase + 2042;
}

double cellErrorNumber(int code) {
  for (const auto& e : kErrors)
    if (e.code == 2000 + code) return kErrorBase + e.code;
  return kErrorBase + 2042;
}

}  // namespace rukal
