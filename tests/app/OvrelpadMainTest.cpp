// The main routine over whole runs of the program: the kernel's commands in their order, a
// kernel that cannot be loaded, and a command-line file that is not GBK.

#include <gtest/gtest.h>

#include <QMetaObject>
#include <QTest>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>

#include "OvrelpadMain.h"
#include "TestKernel.h"
#include "frmMain.h"

namespace {

struct TArguments {
  explicit TArguments(std::vector<std::string> list) : Strings(std::move(list)) {
    for (std::string& s : Strings) Pointers.push_back(s.data());
    Pointers.push_back(nullptr);
    Count = static_cast<int>(Strings.size());
  }
  std::vector<std::string> Strings;
  std::vector<char*> Pointers;
  int Count;
};

std::string TempFolder() {
  std::string pattern = std::filesystem::temp_directory_path().string() + "/ovrelpad-app-XXXXXX";
  return mkdtemp(pattern.data()) ? pattern : std::string();
}

TEST(OvrelpadMain, SendsTheKernelItsCommandsInOrderOverAWholeRun) {
  TestKernelReset();
  TArguments args({"ovrelpad"});
  int code = OvrelpadMain(args.Count, args.Pointers.data(), OVR_TEST_KERNEL, [](TMainForm& form) {
    QMetaObject::invokeMethod(qApp, [&form] {
      ASSERT_TRUE(QTest::qWaitForWindowActive(form.Window()));
      form.acRunCheck->Execute();
      form.Close();
    }, Qt::QueuedConnection);
  });
  EXPECT_EQ(code, 0);
  std::vector<uint32_t> commands;
  for (const TTestKernelCall& call : TestKernelCalls()) commands.push_back(call.Block.Command);
  // The first activation reads the list of built-ins for completion in an engine of its own.
  EXPECT_EQ(commands, (std::vector<uint32_t>{kcRegisterEngine, kcKeywords, kcSetWindow, kcRegisterEngine, kcExecuteScript,
                                             kcReleaseEngine, kcClear, kcCompileScript, kcClear, kcShutdown, kcReleaseEngine}));
}

// The shutdown command's failure leaves the main routine: the last chance handler shows it, the
// exit code is 1, and the engine is still released afterwards.
TEST(OvrelpadMain, AFailedShutdownEndsWithExitCodeOne) {
  TestKernelReset();
  TestKernelSetHandler([](KernelBlock& Block) {
    if (Block.Command != kcShutdown) return;
    Block.ErrorFlag = 1;
    std::strcpy(Block.ErrorMessage, "shutdown refused");
  });
  TArguments args({"ovrelpad"});
  testing::internal::CaptureStderr();
  int code = OvrelpadMain(args.Count, args.Pointers.data(), OVR_TEST_KERNEL, [](TMainForm& form) {
    QMetaObject::invokeMethod(qApp, [&form] { form.Close(); }, Qt::QueuedConnection);
  });
  std::string errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(code, 1);
  EXPECT_NE(errors.find("shutdown refused\n"), std::string::npos) << errors;
  EXPECT_EQ(TestKernelCalls().back().Block.Command, kcReleaseEngine);
}

TEST(OvrelpadMainDeathTest, AMissingKernelEndsTheProgramWithItsMessage) {
  TArguments args({"ovrelpad"});
  EXPECT_EXIT(std::exit(OvrelpadMain(args.Count, args.Pointers.data(), "libovrel-missing.so")),
              testing::ExitedWithCode(1), "^failed load ovrel kernel: libovrel-missing.so\n$");
}

// The message is shown and the program ends before its message loop.
TEST(OvrelpadMainDeathTest, ACommandLineFileThatIsNotGbkEndsTheProgramAfterItsMessage) {
  std::string folder = TempFolder();
  ASSERT_FALSE(folder.empty());
  std::ofstream(folder + "/bad.ov", std::ios::binary) << "ok\r\n\xFF\r\n";
  TArguments args({"ovrelpad", folder + "/bad.ov"});
  EXPECT_EXIT(std::exit(OvrelpadMain(args.Count, args.Pointers.data(), OVR_TEST_KERNEL)), testing::ExitedWithCode(0),
              "bad.ov.*GBK");
  std::filesystem::remove_all(folder);
}

}  // namespace
