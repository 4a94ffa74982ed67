#include "platform/images.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QImage>

#include "kit/gui_support.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

void put16(std::string& s, uint32_t v) {
  s += static_cast<char>(v & 0xFF);
  s += static_cast<char>((v >> 8) & 0xFF);
}
void put32(std::string& s, uint32_t v) {
  put16(s, v & 0xFFFF);
  put16(s, v >> 16);
}

// A BMP file with a 40-byte header: the caller gives the rows as stored (padded),
// the palette or masks, and the sign of the height.
std::string bmp(int width, int height, int bpp, uint32_t compression, const std::string& extra,
                const std::string& rows) {
  std::string s = "BM";
  uint32_t offset = 14 + 40 + static_cast<uint32_t>(extra.size());
  put32(s, offset + static_cast<uint32_t>(rows.size()));
  put32(s, 0);
  put32(s, offset);
  put32(s, 40);
  put32(s, static_cast<uint32_t>(width));
  put32(s, static_cast<uint32_t>(height));
  put16(s, 1);
  put16(s, static_cast<uint32_t>(bpp));
  put32(s, compression);
  put32(s, static_cast<uint32_t>(rows.size()));
  put32(s, 2835);
  put32(s, 2835);
  put32(s, bpp <= 8 ? static_cast<uint32_t>(extra.size() / 4) : 0);  // colours in the palette
  put32(s, 0);
  return s + extra + rows;
}

std::string bytes(std::initializer_list<int> values) {
  std::string s;
  for (int v : values) s += static_cast<char>(v);
  return s;
}

TEST(Bmp, DecodesEveryLayoutThePicturesUse) {
  struct Case {
    const char* what;
    std::string file;
    std::vector<uint32_t> pixels;  // 2 x 2, rows from the top
  };
  std::string palette2 = bytes({0, 0, 0, 0, 255, 255, 255, 0});
  std::string palette4 = bytes({255, 0, 0, 0, 0, 255, 0, 0, 0, 0, 255, 0, 255, 0, 255, 0});
  std::vector<Case> cases = {
      // 24 bits, bottom-up: the first stored row is the bottom one; rows padded to 4.
      {"24-bit bottom-up",
       bmp(2, 2, 24, 0, "", bytes({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0})),
       {0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00}},
      {"24-bit top-down",
       bmp(2, -2, 24, 0, "", bytes({0, 0, 255, 0, 255, 0, 0, 0, 255, 0, 0, 255, 255, 255, 0, 0})),
       {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF}},
      {"1-bit palette", bmp(2, 2, 1, 0, palette2, bytes({0x40, 0, 0, 0, 0x80, 0, 0, 0})),
       {0xFFFFFFFF, 0xFF000000, 0xFF000000, 0xFFFFFFFF}},
      {"4-bit palette", bmp(2, 2, 4, 0, palette4, bytes({0x01, 0, 0, 0, 0x23, 0, 0, 0})),
       {0xFFFF0000, 0xFFFF00FF, 0xFF0000FF, 0xFF00FF00}},
      {"8-bit palette", bmp(2, 2, 8, 0, palette4, bytes({3, 2, 0, 0, 1, 0, 0, 0})),
       {0xFF00FF00, 0xFF0000FF, 0xFFFF00FF, 0xFFFF0000}},
      {"32-bit plain, alpha byte ignored",
       bmp(2, 2, 32, 0, "", bytes({1, 2, 3, 0, 4, 5, 6, 0, 7, 8, 9, 0, 10, 11, 12, 0})),
       {0xFF090807, 0xFF0C0B0A, 0xFF030201, 0xFF060504}},
      {"16-bit 5-6-5 masks",
       bmp(2, 2, 16, 3, bytes({0, 0xF8, 0, 0, 0xE0, 0x07, 0, 0, 0x1F, 0, 0, 0}),
           bytes({0x00, 0xF8, 0xE0, 0x07, 0x1F, 0x00, 0xFF, 0xFF})),
       {0xFF0000FF, 0xFFFFFFFF, 0xFFFF0000, 0xFF00FF00}},
  };
  for (const auto& c : cases) {
    auto image = decodeBmp(c.file);
    ASSERT_TRUE(image) << c.what;
    ASSERT_EQ(image->width, 2) << c.what;
    ASSERT_EQ(image->height, 2) << c.what;
    EXPECT_EQ(image->pixels, c.pixels) << c.what;
  }
}

