// .xls workbooks against the .xlsx saves of the same sheets (tests/fixtures/xls, made
// by LibreOffice as its make.sh says): both formats give the same sheets and cells,
// value for value. Damaged and hostile .xls files each give a clear "WINOLE" error
// in bounded memory.
#include <gtest/gtest.h>
#include <sys/resource.h>

#include <cstring>
#include <filesystem>

#include "platform/spreadsheet/automation.h"
#include "sheet_fixtures.h"
#include "support/workdir.h"

namespace rukal {
namespace {

using test::WorkDir;

std::string fixture(const std::string& name) { return test::sourceDir() + "/tests/fixtures/xls/" + name; }

struct StoredCell {
  int row, column;
  Value value;
  bool operator==(const StoredCell&) const = default;
};

struct SheetReading {
  std::string name;
  int firstRow, firstColumn, rows, columns;
  std::vector<StoredCell> cells;
};

// The active sheet as the imports see it: its name, used range and every stored cell.
SheetReading readActive(const std::string& path) {
  auto app = createAutomationObject("Excel.Application");
  app->Workbooks().Open(path);
  Worksheet s = app->ActiveSheet();
  CellRange used = s.UsedRange();
  SheetReading out{s.Name(), used.Row(), used.Column(), used.Rows().Count(), used.Columns().Count(), {}};
  int r = 1, c = 1;
  while (s.NextStoredCell(r, c)) {
    out.cells.push_back(StoredCell{r, c, s.Cells(r, c).Value()});
    ++c;
  }
  app->Quit();
  return out;
}

std::string show(const Value& v) {
  if (auto* d = std::get_if<double>(&v)) return std::to_string(*d);
  if (auto* t = std::get_if<std::string>(&v)) return "\"" + t->substr(0, 60) + "\"";
  if (auto* d = std::get_if<Date>(&v)) return "date " + std::to_string(d->julian);
  if (auto* dt = std::get_if<DateTime>(&v)) return "date-time " + std::to_string(dt->date.julian) + " " +
                                                   std::to_string(dt->millis);
  if (auto* b = std::get_if<bool>(&v)) return *b ? "TRUE" : "FALSE";
  return "nothing";
}

TEST(XlsRead, BothSavesOfASheetReadAlikeCellForCell) {
  for (const char* name : {"kinds", "date1904", "biff5", "compraAPP"}) {
    SheetReading xlsx = readActive(fixture(std::string(name) + ".xlsx"));
    SheetReading xls = readActive(fixture(std::string(name) + ".xls"));
    EXPECT_EQ(xls.name, xlsx.name) << name;
    EXPECT_EQ(std::vector<int>({xls.firstRow, xls.firstColumn, xls.rows, xls.columns}),
              std::vector<int>({xlsx.firstRow, xlsx.firstColumn, xlsx.rows, xlsx.columns}))
        << name;
    ASSERT_EQ(xls.cells.size(), xlsx.cells.size()) << name;
    for (size_t i = 0; i < xls.cells.size(); ++i) {
      const auto& a = xls.cells[i];
      const auto& b = xlsx.cells[i];
      EXPECT_TRUE(a == b) << name << ": .xls " << a.row << "," << a.column << " " << show(a.value) << " but .xlsx "
                          << b.row << "," << b.column << " " << show(b.value);
    }
  }
}

// What the .xls reader gives for the cases of the fixtures (the .xlsx saves agree, above).
TEST(XlsRead, KindsFormulasAndDates) {
  const int32_t day0 = julianDay(1899, 12, 30);
  auto date = [](int y, int m, int d) { return Value{Date{julianDay(y, m, d)}}; };
  auto at = [](int32_t julian, int32_t millis) { return Value{DateTime{Date{julian}, millis}}; };
  struct Case {
    const char* file;
    int row, column;
    Value expected;
  };
  const std::vector<Case> cases = {
      {"kinds", 8, 2, std::string("Compra de caf\x82 y a\xA4il, \xA8pagado? \xADS\xA1!")},
      {"kinds", 9, 2, std::string("Pago urgente al proveedor")},  // rich text
      {"kinds", 11, 2, -222.22},                                  // =ROUND(B2*-0.18;2)
      {"kinds", 12, 2, std::string("F001")},                      // a formula's text, in a STRING record
      {"kinds", 14, 2, -2146826281.0},                            // =1/0
      {"kinds", 15, 2, -2146826246.0},                            // =NA()
      {"kinds", 16, 2, std::string()},                            // =""
      {"kinds", 19, 2, date(2023, 3, 5)},
      {"kinds", 20, 2, at(julianDay(2023, 3, 5), 37800000)},  // a date-time under a date-only format
      {"kinds", 22, 2, date(2023, 3, 15)},                     // 45000 under h:mm keeps its day
      {"kinds", 23, 2, Value{Date{day0}}},                     // serial 0
      {"kinds", 24, 2, at(day0, 21600000)},                    // 0.25 under h:mm
      {"kinds", 25, 2, at(julianDay(2023, 3, 5), 37800250)},  // milliseconds
      {"kinds", 26, 2, date(1900, 2, 28)},                     // serial 60
      {"kinds", 27, 2, date(1900, 1, 1)},                      // rounds to the next midnight
      {"kinds", 31, 2, 0.15},                                  // a percentage is no date
      {"kinds", 34, 6, 50000.0},
      {"date1904", 1, 2, date(2023, 3, 5)},
      {"date1904", 3, 2, date(1904, 1, 1)},
      {"date1904", 4, 2, 2957100.0},  // past 31/12/9999: the number
      {"date1904", 5, 2, date(9999, 12, 31)},
      {"biff5", 1, 1, std::string("Compra de caf\x82 y a\xA4il - 100 E")},  // code page 1252
      {"biff5", 2, 2, 12.34},                                               // an RK of hundredths
      {"biff5", 4, 1, true},
      {"biff5", 4, 2, -2146826281.0},
      {"biff5", 5, 2, std::string("F001")},
      {"biff5", 5, 3, false},
      {"biff5", 6, 2, at(julianDay(2023, 3, 5), 37800000)},
      {"compraAPP", 3, 14, 684.05},  // the IGV formula
  };
  for (const auto& c : cases) {
    Value v = test::activeCell(fixture(std::string(c.file) + ".xls"), c.row, c.column);
    EXPECT_EQ(v, c.expected) << c.file << " " << c.row << "," << c.column << ": " << show(v);
  }
  auto app = createAutomationObject("Excel.Application");
  Workbook book = app->Workbooks().Open(fixture("kinds.xls"));
  EXPECT_EQ(book.Worksheets(10).Name(), "H10");
  EXPECT_EQ(app->ActiveSheet().Name(), "Datos");
  // The styled blanks of row 39 widen the used range to column I.
  EXPECT_EQ(app->ActiveSheet().UsedRange().Columns().Count(), 9);
  Value text = app->ActiveSheet().Cells(10, 2).Value();
  ASSERT_TRUE(isText(text));
  EXPECT_EQ(std::get<std::string>(text).size(), 600u * 17);  // split over records, 16-bit characters
  app->Quit();
}

// The compound file of an .xls, mapped so that a test can change bytes of its
// Workbook stream and of its container.
class XlsBytes {
 public:
  explicit XlsBytes(const std::string& path) : bytes(test::readFile(path)) {
    sectorSize = 1u << u16(30);
    for (uint32_t i = 0; i < u32(44) && i < 109; ++i) fatSectors.push_back(u32(76 + 4 * i));
    // The directory's first sector holds the root and the Workbook stream's entry.
    size_t dir = offsetOf(u32(48));
    for (size_t at = dir; at < dir + sectorSize; at += 128) {
      if (bytes.compare(at, 16, std::string("W\0o\0r\0k\0b\0o\0o\0k\0", 16)) == 0) {
        entry = at;
        start = u32(at + 116);
        size = u32(at + 120);
      }
    }
  }
  size_t offsetOf(uint32_t sector) const { return (static_cast<size_t>(sector) + 1) * sectorSize; }
  uint32_t fat(uint32_t sector) const { return u32(offsetOf(fatSectors[sector / (sectorSize / 4)]) + 4 * (sector % (sectorSize / 4))); }
  void setFat(uint32_t sector, uint32_t value) {
    put32(offsetOf(fatSectors[sector / (sectorSize / 4)]) + 4 * (sector % (sectorSize / 4)), value);
  }
  // The file offset of a position of the Workbook stream (in regular sectors).
  size_t streamOffset(size_t position) const {
    uint32_t s = start;
    for (size_t i = 0; i < position / sectorSize; ++i) s = fat(s);
    return offsetOf(s) + position % sectorSize;
  }
  // The stream position of the record after the one at a position.
  size_t nextRecord(size_t at) const { return at + 4 + u16(streamOffset(at + 2)); }
  // The stream position of the first record of the type, from a position on.
  size_t findRecord(uint16_t type, size_t from = 0) const {
    size_t at = from;
    while (at + 4 <= size) {
      uint16_t t = u16(streamOffset(at)), len = u16(streamOffset(at + 2));
      if (t == type) return at;
      at += 4 + len;
    }
    ADD_FAILURE() << "no record " << type;
    return 0;
  }
  uint16_t u16(size_t at) const {
    return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8);
  }
  uint32_t u32(size_t at) const { return u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16; }
  void put16(size_t at, uint16_t v) {
    bytes[at] = static_cast<char>(v & 0xFF);
    bytes[at + 1] = static_cast<char>(v >> 8);
  }
  void put32(size_t at, uint32_t v) {
    put16(at, static_cast<uint16_t>(v & 0xFFFF));
    put16(at + 2, static_cast<uint16_t>(v >> 16));
  }
  // Writes a 16-bit value at a position of the stream.
  void stream16(size_t position, uint16_t v) {
    bytes[streamOffset(position)] = static_cast<char>(v & 0xFF);
    bytes[streamOffset(position + 1)] = static_cast<char>(v >> 8);
  }
  void stream32(size_t position, uint32_t v) {
    stream16(position, static_cast<uint16_t>(v & 0xFFFF));
    stream16(position + 2, static_cast<uint16_t>(v >> 16));
  }

