// Loading the kernel library when it fails, and the library loading beneath it. This program
// never loads a kernel, so the gate stays in its not-loaded state throughout.

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "WinApi.h"
#include "ovru.h"

namespace {

std::string FailureOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const TOvrException& E) {
    return E.Message();
  }
  return "<no TOvrException>";
}

const std::string TestDir = OVR_TEST_BINARY_DIR;

bool IsLoaded(const std::string& Path) {
  void* Module = dlopen(Path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (Module) dlclose(Module);
  return Module != nullptr;
}

int WhichCopy(HMODULE Module) {
  auto Which = reinterpret_cast<int (*)()>(GetProcAddress(Module, "WhichCopy"));
  return Which ? Which() : 0;
}

}  // namespace

TEST(KernelLoad, FailuresNameTheLibrary) {
  const struct {
    const char* Name;
    std::string Library;
  } Rows[] = {
      {"missing", "libno-such-kernel.so"},
      {"missing with a path", TestDir + "/nowhere/libovrel.so"},
      {"no entry point beside the program", "libovrnoentry.so"},
      {"no entry point, ordinary search", "libm.so.6"},
      {"empty name", ""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(FailureOf([&] { LoadKernel(Row.Library); }), "failed load ovrel kernel: " + Row.Library);
  }
}

TEST(KernelLoad, LibraryWithoutTheEntryPointIsUnloadedAgain) {
  const std::string Path = TestDir + "/libovrnoentry.so";
  ASSERT_FALSE(IsLoaded(Path));
  EXPECT_EQ(FailureOf([] { LoadKernel("libovrnoentry.so"); }), "failed load ovrel kernel: libovrnoentry.so");
  EXPECT_FALSE(IsLoaded(Path));
}

TEST(KernelLoad, CommandsBeforeLoadingRaiseInsteadOfCalling) {
  EXPECT_EQ(FailureOf([] { ShutdownKernel(); }), "ovrel kernel not loaded");
  EXPECT_EQ(FailureOf([] { GetKernelKeywords(); }), "ovrel kernel not loaded");
  EXPECT_EQ(FailureOf([] { TOvrEngine Engine(nullptr); }), "ovrel kernel not loaded");
}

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
