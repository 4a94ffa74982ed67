// Field values in record bytes: how each DBF field type is read, written and blanked.
// A record's byte 0 is its deletion mark ('*' deleted, ' ' not).
#pragma once

#include <cstdint>
#include <string>

#include "data/table/schema.h"
#include "runtime/value.h"

namespace rukal {

// The value of a field in a record: C (and M, G, B as raw bytes where not numeric)
// as text at full width; N and F as a number (0 for blanks or the overflow mark);
// D as a date; L as a logical; I, Y, B as numbers; T as a DateTime (a Date when the
// time is zero); memo pointers (M, G in binary form) as their block number.
Value readField(const Schema& schema, const Field& field, const uint8_t* record);

// True when the field is nullable and its _NullFlags bit is set.
bool isNullField(const Schema& schema, const Field& field, const uint8_t* record);

// Fills a record with the blank value of every field: blanks for texts, numbers and
// dates in text form, zero bytes for binary forms, _NullFlags as a new record has it.
void blankRecord(const Schema& schema, uint8_t* record);

// How a write of a value into a field ended. Refused: an order of the table cannot
// take the change; the error has been raised and the field is unchanged.
enum class WriteResult { Ok, TypeMismatch, Overflow, Refused };

// Writes a value into a field (texts cut or padded, numbers right-aligned with the
// field's decimals rounded half away from zero, dates as YYYYMMDD). An overflowing
// number leaves the overflow mark (asterisks over the whole width); a value of the
// wrong kind leaves the field unchanged.
WriteResult writeField(const Schema& schema, const Field& field, uint8_t* record, const Value& value);

// The text of a number at the field's width and decimals, right-aligned; false when it
// does not fit.
bool numberText(double value, int width, int decimals, std::string& text);

// The same, written right-aligned into `width` bytes at out; false (out unchanged)
// when it does not fit.
bool numberInto(double value, int width, int decimals, uint8_t* out);

}  // namespace rukal
