// The window program ovrel as a whole, started as a process on the offscreen platform.

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <thread>

#include "ChildProcess.h"
#include "RunnerTestSupport.h"

namespace {

// The ids of a process's children, as the system lists them.
std::vector<pid_t> ChildrenOf(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/task/" + std::to_string(Pid) + "/children");
  std::vector<pid_t> Children;
  for (pid_t Child; In >> Child;) Children.push_back(Child);
  return Children;
}

// A process is gone once it has ended, also while nobody has collected its exit status yet.
bool ProcessGone(pid_t Pid) {
  std::ifstream In("/proc/" + std::to_string(Pid) + "/stat");
  std::string Stat;
  if (!std::getline(In, Stat)) return true;
  const size_t Paren = Stat.rfind(')');
  return Paren == std::string::npos || Stat.compare(Paren, 3, ") Z") == 0;
}

template <typename TPredicate>
bool WaitUntil(TPredicate Predicate) {
  const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!Predicate()) {
    if (std::chrono::steady_clock::now() > Deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

// The window starts the console interpreter beside it on the script; should the window's
// program be killed, the script does not live on without it.
TEST(OvrelProgram, ScriptEndsWhenTheWindowProgramIsKilled) {
  if (!std::filesystem::exists(KernelLibrary())) GTEST_SKIP() << "the kernel library is not built: " << KernelLibrary();
  if (!std::filesystem::exists("/proc/self/task/" + std::to_string(getpid()) + "/children"))
    GTEST_SKIP() << "the system does not list a process's children";
  TScratchDir Dir;
  const std::string Script = Dir.WriteFile("loop.ov", "while (true) {}\n");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TChildProcess Window({OVR_OUT_DIR "/ovrel", Script});
  ASSERT_TRUE(WaitUntil([&] { return !ChildrenOf(Window.Pid()).empty(); })) << Window.Errors();
  const pid_t Console = ChildrenOf(Window.Pid()).front();
  // Between fork and exec the child still shows the window program's command line.
  const std::string Expected = ConsoleProgram() + '\0' + Script + '\0';
  std::string Arguments;
  WaitUntil([&] {
    std::ifstream Cmdline("/proc/" + std::to_string(Console) + "/cmdline");
    std::stringstream Text;
    Text << Cmdline.rdbuf();
    Arguments = Text.str();
    return Arguments == Expected;
  });
  EXPECT_EQ(Arguments, Expected);
  kill(Window.Pid(), SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(Console); }));
  if (!ProcessGone(Console)) kill(Console, SIGKILL);
}

}  // namespace
