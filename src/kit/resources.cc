#include "kit/resources.h"

#include <QFile>

namespace rukal::kit {
namespace {

std::string capitals(std::string name) {
  for (char& c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return name;
}

// The program's own module holds bitmap resources only, one .bmp file each.
std::optional<QByteArray> programResource(const std::string& type, const std::string& name) {
  if (type != "BITMAP" || name.find('/') != std::string::npos) return std::nullopt;
  QFile file(QString::fromStdString(":/bitmaps/" + name + ".bmp"));
  if (!file.open(QIODevice::ReadOnly)) return std::nullopt;
  return file.readAll();
}

}  // namespace

std::optional<QByteArray> findResource(ModuleHandle module, const char* type, const std::string& name) {
  std::string key = capitals(name);
  if (module == kProgramModule) return programResource(type, key);
  auto lookup = reinterpret_cast<ResourceLookup>(libraryEntry(module, kResourceEntry));
  if (!lookup) return std::nullopt;
  size_t size = 0;
  const unsigned char* bytes = lookup(type, key.c_str(), &size);
  if (!bytes || size == 0 || size > static_cast<size_t>(INT32_MAX)) return std::nullopt;
  return QByteArray(reinterpret_cast<const char*>(bytes), static_cast<qsizetype>(size));
}

QImage resourceImage(const std::string& name) {
  ModuleHandle module = GETRESOURCES();
  if (auto file = findResource(module, "RCDATA", name)) {
    ImageResult result = decodeImage(std::string_view(file->constData(), static_cast<size_t>(file->size())));
    if (result.status == ImageStatus::Loaded) return toQImage(result.image);
  }
  if (auto bitmap = findResource(module, "BITMAP", name)) {
    auto image = decodeBmp(std::string_view(bitmap->constData(), static_cast<size_t>(bitmap->size())));
    if (image) return toQImage(*image);
  }
  return QImage();
}

QImage toQImage(const Image& image) {
  QImage out(image.width, image.height, QImage::Format_ARGB32);
  if (out.isNull()) return out;
  for (int y = 0; y < image.height; ++y) {
    auto* line = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < image.width; ++x) line[x] = image.pixel(x, y);
  }
  return out;
}

}  // namespace rukal::kit
