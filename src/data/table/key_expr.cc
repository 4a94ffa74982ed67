#include "data/table/key_expr.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "data/table/record.h"
#include "runtime/dates.h"

namespace rukal {

namespace {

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

constexpr FnInfo kFunctions[] = {
    {"UPPER", Fn::Upper, 1, 1},   {"LOWER", Fn::Lower, 1, 1},     {"STR", Fn::Str, 1, 3},
    {"DTOS", Fn::Dtos, 1, 1},     {"DTOC", Fn::Dtoc, 1, 2},       {"LEFT", Fn::Left, 2, 2},
    {"RIGHT", Fn::Right, 2, 2},   {"SUBSTR", Fn::Substr, 2, 3},   {"PADL", Fn::Padl, 2, 3},
    {"PADR", Fn::Padr, 2, 3},     {"TRIM", Fn::Trim, 1, 1},       {"RTRIM", Fn::Trim, 1, 1},
    {"LTRIM", Fn::Ltrim, 1, 1},   {"ALLTRIM", Fn::Alltrim, 1, 1}, {"IIF", Fn::Iif, 3, 3},
    {"VAL", Fn::Val, 1, 1},       {"YEAR", Fn::Year, 1, 1},       {"MONTH", Fn::Month, 1, 1},
    {"DAY", Fn::Day, 1, 1},       {"DELETED", Fn::Deleted, 0, 0}, {"RECNO", Fn::Recno, 0, 0},
    {"DESCEND", Fn::Descend, 1, 1}, {"CHR", Fn::Chr, 1, 1},       {"ASC", Fn::Asc, 1, 1},
};

std::string upperAscii(std::string_view s) {
  std::string r(s);
  for (char& c : r) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return r;
}

}  // namespace

struct KeyNode {
  Op op = Op::Const;
  Value constant;
  const Field* field = nullptr;
  const FnInfo* fn = nullptr;
  std::vector<std::unique_ptr<KeyNode>> kids;
};

std::string_view textOf(const Value& value) {
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  return {};
}

namespace {

// The tokens of an expression: names, numbers, strings, operators and the dotted
// words (.AND. .OR. .NOT. .T. .F.).
struct Token {
  enum Kind { End, Name, Number, String, Sym } kind = End;
  std::string text;
  double number = 0;
};

class Parser {
 public:
  Parser(std::string_view text, const Schema& schema) : s_(text), schema_(schema) { advance(); }

  std::unique_ptr<KeyNode> parseAll(std::string& fault) {
    auto node = parseOr();
    if (node && tok_.kind != Token::End) fail("unexpected '" + tok_.text + "'");
    if (!fault_.empty()) {
      fault = fault_;
      return nullptr;
    }
    return node;
  }

 private:
  void fail(const std::string& why) {
    if (fault_.empty()) fault_ = why;
  }

