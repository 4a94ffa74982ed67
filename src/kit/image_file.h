// Picture files of the working folder (tile images, the picker's background) as Qt
// images.
#pragma once

#include <QImage>
#include <string>

namespace rukal::kit {

// Reads the file (found exactly or without regard to case). A null image when it is
// missing or unreadable; without the image library a PNG alerts first, every time.
QImage loadImageFile(const std::string& path);

}  // namespace rukal::kit
