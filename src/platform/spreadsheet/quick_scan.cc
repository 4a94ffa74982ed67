#include "platform/spreadsheet/quick_scan.h"

#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "platform/spreadsheet/cell_address.h"

namespace rukal {
namespace {

constexpr size_t kChunk = 256 * 1024;

bool enabled = true;

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

bool isMainUri(std::string_view uri) {
  return uri == "http://schemas.openxmlformats.org/spreadsheetml/2006/main" ||
         uri == "http://purl.oclc.org/ooxml/spreadsheetml/main";
}

struct Attribute {
  std::string_view name, value;
};

class Scanner {
 public:
  // Consumes what it can of data; answers the bytes used, or npos to give up.
  size_t consume(std::string_view data, bool atEnd);
  bool done() const { return rootClosed_; }
  UsedBlock block;

 private:
  // One tag from '<' to '>' (both excluded from `inside`); false to give up.
  bool tag(std::string_view inside);
  bool startTag(std::string_view name, const std::vector<Attribute>& attrs, bool selfClosing);
  bool endTag(std::string_view name);
  bool isMain(std::string_view qualified, std::string_view& local) const;
  void finishCell();

  bool sawRoot_ = false;
  bool rootClosed_ = false;
  std::string mainPrefix_;  // the prefix bound to the main namespace on the root
  bool mainIsDefault_ = false;
  bool hasMain_ = false;
  std::vector<std::string> open_;  // names of the open elements
  std::vector<Attribute> attrs_;
  int sheetData_ = 0;
  bool inRow_ = false;
  int row_ = 0, lastRow_ = 0, lastColumn_ = 0;
  bool inCell_ = false;
  int column_ = 0;
  bool used_ = false;
};

bool parseNumber(std::string_view s, long limit, long& out) {
  if (s.empty() || s.size() > 9) return false;
  out = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    out = out * 10 + (c - '0');
  }
  return out <= limit;
}

bool Scanner::isMain(std::string_view qualified, std::string_view& local) const {
  size_t colon = qualified.find(':');
  if (colon == std::string_view::npos) {
    local = qualified;
    return mainIsDefault_;
  }
  local = qualified.substr(colon + 1);
  return hasMain_ && qualified.substr(0, colon) == mainPrefix_;
}

void Scanner::finishCell() {
  if (used_) block.add(row_, column_);
  inCell_ = false;
}

bool Scanner::startTag(std::string_view name, const std::vector<Attribute>& attrs, bool selfClosing) {
  if (rootClosed_) return false;
  for (const auto& a : attrs) {
    bool declares = a.name.substr(0, 5) == "xmlns" && (a.name.size() == 5 || a.name[5] == ':');
    if (!declares) continue;
    if (sawRoot_) return false;  // a declaration below the root: the full parse decides
    if (!isMainUri(a.value)) continue;
    if (a.name.size() == 5) {
      mainIsDefault_ = true;
    } else {
      if (hasMain_) return false;
      hasMain_ = true;
      mainPrefix_ = std::string(a.name.substr(6));
    }
  }
  sawRoot_ = true;
  if (!selfClosing) open_.emplace_back(name);
  std::string_view local;
  if (!isMain(name, local)) return true;
  auto find = [&](std::string_view n) -> const std::string_view* {
    for (const auto& a : attrs)
      if (a.name == n) return &a.value;
    return nullptr;
  };
  if (inCell_) {
    if (local == "v" || local == "f" || local == "is") used_ = true;
    return true;
  }
  if (local == "sheetData") {
    if (!selfClosing) ++sheetData_;
  } else if (local == "row" && sheetData_ && !inRow_) {
    long number = lastRow_ + 1;
    if (const auto* r = find("r")) {
      if (!parseNumber(*r, kMaxSheetRows, number) || number < 1) return false;
    }
    if (number > kMaxSheetRows || number <= lastRow_) return false;
    row_ = lastRow_ = static_cast<int>(number);
    lastColumn_ = 0;
    inRow_ = !selfClosing;
  } else if (local == "c" && inRow_) {
    int column = lastColumn_ + 1;
    if (const auto* r = find("r")) {
      auto ref = parseCellReference(*r);
      if (!ref || (ref->row != 0 && ref->row != row_)) return false;
      column = ref->column;
    }
    if (column > kMaxSheetColumns || column <= lastColumn_) return false;
    lastColumn_ = column_ = column;
    used_ = false;
    if (const auto* s = find("s")) {
      long style = 0;
      if (!parseNumber(*s, 1L << 30, style)) return false;
      used_ = style != 0;
    }
    inCell_ = true;
    if (selfClosing) finishCell();
  }
  return true;
}

bool Scanner::endTag(std::string_view name) {
  if (open_.empty() || open_.back() != name) return false;
  open_.pop_back();
  if (open_.empty()) rootClosed_ = true;
  std::string_view local;
  if (!isMain(name, local)) return true;
  if (inCell_) {
    if (local == "c") finishCell();
    return true;
  }
  if (local == "row" && inRow_) inRow_ = false;
  else if (local == "sheetData" && sheetData_) --sheetData_;
  return true;
}

bool Scanner::tag(std::string_view in) {
  if (in.empty()) return false;
  if (in[0] == '/') {
    std::string_view name = in.substr(1);
    while (!name.empty() && isSpace(name.back())) name.remove_suffix(1);
    return endTag(name);
  }
  bool selfClosing = in.back() == '/';
  if (selfClosing) in.remove_suffix(1);
  size_t i = 0;
  while (i < in.size() && !isSpace(in[i])) ++i;
  std::string_view name = in.substr(0, i);
  if (name.empty()) return false;
  attrs_.clear();
  for (;;) {
    while (i < in.size() && isSpace(in[i])) ++i;
    if (i == in.size()) break;
    size_t start = i;
    while (i < in.size() && in[i] != '=' && !isSpace(in[i])) ++i;
    std::string_view attr = in.substr(start, i - start);
    while (i < in.size() && isSpace(in[i])) ++i;
    if (i == in.size() || in[i] != '=') return false;
    ++i;
    while (i < in.size() && isSpace(in[i])) ++i;
    if (i == in.size() || (in[i] != '"' && in[i] != '\'')) return false;
    char quote = in[i++];
    size_t end = in.find(quote, i);
    if (end == std::string_view::npos) return false;
    std::string_view value = in.substr(i, end - i);
    // A reference or a markup sign in a value: the full parse decodes it.
    if (value.find('&') != std::string_view::npos || value.find('<') != std::string_view::npos) return false;
    attrs_.push_back(Attribute{attr, value});
    i = end + 1;
  }
  return startTag(name, attrs_, selfClosing);
}

size_t Scanner::consume(std::string_view data, bool atEnd) {
  size_t pos = 0;
  for (;;) {
    size_t lt = data.find('<', pos);
    if (lt == std::string_view::npos) return data.size();
    std::string_view rest = data.substr(lt);
    if (rest.size() < 9 && !atEnd) return lt;  // the start of the next markup is not all here
    if (rest.substr(0, 4) == "<!--") {
      size_t end = data.find("-->", lt + 4);
      if (end == std::string_view::npos) return atEnd ? std::string_view::npos : lt;
      pos = end + 3;
    } else if (rest.substr(0, 9) == "<![CDATA[") {
      size_t end = data.find("]]>", lt + 9);
      if (end == std::string_view::npos) return atEnd ? std::string_view::npos : lt;
      pos = end + 3;
    } else if (rest.substr(0, 2) == "<!") {
      return std::string_view::npos;  // a document type declaration
    } else if (rest.substr(0, 2) == "<?") {
      size_t end = data.find("?>", lt + 2);
      if (end == std::string_view::npos) return atEnd ? std::string_view::npos : lt;
      std::string_view pi = data.substr(lt + 2, end - lt - 2);
      if (pi.substr(0, 3) == "xml" && (pi.size() == 3 || isSpace(pi[3]))) {
        size_t enc = pi.find("encoding");
        if (enc != std::string_view::npos) {
          std::string_view v = pi.substr(enc + 8);
          size_t q = v.find_first_of("\"'");
          if (q == std::string_view::npos) return std::string_view::npos;
          std::string name(v.substr(q + 1, 5));
          for (char& c : name) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
          if (name != "utf-8" || (v.size() > q + 6 && v[q + 6] != v[q])) return std::string_view::npos;
        }
      }
      pos = end + 2;
    } else {
      // A tag ends at the first '>' outside quotes: from each quote, jump to its mate.
      size_t i = lt + 1;
      bool complete = false;
      for (;;) {
        const char* base = data.data();
        const char* gt = static_cast<const char*>(std::memchr(base + i, '>', data.size() - i));
        if (!gt) break;
        size_t span = static_cast<size_t>(gt - (base + i));
        const char* dq = static_cast<const char*>(std::memchr(base + i, '"', span));
        const char* sq = static_cast<const char*>(std::memchr(base + i, '\'', dq ? static_cast<size_t>(dq - (base + i)) : span));
        const char* q = sq ? sq : dq;
        if (!q) {
          i = static_cast<size_t>(gt - base);
          complete = true;
          break;
        }
        const char* mate = static_cast<const char*>(std::memchr(q + 1, *q, data.size() - static_cast<size_t>(q + 1 - base)));
        if (!mate) break;
        i = static_cast<size_t>(mate - base) + 1;
      }
      if (!complete) return atEnd ? std::string_view::npos : lt;
      if (!tag(data.substr(lt + 1, i - lt - 1))) return std::string_view::npos;
      pos = i + 1;
    }
  }
}

}  // namespace

bool quickUsedBlock(ZipStream& stream, UsedBlock& block) {
  Scanner scanner;
  std::string buffer;
  bool atEnd = false;
  while (!atEnd) {
    size_t have = buffer.size();
    buffer.resize(have + kChunk);
    size_t got = stream.read(buffer.data() + have, kChunk);
    buffer.resize(have + got);
    atEnd = got == 0;
    // A zero byte (UTF-16 text, or no text at all) is left to the full parse.
    if (std::memchr(buffer.data() + have, 0, got)) return false;
    // UTF-16 text with its byte-order mark is left to the full parse.
    if (have == 0 && !buffer.empty() && static_cast<unsigned char>(buffer[0]) >= 0xFE) return false;
    size_t used = scanner.consume(buffer, atEnd);
    if (used == std::string::npos) return false;
    buffer.erase(0, used);
    // A single tag larger than any a sheet writes: the full parse decides.
    if (buffer.size() > (16u << 20)) return false;
  }
  if (!scanner.done()) return false;
  block = scanner.block;
  return true;
}

void setQuickScanEnabled(bool on) { enabled = on; }

bool quickScanEnabled() { return enabled; }

}  // namespace rukal
