// Reading a 100,000-row, 39-column purchase workbook cell by cell through the
// automation calls, as the import reads it (each cell fetched for the emptiness test,
// then again for its value), against the floor (inflating the sheet part and a bare
// expat parse of it) and the peer (LibreOffice's headless conversion to CSV), all in
// the same run; then the same workbook saved by LibreOffice as .xls, read both ways.
// Prints the ratios and the peak memory of the reads.
#include <expat.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "bench_args.h"
#include "platform/spreadsheet/automation.h"

namespace {

constexpr int kRows = 100000;
constexpr int kColumns = 39;

// Processor time, which a shared and busy machine disturbs less than the clock on
// the wall: of this process, and of the children waited for.
double cpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + t.tv_nsec / 1e9;
}

double seconds(const timeval& t) { return static_cast<double>(t.tv_sec) + t.tv_usec / 1e6; }

double childrenCpuSeconds() {
  rusage usage{};
  getrusage(RUSAGE_CHILDREN, &usage);
  return seconds(usage.ru_utime) + seconds(usage.ru_stime);
}

std::string cellRef(int row, int col) {
  std::string letters;
  for (int c = col; c > 0; c = (c - 1) / 26) letters.insert(letters.begin(), static_cast<char>('A' + (c - 1) % 26));
  return letters + std::to_string(row);
}

// The workbook, written as the application writes one: shared strings, a date style,
// numbers for amounts and codes.
bool makeWorkbook(const std::string& path) {
  const std::string main = "http://schemas.openxmlformats.org/spreadsheetml/2006/main";
  const std::string rel = "http://schemas.openxmlformats.org/officeDocument/2006/relationships";
  const std::string pkg = "http://schemas.openxmlformats.org/package/2006/relationships";
  std::vector<std::string> strings = {"Vou.Origen ", "05", "01", "S", "D", "Compra de mercaderia segun factura",
                                      "60111", "40111", "42121", "CC01", "Proveedor del Peru S.A.C.", "6", "001",
                                      "Perez", "Gomez", "Juan"};
  std::string sheet = "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?><worksheet xmlns=\"" + main +
                      "\"><dimension ref=\"A1:AM" + std::to_string(kRows) + "\"/><sheetData>";
  char buffer[64];
  for (int r = 1; r <= kRows; ++r) {
    sheet += "<row r=\"" + std::to_string(r) + "\" spans=\"1:39\">";
    for (int c = 1; c <= kColumns; ++c) {
      std::string ref = cellRef(r, c);
      if (r == 1) {
        sheet += "<c r=\"" + ref + "\" t=\"s\"><v>0</v></c>";
      } else if (c == 3 || c == 6 || c == 7) {  // dates
        std::snprintf(buffer, sizeof buffer, "%d", 44927 + r % 365);
        sheet += "<c r=\"" + ref + "\" s=\"1\"><v>" + buffer + "</v></c>";
      } else if ((c >= 9 && c <= 17) || c == 2 || c == 19 || c == 32) {  // amounts, numbers, RUC
        double v = c == 32 ? 20100070970.0 : c == 19 ? 3.712 : (r * 37 % 100000) / 100.0 + c;
        std::snprintf(buffer, sizeof buffer, "%.15g", v);
        sheet += "<c r=\"" + ref + "\"><v>" + buffer + "</v></c>";
      } else if (c == 5 || c == 28 || c == 30) {  // document numbers: texts of their own
        sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(strings.size()) + "</v></c>";
        std::string number("F");
        number.append(std::to_string(c)).append("-").append(std::to_string(r));
        strings.push_back(number);
      } else {
        sheet += "<c r=\"" + ref + "\" t=\"s\"><v>" + std::to_string(1 + (r + c) % 15) + "</v></c>";
      }
    }
    sheet += "</row>";
  }
  sheet += "</sheetData></worksheet>";
  std::string sst = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><sst xmlns=\"" + main + "\">";
  for (const auto& s : strings) sst += "<si><t xml:space=\"preserve\">" + s + "</t></si>";
  sst += "</sst>";
  std::vector<std::pair<std::string, std::string>> parts = {
      {"[Content_Types].xml",
       "<Types xmlns=\"http://schemas.openxmlformats.org/package/2006/content-types\"><Default Extension=\"rels\" "
       "ContentType=\"application/vnd.openxmlformats-package.relationships+xml\"/><Default Extension=\"xml\" "
       "ContentType=\"application/xml\"/><Override PartName=\"/xl/workbook.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sheet.main+xml\"/>"
       "<Override PartName=\"/xl/worksheets/sheet1.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.worksheet+xml\"/>"
       "<Override PartName=\"/xl/styles.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.styles+xml\"/>"
       "<Override PartName=\"/xl/sharedStrings.xml\" "
       "ContentType=\"application/vnd.openxmlformats-officedocument.spreadsheetml.sharedStrings+xml\"/></Types>"},
      {"_rels/.rels", "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
                          "/officeDocument\" Target=\"xl/workbook.xml\"/></Relationships>"},
      {"xl/workbook.xml", "<workbook xmlns=\"" + main + "\" xmlns:r=\"" + rel +
                              "\"><sheets><sheet name=\"Hoja1\" sheetId=\"1\" r:id=\"rId1\"/></sheets></workbook>"},
      {"xl/_rels/workbook.xml.rels",
       "<Relationships xmlns=\"" + pkg + "\"><Relationship Id=\"rId1\" Type=\"" + rel +
           "/worksheet\" Target=\"worksheets/sheet1.xml\"/><Relationship Id=\"rId2\" Type=\"" + rel +
           "/styles\" Target=\"styles.xml\"/><Relationship Id=\"rId3\" Type=\"" + rel +
           "/sharedStrings\" Target=\"sharedStrings.xml\"/></Relationships>"},
      {"xl/styles.xml", "<styleSheet xmlns=\"" + main +
                            "\"><fonts count=\"1\"><font><sz val=\"11\"/><name val=\"Calibri\"/></font></fonts>"
                            "<fills count=\"1\"><fill><patternFill patternType=\"none\"/></fill></fills>"
                            "<borders count=\"1\"><border/></borders><cellStyleXfs count=\"1\"><xf/></cellStyleXfs>"
                            "<cellXfs count=\"2\"><xf numFmtId=\"0\"/><xf numFmtId=\"14\" applyNumberFormat=\"1\"/>"
                            "</cellXfs></styleSheet>"},
      {"xl/sharedStrings.xml", sst},
      {"xl/worksheets/sheet1.xml", sheet},
  };
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_CREATE | ZIP_TRUNCATE, &error);
  if (!z) return false;
  for (auto& [name, content] : parts) {
    zip_source_t* src = zip_source_buffer(z, content.data(), content.size(), 0);
    if (!src || zip_file_add(z, name.c_str(), src, ZIP_FL_OVERWRITE) < 0) return false;
  }
  return zip_close(z) == 0;
}

