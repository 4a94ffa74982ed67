// Colours as the program writes them: Windows RGB values, red in the low byte
// (8388608 is navy, 16777215 white).
#pragma once

#include <QColor>
#include <cstdint>

namespace rukal::kit {

// The Qt colour of a Windows RGB value.
inline QColor fromColorRef(uint32_t rgb) { return QColor(rgb & 0xFF, (rgb >> 8) & 0xFF, (rgb >> 16) & 0xFF); }

}  // namespace rukal::kit
