// Key encodings of CDX orders: how a value becomes the bytes that an order compares
// byte by byte, so that machine order of the bytes is the order of the values.
#pragma once

#include <cstdint>
#include <string>

#include "data/table/schema.h"
#include "runtime/value.h"

namespace rukal {

// The form of an order's keys.
struct KeyForm {
  char type = 'C';      // C N D L, or the field type of a binary key: I Y T; '?' binary, unknown
  int length = 0;       // bytes of a key, the status byte included
  bool status = false;  // a leading byte tells null (0x00) from a value (0x80)

  // The byte that fills a key's unused end: blanks for texts, zeros for binary forms.
  uint8_t trail() const { return type == 'C' ? ' ' : 0; }
  // The key bytes of the value itself, without the status byte.
  int valueLength() const { return length - (status ? 1 : 0); }
};

// The natural key length of a key type ('C' has none: -1).
int naturalKeyLength(char type);

// The key of a value in the order's form: texts cut or padded with blanks to the
// length, numbers and dates as ordered doubles, I as a 4-byte integer, Y as a scaled
// 8-byte integer, T as an ordered double of day and fraction, L as 'T' or 'F'. Nil
// gives the null key (all zero bytes). False when the value is of another kind.
bool encodeKey(const KeyForm& form, const Value& value, std::string& key);

// The key of a bare field read straight from record bytes (exact for I and Y).
bool encodeFieldKey(const KeyForm& form, const Schema& schema, const Field& field, const uint8_t* record,
                    std::string& key);

// The ordered 8-byte form of a double (big-endian, sign bit flipped for positives and
// every bit inverted for negatives).
std::string orderedDouble(double value);

// The value of a key (for listing): the inverse of encodeKey.
Value decodeKey(const KeyForm& form, const std::string& key);

}  // namespace rukal
