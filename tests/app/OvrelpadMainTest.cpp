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
  explicit TArguments(std::vector<std::string> List) : Strings(std::move(List)) {
    for (std::string& S : Strings) Pointers.push_back(S.data());
    Pointers.push_back(nullptr);
    Count = static_cast<int>(Strings.size());
  }
  std::vector<std::string> Strings;
  std::vector<char*> Pointers;
  int Count;
};

std::string TempFolder() {
  std::string Template = std::filesystem::temp_directory_path().string() + "/ovrelpad-app-XXXXXX";
  return mkdtemp(Template.data()) ? Template : std::string();
}

TEST(OvrelpadMain, SendsTheKernelItsCommandsInOrderOverAWholeRun) {
  TestKernelReset();
  TArguments Args({"ovrelpad"});
  int Code = OvrelpadMain(Args.Count, Args.Pointers.data(), OVR_TEST_KERNEL, [](TMainForm& Form) {
    QMetaObject::invokeMethod(qApp, [&Form] {
      ASSERT_TRUE(QTest::qWaitForWindowActive(Form.Window()));
      Form.acRunCheck->Execute();
      Form.Close();
    }, Qt::QueuedConnection);
  });
  EXPECT_EQ(Code, 0);
  std::vector<uint32_t> Commands;
  for (const TTestKernelCall& Call : TestKernelCalls()) Commands.push_back(Call.Block.Command);
  // The first activation reads the list of built-ins for completion in an engine of its own.
  EXPECT_EQ(Commands, (std::vector<uint32_t>{kcRegisterEngine, kcKeywords, kcSetWindow, kcRegisterEngine, kcExecuteScript,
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
  TArguments Args({"ovrelpad"});
  testing::internal::CaptureStderr();
  int Code = OvrelpadMain(Args.Count, Args.Pointers.data(), OVR_TEST_KERNEL, [](TMainForm& Form) {
    QMetaObject::invokeMethod(qApp, [&Form] { Form.Close(); }, Qt::QueuedConnection);
  });
  std::string Errors = testing::internal::GetCapturedStderr();
  EXPECT_EQ(Code, 1);
  EXPECT_NE(Errors.find("shutdown refused\n"), std::string::npos) << Errors;
  EXPECT_EQ(TestKernelCalls().back().Block.Command, kcReleaseEngine);
}

TEST(OvrelpadMainDeathTest, AMissingKernelEndsTheProgramWithItsMessage) {
  TArguments Args({"ovrelpad"});
  EXPECT_EXIT(std::exit(OvrelpadMain(Args.Count, Args.Pointers.data(), "libovrel-missing.so")),
              testing::ExitedWithCode(1), "^failed load ovrel kernel: libovrel-missing.so\n$");
}

// The message is shown and the program ends before its message loop.
TEST(OvrelpadMainDeathTest, ACommandLineFileThatIsNotGbkEndsTheProgramAfterItsMessage) {
  std::string Folder = TempFolder();
  ASSERT_FALSE(Folder.empty());
  std::ofstream(Folder + "/bad.ov", std::ios::binary) << "ok\r\n\xFF\r\n";
  TArguments Args({"ovrelpad", Folder + "/bad.ov"});
  EXPECT_EXIT(std::exit(OvrelpadMain(Args.Count, Args.Pointers.data(), OVR_TEST_KERNEL)), testing::ExitedWithCode(0),
              "bad.ov.*GBK");
  std::filesystem::remove_all(Folder);
}

}  // namespace
