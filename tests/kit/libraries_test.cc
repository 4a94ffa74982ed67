#include "platform/libraries.h"

#include <gtest/gtest.h>

#include "support/workdir.h"

namespace rukal {
namespace {

// The stand-in that the build puts beside the program.
std::string standIn() { return test::binaryDir() + "/src/shell/BWCC32.DLL"; }

using RegisterEntry = int32_t (*)(int32_t);

class LibrariesTest : public ::testing::Test {
 protected:
  ~LibrariesTest() override { resetResources(); }
  test::WorkDir dir_;
};

TEST_F(LibrariesTest, BareNamesAreFoundInTheWorkingFolderWithoutRegardToCase) {
  ASSERT_TRUE(test::copyFile(standIn(), dir_.file("BWCC32.DLL")));
  for (const char* name : {"BWCC32.DLL", "bwcc32.dll"}) {
    ModuleHandle handle = LoadLibrary(name);
    ASSERT_GT(handle, 32) << name;
    EXPECT_EQ(libraryPath(handle), dir_.file("BWCC32.DLL"));
    auto entry = reinterpret_cast<RegisterEntry>(libraryEntry(handle, "BWCCRegister"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(kProgramModule), 1);
    EXPECT_EQ(libraryEntry(handle, "NoSuchEntry"), nullptr);
    FreeLibrary(handle);
  }
}

TEST_F(LibrariesTest, WhatCannotBeLoadedAnswersZero) {
  test::writeFile(dir_.file("broken.DLL"), "not a shared object");
  ASSERT_TRUE(test::copyFile(standIn(), dir_.file("BWCC32.DLL")));
  for (const std::string& name : {std::string("pavlin2.DLL"), std::string("broken.DLL"), std::string(""),
                                  dir_.file("BWCC32.DLL"), std::string("./BWCC32.DLL")}) {
    EXPECT_EQ(LoadLibrary(name), 0) << name;
  }
  EXPECT_EQ(libraryEntry(0, "BWCCRegister"), nullptr);
}

TEST_F(LibrariesTest, TheSystemSearchFindsInstalledLibraries) {
  ModuleHandle handle = LoadLibrary("libfreeimage.so.3");
  ASSERT_GT(handle, 32);
  EXPECT_NE(libraryEntry(handle, "FreeImage_GetVersion"), nullptr);
  FreeLibrary(handle);
}

TEST_F(LibrariesTest, ALibraryLoadedTwiceStaysUntilItsLastRelease) {
  ASSERT_TRUE(test::copyFile(standIn(), dir_.file("BWCC32.DLL")));
  ModuleHandle first = LoadLibrary("BWCC32.DLL");
  ModuleHandle second = LoadLibrary("BWCC32.DLL");
  ASSERT_GT(first, 32);
  EXPECT_EQ(first, second);
  FreeLibrary(first);
  EXPECT_NE(libraryEntry(first, "BWCCRegister"), nullptr);
  FreeLibrary(first);
  EXPECT_EQ(libraryEntry(first, "BWCCRegister"), nullptr);
  FreeLibrary(first);  // once too often: passed over
}

TEST_F(LibrariesTest, TheLastResourceLibraryStaysTheResourceModule) {
  ASSERT_TRUE(test::copyFile(standIn(), dir_.file("BWCC32.DLL")));
  EXPECT_EQ(GETRESOURCES(), kProgramModule);
  ModuleHandle bwcc = SETRESOURCES("BWCC32.DLL");
  ASSERT_GT(bwcc, 32);
  EXPECT_EQ(GETRESOURCES(), bwcc);
  // pavlin2.DLL is missing: no resource module, so the program's own module serves,
  // while the library made current before stays loaded.
  EXPECT_EQ(SETRESOURCES("pavlin2.DLL"), 0);
  EXPECT_EQ(GETRESOURCES(), kProgramModule);
  EXPECT_NE(libraryEntry(bwcc, "BWCCRegister"), nullptr);
  // A second library that loads stays current.
  EXPECT_EQ(SETRESOURCES("bwcc32.dll"), bwcc);
  EXPECT_EQ(GETRESOURCES(), bwcc);
}

}  // namespace
}  // namespace rukal
