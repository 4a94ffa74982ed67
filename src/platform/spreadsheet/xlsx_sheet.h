// One worksheet of an .xlsx package read as a stream: the sheet part is inflated and
// parsed as rows are asked for, so that memory holds only the shared strings and the
// rows being read, whatever the sheet's size. Rows are best asked for in ascending
// order, as the imports read them; asking for an earlier row reads the part again.
#pragma once

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "platform/spreadsheet/cell_text.h"
#include "platform/spreadsheet/used_block.h"
#include "platform/spreadsheet/xml_reader.h"
#include "platform/spreadsheet/zip_package.h"
#include "runtime/value.h"

namespace rukal {

class XlsxSheet : private XmlHandler {
 public:
  // A reader of the sheet part over the package's shared strings and date styles
  // (which must outlive it).
  XlsxSheet(const ZipPackage& package, std::string part, const std::vector<std::string>& sharedStrings,
            const std::vector<bool>& dateStyles, bool date1904);
  ~XlsxSheet() override;

  // Reads the whole part once for its used block; a WorkbookFault for a sheet that
  // is malformed, out of row or column order, or beyond the sheet's limits.
  UsedBlock scan();

  // The value of a cell (1-based); a WorkbookFault for a cell whose content cannot be
  // read (a bad number, a shared string that does not exist).
  Value value(int row, int column);

  // Moves (row, column) to the first stored cell at or after it, in row order; false
  // when none follows.
  bool nextStored(int& row, int& column);

 private:
  struct Cell {
    int column;
    Value value;
    long shared;        // the index of its shared string, or -1
    const char* fault;  // why the cell cannot be read (" holds no number"), or null
  };
  struct Row {
    int number;
    std::vector<Cell> cells;
  };

  void start(XmlNs ns, std::string_view local, const XmlAttributes& attrs) override;
  void end(XmlNs ns, std::string_view local) override;
  void text(std::string_view s) override;

  void restart(bool scanOnly);
  // Parses the next buffer of the part; false at its end.
  bool advance();
  void finishCell();
  [[noreturn]] void tooLong() const;

  const ZipPackage& package_;
  std::string part_;
  const std::vector<std::string>& sharedStrings_;
  const std::vector<bool>& dateStyles_;
  bool date1904_;

  std::unique_ptr<ZipStream> stream_;
  std::unique_ptr<XmlReader> reader_;
  bool atEnd_ = true;
  bool scanOnly_ = false;
  UsedBlock used_;
  std::deque<Row> rows_;
  int dropped_ = 0;  // rows up to this number have been read and let go

  // The parse position.
  int depthInSheetData_ = 0;
  bool inRow_ = false;
  int rowNumber_ = 0;
  int lastRowNumber_ = 0;
  Row current_;
  size_t lastWidth_ = 0;  // the cells of the last row, to size the next one
  bool inCell_ = false;
  int cellColumn_ = 0;
  int lastColumn_ = 0;
  long cellStyle_ = 0;
  char cellType_ = 'n';  // n, s, t (str), i (inlineStr), b, e, d, ? (unknown)
  bool cellHasValue_ = false;
  int capture_ = 0;  // 1 inside <v>, 2 inside <is><t>
  bool inInline_ = false;
  int phonetic_ = 0;
  std::string valueText_;
  TextLength valueLength_;
};

}  // namespace rukal
