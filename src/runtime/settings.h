// The program-wide settings that start-up makes and every table operation and date
// conversion obeys (SET, __SETCENTURY).
#pragma once

#include <string>

#include "runtime/value.h"

namespace rukal {

// Numbers of the settings, as SET takes them.
enum SetNumber : int {
  kSetExact = 1,
  kSetDateFormat = 4,
  kSetEpoch = 5,
  kSetExclusive = 8,
  kSetSoftSeek = 9,
  kSetDeleted = 11,
};

struct Settings {
  bool exact = false;
  std::string dateFormat = "mm/dd/yy";
  int epoch = 1900;
  bool exclusive = true;
  bool softSeek = false;
  bool deleted = false;  // deleted records hidden
};

// The settings in force.
Settings& settings();

// SET(number, value): answers the previous value; an on/off setting also takes a text
// beginning with "on" or "off" in any case. A Nil value only reads the setting.
Value SET(int number, const Value& value = Nil{});

// __SETCENTURY(value), under its nearest legal C++ name: "on" widens the run of year
// letters of the date format to four and writes the format in capitals; "off"
// narrows it to two. Answers whether the century was on before.
bool SETCENTURY(const Value& value);

// Restores the layer's defaults (for tests).
void resetSettings();

}  // namespace rukal