  std::string bytes;
  uint32_t sectorSize = 512;
  std::vector<uint32_t> fatSectors;
  size_t entry = 0;
  uint32_t start = 0, size = 0;
};

long peakKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(XlsRead, DamagedAndHostileFilesGiveClearErrorsInBoundedMemory) {
  struct Case {
    const char* name;
    std::function<void(XlsBytes&)> change;
    const char* text;  // part of the error's text
    bool atRead;       // raised by reading the cell A1 of the active sheet, not by Open
    const char* file = "kinds.xls";  // its Workbook stream lies in regular sectors
  };
  const std::vector<Case> cases = {
      {"cut inside the header", [](XlsBytes& x) { x.bytes.resize(300); }, "not a workbook", false},
      {"cut in half", [](XlsBytes& x) { x.bytes.resize(x.bytes.size() / 2); }, "damaged", false},
      {"a stream chain that loops", [](XlsBytes& x) { x.setFat(x.fat(x.start), x.start); }, "runs in a loop", false},
      {"a stream chain that leaves the file", [](XlsBytes& x) { x.setFat(x.start, 0x00FFFFFF); }, "leaves the file",
       false},
      {"a stream longer than the file", [](XlsBytes& x) { x.put32(x.entry + 120, 0xFFFFFF00); },
       "longer than the file", false},
      {"an allocation table of four billion sectors", [](XlsBytes& x) { x.put32(44, 0xFFFFFFFF); },
       "impossible size", false},
      {"a directory that loops", [](XlsBytes& x) { x.put32(x.entry + 68, static_cast<uint32_t>((x.entry % x.sectorSize) / 128)); },
       "directory runs in a loop", false},
      {"no workbook stream", [](XlsBytes& x) { x.bytes[x.entry] = 'X'; }, "no workbook stream", false},
      {"password protected",
       [](XlsBytes& x) { x.stream16(x.findRecord(0x0809) + 20, 0x002F); },  // the record after the BOF
       "protected by a password", false},
      {"a record past the stream's end", [](XlsBytes& x) { x.stream16(x.findRecord(0x0085) + 2, 0xFFFF); },
       "passes the end of the workbook stream", false},
      {"a sheet outside the stream",
       [](XlsBytes& x) { x.stream32(x.findRecord(0x0085, x.nextRecord(x.findRecord(0x0085))) + 4, 0x7FFFFFFF); },
       "lies outside the workbook stream", false},
      {"a shared string of 65535 characters", [](XlsBytes& x) { x.stream16(x.findRecord(0x00FC) + 12, 0xFFFF); },
       "ends before its data", false},
      {"a cell naming a string that does not exist",
       [](XlsBytes& x) {
         size_t active = x.findRecord(0x0085, x.nextRecord(x.findRecord(0x0085)));  // the second sheet
         x.stream32(x.findRecord(0x00FD, x.u32(x.streamOffset(active + 4))) + 10, 0x7FFFFFFF);
       },
       "names a shared string that does not exist", true},
      // compraAPP.xls keeps its Workbook stream in the mini stream.
      {"a short stream's chain that leaves the mini stream", [](XlsBytes& x) { x.put32(x.entry + 116, 0x00FFFFFF); },
       "leaves the file", false, "compraAPP.xls"},
      {"a short stream cut short", [](XlsBytes& x) { x.put32(x.entry + 120, 3000); }, "damaged", false,
       "compraAPP.xls"},
  };
  long before = peakKb();
  for (const auto& c : cases) {
    WorkDir dir;
    XlsBytes x(fixture(c.file));
    c.change(x);
    test::writeFile(dir.file("compraAPP.xls"), x.bytes);
    auto app = createAutomationObject("Excel.Application");
    bool opened = false;
    RuntimeError e = test::automationError([&] {
      app->Workbooks().Open(dir.file("compraAPP"));
      opened = true;
      app->ActiveSheet().Cells(1, 1).Value();
    });
    EXPECT_EQ(e.subsystem, "WINOLE") << c.name;
    EXPECT_EQ(e.subcode, 1007) << c.name;
    EXPECT_NE(e.description.find(c.text), std::string::npos) << c.name << ": " << e.description;
    EXPECT_NE(e.description.find("compraAPP.xls"), std::string::npos) << c.name << ": " << e.description;
    EXPECT_EQ(opened, c.atRead) << c.name << ": " << e.description;
  }
  // A password-protected .xlsx is a compound file too.
  WorkDir dir;
  ASSERT_TRUE(test::copyFile(fixture("protected.xlsx"), dir.file("compraAPP.xlsx")));
  RuntimeError e = test::automationError([&] { createAutomationObject("Excel.Application")->Workbooks().Open(dir.file("compraAPP")); });
  EXPECT_NE(e.description.find("compraAPP.xlsx: the workbook is protected by a password"), std::string::npos)
      << e.description;
  EXPECT_LT(peakKb() - before, 20 * 1024) << "peak grew by " << (peakKb() - before) << " KB";
}

}  // namespace
}  // namespace rukal
