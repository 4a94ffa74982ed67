#include "platform/spreadsheet/workbook_parts.h"

#include <charconv>
#include <cstring>
#include <map>

#include "platform/spreadsheet/automation_error.h"
#include "platform/spreadsheet/cell_text.h"
#include "platform/spreadsheet/number_format.h"
#include "platform/spreadsheet/xml_reader.h"

namespace rukal {
namespace {

struct Relationship {
  std::string type;
  std::string target;
};

bool endsWith(const std::string& s, std::string_view tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

// Parses a part as it is inflated, so that only what its handler keeps is held.
void parseWhole(const ZipPackage& package, const std::string& part, XmlHandler& handler) {
  constexpr size_t kChunk = 64 * 1024;
  auto stream = package.stream(part);
  XmlReader reader(handler, part);
  for (;;) {
    size_t got = stream->read(reader.buffer(kChunk), kChunk);
    reader.parseBuffer(got, got == 0);
    if (got == 0) break;
  }
}

bool toInt(const char* text, long& out) {
  if (!text) return false;
  const char* end = text + std::strlen(text);
  auto [p, ec] = std::from_chars(text, end, out);
  return ec == std::errc() && p == end;
}

bool isTrue(const char* text) {
  return text && (std::strcmp(text, "1") == 0 || std::strcmp(text, "true") == 0);
}

class RelsHandler : public XmlHandler {
 public:
  std::map<std::string, Relationship> rels;
  void start(XmlNs ns, std::string_view local, const XmlAttributes& attrs) override {
    if (ns != XmlNs::PackageRelationships || local != "Relationship") return;
    const char* id = attrs.get("Id");
    const char* type = attrs.get("Type");
    const char* target = attrs.get("Target");
    const char* mode = attrs.get("TargetMode");
    if (!id || !type || !target || (mode && std::strcmp(mode, "External") == 0)) return;
    rels[id] = Relationship{type, target};
  }
  void end(XmlNs, std::string_view) override {}
};

// The relationships of a part, from its _rels/<name>.rels beside it; none when absent.
std::map<std::string, Relationship> relationshipsOf(const ZipPackage& package, const std::string& part) {
  size_t slash = part.rfind('/');
  std::string folder = slash == std::string::npos ? "" : part.substr(0, slash + 1);
  std::string name = slash == std::string::npos ? part : part.substr(slash + 1);
  std::string relsPart = folder + "_rels/" + name + ".rels";
  if (!package.has(relsPart)) return {};
  RelsHandler handler;
  parseWhole(package, relsPart, handler);
  return handler.rels;
}

class WorkbookHandler : public XmlHandler {
 public:
  struct Sheet {
    std::string name, rid;
  };
  std::vector<Sheet> sheets;
  long activeTab = 0;
  bool date1904 = false;
  bool sawWorkbook = false;
  bool firstView = true;
  void start(XmlNs ns, std::string_view local, const XmlAttributes& attrs) override {
    if (ns != XmlNs::Main) return;
    if (local == "workbook") {
      sawWorkbook = true;
    } else if (local == "sheet") {
      const char* name = attrs.get("name");
      const char* rid = attrs.get("id", XmlNs::Relationships);
      sheets.push_back(Sheet{name ? name : "", rid ? rid : ""});
    } else if (local == "workbookPr") {
      date1904 = isTrue(attrs.get("date1904"));
    } else if (local == "workbookView" && firstView) {
      firstView = false;
      long tab = 0;
      if (toInt(attrs.get("activeTab"), tab)) activeTab = tab;
    }
  }
  void end(XmlNs, std::string_view) override {}
};

class StylesHandler : public XmlHandler {
 public:
  std::map<long, std::string> customFormats;
  std::vector<long> cellFormatIds;
  int inNumFmts = 0;
  int inCellXfs = 0;
  void start(XmlNs ns, std::string_view local, const XmlAttributes& attrs) override {
    if (ns != XmlNs::Main) return;
    if (local == "numFmts") {
      ++inNumFmts;
    } else if (local == "cellXfs") {
      ++inCellXfs;
    } else if (local == "numFmt" && inNumFmts) {
      long id = 0;
      const char* code = attrs.get("formatCode");
      if (toInt(attrs.get("numFmtId"), id) && code) customFormats[id] = code;
    } else if (local == "xf" && inCellXfs) {
      long id = 0;
      if (!toInt(attrs.get("numFmtId"), id)) id = 0;
      cellFormatIds.push_back(id);
    }
  }
  void end(XmlNs ns, std::string_view local) override {
    if (ns != XmlNs::Main) return;
    if (local == "numFmts" && inNumFmts) --inNumFmts;
    if (local == "cellXfs" && inCellXfs) --inCellXfs;
  }
};

class SharedStringsHandler : public XmlHandler {
 public:
  std::vector<std::string> strings;
  void start(XmlNs ns, std::string_view local, const XmlAttributes&) override {
    if (ns != XmlNs::Main) return;
    if (local == "si") {
      inItem = true;
      current.clear();
      length.reset();
    } else if (local == "rPh" || local == "phoneticPr") {
      ++phonetic;
    } else if (local == "t" && inItem && !phonetic) {
      inText = true;
    }
  }
  void end(XmlNs ns, std::string_view local) override {
    if (ns != XmlNs::Main) return;
    if (local == "si" && inItem) {
      if (length.count(current, true) > kMaxCellText) tooLong();
      strings.push_back(cellTextToCp437(current));
      inItem = false;
    } else if ((local == "rPh" || local == "phoneticPr") && phonetic) {
      --phonetic;
    } else if (local == "t") {
      inText = false;
    }
  }
  void text(std::string_view s) override {
    if (!inText) return;
    current.append(s);
    // A string longer than a cell holds is refused before it is held whole.
    if (length.count(current) > kMaxCellText) tooLong();
  }

 private:
  [[noreturn]] void tooLong() const {
    workbookFault("the workbook's shared string " + std::to_string(strings.size()) + " is longer than the " +
                  std::to_string(kMaxCellText) + " characters a cell holds");
  }
  std::string current;
  TextLength length;
  bool inItem = false;
  bool inText = false;
  int phonetic = 0;
};

}  // namespace

WorkbookInfo readWorkbookInfo(const ZipPackage& package) {
  WorkbookInfo info;
  if (package.has("_rels/.rels")) {
    for (const auto& [id, rel] : relationshipsOf(package, "")) {
      if (endsWith(rel.type, "/officeDocument")) {
        info.part = resolvePartName("", rel.target);
        break;
      }
    }
  }
  if (info.part.empty() || !package.has(info.part)) {
    if (!package.has("[Content_Types].xml") && !package.has("_rels/.rels"))
      workbookFault("the file is a zip archive but not a workbook");
    workbookFault("the package holds no workbook part");
  }
  WorkbookHandler handler;
  parseWhole(package, info.part, handler);
  if (!handler.sawWorkbook) workbookFault("the part " + info.part + " is not a workbook");
  if (handler.sheets.empty()) workbookFault("the workbook has no sheet");
  auto rels = relationshipsOf(package, info.part);
  for (const auto& sheet : handler.sheets) {
    SheetEntry entry;
    entry.name = cellTextToCp437(sheet.name);
    auto it = rels.find(sheet.rid);
    if (it != rels.end()) {
      entry.part = resolvePartName(info.part, it->second.target);
      entry.worksheet = endsWith(it->second.type, "/worksheet");
    }
    info.sheets.push_back(entry);
  }
  for (const auto& [id, rel] : rels) {
    if (endsWith(rel.type, "/styles")) info.stylesPart = resolvePartName(info.part, rel.target);
    if (endsWith(rel.type, "/sharedStrings")) info.sharedStringsPart = resolvePartName(info.part, rel.target);
  }
  info.date1904 = handler.date1904;
  // A view that names no sheet of the workbook leaves the first one active.
  if (handler.activeTab >= 0 && static_cast<size_t>(handler.activeTab) < info.sheets.size())
    info.activeTab = static_cast<size_t>(handler.activeTab);
  return info;
}

std::vector<bool> readDateStyles(const ZipPackage& package, const std::string& part) {
  std::vector<bool> dates;
  if (part.empty() || !package.has(part)) return dates;
  StylesHandler handler;
  parseWhole(package, part, handler);
  dates.reserve(handler.cellFormatIds.size());
  for (long id : handler.cellFormatIds) {
    auto it = handler.customFormats.find(id);
    dates.push_back(showsDate(id, it != handler.customFormats.end() ? &it->second : nullptr));
  }
  return dates;
}

std::vector<std::string> readSharedStrings(const ZipPackage& package, const std::string& part) {
  if (part.empty()) return {};
  if (!package.has(part)) workbookFault("the workbook part " + part + " is missing");
  SharedStringsHandler handler;
  parseWhole(package, part, handler);
  return std::move(handler.strings);
}

}  // namespace rukal
