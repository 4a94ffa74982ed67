// Bitmaps by name from the resource module: the resource library that start-up made
// current, else the program's own bitmaps, compiled into the kit.
#pragma once

#include <QByteArray>
#include <QImage>
#include <optional>
#include <string>

#include "platform/images.h"
#include "platform/libraries.h"

namespace rukal::kit {

// The bytes of a resource of a module by type ("RCDATA", "BITMAP") and name, names
// compared without regard to case; none when the module does not hold it.
std::optional<QByteArray> findResource(ModuleHandle module, const char* type, const std::string& name);

// A picture by name from the current resource module (GETRESOURCES): first a raw-data
// resource holding an image file, then a bitmap resource. A null image when neither is
// there or it cannot be read.
QImage resourceImage(const std::string& name);

// A decoded picture as a Qt image.
QImage toQImage(const Image& image);

}  // namespace rukal::kit
