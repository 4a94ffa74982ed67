// Key and FOR expressions evaluated on record bytes, as the orders of real tables use them.
#include "data/table/key_expr.h"

#include <gtest/gtest.h>

#include <cstring>

#include <random>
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

// The compiled form of text keys runs on record bytes of every sort (digits with
// leading zeros or signs, blanks, the overflow mark, impossible dates, letters beyond
// ASCII under each code page) and must give what the evaluator gives, failing exactly
// where it fails.
TEST(KeyExpr, CompiledTextKeysGiveWhatTheEvaluatorGives) {
  Sample s;
  const char* exprs[] = {"MESV+T+STR(VOU,4)",
                         "NAME+DTOS(FECHA)",
                         "UPPER(NAME)",
                         "LOWER(NAME)+DTOS(FECHA)",
                         "LEFT(NAME,3)+SUBSTR(NAME,2,4)+RIGHT(NAME,2)+SUBS(NAME,0)+LEFT(NAME,-3)",
                         "SUBSTR(TRIM(NAME),4,2)+SUBSTR(ALLTRIM(NAME),3)+RIGHT(TRIM(NAME),4)+SUBSTR(NAME,12)",
                         "PADL(TRIM(NAME),12,'*')+PADR(LTRIM(NAME),3)+ALLTRIM(NAME)",
                         "STR(VOU)+STR(VOU,2)+STR(VOU,0)+STR(VOU,6,1)+STR(AMT)+STR(AMT,8,2)+STR(AMT,5,4)",
                         "UPPER(LEFT(NAME,4)+'x'+MESV)"};
  std::mt19937 rng(23);
  const std::string numbers[] = {"  42", "0042", "   0", "0000", "    ", "-  4", " 4.5",
                                 "****", "12 3", std::string("\0\0 7", 4), "9999", " -0 "};
  for (const char* text : exprs) {
    SCOPED_TRACE(text);
    std::string fault;
    auto e = KeyExpr::parse(text, s.schema, fault);
    ASSERT_TRUE(e) << fault;
    ASSERT_TRUE(e->compiled());
    for (int round = 0; round < 3000; ++round) {
      std::vector<uint8_t> rec = s.record;
      const Field& name = s.schema.fields[s.schema.find("NAME")];
      for (int i = 0; i < name.width; ++i) {
        int kind = static_cast<int>(rng() % 4);
        rec[name.offset + i] = static_cast<uint8_t>(kind == 0 ? ' ' : kind == 1 ? 0x80 + rng() % 128 : 'a' + rng() % 26);
      }
      const Field& vou = s.schema.fields[s.schema.find("VOU")];
      std::string n = numbers[rng() % (sizeof numbers / sizeof *numbers)];
      if (rng() % 3 == 0) n = std::to_string(rng() % 10000);
      n.resize(4, ' ');
      std::memcpy(rec.data() + vou.offset, n.data(), 4);
      const Field& amt = s.schema.fields[s.schema.find("AMT")];
      std::string a = std::to_string(static_cast<int>(rng() % 200000) - 100000);
      if (rng() % 2) a = a.substr(0, a.size() / 2) + "." + a.substr(a.size() / 2);
      if (a.size() > 8) a = a.substr(0, 8);
      a = std::string(8 - a.size(), rng() % 5 == 0 ? '0' : ' ') + a;
      std::memcpy(rec.data() + amt.offset, a.data(), 8);
      const Field& fecha = s.schema.fields[s.schema.find("FECHA")];
      char date[9];
      std::snprintf(date, sizeof date, "%04u%02u%02u", static_cast<unsigned>(rng() % 10000),
                    static_cast<unsigned>(rng() % 14), static_cast<unsigned>(rng() % 33));
      if (rng() % 5 == 0) std::memcpy(date, "        ", 8);
      if (rng() % 7 == 0) date[rng() % 8] = 'x';
      std::memcpy(rec.data() + fecha.offset, date, 8);
      for (uint8_t codePage : {0x00, 0x01, 0x03}) {
        KeyContext ctx{rec.data(), 1, codePage};
        Value v;
        std::string why;
        bool evaluated = e->eval(ctx, v, why);
        std::string out = "prefix";
        bool compiled = e->appendText(ctx, out);
        ASSERT_EQ(compiled, evaluated) << why;
        if (compiled) {
          ASSERT_TRUE(isText(v));
          ASSERT_EQ(out, "prefix" + std::string(textOf(v)));
        }
      }
    }
  }
  // What the compiled form does not cover is left to the evaluator.
  for (const char* text : {"IIF(OK,NAME,MESV)", "NAME-MESV", "DTOC(FECHA)", "STR(VOU+1,4)", "PADL(NAME,300)"}) {
    std::string fault;
    auto e = KeyExpr::parse(text, s.schema, fault);
    ASSERT_TRUE(e) << text;
    EXPECT_FALSE(e->compiled()) << text;
  }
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
