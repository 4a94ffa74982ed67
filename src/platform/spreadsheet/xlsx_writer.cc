#include "platform/spreadsheet/xlsx_writer.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>
#include <map>
#include <tuple>

#include "platform/spreadsheet/automation_error.h"
#include "platform/files.h"
#include "runtime/codepage.h"

namespace rukal {
namespace {

// Closes a workbook that was not closed, so that nothing leaks on a fault.
struct WorkbookGuard {
  lxw_workbook* book;
  ~WorkbookGuard() {
    if (book) workbook_close(book);
  }
};

void check(lxw_error rc, const char* what) {
  if (rc != LXW_NO_ERROR) workbookFault(std::string(what) + " (" + lxw_strerror(rc) + ")");
}

// The workbook's formats, one for each look that its cells take: a cell's own bold,
// bottom border and number format, and the date formats that a date takes otherwise.
class Formats {
 public:
  explicit Formats(lxw_workbook* book) : book_(book) {}

  // The format for a cell of that look holding that value; null for the plain look.
  lxw_format* of(const CellFormat& look, const Value& value) {
    std::string number = look.numberFormat.value_or("");
    if (number.empty() && std::holds_alternative<Date>(value)) number = "dd/mm/yyyy";
    if (number.empty() && std::holds_alternative<DateTime>(value)) number = "dd/mm/yyyy hh:mm:ss";
    const bool bold = look.bold.value_or(false);
    const int border = look.bottomBorder.value_or(0);
    if (!bold && border == 0 && number.empty()) return nullptr;
    auto key = std::make_tuple(bold, border, number);
    auto it = made_.find(key);
    if (it != made_.end()) return it->second;
    lxw_format* format = workbook_add_format(book_);
    if (!format) workbookFault("a cell format cannot be made");
    if (bold) format_set_bold(format);
    if (border != 0) format_set_bottom(format, borderStyle(border));
    if (!number.empty()) format_set_num_format(format, cp437ToUtf8(number).c_str());
    made_.emplace(key, format);
    return format;
  }

 private:
  static uint8_t borderStyle(int weight) {
    switch (weight) {
      case 1: return LXW_BORDER_HAIR;
      case 2: return LXW_BORDER_THIN;
      case 4: return LXW_BORDER_THICK;
      default: return LXW_BORDER_MEDIUM;
    }
  }

  lxw_workbook* book_;
  std::map<std::tuple<bool, int, std::string>, lxw_format*> made_;
};

void writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const Value& value, lxw_format* format) {
  if (auto* s = std::get_if<std::string>(&value)) {
    check(worksheet_write_string(sheet, row, col, cp437ToUtf8(*s).c_str(), format), "a text cannot be written");
  } else if (auto* d = std::get_if<double>(&value)) {
    check(worksheet_write_number(sheet, row, col, *d, format), "a number cannot be written");
  } else if (auto* b = std::get_if<bool>(&value)) {
    check(worksheet_write_boolean(sheet, row, col, *b, format), "a logical cannot be written");
  } else if (auto* date = std::get_if<Date>(&value)) {
    int y, m, dd;
    civilDate(date->julian, y, m, dd);
    lxw_datetime when{y, m, dd, 0, 0, 0};
    check(worksheet_write_datetime(sheet, row, col, &when, format), "a date cannot be written");
  } else if (auto* dt = std::get_if<DateTime>(&value)) {
    int y, m, dd;
    civilDate(dt->date.julian, y, m, dd);
    int ms = dt->millis;
    lxw_datetime when{y, m, dd, ms / 3600000, (ms / 60000) % 60, (ms % 60000) / 1000.0};
    check(worksheet_write_datetime(sheet, row, col, &when, format), "a date cannot be written");
  } else if (format) {
    check(worksheet_write_blank(sheet, row, col, format), "a cell's format cannot be written");
  }
}

// The columns' widths and number formats.
void writeColumns(lxw_worksheet* sheet, const MemorySheet& model, Formats& formats) {
  std::map<int, std::pair<double, lxw_format*>> columns;
  for (const auto& [col, width] : model.widths()) columns[col] = {width, nullptr};
  for (const auto& [col, number] : model.columnFormats()) {
    auto& column = columns.try_emplace(col, LXW_DEF_COL_WIDTH, nullptr).first->second;
    CellFormat look;
    look.numberFormat = number;
    column.second = formats.of(look, Nil{});
  }
  for (const auto& [col, column] : columns)
    check(worksheet_set_column(sheet, static_cast<lxw_col_t>(col - 1), static_cast<lxw_col_t>(col - 1), column.first,
                               column.second),
          "a column cannot be set");
}

}  // namespace

void saveXlsx(const std::vector<std::unique_ptr<MemorySheet>>& sheets, const std::string& path) {
  std::string folder = folderName(path);
  // A hidden name beside the workbook ("." + name + ".XXXXXX"), appended piece by piece.
  std::string hidden(".");
  hidden.append(baseName(path)).append(".XXXXXX");
  std::string temp = joinPath(folder.empty() ? "." : folder, hidden);
  int fd = ::mkstemp(temp.data());
  if (fd < 0) workbookFault("the workbook cannot be saved in " + (folder.empty() ? std::string(".") : folder));
  ::close(fd);
  try {
    lxw_workbook_options options{};
    options.use_zip64 = LXW_FALSE;
    WorkbookGuard guard{workbook_new_opt(temp.c_str(), &options)};
    if (!guard.book) workbookFault("the workbook cannot be created");
    Formats formats(guard.book);
    for (const auto& model : sheets) {
      lxw_worksheet* sheet = workbook_add_worksheet(guard.book, cp437ToUtf8(model->name()).c_str());
      if (!sheet) workbookFault("the sheet " + model->name() + " cannot be added");
      writeColumns(sheet, *model, formats);
      // Each cell with the look it shows (its column's number format included); a
      // formatted cell without a value is written blank.
      for (const auto& [at, value] : model->cells())
        writeCell(sheet, static_cast<lxw_row_t>(at.first - 1), static_cast<lxw_col_t>(at.second - 1), value,
                  formats.of(model->format(at.first, at.second), value));
      for (const auto& [at, look] : model->formats()) {
        if (model->cells().count(at)) continue;
        writeCell(sheet, static_cast<lxw_row_t>(at.first - 1), static_cast<lxw_col_t>(at.second - 1), Nil{},
                  formats.of(model->format(at.first, at.second), Nil{}));
      }
      if (model->frozenRows() > 0 || model->frozenColumns() > 0)
        worksheet_freeze_panes(sheet, static_cast<lxw_row_t>(model->frozenRows()),
                               static_cast<lxw_col_t>(model->frozenColumns()));
      const UsedBlock& selected = model->selection();
      worksheet_set_selection(sheet, static_cast<lxw_row_t>(selected.firstRow - 1),
                              static_cast<lxw_col_t>(selected.firstColumn - 1),
                              static_cast<lxw_row_t>(selected.lastRow - 1),
                              static_cast<lxw_col_t>(selected.lastColumn - 1));
    }
    lxw_error rc = workbook_close(guard.book);
    guard.book = nullptr;
    check(rc, "the workbook cannot be written");
    // The new workbook gets the permissions that the user's file-creation mask gives.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ::chmod(temp.c_str(), 0666 & ~mask);
    if (std::rename(temp.c_str(), path.c_str()) != 0) workbookFault("the workbook cannot be saved as " + path);
  } catch (...) {
    std::remove(temp.c_str());
    throw;
  }
}

}  // namespace rukal
