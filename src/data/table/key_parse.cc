// The parser of key and FOR expressions: tokens, then a tree by precedence.
#include <cctype>
#include <cmath>
#include <cstring>
#include <string>

#include "data/table/key_tree.h"

namespace rukal {
namespace {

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

  bool orOperator(Op& op) {
    if (!isSym(".OR.")) return false;
    op = Op::Or;
    return true;
  }
  bool andOperator(Op& op) {
    if (!isSym(".AND.")) return false;
    op = Op::And;
    return true;
  }

  std::unique_ptr<KeyNode> parseOr() { return parseChain(&Parser::parseAnd, &Parser::orOperator); }

  std::unique_ptr<KeyNode> parseAnd() { return parseChain(&Parser::parseNot, &Parser::andOperator); }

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

  // The operator of a sum or a product at the token, if it is one.
  bool sumOperator(Op& op) {
    if (isSym("+")) op = Op::Add;
    else if (isSym("-")) op = Op::Sub;
    else return false;
    return true;
  }
  bool productOperator(Op& op) {
    if (isSym("*")) op = Op::Mul;
    else if (isSym("/")) op = Op::Div;
    else if (isSym("%")) op = Op::Mod;
    else return false;
    return true;
  }

  // A run of operands joined by left-associative operators of one precedence.
  template <typename Operand, typename Operator>
  std::unique_ptr<KeyNode> parseChain(Operand operand, Operator which) {
    auto left = (this->*operand)();
    Op op;
    while (left && (this->*which)(op)) {
      advance();
      auto right = (this->*operand)();
      if (!right) return nullptr;
      left = make(op, std::move(left), std::move(right));
    }
    return left;
  }

  std::unique_ptr<KeyNode> parseSum() { return parseChain(&Parser::parseProduct, &Parser::sumOperator); }

  std::unique_ptr<KeyNode> parseProduct() { return parseChain(&Parser::parsePower, &Parser::productOperator); }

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

}  // namespace

std::unique_ptr<KeyNode> parseKeyTree(std::string_view text, const Schema& schema, std::string& fault) {
  Parser parser(text, schema);
  return parser.parseAll(fault);
}

}  // namespace rukal
