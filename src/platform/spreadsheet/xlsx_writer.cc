#include "platform/spreadsheet/xlsx_writer.h"

#include <sys/stat.h>
#include <unistd.h>
#include <xlsxwriter.h>

#include <cstdio>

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

void writeCell(lxw_worksheet* sheet, lxw_row_t row, lxw_col_t col, const Value& value, lxw_format* dateFormat,
               lxw_format* dateTimeFormat) {
  if (auto* s = std::get_if<std::string>(&value)) {
    check(worksheet_write_string(sheet, row, col, cp437ToUtf8(*s).c_str(), nullptr), "a text cannot be written");
  } else if (auto* d = std::get_if<double>(&value)) {
    check(worksheet_write_number(sheet, row, col, *d, nullptr), "a number cannot be written");
  } else if (auto* b = std::get_if<bool>(&value)) {
    check(worksheet_write_boolean(sheet, row, col, *b, nullptr), "a logical cannot be written");
  } else if (auto* date = std::get_if<Date>(&value)) {
    int y, m, dd;
    civilDate(date->julian, y, m, dd);
    lxw_datetime when{y, m, dd, 0, 0, 0};
    check(worksheet_write_datetime(sheet, row, col, &when, dateFormat), "a date cannot be written");
  } else if (auto* dt = std::get_if<DateTime>(&value)) {
    int y, m, dd;
    civilDate(dt->date.julian, y, m, dd);
    int ms = dt->millis;
    lxw_datetime when{y, m, dd, ms / 3600000, (ms / 60000) % 60, (ms % 60000) / 1000.0};
    check(worksheet_write_datetime(sheet, row, col, &when, dateTimeFormat), "a date cannot be written");
  }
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
    lxw_format* dateFormat = workbook_add_format(guard.book);
    format_set_num_format(dateFormat, "dd/mm/yyyy");
    lxw_format* dateTimeFormat = workbook_add_format(guard.book);
    format_set_num_format(dateTimeFormat, "dd/mm/yyyy hh:mm:ss");
    for (const auto& model : sheets) {
      lxw_worksheet* sheet = workbook_add_worksheet(guard.book, cp437ToUtf8(model->name()).c_str());
      if (!sheet) workbookFault("the sheet " + model->name() + " cannot be added");
      for (const auto& [col, width] : model->widths())
        check(worksheet_set_column(sheet, static_cast<lxw_col_t>(col - 1), static_cast<lxw_col_t>(col - 1), width,
                                   nullptr),
              "a column width cannot be set");
      for (const auto& [at, value] : model->cells())
        writeCell(sheet, static_cast<lxw_row_t>(at.first - 1), static_cast<lxw_col_t>(at.second - 1), value,
                  dateFormat, dateTimeFormat);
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