TEST(Bmp, DamagedFilesAreRefusedWithoutReadingPastThem) {
  std::string good = bmp(3, 3, 24, 0, "", std::string(36, '\x7F'));
  ASSERT_TRUE(decodeBmp(good));
  for (size_t n = 0; n < good.size(); ++n) EXPECT_FALSE(decodeBmp(good.substr(0, n))) << n;
  std::vector<std::pair<const char*, std::string>> damaged = {
      {"huge width", bmp(1 << 30, 1, 24, 0, "", std::string(16, 0))},
      {"zero height", bmp(2, 0, 24, 0, "", "")},
      {"run-length", bmp(2, 2, 8, 1, std::string(1024, 0), std::string(8, 0))},
      {"palette index out of range", bmp(2, 1, 8, 0, bytes({1, 2, 3, 0}), bytes({0, 9, 0, 0}))},
      {"odd depth", bmp(2, 2, 7, 0, "", std::string(16, 0))},
  };
  for (const auto& [what, file] : damaged) EXPECT_FALSE(decodeBmp(file)) << what;
}

class ImageFileTest : public ::testing::Test {
 protected:
  ImageFileTest() { test::guiApplication(); }
  ~ImageFileTest() override { setImageLibraryName(""); }

  // A PNG written by Qt, an independent writer: 3 by 2, a different colour per pixel.
  std::string png() {
    QImage image(3, 2, QImage::Format_ARGB32);
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) image.setPixel(x, y, qRgba(40 * x, 100 * y, 200, 255 - 50 * x));
    QByteArray data;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return data.toStdString();
  }

  test::WorkDir dir_;
  test::RecordedAlerts alerts_;
};

TEST_F(ImageFileTest, PngThroughFreeImageMatchesWhatWasWritten) {
  test::writeFile(dir_.file("users.png"), png());
  ImageResult result = readImageFile("USERS.PNG");  // found without regard to case
  ASSERT_EQ(result.status, ImageStatus::Loaded);
  ASSERT_EQ(result.image.width, 3);
  ASSERT_EQ(result.image.height, 2);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x)
      EXPECT_EQ(result.image.pixel(x, y), static_cast<uint32_t>(qRgba(40 * x, 100 * y, 200, 255 - 50 * x)))
          << x << "," << y;
  EXPECT_TRUE(alerts_.alerts.empty());
}

TEST_F(ImageFileTest, WithoutFreeImageEveryPngAttemptAlertsAndBmpStillLoads) {
  setImageLibraryName("libfreeimage-missing.so.3");
  test::writeFile(dir_.file("cerrar.png"), png());
  test::writeFile(dir_.file("files.bmp"), bmp(1, 1, 24, 0, "", bytes({1, 2, 3, 0})));
  EXPECT_EQ(readImageFile("cerrar.png").status, ImageStatus::NoLibrary);
  EXPECT_EQ(readImageFile("cerrar.png").status, ImageStatus::NoLibrary);
  EXPECT_EQ(readImageFile("book.png").status, ImageStatus::Missing);  // no file: no message
  EXPECT_EQ(readImageFile("files.bmp").status, ImageStatus::Loaded);
  ASSERT_EQ(alerts_.alerts.size(), 2u);
  for (const auto& alert : alerts_.alerts) {
    EXPECT_EQ(alert.text, "Cannot load FreeImage.dll");
    EXPECT_EQ(alert.title, "Alert");
  }
}

TEST_F(ImageFileTest, GarbageIsUnreadable) {
  test::writeFile(dir_.file("Copy.png"), "\x89PNG\r\n\x1a\n but not really");
  EXPECT_EQ(readImageFile("Copy.png").status, ImageStatus::Unreadable);
  test::writeFile(dir_.file("files.bmp"), "BM short");
  EXPECT_EQ(readImageFile("files.bmp").status, ImageStatus::Unreadable);
  EXPECT_TRUE(alerts_.alerts.empty());
}

}  // namespace
}  // namespace rukal

namespace rukal {
namespace {

// The tile images and the picker's background that the project draws for the demo
// working folder read as the panel and the picker will read them.
TEST(DemoImages, EveryTileImageAndThePickerBackgroundRead) {
  test::guiApplication();
  test::RecordedAlerts alerts;
  const std::string source = test::sourceDir();
  struct Case {
    const char* file;
    int width, height;
  };
  for (Case c : {Case{"users.png", 64, 64}, Case{"Internet.bmp", 48, 48}, Case{"cerrar.png", 48, 48},
                 Case{"book.png", 48, 48}, Case{"Copy.png", 48, 48}, Case{"revisar.png", 48, 48},
                 Case{"files.bmp", 48, 48}, Case{"back.png", 480, 320}}) {
    ImageResult result = readImageFile(source + "/resources/demo/" + c.file);
    ASSERT_EQ(result.status, ImageStatus::Loaded) << c.file;
    EXPECT_EQ(result.image.width, c.width) << c.file;
    EXPECT_EQ(result.image.height, c.height) << c.file;
  }
  EXPECT_TRUE(alerts.alerts.empty());
}

}  // namespace
}  // namespace rukal