  void advance() {
    while (pos_ < s_.size() && std::isspace(static_cast<unsigned char>(s_[pos_]))) ++pos_;
    tok_ = Token{};
    if (pos_ >= s_.size()) return;
    char c = s_[pos_];
    if (std::isalpha(static_cast<unsigned char>(c)) || c == '_') {
      size_t b = pos_;
      while (pos_ < s_.size() && (std::isalnum(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '_')) ++pos_;
      tok_.kind = Token::Name;
      tok_.text = upperAscii(s_.substr(b, pos_ - b));
      return;
    }
    if (std::isdigit(static_cast<unsigned char>(c)) ||
        (c == '.' && pos_ + 1 < s_.size() && std::isdigit(static_cast<unsigned char>(s_[pos_ + 1])))) {
      size_t b = pos_;
      while (pos_ < s_.size() && (std::isdigit(static_cast<unsigned char>(s_[pos_])) || s_[pos_] == '.')) ++pos_;
      tok_.kind = Token::Number;
      tok_.text = std::string(s_.substr(b, pos_ - b));
      tok_.number = std::strtod(tok_.text.c_str(), nullptr);
      return;
    }
    if (c == '"' || c == '\'' || c == '[') {
      char close = c == '[' ? ']' : c;
      size_t e = s_.find(close, pos_ + 1);
      if (e == std::string_view::npos) {
        fail("unterminated string");
        pos_ = s_.size();
        return;
      }
      tok_.kind = Token::String;
      tok_.text = std::string(s_.substr(pos_ + 1, e - pos_ - 1));
      pos_ = e + 1;
      return;
    }
    if (c == '.') {
      size_t e = s_.find('.', pos_ + 1);
      if (e != std::string_view::npos && e - pos_ <= 4) {
        std::string word = upperAscii(s_.substr(pos_, e - pos_ + 1));
        if (word == ".AND." || word == ".OR." || word == ".NOT." || word == ".T." || word == ".F." ||
            word == ".Y." || word == ".N.") {
          tok_.kind = Token::Sym;
          tok_.text = word;
          pos_ = e + 1;
          return;
        }
      }
    }
    static const char* const two[] = {"==", "!=", "<>", "<=", ">=", "**", "->"};
    for (const char* t : two) {
      if (s_.substr(pos_, 2) == t) {
        tok_.kind = Token::Sym;
        tok_.text = t;
        pos_ += 2;
        return;
      }
    }
    if (std::strchr("+-*/%^=<>#$!(),", c) != nullptr && c != '\0') {
      tok_.kind = Token::Sym;
      tok_.text = std::string(1, c);
      ++pos_;
      return;
    }
    fail(std::string("unexpected character '") + c + "'");
    pos_ = s_.size();
  }

  bool isSym(const char* t) const { return tok_.kind == Token::Sym && tok_.text == t; }

  static std::unique_ptr<KeyNode> make(Op op, std::unique_ptr<KeyNode> a, std::unique_ptr<KeyNode> b = nullptr) {
    auto n = std::make_unique<KeyNode>();
    n->op = op;
    n->kids.push_back(std::move(a));
    if (b) n->kids.push_back(std::move(b));
    return n;
  }

  std::unique_ptr<KeyNode> parseOr() {
    auto left = parseAnd();
    while (left && isSym(".OR.")) {
      advance();
      auto right = parseAnd();
      if (!right) return nullptr;
      left = make(Op::Or, std::move(left), std::move(right));
    }
    return left;
  }

  std::unique_ptr<KeyNode> parseAnd() {
    auto left = parseNot();
    while (left && isSym(".AND.")) {
      advance();
      auto right = parseNot();
      if (!right) return nullptr;
      left = make(Op::And, std::move(left), std::move(right));
    }
    return left;
  }

  std::unique_ptr<KeyNode> parseNot() {
    if (isSym(".NOT.") || isSym("!")) {
      advance();
      auto inner = parseNot();
      if (!inner) return nullptr;
      return make(Op::Not, std::move(inner));
    }
    return parseRelation();
  }

  std::unique_ptr<KeyNode> parseRelation() {
    auto left = parseSum();
    if (!left || tok_.kind != Token::Sym) return left;
    static const std::pair<const char*, Op> rel[] = {
        {"=", Op::Eq},  {"==", Op::ExactEq}, {"!=", Op::Ne}, {"<>", Op::Ne}, {"#", Op::Ne},
        {"<", Op::Lt},  {"<=", Op::Le},      {">", Op::Gt},  {">=", Op::Ge}, {"$", Op::Contains}};
    for (const auto& [t, op] : rel) {
      if (tok_.text == t) {
        advance();
        auto right = parseSum();
        if (!right) return nullptr;
        return make(op, std::move(left), std::move(right));
      }
    }
    return left;
  }

  std::unique_ptr<KeyNode> parseSum() {
    auto left = parseProduct();
    while (left && (isSym("+") || isSym("-"))) {
      Op op = tok_.text == "+" ? Op::Add : Op::Sub;
      advance();
      auto right = parseProduct();
      if (!right) return nullptr;
      left = make(op, std::move(left), std::move(right));
    }
    return left;
  }

  std::unique_ptr<KeyNode> parseProduct() {
    auto left = parsePower();
    while (left && (isSym("*") || isSym("/") || isSym("%"))) {
      Op op = tok_.text == "*" ? Op::Mul : tok_.text == "/" ? Op::Div : Op::Mod;
      advance();
      auto right = parsePower();
      if (!right) return nullptr;
      left = make(op, std::move(left), std::move(right));
    }
    return left;
  }

  std::unique_ptr<KeyNode> parsePower() {
    auto left = parseUnary();
    if (left && (isSym("^") || isSym("**"))) {
      advance();
      auto right = parsePower();
      if (!right) return nullptr;
      return make(Op::Pow, std::move(left), std::move(right));
    }
    return left;
  }

  std::unique_ptr<KeyNode> parseUnary() {
    if (isSym("-")) {
      advance();
      auto inner = parseUnary();
      if (!inner) return nullptr;
      return make(Op::Neg, std::move(inner));
    }
    if (isSym("+")) {
      advance();
      return parseUnary();
    }
    return parsePrimary();
  }

  std::unique_ptr<KeyNode> constant(Value v) {
    auto n = std::make_unique<KeyNode>();
    n->constant = std::move(v);
    advance();
    return n;
  }

  std::unique_ptr<KeyNode> parsePrimary() {
    switch (tok_.kind) {
      case Token::Number: return constant(tok_.number);
      case Token::String: return constant(tok_.text);
      case Token::Sym:
        if (isSym(".T.") || isSym(".Y.")) return constant(true);
        if (isSym(".F.") || isSym(".N.")) return constant(false);
        if (isSym("(")) {
          advance();
          auto inner = parseOr();
          if (!inner) return nullptr;
          if (!isSym(")")) {
            fail("')' expected");
            return nullptr;
          }
          advance();
          return inner;
        }
        fail("unexpected '" + tok_.text + "'");
        return nullptr;
      case Token::Name: return parseName();
      case Token::End: fail("unexpected end of expression"); return nullptr;
    }
    return nullptr;
  }

  std::unique_ptr<KeyNode> parseName() {
    std::string name = tok_.text;
    advance();
    if (isSym("(")) return parseCall(name);
    if (isSym("->")) {
      // ALIAS->FIELD or FIELD->FIELD: the prefix names this table.
      advance();
      if (tok_.kind != Token::Name) {
        fail("field name expected after ->");
        return nullptr;
      }
      name = tok_.text;
      advance();
    }
    int i = schema_.find(name);
    if (i < 0) {
      fail("unknown field " + name);
      return nullptr;
    }
    auto n = std::make_unique<KeyNode>();
    n->op = Op::Field;
    n->field = &schema_.fields[i];
    return n;
  }

  std::unique_ptr<KeyNode> parseCall(const std::string& name) {
    const FnInfo* info = nullptr;
    for (const FnInfo& f : kFunctions) {
      std::string_view full = f.name;
      // xBase accepts a function name cut to four letters or more.
      if (full == name || (name.size() >= 4 && full.size() > name.size() && full.substr(0, name.size()) == name)) {
        info = &f;
        break;
      }
    }
    if (!info) {
      fail("unknown function " + name);
      return nullptr;
    }
    advance();  // (
    auto n = std::make_unique<KeyNode>();
    n->op = Op::Call;
    n->fn = info;
    if (!isSym(")")) {
      while (true) {
        auto arg = parseOr();
        if (!arg) return nullptr;
        n->kids.push_back(std::move(arg));
        if (isSym(",")) {
          advance();
          continue;
        }
        break;
      }
    }
    if (!isSym(")")) {
      fail("')' expected after arguments of " + name);
      return nullptr;
    }
    advance();
    int count = static_cast<int>(n->kids.size());
    if (count < info->minArgs || count > info->maxArgs) {
      fail(std::string("wrong number of arguments to ") + info->name);
      return nullptr;
    }
    return n;
  }

  std::string_view s_;
  size_t pos_ = 0;
  const Schema& schema_;
  Token tok_;
  std::string fault_;
};

// Case mapping of one byte under a code page mark; false when the byte lies beyond
// ASCII and the page's letters are not known here.
bool mapCase(uint8_t c, bool upper, uint8_t codePage, uint8_t& out) {
  out = c;
  if (c < 0x80) {
    out = static_cast<uint8_t>(upper ? std::toupper(c) : std::tolower(c));
    return true;
  }
  if (codePage == 0x03) {  // Windows ANSI 1252
    if (upper) {
      if (c >= 0xE0 && c <= 0xFE && c != 0xF7) out = c - 0x20;
      else if (c == 0x9A || c == 0x9C || c == 0x9E) out = c - 0x10;
      else if (c == 0xFF) out = 0x9F;
    } else {
      if (c >= 0xC0 && c <= 0xDE && c != 0xD7) out = c + 0x20;
      else if (c == 0x8A || c == 0x8C || c == 0x8E) out = c + 0x10;
      else if (c == 0x9F) out = 0xFF;
    }
    return true;
  }
  if (codePage == 0x01) {  // DOS 437: the letters that have both cases in the page
    static const uint8_t pairs[][2] = {{0x81, 0x9A}, {0x82, 0x90}, {0x84, 0x8E}, {0x86, 0x8F},
                                       {0x87, 0x80}, {0x91, 0x92}, {0x94, 0x99}, {0xA4, 0xA5}};
    for (const auto& p : pairs) {
      if (upper && c == p[0]) out = p[1];
      if (!upper && c == p[1]) out = p[0];
    }
    return true;
  }
  return false;
}

bool textBlank(char c) { return c == ' '; }

double numberFromText(std::string_view s) {
  std::string t(s);
  size_t b = t.find_first_not_of(' ');
  if (b == std::string::npos) return 0;
  return std::strtod(t.c_str() + b, nullptr);
}

std::string strOf(double v, int len, int dec) {
  if (len <= 0) len = 10;
  if (dec < 0) dec = 0;
  if (dec > 0 && dec >= len - 1) dec = std::max(0, len - 2);
  std::string digits = formatFixed(v, dec);
  if (static_cast<int>(digits.size()) > len) return std::string(len, '*');
  return std::string(len - digits.size(), ' ') + digits;
}

struct Evaluator {
  const Schema& schema;
  const KeyContext& ctx;
  std::string& fault;

