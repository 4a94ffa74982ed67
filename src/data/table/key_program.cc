// The compiled form of a text key expression: steps run in order straight on the
// record's bytes, with the evaluator's own conversions, for the orders whose keys are
// built from character fields, numbers and dates by concatenation and text functions.
#include <algorithm>
#include <cmath>
#include <vector>

#include "data/table/key_tree.h"
#include "data/table/record.h"
#include "runtime/dates.h"

namespace rukal {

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

std::unique_ptr<KeyProgram> compileKeyProgram(const KeyNode& root) {
  auto program = std::make_unique<KeyProgram>();
  int depth = 0;
  if (!compileText(root, program->steps, depth)) return nullptr;
  return program;
}

bool runKeyProgram(const KeyProgram& program, const Schema& schema, const KeyContext& context, std::string& out) {
  size_t marks[17];
  int top = 0;
  for (const KeyStep& step : program.steps) {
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
        Value v = readField(schema, *step.field, context.record);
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

}  // namespace rukal
