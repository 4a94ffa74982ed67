// Key and FOR expressions of index orders, as the accounting system stores them in its
// CDX files: parsed once against a table's structure, then evaluated on record bytes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "data/table/schema.h"
#include "runtime/value.h"

namespace rukal {

// The longest key a CDX order holds, in bytes.
inline constexpr int kKeyLimit = 240;

// What an evaluation needs besides the expression: the record, its number, and the
// table's code page mark (byte 29 of the DBF header), which decides how UPPER and
// LOWER treat letters beyond ASCII.
struct KeyContext {
  const uint8_t* record = nullptr;
  uint32_t recno = 0;
  uint8_t codePage = 0;
};

struct KeyNode;
struct KeyProgram;

class KeyExpr {
 public:
  ~KeyExpr();
  KeyExpr(KeyExpr&&) noexcept;
  KeyExpr& operator=(KeyExpr&&) noexcept;

  // Parses an expression over the fields of `schema`. Null with `fault` describing the
  // first problem (an unknown field or function, a syntax error).
  static std::unique_ptr<KeyExpr> parse(std::string_view text, const Schema& schema, std::string& fault);

  // Evaluates on a record. False, with `fault`, when the value cannot be computed
  // exactly (a wrong argument type, or a letter beyond ASCII whose case mapping is not
  // known for the table's code page). A null field gives Nil, which propagates.
  bool eval(const KeyContext& context, Value& value, std::string& fault) const;

  // Appends the expression's text to `out` through its compiled form: a text built from
  // character fields, numbers and dates by concatenation and the text functions, run
  // straight on the record bytes with the evaluator's own conversions. False (out then
  // holding anything) when the expression has no compiled form or this record needs
  // the full evaluation, which then gives the same value or the fault.
  bool appendText(const KeyContext& context, std::string& out) const;
  // True when the expression has a compiled form.
  bool compiled() const { return program_ != nullptr; }

  // The field when the whole expression is one field (possibly with an alias or FIELD->
  // prefix): such orders use the field's own key form (integer, currency, date-time)
  // and, for nullable fields, a leading status byte.
  const Field* bareField() const { return bare_; }
  // True when the expression reads a nullable field (its keys then carry a status byte).
  bool readsNullable() const { return nullable_; }
  // True when the expression calls DESCEND().
  bool descends() const { return descends_; }
  const std::string& text() const { return text_; }

 private:
  KeyExpr();
  std::unique_ptr<KeyNode> root_;
  std::unique_ptr<KeyProgram> program_;
  const Schema* schema_ = nullptr;
  const Field* bare_ = nullptr;
  bool descends_ = false;
  bool nullable_ = false;
  std::string text_;
};

// The bytes of a Value of kind text; empty for other kinds.
std::string_view textOf(const Value& value);

}  // namespace rukal