  bool fail(const std::string& why) {
    if (fault.empty()) fault = why;
    return false;
  }

  bool number(const KeyNode& n, double& out, bool& nil) {
    Value v;
    if (!eval(n, v)) return false;
    if (isNil(v)) {
      nil = true;
      return true;
    }
    if (!isNumber(v)) return fail("numeric argument expected");
    out = std::get<double>(v);
    return true;
  }

  bool eval(const KeyNode& n, Value& out) {
    switch (n.op) {
      case Op::Const: out = n.constant; return true;
      case Op::Field: out = readField(schema, *n.field, ctx.record); return true;
      case Op::Call: return call(n, out);
      case Op::And:
      case Op::Or: {
        Value a, b;
        if (!eval(*n.kids[0], a) || !eval(*n.kids[1], b)) return false;
        if (isNil(a) || isNil(b)) {
          out = Nil{};
          return true;
        }
        if (!isLogical(a) || !isLogical(b)) return fail("logical operand expected");
        bool x = std::get<bool>(a), y = std::get<bool>(b);
        out = n.op == Op::And ? (x && y) : (x || y);
        return true;
      }
      case Op::Not: {
        Value a;
        if (!eval(*n.kids[0], a)) return false;
        if (isNil(a)) return out = Nil{}, true;
        if (!isLogical(a)) return fail("logical operand expected");
        out = !std::get<bool>(a);
        return true;
      }
      case Op::Neg: {
        Value a;
        if (!eval(*n.kids[0], a)) return false;
        if (isNil(a)) return out = Nil{}, true;
        if (!isNumber(a)) return fail("numeric operand expected");
        out = -std::get<double>(a);
        return true;
      }
      default: return binary(n, out);
    }
  }

