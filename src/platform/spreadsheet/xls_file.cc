// Workbooks in the older .xls format, read with FreeXL. FreeXL is not safe against a
// damaged file (a hostile one can make it write outside its buffers), so it runs in a
// child process of its own: the child reads every sheet and sends the cells through
// a pipe, and a child that fails or dies leaves the program standing with a clear
// fault. An .xls sheet holds at most 65536 rows of 256 columns, so the cells are kept.
#include <freexl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cerrno>
#include <chrono>
#include <cstring>

#include "platform/spreadsheet/automation_error.h"
#include "platform/spreadsheet/serial_date.h"
#include "platform/spreadsheet/workbook_file.h"
#include "runtime/codepage.h"

namespace rukal {
namespace {

// The most bytes of cells accepted from the reader, and the time it may take.
constexpr size_t kMaxTransfer = 512u << 20;
constexpr int kReaderSeconds = 120;

std::string freexlText(int code) {
  switch (code) {
    case FREEXL_FILE_NOT_FOUND: return "the file cannot be opened";
    case FREEXL_INSUFFICIENT_MEMORY: return "not enough memory to read the workbook";
    case FREEXL_INVALID_CFBF_HEADER: return "the file is not a workbook";
    case FREEXL_BIFF_WORKBOOK_NOT_FOUND: return "the file holds no workbook stream";
    case FREEXL_BIFF_INVALID_SST: return "the workbook's string table is damaged";
    case FREEXL_BIFF_ILLEGAL_SST_INDEX: return "a cell names a string that does not exist";
    case FREEXL_UNSUPPORTED_CHARSET: return "the workbook's code page is not supported";
    case FREEXL_INVALID_CHARACTER: return "the workbook holds a text its code page cannot hold";
    default: return "the workbook file is damaged (FreeXL error " + std::to_string(code) + ")";
  }
}

// ---- the child: FreeXL's cells onto the pipe

class Sender {
 public:
  explicit Sender(int fd) : fd_(fd) {}
  ~Sender() { flush(); }
  void byte(char c) { buffer_ += c; }
  void u32(uint32_t v) { buffer_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void f64(double v) { buffer_.append(reinterpret_cast<const char*>(&v), sizeof v); }
  void text(const char* s) {
    uint32_t n = s ? static_cast<uint32_t>(std::strlen(s)) : 0;
    u32(n);
    if (n) buffer_.append(s, n);
    if (buffer_.size() > (1u << 16)) flush();
  }
  void flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
      ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) _exit(3);
      done += static_cast<size_t>(n);
    }
    buffer_.clear();
  }

 private:
  int fd_;
  std::string buffer_;
};

void sendWorkbook(const char* path, int fd) {
  Sender out(fd);
  const void* handle = nullptr;
  int rc = freexl_open(path, &handle);
  unsigned int count = 0;
  if (rc == FREEXL_OK && freexl_get_info(handle, FREEXL_BIFF_SHEET_COUNT, &count) != FREEXL_OK) count = 0;
  if (rc != FREEXL_OK) {
    out.byte('E');
    out.u32(static_cast<uint32_t>(rc));
    return;
  }
  unsigned int mode = FREEXL_BIFF_DATEMODE_1900;
  freexl_get_info(handle, FREEXL_BIFF_DATEMODE, &mode);
  out.byte('W');
  out.byte(mode == FREEXL_BIFF_DATEMODE_1904 ? 1 : 0);
  out.u32(count);
  for (unsigned int s = 0; s < count && s < 0xFFFF; ++s) {
    const char* name = nullptr;
    freexl_get_worksheet_name(handle, static_cast<unsigned short>(s), &name);
    out.byte('N');
    out.text(name);
    unsigned int rows = 0;
    unsigned short columns = 0;
    if (freexl_select_active_worksheet(handle, static_cast<unsigned short>(s)) != FREEXL_OK ||
        freexl_worksheet_dimensions(handle, &rows, &columns) != FREEXL_OK) {
      out.byte('F');
      continue;
    }
    for (unsigned int r = 0; r < rows; ++r) {
      for (unsigned short c = 0; c < columns; ++c) {
        FreeXL_CellValue cell;
        int got = freexl_get_cell_value(handle, r, c, &cell);
        if (got != FREEXL_OK) {
          out.byte('B');
          out.u32(r);
          out.u32(c);
          out.u32(static_cast<uint32_t>(got));
          continue;
        }
        if (cell.type == FREEXL_CELL_NULL) continue;
        out.byte('C');
        out.u32(r);
        out.u32(c);
        out.byte(static_cast<char>(cell.type));
        if (cell.type == FREEXL_CELL_INT) out.f64(cell.value.int_value);
        else if (cell.type == FREEXL_CELL_DOUBLE) out.f64(cell.value.double_value);
        else out.text(cell.value.text_value);
      }
    }
    out.byte('X');
  }
  out.byte('Z');
  freexl_close(handle);
}

