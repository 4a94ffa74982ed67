// The evaluator of key and FOR expressions: a tree's value on one record, with the
// conversions and bounds the accounting system's own evaluation has.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdlib>
#include <cstring>

#include "data/table/key_tree.h"
#include "data/table/record.h"
#include "runtime/dates.h"

namespace rukal {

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

namespace {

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
      case Op::Not:
      case Op::Neg: {
        Value a;
        if (!eval(*n.kids[0], a)) return false;
        if (isNil(a)) return out = Nil{}, true;
        if (n.op == Op::Not) {
          if (!isLogical(a)) return fail("logical operand expected");
          out = !std::get<bool>(a);
        } else {
          if (!isNumber(a)) return fail("numeric operand expected");
          out = -std::get<double>(a);
        }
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

  // A function's arguments once evaluated, read as the function needs them; a wrong
  // kind fails the evaluation, naming the function.
  struct Args {
    Evaluator& ev;
    const FnInfo& fn;
    std::vector<Value> values;

    size_t size() const { return values.size(); }
    bool text(size_t i, std::string& s) {
      if (!isText(values[i])) return ev.fail(std::string(fn.name) + " needs a text");
      s = std::get<std::string>(values[i]);
      return true;
    }
    bool number(size_t i, double& d) {
      if (!isNumber(values[i])) return ev.fail(std::string(fn.name) + " needs a number");
      d = std::get<double>(values[i]);
      return true;
    }
    // A length or count: a whole number within what a key can hold, checked before
    // anything is converted or sized by it. Positions and counts beyond a key's length
    // are kept just past it, where they mean "to the end".
    bool length(size_t i, double& d, bool bounded) {
      if (!number(i, d)) return false;
      if (std::isnan(d)) return ev.fail(std::string(fn.name) + " needs a number");
      if (d > kKeyLimit) {
        if (bounded) return ev.fail(std::string(fn.name) + " gives more than a key's 240 bytes");
        d = kKeyLimit + 1;
      }
      if (d < -1) d = -1;
      return true;
    }
    bool date(size_t i, Date& d) {
      if (const DateTime* dt = std::get_if<DateTime>(&values[i])) {
        d = dt->date;
        return true;
      }
      if (!isDate(values[i])) return ev.fail(std::string(fn.name) + " needs a date");
      d = std::get<Date>(values[i]);
      return true;
    }
  };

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
    Args args{*this, *n.fn, std::vector<Value>(n.kids.size())};
    if (fn == Fn::Iif) {
      if (!eval(*n.kids[0], args.values[0])) return false;
      bool cond = isLogical(args.values[0]) && std::get<bool>(args.values[0]);
      if (!isNil(args.values[0]) && !isLogical(args.values[0])) return fail("IIF needs a logical condition");
      return eval(*n.kids[cond ? 1 : 2], out);
    }
    for (size_t i = 0; i < n.kids.size(); ++i) {
      if (!eval(*n.kids[i], args.values[i])) return false;
      if (isNil(args.values[i])) {
        out = Nil{};
        return true;
      }
    }
    switch (fn) {
      case Fn::Upper: case Fn::Lower: case Fn::Left: case Fn::Right: case Fn::Substr: case Fn::Padl:
      case Fn::Padr: case Fn::Trim: case Fn::Ltrim: case Fn::Alltrim: return callText(fn, args, out);
      default: return callConversion(fn, args, out);
    }
  }