  bool binary(const KeyNode& n, Value& out) {
    Value a, b;
    if (!eval(*n.kids[0], a) || !eval(*n.kids[1], b)) return false;
    if (isNil(a) || isNil(b)) {
      out = Nil{};
      return true;
    }
    if (n.op >= Op::Eq && n.op <= Op::Contains) return compare(n.op, a, b, out);
    if (isText(a) && isText(b)) {
      std::string x = std::get<std::string>(a);
      const std::string& y = std::get<std::string>(b);
      if (n.op == Op::Add) {
        out = x + y;
        return true;
      }
      if (n.op == Op::Sub) {
        // The blanks that end the left text move to the end of the result.
        size_t keep = x.size();
        while (keep > 0 && textBlank(x[keep - 1])) --keep;
        out = x.substr(0, keep) + y + std::string(x.size() - keep, ' ');
        return true;
      }
      return fail("wrong operator for texts");
    }
    if (isDate(a) && isNumber(b) && (n.op == Op::Add || n.op == Op::Sub)) {
      int32_t d = std::get<Date>(a).julian;
      double k = std::get<double>(b);
      out = Date{static_cast<int32_t>(d + (n.op == Op::Add ? k : -k))};
      return true;
    }
    if (isNumber(a) && isDate(b) && n.op == Op::Add) {
      out = Date{static_cast<int32_t>(std::get<Date>(b).julian + std::get<double>(a))};
      return true;
    }
    if (isDate(a) && isDate(b) && n.op == Op::Sub) {
      out = static_cast<double>(std::get<Date>(a).julian - std::get<Date>(b).julian);
      return true;
    }
    if (!isNumber(a) || !isNumber(b)) return fail("operands of different kinds");
    double x = std::get<double>(a), y = std::get<double>(b);
    switch (n.op) {
      case Op::Add: out = x + y; return true;
      case Op::Sub: out = x - y; return true;
      case Op::Mul: out = x * y; return true;
      case Op::Div:
        if (y == 0) return fail("division by zero");
        out = x / y;
        return true;
      case Op::Mod:
        if (y == 0) return fail("division by zero");
        out = x - std::floor(x / y) * y;
        return true;
      case Op::Pow: out = std::pow(x, y); return true;
      default: return fail("bad operator");
    }
  }

