// The tree an index order's key or FOR expression parses to, shared by its parser
// (key_parse.cc), its evaluator (key_eval.cc) and its compiled program (key_program.cc);
// KeyExpr (key_expr.h) is what the rest of the layer sees of them.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "data/table/key_expr.h"
#include "data/table/schema.h"
#include "runtime/value.h"

namespace rukal {

enum class Op {
  Const, Field, Neg, Not, Add, Sub, Mul, Div, Mod, Pow, Eq, ExactEq, Ne, Lt, Le, Gt, Ge, Contains, And, Or, Call
};

enum class Fn {
  Upper, Lower, Str, Dtos, Dtoc, Left, Right, Substr, Padl, Padr, Trim, Ltrim, Alltrim, Iif, Val, Year,
  Month, Day, Deleted, Recno, Descend, Chr, Asc
};

struct FnInfo {
  const char* name;
  Fn fn;
  int minArgs;
  int maxArgs;
};

// One node: a constant, a field, an operator or a function call over its kids.
struct KeyNode {
  Op op = Op::Const;
  Value constant;
  const Field* field = nullptr;
  const FnInfo* fn = nullptr;
  std::vector<std::unique_ptr<KeyNode>> kids;
};

// Parses an expression over the fields of `schema`; null with `fault` describing the
// first problem (an unknown field or function, a syntax error).
std::unique_ptr<KeyNode> parseKeyTree(std::string_view text, const Schema& schema, std::string& fault);

// Evaluates a tree on a record; false with `fault` when the value cannot be computed
// exactly (see KeyExpr::eval).
bool evaluateKeyTree(const KeyNode& root, const Schema& schema, const KeyContext& context, Value& value,
                     std::string& fault);

// The compiled form of a text expression: steps run in order on one output text. A
// step that works on a part (a case mapping, a cut, a trim, a pad) takes the part from
// the last mark to the end.
struct KeyStep {
  enum Kind { Mark, Text, CharField, Str, Dtos, Upper, Lower, Left, Right, Substr, Padl, Padr, Trim, Ltrim, Alltrim };
  Kind kind = Text;
  std::string text;             // Text
  const Field* field = nullptr;  // CharField, Str, Dtos
  double x = 0, y = 0;           // lengths, positions and counts, as the evaluator bounded them
  bool hasY = false;
  char fill = ' ';
  int len = 10, dec = 0;         // Str
};

// A compiled expression: its steps in order.
struct KeyProgram {
  std::vector<KeyStep> steps;
};

// The making and running of a compiled form (key_program.cc; see KeyExpr::appendText):
// null when the tree has none.
std::unique_ptr<KeyProgram> compileKeyProgram(const KeyNode& root);
bool runKeyProgram(const KeyProgram& program, const Schema& schema, const KeyContext& context, std::string& out);

// What the evaluator and the compiled program convert alike.
// Case mapping of one byte under a code page mark; false when the byte lies beyond
// ASCII and the page's letters are not known here.
bool mapCase(uint8_t c, bool upper, uint8_t codePage, uint8_t& out);
// The blank that TRIM and its kin take off.
inline bool textBlank(char c) { return c == ' '; }
// A text read as a number, as VAL reads it.
double numberFromText(std::string_view s);
// STR(v, len, dec): right-aligned in len, asterisks when it does not fit.
std::string strOf(double v, int len, int dec);

}  // namespace rukal
