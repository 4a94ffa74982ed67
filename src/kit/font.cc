#include "kit/font.h"

#include "kit/qt_text.h"

namespace rukal::kit {

QFont makeFont(const std::string& face, int pixelHeight, bool bold) {
  QFont font(toQt(face));
  font.setPixelSize(pixelHeight);
  font.setBold(bold);
  return font;
}

}  // namespace rukal::kit