  bool compare(Op op, const Value& a, const Value& b, Value& out) {
    if (op == Op::Contains) {
      if (!isText(a) || !isText(b)) return fail("texts expected for $");
      out = std::get<std::string>(b).find(std::get<std::string>(a)) != std::string::npos;
      return true;
    }
    int c = 0;
    if (isText(a) && isText(b)) {
      std::string x = std::get<std::string>(a), y = std::get<std::string>(b);
      if (op == Op::Eq || op == Op::Ne) {
        // Without exact comparison the left text matches when it begins with the right one.
        bool eq = x.compare(0, y.size(), y) == 0 && x.size() >= y.size();
        out = op == Op::Eq ? eq : !eq;
        return true;
      }
      if (op == Op::ExactEq) {
        out = x == y;
        return true;
      }
      size_t len = std::max(x.size(), y.size());
      x.resize(len, ' ');
      y.resize(len, ' ');
      c = x < y ? -1 : x > y ? 1 : 0;
    } else if (isNumber(a) && isNumber(b)) {
      double x = std::get<double>(a), y = std::get<double>(b);
      c = x < y ? -1 : x > y ? 1 : 0;
    } else if (isDate(a) && isDate(b)) {
      int32_t x = std::get<Date>(a).julian, y = std::get<Date>(b).julian;
      c = x < y ? -1 : x > y ? 1 : 0;
    } else if (isLogical(a) && isLogical(b)) {
      c = static_cast<int>(std::get<bool>(a)) - static_cast<int>(std::get<bool>(b));
    } else {
      return fail("comparison of different kinds");
    }
    switch (op) {
      case Op::Eq:
      case Op::ExactEq: out = c == 0; break;
      case Op::Ne: out = c != 0; break;
      case Op::Lt: out = c < 0; break;
      case Op::Le: out = c <= 0; break;
      case Op::Gt: out = c > 0; break;
      default: out = c >= 0; break;
    }
    return true;
  }

