// Workbooks in the .xlsx format, read with libzip and expat.
#include "platform/spreadsheet/automation_error.h"
#include "platform/spreadsheet/workbook_file.h"
#include "platform/spreadsheet/workbook_parts.h"
#include "platform/spreadsheet/xlsx_sheet.h"

namespace rukal {
namespace {

class ReadOnlySheet : public SheetModel {
 public:
  void setValue(int, int, const Value&) override { workbookFault("the workbook is open for reading only"); }
  void setColumnWidth(int, double) override { workbookFault("the workbook is open for reading only"); }
  void autoFit(int) override { workbookFault("the workbook is open for reading only"); }
  double columnWidth(int) const override { return -1; }
};

class XlsxSheetModel : public ReadOnlySheet {
 public:
  XlsxSheetModel(const ZipPackage& package, const SheetEntry& entry, const std::vector<std::string>& strings,
                 const std::vector<bool>& dates, bool date1904)
      : name_(entry.name), reader_(package, entry.part, strings, dates, date1904) {}
  const std::string& name() const override { return name_; }
  Value value(int row, int column) override {
    scanned();
    return reader_.value(row, column);
  }
  UsedBlock usedBlock() override {
    scanned();
    return used_;
  }
  bool nextStoredCell(int& row, int& column) override {
    scanned();
    return reader_.nextStored(row, column);
  }
  void scanned() {
    if (!scanned_) {
      used_ = reader_.scan();
      scanned_ = true;
    }
  }

 private:
  std::string name_;
  XlsxSheet reader_;
  UsedBlock used_;
  bool scanned_ = false;
};

class XlsxFile : public WorkbookFile {
 public:
  explicit XlsxFile(const std::string& path) : package_(ZipPackage::open(path)) {
    info_ = readWorkbookInfo(*package_);
    dates_ = readDateStyles(*package_, info_.stylesPart);
    strings_ = readSharedStrings(*package_, info_.sharedStringsPart);
    sheets_.resize(info_.sheets.size());
  }
  size_t sheetCount() const override { return info_.sheets.size(); }
  size_t activeIndex() const override { return info_.activeTab; }
  SheetModel& sheet(size_t index) override {
    if (!sheets_[index]) {
      const SheetEntry& entry = info_.sheets[index];
      if (!entry.worksheet) workbookFault("the sheet " + entry.name + " is not a worksheet");
      if (entry.part.empty() || !package_->has(entry.part))
        workbookFault("the sheet " + entry.name + " is missing from the package");
      auto model = std::make_unique<XlsxSheetModel>(*package_, entry, strings_, dates_, info_.date1904);
      model->scanned();
      sheets_[index] = std::move(model);
    }
    return *sheets_[index];
  }

 private:
  std::unique_ptr<ZipPackage> package_;
  WorkbookInfo info_;
  std::vector<bool> dates_;
  std::vector<std::string> strings_;
  std::vector<std::unique_ptr<XlsxSheetModel>> sheets_;
};

}  // namespace

std::unique_ptr<WorkbookFile> openXlsxFile(const std::string& path) {
  auto file = std::make_unique<XlsxFile>(path);
  file->sheet(file->activeIndex());
  return file;
}

}  // namespace rukal
