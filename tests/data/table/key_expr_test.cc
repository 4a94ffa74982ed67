// Key and FOR expressions evaluated on record bytes, as the orders of real tables use them.
#include "data/table/key_expr.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/table/record.h"
#include "runtime/dates.h"

namespace rukal {
namespace {

Schema sampleSchema() {
  Schema s;
  int at = 1;
  auto add = [&](const char* name, char type, int width, int dec = 0) {
    Field f;
    f.name = name;
    f.type = type;
    f.width = width;
    f.decimals = dec;
    f.offset = at;
    at += width;
    s.fields.push_back(f);
  };
  add("NAME", 'C', 10);
  add("AMT", 'N', 8, 2);
  add("FECHA", 'D', 8);
  add("OK", 'L', 1);
  add("MESV", 'C', 2);
  add("T", 'C', 1);
  add("VOU", 'N', 4);
  s.recordLength = at;
  return s;
}

struct Sample {
  Schema schema = sampleSchema();
  std::vector<uint8_t> record = std::vector<uint8_t>(schema.recordLength);
  Sample() {
    blankRecord(schema, record.data());
    set("NAME", std::string("abc"));
    set("AMT", 12.5);
    set("FECHA", Date{julianDay(2024, 3, 5)});
    set("OK", true);
    set("MESV", std::string("03"));
    set("T", std::string("C"));
    set("VOU", 42.0);
  }
  void set(const char* name, const Value& v) {
    writeField(schema, schema.fields[schema.find(name)], record.data(), v);
  }
  Value eval(const std::string& text, std::string* fault = nullptr) {
    std::string why;
    auto e = KeyExpr::parse(text, schema, why);
    EXPECT_TRUE(e) << text << ": " << why;
    if (!e) return Nil{};
    Value v;
    bool ok = e->eval(KeyContext{record.data(), 7, 0x03}, v, why);
    if (fault) *fault = ok ? "" : why;
    else EXPECT_TRUE(ok) << text << ": " << why;
    return v;
  }
};

TEST(KeyExpr, EvaluatesWhatRealOrdersCarry) {
  struct Case {
    const char* expr;
    Value want;
  } cases[] = {
      {"name", std::string("abc       ")},
      {"UPPER(name)", std::string("ABC       ")},
      {"upper(T->NAME)", std::string("ABC       ")},
      {"FIELD->Name", std::string("abc       ")},
      {"MESV+T+STR(VOU,4)", std::string("03C  42")},
      {"STR(amt)", std::string("        13")},
      {"STR(amt,8,2)", std::string("   12.50")},
      {"STR(vou,1)", std::string("*")},
      {"DTOS(fecha)", std::string("20240305")},
      {"LEFT(name,2)+RIGHT(TRIM(name),1)", std::string("abc")},
      {"SUBSTR(name,2,2)", std::string("bc")},
      {"SUBS(name,2)", std::string("bc       ")},
      {"PADL(TRIM(name),5,'*')", std::string("**abc")},
      {"PADR('a',3)", std::string("a  ")},
      {"LTRIM('  a ')+ALLTRIM(' b ')+RTRIM('c  ')", std::string("a bc")},
      {"name-'x'", std::string("abcx       ")},
      {"IIF(ok,'Y','N')", std::string("Y")},
      {"VAL('  12.5x')", 12.5},
      {"YEAR(fecha)*10000+MONTH(fecha)*100+DAY(fecha)", 20240305.0},
      {"DELETED()", false},
      {"RECNO()", 7.0},
      {"CHR(65)+CHR(ASC('b'))", std::string("Ab")},
      {"amt > 10 .AND. .NOT. !ok", true},
      {"amt >= 12.5 .and. amt < 12.5 .or. 'b' $ name", true},
      {"-amt*2+1", -24.0},
      {"2^3 % 5", 3.0},
      {"fecha+1 > fecha", true},
      {"name = 'ab'", true},
      {"name == 'ab'", false},
      {"LOWER('\xc0' + 'B')", std::string("\xe0" "b")},
      {"UPPER('\xf1')", std::string("\xd1")},
  };
  Sample s;
  for (const Case& c : cases) EXPECT_EQ(s.eval(c.expr), c.want) << c.expr;
}

TEST(KeyExpr, RefusesWhatItCannotParse) {
  Sample s;
  for (const char* bad : {"UPPER(", "companyname", "FOO(name)", "'abc", "name +", "STR()", "LEFT(name)", "a->",
                          "name)", "1 2", "@"}) {
    std::string fault;
    EXPECT_FALSE(KeyExpr::parse(bad, s.schema, fault)) << bad;
    EXPECT_FALSE(fault.empty()) << bad;
  }
}

TEST(KeyExpr, RefusesValuesItCannotComputeExactly) {
  Sample s;
  std::string fault;
  s.eval("UPPER(amt)", &fault);
  EXPECT_NE(fault, "");
  s.eval("name + amt", &fault);
  EXPECT_NE(fault, "");
  // Beyond ASCII the case of a letter depends on the table's code page.
  auto e = KeyExpr::parse("UPPER(name)", s.schema, fault);
  s.set("NAME", std::string("\xa4"));
  Value v;
  EXPECT_FALSE(e->eval(KeyContext{s.record.data(), 1, 0x00}, v, fault));
  EXPECT_TRUE(e->eval(KeyContext{s.record.data(), 1, 0x01}, v, fault));
  EXPECT_EQ(v, Value(std::string("\xa5         ")));
}

// Lengths and counts come from outside files: every one is bounded by what a key can
// hold before anything is sized or converted by it.
TEST(KeyExpr, LengthsBeyondAKeyAreRefusedOrKeptAtTheEnd) {
  Sample s;
  const std::string huge = "1" + std::string(40, '0');  // past every integer type
  for (const std::string& refused : std::vector<std::string>{
           "PADL(name,4000000000)", "PADR(name," + huge + ")", std::string("PADL(name,241)"), "STR(vou," + huge + ")",
        "STR(vou,10," + huge + ")", std::string("STR(vou,VAL('nan'))"), "CHR(" + huge + ")", std::string("CHR(-1)"),
        std::string("CHR(256)")}) {
    std::string fault;
    s.eval(refused, &fault);
    EXPECT_NE(fault, "") << refused;
  }
  struct Case {
    std::string expr;
    Value want;
  } kept[] = {
      {"LEFT(name," + huge + ")", std::string("abc       ")},
      {"RIGHT(name,-" + huge + ")", std::string("")},
      {"SUBSTR(name,-" + huge + "," + huge + ")", std::string("abc       ")},
      {"SUBSTR(name," + huge + ")", std::string("")},
      {"PADL('a',240)", std::string(239, ' ') + "a"},
  };
  for (const Case& c : kept) EXPECT_EQ(s.eval(c.expr), c.want) << c.expr;
}

TEST(KeyExpr, KnowsBareFieldsAndNullsPropagate) {
  Sample s;
  std::string fault;
  auto bare = KeyExpr::parse("T->vou", s.schema, fault);
  ASSERT_TRUE(bare);
  ASSERT_TRUE(bare->bareField());
  EXPECT_EQ(bare->bareField()->name, "VOU");
  auto expr = KeyExpr::parse("STR(vou)", s.schema, fault);
  EXPECT_EQ(expr->bareField(), nullptr);
}

}  // namespace
}  // namespace rukal
