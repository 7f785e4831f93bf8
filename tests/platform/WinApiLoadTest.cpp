// Loading libraries: beside the program first, then the ordinary search, and the failures. The
// libraries are built beside this program and in its folder "other" (tests/common/NoEntry.cpp),
// each copy answering its own number.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "WinApi.h"

namespace {

const std::string TestDir = OVR_TEST_BINARY_DIR;

int WhichCopy(HMODULE Module) {
  auto Which = reinterpret_cast<int (*)()>(GetProcAddress(Module, "WhichCopy"));
  return Which ? Which() : 0;
}

}  // namespace

TEST(WinApi, LoadLibraryLooksBesideTheProgramFirst) {
  HMODULE Module = LoadLibrary("libovrnoentry.so");
  ASSERT_NE(Module, nullptr) << LibraryError();
  EXPECT_EQ(WhichCopy(Module), 1);
  EXPECT_TRUE(FreeLibrary(Module));
}

// The test's environment puts the folder "other" on the ordinary library search path.
TEST(WinApi, LoadLibraryFallsBackToTheOrdinarySearch) {
  const char* SearchPath = std::getenv("LD_LIBRARY_PATH");
  if (!SearchPath || std::string(SearchPath).find(TestDir + "/other") == std::string::npos)
    GTEST_SKIP() << "run through ctest, which sets LD_LIBRARY_PATH";
  HMODULE Module = LoadLibrary("libovrnoentry_only_other.so");
  ASSERT_NE(Module, nullptr) << LibraryError();
  EXPECT_EQ(WhichCopy(Module), 2);
  EXPECT_TRUE(FreeLibrary(Module));
}

TEST(WinApi, FailuresGiveNullAndAReason) {
  EXPECT_EQ(LoadLibrary("libno-such-library.so"), nullptr);
  EXPECT_NE(LibraryError().find("libno-such-library.so"), std::string::npos) << LibraryError();
  EXPECT_EQ(LoadLibrary(""), nullptr);
  EXPECT_EQ(LibraryError(), "no library name");
  EXPECT_EQ(GetProcAddress(nullptr, "CallIntoKernel"), nullptr);
  EXPECT_FALSE(FreeLibrary(nullptr));
  HMODULE Module = LoadLibrary("libm.so.6");
  ASSERT_NE(Module, nullptr) << LibraryError();
  EXPECT_EQ(LibraryError(), "");
  EXPECT_NE(GetProcAddress(Module, "cos"), nullptr);
  EXPECT_EQ(GetProcAddress(Module, "CallIntoKernel"), nullptr);
  EXPECT_TRUE(FreeLibrary(Module));
}
