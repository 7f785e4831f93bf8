// Loading the kernel library when it fails. This program never loads a kernel, so the gate
// stays in its not-loaded state throughout. The library loading beneath it is tested with the
// platform (tests/platform/WinApiLoadTest.cpp).

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <functional>

#include "ovru.h"

namespace {

std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const TOvrException& e) {
    return e.Message();
  }
  return "<no TOvrException>";
}

const std::string TestDir = OVR_TEST_BINARY_DIR;

bool IsLoaded(const std::string& path) {
  void* module = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
  if (module) dlclose(module);
  return module != nullptr;
}

}  // namespace

TEST(KernelLoad, FailuresNameTheLibrary) {
  const struct {
    const char* Name;
    std::string Library;
  } rows[] = {
      {"missing", "libno-such-kernel.so"},
      {"missing with a path", TestDir + "/nowhere/libovrel.so"},
      {"no entry point beside the program", "libovrnoentry.so"},
      {"no entry point, ordinary search", "libm.so.6"},
      {"empty name", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(FailureOf([&] { LoadKernel(row.Library); }), "failed load ovrel kernel: " + row.Library);
  }
}

TEST(KernelLoad, LibraryWithoutTheEntryPointIsUnloadedAgain) {
  const std::string path = TestDir + "/libovrnoentry.so";
  ASSERT_FALSE(IsLoaded(path));
  EXPECT_EQ(FailureOf([] { LoadKernel("libovrnoentry.so"); }), "failed load ovrel kernel: libovrnoentry.so");
  EXPECT_FALSE(IsLoaded(path));
}

TEST(KernelLoad, CommandsBeforeLoadingRaiseInsteadOfCalling) {
  EXPECT_EQ(FailureOf([] { ShutdownKernel(); }), "ovrel kernel not loaded");
  EXPECT_EQ(FailureOf([] { GetKernelKeywords(); }), "ovrel kernel not loaded");
  EXPECT_EQ(FailureOf([] { TOvrEngine Engine(nullptr); }), "ovrel kernel not loaded");
}
