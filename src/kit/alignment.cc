#include "kit/alignment.h"

#include <algorithm>
#include <cctype>

namespace rukal::kit {

Qt::Alignment alignmentOf(const std::string& words, Qt::Alignment fallback) {
  std::string upper = words;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
  auto has = [&](const char* part) { return upper.find(part) != std::string::npos; };
  Qt::Alignment horizontal = fallback & Qt::AlignHorizontal_Mask;
  Qt::Alignment vertical = fallback & Qt::AlignVertical_Mask;
  if (has("LEF")) horizontal = Qt::AlignLeft;
  else if (has("CEN")) horizontal = Qt::AlignHCenter;
  else if (has("RIG")) horizontal = Qt::AlignRight;
  if (has("TOP")) vertical = Qt::AlignTop;
  else if (has("MID")) vertical = Qt::AlignVCenter;
  else if (has("BOT")) vertical = Qt::AlignBottom;
  return horizontal | vertical;
}

}  // namespace rukal::kit
