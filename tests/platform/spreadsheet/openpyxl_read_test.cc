// Workbooks written by python3-openpyxl, read through the automation calls as the
// imports read them.
#include <gtest/gtest.h>

#include "platform/spreadsheet/automation.h"
#include "sheet_fixtures.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::WorkDir;

struct Expected {
  const char* cell;  // address in the active sheet
  Value value;
};

Value at(Worksheet& sheet, const char* address) { return sheet.Range(address).Value(); }

std::string show(const Value& v) {
  if (auto* s = std::get_if<std::string>(&v)) return "text \"" + *s + "\"";
  if (auto* d = std::get_if<double>(&v)) return "number " + std::to_string(*d);
  if (auto* date = std::get_if<Date>(&v)) return "date " + std::to_string(date->julian);
  if (auto* dt = std::get_if<DateTime>(&v))
    return "date-time " + std::to_string(dt->date.julian) + "+" + std::to_string(dt->millis);
  if (auto* b = std::get_if<bool>(&v)) return *b ? "TRUE" : "FALSE";
  return "nothing";
}

TEST(OpenpyxlRead, EveryKindOfValue) {
  WorkDir dir;
  ASSERT_TRUE(test::openpyxlWorkbook(dir.file("kinds.xlsx"), R"(
ws = wb.active
ws['A1'] = 'Vou.Origen '
ws['A2'] = 7
ws['B2'] = 1234.5
ws['C2'] = datetime.date(2023, 3, 5)
ws['D2'] = datetime.datetime(2023, 3, 5, 10, 30, 0, 250000)
ws['E2'] = datetime.datetime(2023, 3, 5, 0, 0, 0, 1000)
ws['F2'] = True
ws['G2'] = False
ws['H2'] = ''
ws['I2'] = 'Se\u00f1or \u00c1lvarez \u20ac'
ws['J2'] = 45000
ws['J2'].number_format = 'dd/mm/yyyy'
ws['K2'] = 45000.75
ws['K2'].number_format = 'General'
ws['L2'] = 1.5
ws['L2'].number_format = '"S/" #,##0.00'
ws['M2'] = 60
ws['M2'].number_format = 'd-mmm-yy'
ws['N2'] = 59
ws['N2'].number_format = 'd-mmm-yy'
ws['O2'] = 61
ws['O2'].number_format = 'd-mmm-yy'
ws['P2'] = 'FIN'
ws['Q2'] = -3.25
ws['R2'] = 'line\nbreak'
)"));
  const std::vector<Expected> cases = {
      {"A1", std::string("Vou.Origen ")},
      {"A2", 7.0},
      {"B2", 1234.5},
      {"C2", Date{julianDay(2023, 3, 5)}},
      {"D2", DateTime{Date{julianDay(2023, 3, 5)}, 37800250}},
      {"E2", DateTime{Date{julianDay(2023, 3, 5)}, 1}},
      {"F2", true},
      {"G2", false},
      {"I2", std::string("Se\xA4or Alvarez E")},  // n-tilde is in code page 437; A-acute and the euro are not
      {"J2", Date{julianDay(2023, 3, 15)}},
      {"K2", 45000.75},
      {"L2", 1.5},
      {"M2", Date{julianDay(1900, 2, 28)}},
      {"N2", Date{julianDay(1900, 2, 28)}},
      {"O2", Date{julianDay(1900, 3, 1)}},
      {"P2", std::string("FIN")},
      {"Q2", -3.25},
      {"R2", std::string("line\nbreak")},
      {"Z9", Nil{}},
  };
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(dir.file("kinds"));
  Worksheet sheet = app->ActiveSheet();
  for (const auto& c : cases) {
    Value got = at(sheet, c.cell);
    EXPECT_EQ(got, c.value) << c.cell << ": got " << show(got) << ", want " << show(c.value);
  }
  // openpyxl stores an empty text as no cell at all.
  EXPECT_TRUE(isNil(at(sheet, "H2")) || at(sheet, "H2") == Value{std::string()});
  EXPECT_EQ(sheet.UsedRange().Rows().Count(), 2);
  app->Quit();
}

TEST(OpenpyxlRead, ErrorValuesArriveAsTheirNegativeNumbers) {
  WorkDir dir;
  ASSERT_TRUE(test::openpyxlWorkbook(dir.file("errors.xlsx"), R"(
ws = wb.active
for i, e in enumerate(['#NULL!', '#DIV/0!', '#VALUE!', '#REF!', '#NAME?', '#NUM!', '#N/A']):
    ws.cell(row=1, column=i + 1).value = e
)"));
  const double expected[] = {-2146826288, -2146826281, -2146826273, -2146826265,
                             -2146826259, -2146826252, -2146826246};
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(dir.file("errors.xlsx"));
  for (int c = 1; c <= 7; ++c) EXPECT_EQ(app->ActiveSheet().Cells(1, c).Value(), Value{expected[c - 1]}) << c;
  app->Quit();
}

TEST(OpenpyxlRead, The1904DateSystem) {
  WorkDir dir;
  ASSERT_TRUE(test::openpyxlWorkbook(dir.file("d1904.xlsx"), R"(
from openpyxl.utils.datetime import CALENDAR_MAC_1904
wb.epoch = CALENDAR_MAC_1904
ws = wb.active
ws['A1'] = datetime.date(2024, 2, 29)
ws['B1'] = 0
ws['B1'].number_format = 'yyyy-mm-dd'
)"));
  EXPECT_EQ(test::activeCell(dir.file("d1904.xlsx"), 1, 1), Value{Date{julianDay(2024, 2, 29)}});
  EXPECT_EQ(test::activeCell(dir.file("d1904.xlsx"), 1, 2), Value{Date{julianDay(1904, 1, 1)}});
}

TEST(OpenpyxlRead, CustomDateFormatsDecideTheKind) {
  struct Case {
    const char* format;
    bool date;
  };
  const std::vector<Case> cases = {
      {"dd/mm/yyyy", true},         {"[$-409]mmmm d, yyyy;@", true}, {"[Red]d-m-y", true},
      {"0.00 \"days\"", false},     {"0\\d", false},                  {"#,##0.00_);[Red](#,##0.00)", false},
      {"[h]:mm:ss", true},          {"[>100]0;0.0", false},           {"@", false},
      {"General", false},           {"0.00E+00", false},              {"\"Fecha\" yyyy", true},
      {"[$S/-280A] #,##0.00", false}, {"* #,##0;-* #,##0", false},    {"mm:ss.0", true},
  };
  WorkDir dir;
  std::string body = "ws = wb.active\n";
  for (size_t i = 0; i < cases.size(); ++i) {
    std::string cell = "ws.cell(row=" + std::to_string(i + 1) + ", column=1)";
    std::string format = cases[i].format;
    std::string escaped;
    for (char ch : format) {
      if (ch == '\\' || ch == '\'') escaped += '\\';
      escaped += ch;
    }
    body += cell + ".value = 45000\n" + cell + ".number_format = '" + escaped + "'\n";
  }
  ASSERT_TRUE(test::openpyxlWorkbook(dir.file("formats.xlsx"), body));
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(dir.file("formats.xlsx"));
  for (size_t i = 0; i < cases.size(); ++i) {
    Value v = app->ActiveSheet().Cells(static_cast<int>(i) + 1, 1).Value();
    EXPECT_EQ(isDate(v), cases[i].date) << cases[i].format << ": " << show(v);
    if (!cases[i].date) {
      EXPECT_EQ(v, Value{45000.0}) << cases[i].format;
    }
  }
  app->Quit();
}

TEST(OpenpyxlRead, UsedRangeAndActiveSheet) {
  WorkDir dir;
  ASSERT_TRUE(test::openpyxlWorkbook(dir.file("sheets.xlsx"), R"(
first = wb.active
first['A1'] = 'first sheet'
second = wb.create_sheet('Dos')
second['B3'] = 'from row 3'
second['C7'] = 1
from openpyxl.styles import Font
second['A9'].font = Font(bold=True)
wb.create_sheet('Vacia')
wb.active = 1
)"));
  auto app = createAutomationObject("Excel.Application");
  Workbook book = app->Workbooks().Open(dir.file("SHEETS"));
  Worksheet active = app->ActiveSheet();
  EXPECT_EQ(active.Name(), "Dos");
  CellRange used = active.UsedRange();
  EXPECT_EQ(used.Row(), 3);
  // Rows 3 to 9: the bold but empty A9 counts as used.
  EXPECT_EQ(used.Rows().Count(), 7);
  EXPECT_EQ(used.Column(), 1);
  EXPECT_EQ(used.Columns().Count(), 3);
  EXPECT_EQ(active.Cells(3, 2).Value(), Value{std::string("from row 3")});
  EXPECT_EQ(book.Worksheets(1).Cells(1, 1).Value(), Value{std::string("first sheet")});
  EXPECT_EQ(book.Worksheets(3).UsedRange().Rows().Count(), 1);  // an empty sheet: A1
  EXPECT_TRUE(isNil(book.Worksheets(3).Cells(1, 1).Value()));
  app->Quit();
}

TEST(OpenpyxlRead, RowsReadBackwardsAfterForwards) {
  WorkDir dir;
  ASSERT_TRUE(test::openpyxlWorkbook(dir.file("rows.xlsx"), R"(
ws = wb.active
for r in range(1, 3001):
    ws.cell(row=r, column=1).value = r
    ws.cell(row=r, column=39).value = 'row %d' % r
)"));
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(dir.file("rows.xlsx"));
  Worksheet sheet = app->ActiveSheet();
  EXPECT_EQ(sheet.UsedRange().Rows().Count(), 3000);
  for (int r : {2, 3, 1500, 2999, 3000, 10, 1, 3000}) {
    EXPECT_EQ(sheet.Cells(r, 1).Value(), Value{static_cast<double>(r)}) << r;
    EXPECT_EQ(sheet.Cells(r, 39).Value(), Value{"row " + std::to_string(r)}) << r;
    EXPECT_TRUE(isNil(sheet.Cells(r, 2).Value()));
  }
  EXPECT_TRUE(isNil(sheet.Cells(3001, 1).Value()));
  app->Quit();
}

}  // namespace
}  // namespace rukal
