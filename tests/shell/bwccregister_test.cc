#include "shell/bwccregister.h"

#include <dlfcn.h>
#include <link.h>

#include <gtest/gtest.h>

#include "shell/startup_fixture.h"
#include "support/recorders.h"
#include "support/workdir.h"

namespace rukal {
namespace {

// The file of an installed shared object that has no BWCCRegister entry.
std::string libraryWithoutTheEntry() {
  void* dl = ::dlopen("libz.so.1", RTLD_NOW | RTLD_LOCAL);
  if (!dl) return "";
  link_map* map = nullptr;
  std::string path;
  if (::dlinfo(dl, RTLD_DI_LINKMAP, &map) == 0 && map) path = map->l_name;
  ::dlclose(dl);
  return path;
}

class Register : public ::testing::Test {
 protected:
  ~Register() override { resetResources(); }
  test::WorkDir dir_;
  test::RecordedAlerts alerts_;
};

TEST_F(Register, CallsTheEntryWithTheModuleAndAnswersItsResult) {
  ASSERT_TRUE(test::copyFile(test::customControlsLibrary(), dir_.file("BWCC32.DLL")));
  EXPECT_EQ(BWCCREGISTER(kProgramModule), std::optional<double>(1));
  EXPECT_EQ(BWCCREGISTER(0), std::optional<double>(0));  // the stand-in's answer for no module
  EXPECT_TRUE(alerts_.alerts.empty());
}

TEST_F(Register, ReleasingAfterTheCallKeepsTheResourceLibraryLoaded) {
  ASSERT_TRUE(test::copyFile(test::customControlsLibrary(), dir_.file("BWCC32.DLL")));
  ModuleHandle kept = SETRESOURCES("BWCC32.DLL");
  ASSERT_GT(kept, 32);
  BWCCREGISTER(GETRESOURCES());
  BWCCREGISTER(GETRESOURCES());
  EXPECT_NE(libraryEntry(kept, "BWCCRegister"), nullptr);
}

TEST_F(Register, AMissingLibraryAlertsWithItsHandleAndAMissingEntryIsNothing) {
  EXPECT_EQ(BWCCREGISTER(kProgramModule), std::nullopt);
  ASSERT_EQ(alerts_.alerts.size(), 1u);
  EXPECT_EQ(alerts_.alerts[0].text, "Error code: 0 loading BWCC32.DLL");
  EXPECT_EQ(alerts_.alerts[0].title, "Alert");

  std::string other = libraryWithoutTheEntry();
  ASSERT_FALSE(other.empty());
  ASSERT_TRUE(test::copyFile(other, dir_.file("BWCC32.DLL")));
  EXPECT_EQ(BWCCREGISTER(kProgramModule), std::nullopt);
  EXPECT_EQ(alerts_.alerts.size(), 1u);  // it loaded: no further alert
}

}  // namespace
}  // namespace rukal
