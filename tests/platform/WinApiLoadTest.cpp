// Loading libraries: beside the program first, then the ordinary search, and the failures. The
// libraries are built beside this program and in its folder "other" (tests/common/NoEntry.cpp),
// each copy answering its own number.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "WinApi.h"

namespace {

const std::string TestDir = OVR_TEST_BINARY_DIR;

int WhichCopy(HMODULE module) {
  auto which = reinterpret_cast<int (*)()>(GetProcAddress(module, "WhichCopy"));
  return which ? which() : 0;
}

}  // namespace

TEST(WinApi, LoadLibraryLooksBesideTheProgramFirst) {
  HMODULE module = LoadLibrary("libovrnoentry.so");
  ASSERT_NE(module, nullptr) << LibraryError();
  EXPECT_EQ(WhichCopy(module), 1);
  EXPECT_TRUE(FreeLibrary(module));
}

// The test's environment puts the folder "other" on the ordinary library search path.
TEST(WinApi, LoadLibraryFallsBackToTheOrdinarySearch) {
  const char* searchPath = std::getenv("LD_LIBRARY_PATH");
  if (!searchPath || std::string(searchPath).find(TestDir + "/other") == std::string::npos)
    GTEST_SKIP() << "run through ctest, which sets LD_LIBRARY_PATH";
  HMODULE module = LoadLibrary("libovrnoentry_only_other.so");
  ASSERT_NE(module, nullptr) << LibraryError();
  EXPECT_EQ(WhichCopy(module), 2);
  EXPECT_TRUE(FreeLibrary(module));
}

TEST(WinApi, FailuresGiveNullAndAReason) {
  EXPECT_EQ(LoadLibrary("libno-such-library.so"), nullptr);
  EXPECT_NE(LibraryError().find("libno-such-library.so"), std::string::npos) << LibraryError();
  EXPECT_EQ(LoadLibrary(""), nullptr);
  EXPECT_EQ(LibraryError(), "no library name");
  EXPECT_EQ(GetProcAddress(nullptr, "CallIntoKernel"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
  HMODULE module = LoadLibrary("libm.so.6");
  ASSERT_NE(module, nullptr) << LibraryError();
  EXPECT_EQ(LibraryError(), "");
  EXPECT_NE(GetProcAddress(module, "cos"), nullptr);
  EXPECT_EQ(GetProcAddress(module, "CallIntoKernel"), nullptr);
  EXPECT_TRUE(FreeLibrary(module));
}
