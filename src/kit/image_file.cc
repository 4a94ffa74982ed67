#include "kit/image_file.h"

#include "kit/resources.h"
#include "platform/images.h"

namespace rukal::kit {

QImage loadImageFile(const std::string& path) {
  ImageResult result = readImageFile(path);
  if (result.status != ImageStatus::Loaded) return QImage();
  return toQImage(result.image);
}

}  // namespace rukal::kit
