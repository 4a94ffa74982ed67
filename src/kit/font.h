// Fonts (TFont) as the program makes them: a face name, a character height in pixels
// and a weight.
#pragma once

#include <QFont>
#include <string>

namespace rukal::kit {

// A font of the face (code page 437), character height in pixels, bold or not.
QFont makeFont(const std::string& face, int pixelHeight, bool bold);

}  // namespace rukal::kit