// The floor: inflate the sheet part and run expat over it with no handlers.
double floorSeconds(const std::string& path) {
  double start = cpuSeconds();
  int error = 0;
  zip_t* z = zip_open(path.c_str(), ZIP_RDONLY, &error);
  zip_file_t* f = zip_fopen(z, "xl/worksheets/sheet1.xml", 0);
  XML_Parser p = XML_ParserCreate(nullptr);
  std::vector<char> buffer(64 * 1024);
  for (;;) {
    zip_int64_t got = zip_fread(f, buffer.data(), buffer.size());
    if (got <= 0) break;
    XML_Parse(p, buffer.data(), static_cast<int>(got), XML_FALSE);
  }
  XML_Parse(p, nullptr, 0, XML_TRUE);
  XML_ParserFree(p);
  zip_fclose(f);
  zip_discard(z);
  return cpuSeconds() - start;
}

// The import's way of reading, run in a child so that its peak memory is its own.
double readSeconds(const std::string& path, long& peakKb, long& cellsRead) {
  int fds[2];
  if (pipe(fds) != 0) return -1;
  pid_t pid = fork();
  if (pid == 0) {
    auto app = rukal::createAutomationObject("Excel.Application");
    app->Workbooks().Open(path);
    rukal::Worksheet sheet = app->ActiveSheet();
    int rows = sheet.UsedRange().Rows().Count();
    long cells = 0;
    for (int r = 2; r <= rows; ++r) {
      if (rukal::isNil(sheet.Cells(r, 1).Value())) break;
      sheet.Cells(r, 1).Value();
      for (int c = 1; c <= kColumns; ++c) {
        if (!rukal::isNil(sheet.Cells(r, c).Value())) {
          sheet.Cells(r, c).Value();
          ++cells;
        }
      }
    }
    app->Quit();
    if (write(fds[1], &cells, sizeof cells) != sizeof cells) _exit(1);
    _exit(0);
  }
  close(fds[1]);
  bool ok = read(fds[0], &cellsRead, sizeof cellsRead) == sizeof cellsRead;
  close(fds[0]);
  int status = 0;
  rusage usage{};
  wait4(pid, &status, 0, &usage);
  peakKb = usage.ru_maxrss;
  return ok ? seconds(usage.ru_utime) + seconds(usage.ru_stime) : -1;
}