  bool call(const KeyNode& n, Value& out) {
    Fn fn = n.fn->fn;
    if (fn == Fn::Deleted) {
      out = ctx.record[0] == '*';
      return true;
    }
    if (fn == Fn::Recno) {
      out = static_cast<double>(ctx.recno);
      return true;
    }
    std::vector<Value> args(n.kids.size());
    if (fn == Fn::Iif) {
      if (!eval(*n.kids[0], args[0])) return false;
      bool cond = isLogical(args[0]) && std::get<bool>(args[0]);
      if (!isNil(args[0]) && !isLogical(args[0])) return fail("IIF needs a logical condition");
      return eval(*n.kids[cond ? 1 : 2], out);
    }
    for (size_t i = 0; i < n.kids.size(); ++i) {
      if (!eval(*n.kids[i], args[i])) return false;
      if (isNil(args[i])) {
        out = Nil{};
        return true;
      }
    }
    auto text = [&](size_t i, std::string& s) {
      if (!isText(args[i])) return fail(std::string(n.fn->name) + " needs a text");
      s = std::get<std::string>(args[i]);
      return true;
    };
    auto num = [&](size_t i, double& d) {
      if (!isNumber(args[i])) return fail(std::string(n.fn->name) + " needs a number");
      d = std::get<double>(args[i]);
      return true;
    };
    // A length or count: a whole number within what a key can hold, checked before
    // anything is converted or sized by it. Positions and counts beyond a key's length
    // are kept just past it, where they mean "to the end".
    auto length = [&](size_t i, double& d, bool bounded) {
      if (!num(i, d)) return false;
      if (std::isnan(d)) return fail(std::string(n.fn->name) + " needs a number");
      if (d > kKeyLimit) {
        if (bounded) return fail(std::string(n.fn->name) + " gives more than a key's 240 bytes");
        d = kKeyLimit + 1;
      }
      if (d < -1) d = -1;
      return true;
    };
    auto date = [&](size_t i, Date& d) {
      if (const DateTime* dt = std::get_if<DateTime>(&args[i])) {
        d = dt->date;
        return true;
      }
      if (!isDate(args[i])) return fail(std::string(n.fn->name) + " needs a date");
      d = std::get<Date>(args[i]);
      return true;
    };
    std::string s;
    double x = 0, y = 0;
    Date d;
    switch (fn) {
      case Fn::Upper:
      case Fn::Lower: {
        if (!text(0, s)) return false;
        for (char& c : s) {
          uint8_t m;
          if (!mapCase(static_cast<uint8_t>(c), fn == Fn::Upper, ctx.codePage, m))
            return fail("letter beyond ASCII under an unknown code page");
          c = static_cast<char>(m);
        }
        out = s;
        return true;
      }
      case Fn::Str: {
        if (!num(0, x)) return false;
        int len = 10, dec = 0;
        if (args.size() > 1) {
          if (!length(1, y, true)) return false;
          len = static_cast<int>(y);
        }
        if (args.size() > 2) {
          double z;
          if (!length(2, z, true)) return false;
          dec = static_cast<int>(z);
        }
        out = strOf(x, len, dec);
        return true;
      }
      case Fn::Dtos:
        if (!date(0, d)) return false;
        out = DTOS(d);
        return true;
      case Fn::Dtoc:
        if (!date(0, d)) return false;
        out = args.size() > 1 ? DTOS(d) : DTOC(d);
        return true;
      case Fn::Left:
      case Fn::Right: {
        if (!text(0, s) || !length(1, x, false)) return false;
        size_t k = x <= 0 ? 0 : std::min(s.size(), static_cast<size_t>(x));
        out = fn == Fn::Left ? s.substr(0, k) : s.substr(s.size() - k);
        return true;
      }
      case Fn::Substr: {
        if (!text(0, s) || !length(1, x, false)) return false;
        size_t start = x <= 1 ? 0 : static_cast<size_t>(x) - 1;
        if (start > s.size()) start = s.size();
        size_t k = s.size() - start;
        if (args.size() > 2) {
          if (!length(2, y, false)) return false;
          k = y <= 0 ? 0 : std::min(k, static_cast<size_t>(y));
        }
        out = s.substr(start, k);
        return true;
      }
      case Fn::Padl:
      case Fn::Padr: {
        if (!text(0, s) || !length(1, x, true)) return false;
        char fill = ' ';
        if (args.size() > 2) {
          std::string f;
          if (!text(2, f)) return false;
          if (!f.empty()) fill = f[0];
        }
        size_t w = x <= 0 ? 0 : static_cast<size_t>(x);
        if (s.size() >= w) out = s.substr(0, w);
        else out = fn == Fn::Padl ? std::string(w - s.size(), fill) + s : s + std::string(w - s.size(), fill);
        return true;
      }
      case Fn::Trim:
      case Fn::Ltrim:
      case Fn::Alltrim: {
        if (!text(0, s)) return false;
        size_t b = 0, e = s.size();
        if (fn != Fn::Trim)
          while (b < e && textBlank(s[b])) ++b;
        if (fn != Fn::Ltrim)
          while (e > b && textBlank(s[e - 1])) --e;
        out = s.substr(b, e - b);
        return true;
      }
      case Fn::Val:
        if (!text(0, s)) return false;
        out = numberFromText(s);
        return true;
      case Fn::Year:
      case Fn::Month:
      case Fn::Day: {
        if (!date(0, d)) return false;
        int yy = 0, mm = 0, dd = 0;
        if (!d.empty()) civilDate(d.julian, yy, mm, dd);
        out = static_cast<double>(fn == Fn::Year ? yy : fn == Fn::Month ? mm : dd);
        return true;
      }
      case Fn::Descend: {
        // The value turned so that ascending order of the result is descending order of
        // the argument: texts byte by byte, numbers and dates negated.
        if (isText(args[0])) {
          s = std::get<std::string>(args[0]);
          for (char& c : s) c = static_cast<char>((256 - static_cast<uint8_t>(c)) & 0xFF);
          out = s;
        } else if (isNumber(args[0])) {
          out = -std::get<double>(args[0]);
        } else if (isDate(args[0])) {
          out = -static_cast<double>(std::get<Date>(args[0]).julian);
        } else if (isLogical(args[0])) {
          out = !std::get<bool>(args[0]);
        } else {
          return fail("DESCEND of an unsupported value");
        }
        return true;
      }
      case Fn::Chr:
        if (!num(0, x)) return false;
        if (!(x >= 0 && x < 256)) return fail("CHR needs a code from 0 to 255");
        out = std::string(1, static_cast<char>(static_cast<int>(x)));
        return true;
      case Fn::Asc:
        if (!text(0, s)) return false;
        out = s.empty() ? 0.0 : static_cast<double>(static_cast<uint8_t>(s[0]));
        return true;
      default: return fail("unsupported function");
    }
  }
};

}  // namespace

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

namespace {

// Compiles a node whose value is certainly a text; false when it is not or when a part
// of it has no compiled step.
bool compileText(const KeyNode& n, std::vector<KeyStep>& steps, int& depth) {
  // A number written in the expression, negated or not.
  auto constNumber = [](const KeyNode& k, double& d) {
    const KeyNode& c = k.op == Op::Neg ? *k.kids[0] : k;
    if (c.op != Op::Const || !isNumber(c.constant)) return false;
    d = std::get<double>(c.constant);
    if (k.op == Op::Neg) d = -d;
    return !std::isnan(d);
  };
  // A length or count as the evaluator bounds it; false where it would refuse it.
  auto bounded = [](double& d, bool refuseBeyond) {
    if (d > kKeyLimit) {
      if (refuseBeyond) return false;
      d = kKeyLimit + 1;
    }
    if (d < -1) d = -1;
    return true;
  };
  switch (n.op) {
    case Op::Const:
      if (!isText(n.constant)) return false;
      steps.push_back(KeyStep{KeyStep::Text, std::get<std::string>(n.constant)});
      return true;
    case Op::Field:
      if (n.field->type != 'C' || n.field->nullable()) return false;
      steps.push_back(KeyStep{KeyStep::CharField, {}, n.field});
      return true;
    case Op::Add:
      return compileText(*n.kids[0], steps, depth) && compileText(*n.kids[1], steps, depth);
    case Op::Call: break;
    default: return false;
  }
  const auto& kids = n.kids;
  KeyStep step;
  switch (n.fn->fn) {
    case Fn::Str: {
      const Field* f = kids[0]->op == Op::Field ? kids[0]->field : nullptr;
      if (!f || (f->type != 'N' && f->type != 'F') || f->nullable()) return false;
      step.kind = KeyStep::Str;
      step.field = f;
      double d;
      if (kids.size() > 1) {
        if (!constNumber(*kids[1], d) || !bounded(d, true)) return false;
        step.len = static_cast<int>(d);
      }
      if (kids.size() > 2) {
        if (!constNumber(*kids[2], d) || !bounded(d, true)) return false;
        step.dec = static_cast<int>(d);
      }
      steps.push_back(step);
      return true;
    }
    case Fn::Dtos: {
      const Field* f = kids[0]->op == Op::Field ? kids[0]->field : nullptr;
      if (!f || f->type != 'D' || f->nullable()) return false;
      step.kind = KeyStep::Dtos;
      step.field = f;
      steps.push_back(step);
      return true;
    }
    case Fn::Upper: step.kind = KeyStep::Upper; break;
    case Fn::Lower: step.kind = KeyStep::Lower; break;
    case Fn::Trim: step.kind = KeyStep::Trim; break;
    case Fn::Ltrim: step.kind = KeyStep::Ltrim; break;
    case Fn::Alltrim: step.kind = KeyStep::Alltrim; break;
    case Fn::Left:
    case Fn::Right:
      step.kind = n.fn->fn == Fn::Left ? KeyStep::Left : KeyStep::Right;
      if (!constNumber(*kids[1], step.x) || !bounded(step.x, false)) return false;
      break;
    case Fn::Substr:
      step.kind = KeyStep::Substr;
      if (!constNumber(*kids[1], step.x) || !bounded(step.x, false)) return false;
      if (kids.size() > 2) {
        if (!constNumber(*kids[2], step.y) || !bounded(step.y, false)) return false;
        step.hasY = true;
      }
      break;
    case Fn::Padl:
    case Fn::Padr:
      step.kind = n.fn->fn == Fn::Padl ? KeyStep::Padl : KeyStep::Padr;
      if (!constNumber(*kids[1], step.x) || !bounded(step.x, true)) return false;
      if (kids.size() > 2) {
        if (kids[2]->op != Op::Const || !isText(kids[2]->constant)) return false;
        const std::string& f = std::get<std::string>(kids[2]->constant);
        if (!f.empty()) step.fill = f[0];
      }
      break;
    default: return false;
  }
  // A function over a part: the part's steps between a mark and the function's step.
  if (++depth > 16) return false;
  steps.push_back(KeyStep{KeyStep::Mark});
  if (!compileText(*kids[0], steps, depth)) return false;
  steps.push_back(step);
  return true;
}

}  // namespace

struct KeyProgram {
  std::vector<KeyStep> steps;
};

namespace {

bool nodeReadsNullable(const KeyNode& n) {
  if (n.op == Op::Field && n.field->nullable()) return true;
  for (const auto& k : n.kids)
    if (nodeReadsNullable(*k)) return true;
  return false;
}

bool callsDescend(const KeyNode& n) {
  if (n.op == Op::Call && n.fn->fn == Fn::Descend) return true;
  for (const auto& k : n.kids)
    if (callsDescend(*k)) return true;
  return false;
}

}  // namespace

KeyExpr::KeyExpr() = default;
KeyExpr::~KeyExpr() = default;
KeyExpr::KeyExpr(KeyExpr&&) noexcept = default;
KeyExpr& KeyExpr::operator=(KeyExpr&&) noexcept = default;

std::unique_ptr<KeyExpr> KeyExpr::parse(std::string_view text, const Schema& schema, std::string& fault) {
  Parser parser(text, schema);
  auto root = parser.parseAll(fault);
  if (!root) return nullptr;
  std::unique_ptr<KeyExpr> e(new KeyExpr());
  e->text_ = std::string(text);
  e->schema_ = &schema;
  if (root->op == Op::Field) e->bare_ = root->field;
  e->descends_ = callsDescend(*root);
  e->nullable_ = nodeReadsNullable(*root);
  auto program = std::make_unique<KeyProgram>();
  int depth = 0;
  if (compileText(*root, program->steps, depth)) e->program_ = std::move(program);
  e->root_ = std::move(root);
  return e;
}

bool KeyExpr::appendText(const KeyContext& context, std::string& out) const {
  if (!program_) return false;
  size_t marks[17];
  int top = 0;
  for (const KeyStep& step : program_->steps) {
    switch (step.kind) {
      case KeyStep::Mark: marks[top++] = out.size(); continue;
      case KeyStep::Text: out += step.text; continue;
      case KeyStep::CharField:
        out.append(reinterpret_cast<const char*>(context.record) + step.field->offset, step.field->width);
        continue;
      case KeyStep::Str: {
        // A whole number written as digits after blanks (a voucher number) is set out
        // at once; it reads and prints as the same digits without leading zeros.
        const char* p = reinterpret_cast<const char*>(context.record) + step.field->offset;
        int w = step.field->width, k = 0;
        while (k < w && p[k] == ' ') ++k;
        int digits = w - k;
        bool plain = step.dec == 0 && step.len > 0 && digits > 0 && digits <= 15;
        for (int j = k; j < w && plain; ++j) plain = p[j] >= '0' && p[j] <= '9';
        if (plain) {
          while (k < w - 1 && p[k] == '0') ++k;
          int n = w - k;
          if (n > step.len) out.append(static_cast<size_t>(step.len), '*');
          else out.append(static_cast<size_t>(step.len - n), ' ').append(p + k, static_cast<size_t>(n));
          continue;
        }
        Value v = readField(*schema_, *step.field, context.record);
        out += strOf(std::get<double>(v), step.len, step.dec);
        continue;
      }
      case KeyStep::Dtos: {
        char digits[8];
        dateDigits(dateFromDigits(std::string_view(
                       reinterpret_cast<const char*>(context.record) + step.field->offset, step.field->width)),
                   digits);
        out.append(digits, 8);
        continue;
      }
      default: break;
    }
    // The part from the last mark to the end, as the evaluator's function gets its text.
    size_t m = marks[--top];
    size_t size = out.size() - m;
    switch (step.kind) {
      case KeyStep::Upper:
      case KeyStep::Lower:
        for (size_t i = m; i < out.size(); ++i) {
          uint8_t mapped;
          if (!mapCase(static_cast<uint8_t>(out[i]), step.kind == KeyStep::Upper, context.codePage, mapped))
            return false;
          out[i] = static_cast<char>(mapped);
        }
        break;
      case KeyStep::Left:
      case KeyStep::Right: {
        size_t k = step.x <= 0 ? 0 : std::min(size, static_cast<size_t>(step.x));
        if (step.kind == KeyStep::Left) out.resize(m + k);
        else out.erase(m, size - k);
        break;
      }
      case KeyStep::Substr: {
        size_t start = step.x <= 1 ? 0 : static_cast<size_t>(step.x) - 1;
        if (start > size) start = size;
        size_t k = size - start;
        if (step.hasY) k = step.y <= 0 ? 0 : std::min(k, static_cast<size_t>(step.y));
        out.erase(m, start);
        out.resize(m + k);
        break;
      }
      case KeyStep::Padl:
      case KeyStep::Padr: {
        size_t w = step.x <= 0 ? 0 : static_cast<size_t>(step.x);
        if (size >= w) out.resize(m + w);
        else if (step.kind == KeyStep::Padl) out.insert(m, w - size, step.fill);
        else out.append(w - size, step.fill);
        break;
      }
      default: {
        size_t b = 0, e = size;
        if (step.kind != KeyStep::Trim)
          while (b < e && textBlank(out[m + b])) ++b;
        if (step.kind != KeyStep::Ltrim)
          while (e > b && textBlank(out[m + e - 1])) --e;
        out.resize(m + e);
        out.erase(m, b);
        break;
      }
    }
  }
  return true;
}

bool KeyExpr::eval(const KeyContext& context, Value& value, std::string& fault) const {
  Evaluator ev{*schema_, context, fault};
  return ev.eval(*root_, value);
}

}  // namespace rukal
