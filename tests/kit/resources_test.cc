#include "kit/resources.h"

#include <gtest/gtest.h>

#include "kit/gui_support.h"
#include "support/workdir.h"

namespace rukal {
namespace {

class ResourcesTest : public ::testing::Test {
 protected:
  ResourcesTest() { test::guiApplication(); }
  ~ResourcesTest() override { resetResources(); }
  test::WorkDir dir_;
};

TEST_F(ResourcesTest, TheProgramsOwnBitmapsOnMagenta) {
  struct Case {
    const char* name;
    int side;
  };
  const QRgb magenta = qRgb(255, 0, 255);
  for (Case c : {Case{"REPORT", 32}, Case{"EXCEL", 30}, Case{"end2", 32}, Case{"End2", 32}}) {
    QImage image = kit::resourceImage(c.name);
    ASSERT_FALSE(image.isNull()) << c.name;
    EXPECT_EQ(image.size(), QSize(c.side, c.side)) << c.name;
    EXPECT_EQ(image.pixel(0, 0), magenta) << c.name;
    // A picture, not an empty square: a good part of it is drawn.
    int drawn = 0;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) drawn += image.pixel(x, y) != magenta;
    EXPECT_GT(drawn, c.side * c.side / 5) << c.name;
  }
  EXPECT_TRUE(kit::resourceImage("NOSUCH").isNull());
  EXPECT_TRUE(kit::resourceImage("../REPORT").isNull());
}

TEST_F(ResourcesTest, AResourceLibraryReplacesTheProgramsOwnBitmaps) {
  // The stand-in custom-controls library holds no bitmaps: while it is the resource
  // module, the names are looked up in it and not found.
  ASSERT_TRUE(test::copyFile(test::binaryDir() + "/src/shell/BWCC32.DLL", dir_.file("BWCC32.DLL")));
  ASSERT_GT(SETRESOURCES("BWCC32.DLL"), 32);
  EXPECT_TRUE(kit::resourceImage("REPORT").isNull());
  resetResources();
  EXPECT_FALSE(kit::resourceImage("REPORT").isNull());
}

}  // namespace
}  // namespace rukal