// ---- the parent: the cells as values

class Receiver {
 public:
  explicit Receiver(std::string data) : data_(std::move(data)) {}
  bool more() const { return at_ < data_.size(); }
  char byte() {
    need(1);
    return data_[at_++];
  }
  uint32_t u32() {
    uint32_t v;
    need(sizeof v);
    std::memcpy(&v, data_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  double f64() {
    double v;
    need(sizeof v);
    std::memcpy(&v, data_.data() + at_, sizeof v);
    at_ += sizeof v;
    return v;
  }
  std::string text() {
    uint32_t n = u32();
    need(n);
    std::string s = data_.substr(at_, n);
    at_ += n;
    return s;
  }

 private:
  void need(size_t n) const {
    if (data_.size() - at_ < n) workbookFault("the workbook file is damaged (its reader stopped)");
  }
  std::string data_;
  size_t at_ = 0;
};

struct XlsCell {
  uint32_t row, column;  // 0-based
  Value value;
  int fault;  // a FreeXL error for this cell, 0 when it was read
};

class XlsSheet : public SheetModel {
 public:
  explicit XlsSheet(std::string name) : name_(std::move(name)) {}
  const std::string& name() const override { return name_; }
  Value value(int row, int column) override {
    if (!readable_) workbookFault("the sheet " + name_ + " cannot be read");
    auto it = std::lower_bound(cells_.begin(), cells_.end(), std::pair<int, int>(row - 1, column - 1),
                               [](const XlsCell& c, std::pair<int, int> at) {
                                 return std::pair<int, int>(static_cast<int>(c.row), static_cast<int>(c.column)) < at;
                               });
    if (it == cells_.end() || static_cast<int>(it->row) != row - 1 || static_cast<int>(it->column) != column - 1)
      return Nil{};
    if (it->fault) workbookFault(freexlText(it->fault));
    return it->value;
  }
  UsedBlock usedBlock() override {
    if (!readable_) workbookFault("the sheet " + name_ + " cannot be read");
    return used_;
  }
  void setValue(int, int, const Value&) override { workbookFault("the workbook is open for reading only"); }
  void setColumnWidth(int, double) override { workbookFault("the workbook is open for reading only"); }
  void autoFit(int) override { workbookFault("the workbook is open for reading only"); }
  double columnWidth(int) const override { return -1; }

  void add(XlsCell cell) {
    used_.add(static_cast<int>(cell.row) + 1, static_cast<int>(cell.column) + 1);
    cells_.push_back(std::move(cell));
  }
  bool readable_ = true;

 private:
  std::string name_;
  std::vector<XlsCell> cells_;  // in row and column order, as the reader sends them
  UsedBlock used_;
};

Value cellValue(unsigned char type, Receiver& in, bool& bad) {
  switch (type) {
    case FREEXL_CELL_INT:
    case FREEXL_CELL_DOUBLE: return in.f64();
    case FREEXL_CELL_TEXT:
    case FREEXL_CELL_SST_TEXT: return utf8ToCp437(in.text());
    case FREEXL_CELL_DATE:
    case FREEXL_CELL_DATETIME: {
      Value v;
      if (!isoToValue(in.text(), v)) bad = true;
      return v;
    }
    case FREEXL_CELL_TIME: {
      Value v;
      if (!isoToValue("1899-12-30T" + in.text(), v)) bad = true;
      return v;
    }
    default:
      workbookFault("the workbook file is damaged (its reader stopped)");
  }
}

class XlsFile : public WorkbookFile {
 public:
  explicit XlsFile(Receiver& in) {
    char kind = in.byte();
    if (kind == 'E') workbookFault(freexlText(static_cast<int>(in.u32())));
    if (kind != 'W') workbookFault("the workbook file is damaged (its reader stopped)");
    in.byte();  // the date system: FreeXL gives dates as calendar texts already
    uint32_t count = in.u32();
    if (count == 0) workbookFault("the workbook has no sheet");
    while (in.more()) {
      char k = in.byte();
      if (k == 'Z') break;
      if (k == 'N') {
        sheets_.push_back(std::make_unique<XlsSheet>(utf8ToCp437(in.text())));
      } else if (k == 'F' && !sheets_.empty()) {
        sheets_.back()->readable_ = false;
      } else if ((k == 'C' || k == 'B') && !sheets_.empty()) {
        XlsCell cell{in.u32(), in.u32(), Nil{}, 0};
        if (k == 'B') {
          cell.fault = static_cast<int>(in.u32());
        } else {
          bool bad = false;
          cell.value = cellValue(static_cast<unsigned char>(in.byte()), in, bad);
          if (bad) cell.fault = FREEXL_ILLEGAL_CELL_ROW_COL;
        }
        sheets_.back()->add(std::move(cell));
      } else if (k != 'X') {
        workbookFault("the workbook file is damaged (its reader stopped)");
      }
    }
    if (sheets_.size() != count) workbookFault("the workbook file is damaged (its reader stopped)");
  }
  size_t sheetCount() const override { return sheets_.size(); }
  // FreeXL does not report the workbook window's active tab: the first sheet is taken.
  size_t activeIndex() const override { return 0; }
  SheetModel& sheet(size_t index) override { return *sheets_[index]; }

 private:
  std::vector<std::unique_ptr<XlsSheet>> sheets_;
};

// Runs the reader in a child and answers what it sent; a fault when it failed.
std::string readInChild(const std::string& path) {
  int fds[2];
  if (::pipe(fds) != 0) workbookFault("the workbook cannot be read (no pipe)");
  pid_t pid = ::fork();
  if (pid < 0) {
    ::close(fds[0]);
    ::close(fds[1]);
    workbookFault("the workbook cannot be read (no process)");
  }
  if (pid == 0) {
    ::close(fds[0]);
    sendWorkbook(path.c_str(), fds[1]);
    _exit(0);
  }
  ::close(fds[1]);
  std::string data;
  char buffer[1 << 16];
  bool tooLarge = false;
  bool tooSlow = false;
  // A reader that hangs on a damaged file is stopped after a while.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(kReaderSeconds);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    pollfd p{fds[0], POLLIN, 0};
    int ready = left.count() > 0 ? ::poll(&p, 1, static_cast<int>(left.count())) : 0;
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      tooSlow = true;
      break;
    }
    ssize_t n = ::read(fds[0], buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    if (data.size() + static_cast<size_t>(n) > kMaxTransfer) {
      tooLarge = true;
      break;
    }
    data.append(buffer, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (tooLarge || tooSlow) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (tooLarge) workbookFault("the workbook holds more than the program accepts");
  if (tooSlow) workbookFault("the workbook file is damaged (its reader did not finish)");
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
    workbookFault("the workbook file is damaged (its reader failed on it)");
  return data;
}

}  // namespace

std::unique_ptr<WorkbookFile> openXlsFile(const std::string& path) {
  Receiver in(readInChild(path));
  return std::make_unique<XlsFile>(in);
}

}  // namespace rukal