  // The functions that take a text apart or fill it out.
  bool callText(Fn fn, Args& args, Value& out) {
    std::string s;
    double x = 0, y = 0;
    if (!args.text(0, s)) return false;
    switch (fn) {
      case Fn::Upper:
      case Fn::Lower:
        for (char& c : s) {
          uint8_t m;
          if (!mapCase(static_cast<uint8_t>(c), fn == Fn::Upper, ctx.codePage, m))
            return fail("letter beyond ASCII under an unknown code page");
          c = static_cast<char>(m);
        }
        out = s;
        return true;
      case Fn::Left:
      case Fn::Right: {
        if (!args.length(1, x, false)) return false;
        size_t k = x <= 0 ? 0 : std::min(s.size(), static_cast<size_t>(x));
        out = fn == Fn::Left ? s.substr(0, k) : s.substr(s.size() - k);
        return true;
      }
      case Fn::Substr: {
        if (!args.length(1, x, false)) return false;
        size_t start = x <= 1 ? 0 : static_cast<size_t>(x) - 1;
        if (start > s.size()) start = s.size();
        size_t k = s.size() - start;
        if (args.size() > 2) {
          if (!args.length(2, y, false)) return false;
          k = y <= 0 ? 0 : std::min(k, static_cast<size_t>(y));
        }
        out = s.substr(start, k);
        return true;
      }
      case Fn::Padl:
      case Fn::Padr: {
        if (!args.length(1, x, true)) return false;
        char fill = ' ';
        if (args.size() > 2) {
          std::string f;
          if (!args.text(2, f)) return false;
          if (!f.empty()) fill = f[0];
        }
        size_t w = x <= 0 ? 0 : static_cast<size_t>(x);
        if (s.size() >= w) out = s.substr(0, w);
        else out = fn == Fn::Padl ? std::string(w - s.size(), fill) + s : s + std::string(w - s.size(), fill);
        return true;
      }
      default: {  // TRIM, LTRIM, ALLTRIM
        size_t b = 0, e = s.size();
        if (fn != Fn::Trim)
          while (b < e && textBlank(s[b])) ++b;
        if (fn != Fn::Ltrim)
          while (e > b && textBlank(s[e - 1])) --e;
        out = s.substr(b, e - b);
        return true;
      }
    }
  }

  // The functions that turn a value into another kind, or order it backwards.
  bool callConversion(Fn fn, Args& args, Value& out) {
    std::string s;
    double x = 0, y = 0;
    Date d;
    switch (fn) {
      case Fn::Str: {
        if (!args.number(0, x)) return false;
        int len = 10, dec = 0;
        if (args.size() > 1) {
          if (!args.length(1, y, true)) return false;
          len = static_cast<int>(y);
        }
        if (args.size() > 2) {
          double z;
          if (!args.length(2, z, true)) return false;
          dec = static_cast<int>(z);
        }
        out = strOf(x, len, dec);
        return true;
      }
      case Fn::Dtos:
      case Fn::Dtoc:
        // DTOC(d, 1) gives the digits that DTOS gives.
        if (!args.date(0, d)) return false;
        out = fn == Fn::Dtos || args.size() > 1 ? DTOS(d) : DTOC(d);
        return true;
      case Fn::Val:
        if (!args.text(0, s)) return false;
        out = numberFromText(s);
        return true;
      case Fn::Year:
      case Fn::Month:
      case Fn::Day: {
        if (!args.date(0, d)) return false;
        int yy = 0, mm = 0, dd = 0;
        if (!d.empty()) civilDate(d.julian, yy, mm, dd);
        out = static_cast<double>(fn == Fn::Year ? yy : fn == Fn::Month ? mm : dd);
        return true;
      }
      case Fn::Descend: {
        // The value turned so that ascending order of the result is descending order of
        // the argument: texts byte by byte, numbers and dates negated.
        const Value& v = args.values[0];
        if (isText(v)) {
          s = std::get<std::string>(v);
          for (char& c : s) c = static_cast<char>((256 - static_cast<uint8_t>(c)) & 0xFF);
          out = s;
        } else if (isNumber(v)) {
          out = -std::get<double>(v);
        } else if (isDate(v)) {
          out = -static_cast<double>(std::get<Date>(v).julian);
        } else if (isLogical(v)) {
          out = !std::get<bool>(v);
        } else {
          return fail("DESCEND of an unsupported value");
        }
        return true;
      }
      case Fn::Chr:
        if (!args.number(0, x)) return false;
        if (!(x >= 0 && x < 256)) return fail("CHR needs a code from 0 to 255");
        out = std::string(1, static_cast<char>(static_cast<int>(x)));
        return true;
      case Fn::Asc:
        if (!args.text(0, s)) return false;
        out = s.empty() ? 0.0 : static_cast<double>(static_cast<uint8_t>(s[0]));
        return true;
      default: return fail("unsupported function");
    }
  }
};

}  // namespace

bool evaluateKeyTree(const KeyNode& root, const Schema& schema, const KeyContext& context, Value& value,
                     std::string& fault) {
  Evaluator ev{schema, context, fault};
  return ev.eval(root, value);
}

}  // namespace rukal
