// Loading the kernel library when it fails. This program never loads a kernel, so the gate
// stays in its not-loaded state throughout. The library loading beneath it is tested with the
// platform (tests/platform/WinApiLoadTest.cpp).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>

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
