#include "data/table/schema.h"

#include <cctype>

namespace rukal {

bool visualFoxProVersion(uint8_t version) { return version == 0x30 || version == 0x31 || version == 0x32; }

std::string fieldFault(uint8_t version, const Field& f) {
  if (f.name.empty() || f.name.size() > 10 || f.name.find('\0') != std::string::npos) {
    return "field name \"" + f.name.substr(0, 16) + "\"";
  }
  bool vfp = visualFoxProVersion(version);
  int w = f.width;
  bool widthOk = false;
  switch (f.type) {
    case 'C': widthOk = w >= 1 && w <= 254; break;
    case 'N': case 'F': widthOk = w >= 1 && w <= 20; break;
    case 'D': widthOk = w == 8; break;
    case 'L': widthOk = w == 1; break;
    case 'M': case 'G': case 'P': widthOk = w == 10 || (vfp && w == 4); break;
    case 'I': widthOk = w == 4; break;
    case 'Y': case 'T': widthOk = w == 8; break;
    case 'B': widthOk = w == 8 || w == 10; break;
    case 'V': case 'Q': widthOk = vfp && w >= 1 && w <= 254; break;
    case 'W': widthOk = vfp && w == 4; break;
    case '0': widthOk = vfp && w >= 1 && w <= 32; break;
    default: return "field " + f.name + ": unknown type";
  }
  if (!widthOk) return "field " + f.name + ": width " + std::to_string(w) + " for type " + f.type;
  // A number needs room for its decimals, the point and a digit before it.
  if (f.decimals < 0 || f.decimals > 255 ||
      ((f.type == 'N' || f.type == 'F') && f.decimals > 0 && f.decimals > w - 2)) {
    return "field " + f.name + ": " + std::to_string(f.decimals) + " decimals in width " + std::to_string(w);
  }
  return "";
}

std::string createFault(const std::vector<Field>& fields) {
  if (fields.empty()) return "no fields";
  uint64_t recordLength = 1;
  for (const Field& f : fields) {
    if (f.type != 'C' && f.type != 'N' && f.type != 'D' && f.type != 'L') {
      return "field " + f.name + ": type " + f.type + " is not one of C, N, D, L";
    }
    std::string fault = fieldFault(0x03, f);
    if (!fault.empty()) return fault;
    recordLength += static_cast<uint64_t>(f.width);
  }
  // Header: 32 bytes, 32 a field, the terminator.
  if (32 + 32 * static_cast<uint64_t>(fields.size()) + 1 > 0xFFFF) return "header longer than 65535 bytes";
  if (recordLength > 0xFFFF) return "record longer than 65535 bytes";
  return "";
}

int Schema::find(std::string_view name) const {
  // Names are at most 10 characters; the program's texts may carry blanks around them.
  size_t start = name.find_first_not_of(' ');
  if (start == std::string_view::npos) return -1;
  size_t end = name.find_last_not_of(' ');
  name = name.substr(start, end - start + 1);
  if (name.size() > 10) return -1;
  char key[10];
  for (size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    key[i] = c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  }
  std::string_view wanted(key, name.size());
  if (byName_.empty()) {
    // A structure put together by hand, without its index.
    for (size_t i = 0; i < fields.size(); ++i) {
      if (fields[i].flags & kFieldSystem) continue;
      std::string have = fields[i].name;
      for (char& c : have) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
      if (have == wanted) return static_cast<int>(i);
    }
    return -1;
  }
  auto it = byName_.find(wanted);
  return it == byName_.end() ? -1 : it->second;
}

size_t Schema::NameHash::operator()(std::string_view name) const {
  // FNV-1a over at most ten characters.
  size_t h = 1469598103934665603ULL;
  for (char c : name) h = (h ^ static_cast<unsigned char>(c)) * 1099511628211ULL;
  return h;
}

void Schema::index() {
  byName_.clear();
  for (size_t i = 0; i < fields.size(); ++i) {
    if (fields[i].flags & kFieldSystem) continue;
    std::string key = fields[i].name;
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    byName_.emplace(key, static_cast<int>(i));
  }
}

}  // namespace rukal
