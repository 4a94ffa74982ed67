// Pictures of the started program on a real X server (Xvfb). With a window manager
// (openbox) the main window is maximized as on a desktop: its client area is the navy
// tile panel across the whole screen below the caption bar, with the tiles at their
// places and the scroll strip along the bottom. Without one, the program maximizes the
// window itself: the panel covers the whole screen.
#include <gtest/gtest.h>

#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <memory>
#include <cstring>
#include <thread>

#include "data/table/work_areas.h"
#include "shell/startup_fixture.h"
#include "support/workdir.h"

extern char** environ;

namespace rukal {
namespace {

constexpr int kScreenWidth = 1024;
constexpr int kScreenHeight = 768;

// A child process, ended and reaped when the object goes.
class Child {
 public:
  // Starts argv with `env` added to the environment; with `fd3`, that descriptor is
  // the child's descriptor 3.
  Child(const std::vector<std::string>& argv, const std::vector<std::string>& env, int fd3 = -1) {
    std::vector<std::string> environment;
    for (char** e = environ; *e; ++e) {
      std::string entry = *e;
      bool replaced = false;
      for (const auto& add : env) replaced |= entry.compare(0, add.find('=') + 1, add, 0, add.find('=') + 1) == 0;
      if (!replaced) environment.push_back(entry);
    }
    environment.insert(environment.end(), env.begin(), env.end());
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (const auto& e : environment) envp.push_back(const_cast<char*>(e.c_str()));
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (fd3 >= 0) posix_spawn_file_actions_adddup2(&actions, fd3, 3);
    if (posix_spawnp(&pid_, args[0], &actions, nullptr, args.data(), envp.data()) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Child() {
    if (pid_ <= 0) return;
    ::kill(pid_, SIGTERM);
    int status;
    ::waitpid(pid_, &status, 0);
  }
  bool started() const { return pid_ > 0; }
  // True while the process has not ended.
  bool running() const {
    int status;
    return pid_ > 0 && ::waitpid(pid_, &status, WNOHANG) == 0;
  }

 private:
  pid_t pid_ = -1;
};

// A screen picture in X's window dump format (xwd), as red, green, blue per pixel.
struct Picture {
  int width = 0, height = 0;
  std::vector<uint32_t> rgb;
};

uint32_t be32(const std::string& b, size_t at) {
  return static_cast<uint32_t>(static_cast<unsigned char>(b[at])) << 24 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 1])) << 16 |
         static_cast<uint32_t>(static_cast<unsigned char>(b[at + 2])) << 8 | static_cast<unsigned char>(b[at + 3]);
}

// Reads a Z-pixmap dump of a true-colour screen; false for anything else.
bool readXwd(const std::string& b, Picture& picture) {
  if (b.size() < 100) return false;
  uint32_t headerSize = be32(b, 0), format = be32(b, 8), width = be32(b, 16), height = be32(b, 20);
  uint32_t byteOrder = be32(b, 28), bitsPerPixel = be32(b, 44), bytesPerLine = be32(b, 48);
  uint32_t masks[3] = {be32(b, 56), be32(b, 60), be32(b, 64)}, colours = be32(b, 76);
  if (format != 2 || (bitsPerPixel != 24 && bitsPerPixel != 32) || width == 0 || width > 8192 || height > 8192)
    return false;
  size_t data = headerSize + size_t{colours} * 12, bytes = bitsPerPixel / 8;
  if (bytesPerLine < width * bytes || b.size() < data + size_t{bytesPerLine} * height) return false;
  picture.width = static_cast<int>(width);
  picture.height = static_cast<int>(height);
  picture.rgb.resize(size_t{width} * height);
  for (uint32_t y = 0; y < height; ++y) {
    for (uint32_t x = 0; x < width; ++x) {
      size_t at = data + size_t{y} * bytesPerLine + x * bytes;
      uint32_t v = 0;
      for (size_t i = 0; i < bytes; ++i) {
        uint32_t byte = static_cast<unsigned char>(b[at + i]);
        v |= byteOrder == 0 ? byte << (8 * i) : byte << (8 * (bytes - 1 - i));
      }
      uint32_t rgb = 0;
      for (uint32_t mask : masks) {
        int shift = 0;
        while (mask && !((mask >> shift) & 1)) ++shift;
        rgb = rgb << 8 | ((v & mask) >> shift & 0xFF);
      }
      picture.rgb[size_t{y} * width + x] = rgb;
    }
  }
  return true;
}

struct Area {
  int left = INT32_MAX, top = INT32_MAX, right = -1, bottom = -1;
  long pixels = 0;
  int width() const { return right - left + 1; }
  int height() const { return bottom - top + 1; }
};

// Where the pixels of one colour lie, and how many there are.
Area areaOf(const Picture& picture, uint32_t rgb) {
  Area area;
  for (int y = 0; y < picture.height; ++y) {
    for (int x = 0; x < picture.width; ++x) {
      if (picture.rgb[size_t(y) * picture.width + x] != rgb) continue;
      area.left = std::min(area.left, x), area.right = std::max(area.right, x);
      area.top = std::min(area.top, y), area.bottom = std::max(area.bottom, y);
      ++area.pixels;
    }
  }
  return area;
}

// An X server of the test's screen size; its display (":n") once it runs, else "".
std::string startXvfb(std::unique_ptr<Child>& xvfb) {
  // The X server tells its display number on descriptor 3.
  int fds[2];
  if (::pipe(fds) != 0) return "";
  xvfb = std::make_unique<Child>(std::vector<std::string>{"Xvfb", "-displayfd", "3", "-screen", "0",
                                                          std::to_string(kScreenWidth) + "x" +
                                                              std::to_string(kScreenHeight) + "x24",
                                                          "-nolisten", "tcp"},
                                 std::vector<std::string>{}, fds[1]);
  ::close(fds[1]);
  std::string number;
  pollfd wait{fds[0], POLLIN, 0};
  char c;
  while (xvfb->started() && ::poll(&wait, 1, 15000) == 1 && ::read(fds[0], &c, 1) == 1 && c != '\n') number += c;
  ::close(fds[0]);
  return number.empty() ? "" : ":" + number;
}

// Takes pictures of the screen until the navy of the started program's panel has come
// and stands still in two pictures; answers its area, the last picture in `picture`.
Area waitForNavy(const std::string& display, Picture& picture) {
  Area navy, previous;
  for (int i = 0; i < 100; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    std::string dump;
    if (test::run({"timeout", "10", "xwd", "-root", "-silent", "-display", display}, &dump) != 0) break;
    if (!readXwd(dump, picture)) break;
    previous = navy;
    navy = areaOf(picture, 0x000080);
    if (navy.pixels > 0 && navy.pixels == previous.pixels && navy.top == previous.top) break;
  }
  return navy;
}

// A working folder with one company, and a display of its own.
class StartedWindowPicture : public ::testing::Test {
 protected:
  void SetUp() override {
    test::makeCompany(dir, "co1", "COMERCIAL ANDINA S.A.C.");
    test::makeCompanyList(dir, {"co1"});
    closeAllTables();
    display = startXvfb(xvfb);
    ASSERT_FALSE(display.empty()) << "Xvfb did not start";
  }
  test::WorkDir dir;
  std::unique_ptr<Child> xvfb;
  std::string display;
};

TEST_F(StartedWindowPicture, MaximizedTilePanelUnderAWindowManager) {
  Child openbox({"openbox"}, {"DISPLAY=" + display});
  ASSERT_TRUE(openbox.started());
  bool managed = false;
  for (int i = 0; i < 100 && !managed; ++i) {
    std::string out;
    test::run({"timeout", "10", "xprop", "-display", display, "-root", "_NET_SUPPORTING_WM_CHECK"}, &out);
    managed = out.find("window id") != std::string::npos;
    if (!managed) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(managed) << "openbox did not take the screen";

  Child program({test::binaryDir() + "/src/shell/rukal"}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(program.started());
  Picture picture;
  Area navy = waitForNavy(display, picture);
  ASSERT_GT(navy.pixels, 0) << "no navy window appeared";
  EXPECT_TRUE(program.running()) << "the program did not stay up";
  ASSERT_EQ(picture.width, kScreenWidth);
  // The navy pane: as wide as the screen, from below the caption bar down to the
  // bottom of the screen (the strip lies over its last 20 rows).
  EXPECT_EQ(navy.left, 0);
  EXPECT_EQ(navy.width(), kScreenWidth);
  EXPECT_GE(navy.bottom, kScreenHeight - 1 - 20);
  EXPECT_GT(navy.top, 0);   // the caption bar is above it
  EXPECT_LT(navy.top, 60);  // and it is no more than a caption bar
  EXPECT_GT(navy.height(), 289);  // nothing like the restored 545 by 289 window
  // Tiles, by their pane colours, at their places in the panel.
  struct Tile {
    const char* name;
    uint32_t rgb;
    int left, top, width, height;
  };
  for (Tile t : {Tile{"Empresa", 0x00CE00, 100, 250, 228, 110}, Tile{"Salir", 0xFFA042, 218, 368, 110, 110},
                 Tile{"templates", 0xD5B101, 360, 250, 488, 110}, Tile{"reviews", 0x18984E, 360, 486, 488, 110},
                 Tile{"Guia de Uso", 0x800080, 880, 250, kScreenWidth - 880, 110}}) {  // cut off by the screen edge
    Area area = areaOf(picture, t.rgb);
    EXPECT_EQ(area.left, t.left) << t.name;
    EXPECT_EQ(area.top, navy.top + t.top) << t.name;
    EXPECT_EQ(area.width(), t.width) << t.name;
    EXPECT_EQ(area.height(), t.height) << t.name;
  }
  // The scroll strip: the tiles can always slide.
  Area strip = areaOf(picture, 0x6C6EBE);
  EXPECT_EQ(strip.left, 0);
  EXPECT_EQ(strip.width(), kScreenWidth);
  EXPECT_EQ(strip.bottom, kScreenHeight - 1);
  EXPECT_EQ(strip.height(), 20);
}

TEST_F(StartedWindowPicture, WithoutAWindowManagerTheWindowCoversTheScreen) {
  // Nobody maximizes the window here but the program itself.
  Child program({test::binaryDir() + "/src/shell/rukal"}, {"DISPLAY=" + display, "QT_QPA_PLATFORM=xcb"});
  ASSERT_TRUE(program.started());
  Picture picture;
  Area navy = waitForNavy(display, picture);
  ASSERT_GT(navy.pixels, 0) << "no navy window appeared";
  EXPECT_TRUE(program.running()) << "the program did not stay up";
  // The panel from the screen's top left corner across the whole screen, down to the
  // scroll strip along the bottom; the tiles stand at their places from the top.
  EXPECT_EQ(navy.left, 0);
  EXPECT_EQ(navy.top, 0);
  EXPECT_EQ(navy.width(), kScreenWidth);
  EXPECT_EQ(navy.bottom, kScreenHeight - 1 - 20);
  Area strip = areaOf(picture, 0x6C6EBE);
  EXPECT_EQ(strip.left, 0);
  EXPECT_EQ(strip.width(), kScreenWidth);
  EXPECT_EQ(strip.bottom, kScreenHeight - 1);
  Area empresa = areaOf(picture, 0x00CE00);
  EXPECT_EQ(empresa.left, 100);
  EXPECT_EQ(empresa.top, 250);
}

}  // namespace
}  // namespace rukal
