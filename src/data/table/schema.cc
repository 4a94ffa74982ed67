#include "data/table/schema.h"

#include <strings.h>

namespace rukal {

int Schema::find(std::string_view name) const {
  // Names are at most 10 characters; the program's texts may carry blanks around them.
  size_t start = name.find_first_not_of(' ');
  if (start == std::string_view::npos) return -1;
  size_t end = name.find_last_not_of(' ');
  name = name.substr(start, end - start + 1);
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    if (f.flags & kFieldSystem) continue;
    if (f.name.size() == name.size() && ::strncasecmp(f.name.data(), name.data(), name.size()) == 0) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace rukal
