#include "data/table/key_expr.h"

#include "data/table/key_tree.h"

namespace rukal {

std::string_view textOf(const Value& value) {
  if (const std::string* s = std::get_if<std::string>(&value)) return *s;
  return {};
}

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
  auto root = parseKeyTree(text, schema, fault);
  if (!root) return nullptr;
  std::unique_ptr<KeyExpr> e(new KeyExpr());
  e->text_ = std::string(text);
  e->schema_ = &schema;
  if (root->op == Op::Field) e->bare_ = root->field;
  e->descends_ = callsDescend(*root);
  e->nullable_ = nodeReadsNullable(*root);
  e->program_ = compileKeyProgram(*root);
  e->root_ = std::move(root);
  return e;
}

bool KeyExpr::appendText(const KeyContext& context, std::string& out) const {
  return program_ && runKeyProgram(*program_, *schema_, context, out);
}

bool KeyExpr::eval(const KeyContext& context, Value& value, std::string& fault) const {
  return evaluateKeyTree(*root_, *schema_, context, value, fault);
}

}  // namespace rukal
