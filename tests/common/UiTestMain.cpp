// The main routine of the widget tests: one application object on the offscreen platform for
// the whole run, the kernel's exception messages taught to it, and the kernel library named by
// OVR_TEST_KERNEL loaded when the program has one.

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

#include "Forms.h"
#include "ovru.h"

int main(int Argc, char** Argv) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  testing::InitGoogleTest(&Argc, Argv);
  RegisterExceptionTranslator(TranslateKernelException);
#ifdef OVR_TEST_KERNEL
  LoadKernel(OVR_TEST_KERNEL);
#endif
  auto app = std::make_unique<TApplication>(Argc, Argv);
  int result = RUN_ALL_TESTS();
  app.reset();
  return result;
}