// LibreOffice's conversion of the workbook to CSV, in a profile of its own: a start
// that found an instance still running on the same profile would hand the work to it
// and measure nothing. Negative when it failed or wrote no CSV.
double libreOfficeSeconds(const std::string& path, const std::string& folder, double& wall) {
  std::string profile = folder + "/lo-profile-" + std::filesystem::path(path).extension().string().substr(1);
  std::string csv = folder + "/" + std::filesystem::path(path).stem().string() + ".csv";
  std::filesystem::remove(csv);
  std::string command = "timeout 600 soffice -env:UserInstallation=file://" + profile +
                        " --headless --convert-to csv --outdir " + folder + " " + path + " >/dev/null 2>&1";
  // A first start makes the profile, so that the measured one converts only.
  std::system(("timeout 300 soffice -env:UserInstallation=file://" + profile +
               " --headless --terminate_after_init >/dev/null 2>&1").c_str());
  auto start = std::chrono::steady_clock::now();
  double cpuStart = childrenCpuSeconds();
  int rc = std::system(command.c_str());
  wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  return rc == 0 && std::filesystem::exists(csv) ? childrenCpuSeconds() - cpuStart : -1;
}

}  // namespace

int main(int argc, char** argv) {
  rukal::bench::readHelp(argc, argv, "spreadsheet_bench   (no arguments)", 0);
  std::string folder = (std::filesystem::temp_directory_path() / "rukal-spreadsheet-bench").string();
  std::filesystem::create_directories(folder);
  std::string path = folder + "/compraAPP.xlsx";
  if (!std::filesystem::exists(path)) {
    std::printf("making %s (%d rows x %d columns)\n", path.c_str(), kRows, kColumns);
    if (!makeWorkbook(path)) {
      std::printf("cannot make the workbook\n");
      return 1;
    }
  }
  // Floor and read alternate, and the best of each counts, so that a burst of load
  // on the machine touches both alike.
  double floor = 1e9, ours = 1e9;
  long peakKb = 0, cells = 0;
  for (int i = 0; i < 5; ++i) {
    floor = std::min(floor, floorSeconds(path));
    long peak = 0;
    double s = readSeconds(path, peak, cells);
    if (s > 0 && s < ours) ours = s;
    peakKb = std::max(peakKb, peak);
  }
  double wall = 0;
  double peer = libreOfficeSeconds(path, folder, wall);
  std::printf("workbook: %d rows x %d columns, %.1f MB file; %ld non-empty cells read twice\n", kRows, kColumns,
              std::filesystem::file_size(path) / 1e6, cells);
  std::printf("processor seconds, best of 5:\n");
  std::printf("floor (inflate + bare expat):   %.3f s\n", floor);
  std::printf("automation read (as imports):   %.3f s   ratio to floor %.2fx (target <= 2x)\n", ours, ours / floor);
  if (peer > 0)
    std::printf("LibreOffice --convert-to csv:   %.3f s (%.3f s on the wall)   LibreOffice / ours %.1fx (target >= 5x)\n",
                peer, wall, peer / ours);
  else
    std::printf("LibreOffice --convert-to csv:   failed\n");
  std::printf("peak memory of the read:        %.1f MB (target < 100 MB)\n", peakKb / 1024.0);

  // The same workbook saved by LibreOffice as .xls, which holds at most 65536 rows, so
  // the rows past that are left out of it; read by the import's way and by LibreOffice.
  std::string xls = folder + "/compraAPP.xls";
  if (!std::filesystem::exists(xls)) {
    std::printf("converting to %s with LibreOffice\n", xls.c_str());
    std::system(("timeout 900 soffice -env:UserInstallation=file://" + folder +
                 "/lo-profile-convert --headless --convert-to 'xls:MS Excel 97' --outdir " + folder + " " + path +
                 " >/dev/null 2>&1").c_str());
  }
  if (!std::filesystem::exists(xls)) {
    std::printf(".xls: LibreOffice could not convert the workbook\n");
    return 0;
  }
  double xlsOurs = 1e9;
  long xlsPeak = 0, xlsCells = 0;
  for (int i = 0; i < 5; ++i) {
    long peak = 0;
    double s = readSeconds(xls, peak, xlsCells);
    if (s > 0 && s < xlsOurs) xlsOurs = s;
    xlsPeak = std::max(xlsPeak, peak);
  }
  double xlsWall = 0;
  double xlsPeer = libreOfficeSeconds(xls, folder, xlsWall);
  std::printf(".xls saved by LibreOffice: %.1f MB file; %ld non-empty cells read twice\n",
              std::filesystem::file_size(xls) / 1e6, xlsCells);
  std::printf("automation read of the .xls:    %.3f s (best of 5)\n", xlsOurs);
  if (xlsPeer > 0)
    std::printf("LibreOffice --convert-to csv:   %.3f s (%.3f s on the wall)   LibreOffice / ours %.1fx\n", xlsPeer,
                xlsWall, xlsPeer / xlsOurs);
  else
    std::printf("LibreOffice --convert-to csv of the .xls: failed\n");
  std::printf("peak memory of the .xls read:   %.1f MB (file %.1f MB)\n", xlsPeak / 1024.0,
              std::filesystem::file_size(xls) / 1e6);
  return 0;
}
