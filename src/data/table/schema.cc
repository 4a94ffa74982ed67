#include "data/table/schema.h"

#include <cctype>

namespace rukal {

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
