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
std::vector<pid_t> ChildrenOf(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  std::vector<pid_t> children;
  for (pid_t child; in >> child;) children.push_back(child);
  return children;
}

// A process is gone once it has ended, also while nobody has collected its exit status yet.
bool ProcessGone(pid_t pid) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/stat");
  std::string stat;
  if (!std::getline(in, stat)) return true;
  const size_t paren = stat.rfind(')');
  return paren == std::string::npos || stat.compare(paren, 3, ") Z") == 0;
}

template <typename TPredicate>
bool WaitUntil(TPredicate predicate) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!predicate()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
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
  TScratchDir dir;
  const std::string script = dir.WriteFile("loop.ov", "while (true) {}\n");
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  TChildProcess window({OVR_OUT_DIR "/ovrel", script});
  ASSERT_TRUE(WaitUntil([&] { return !ChildrenOf(window.Pid()).empty(); })) << window.Errors();
  const pid_t console = ChildrenOf(window.Pid()).front();
  // Between fork and exec the child still shows the window program's command line.
  const std::string expected = ConsoleProgram() + '\0' + script + '\0';
  std::string arguments;
  WaitUntil([&] {
    std::ifstream cmdline("/proc/" + std::to_string(console) + "/cmdline");
    std::stringstream text;
    text << cmdline.rdbuf();
    arguments = text.str();
    return arguments == expected;
  });
  EXPECT_EQ(arguments, expected);
  kill(window.Pid(), SIGKILL);
  EXPECT_TRUE(WaitUntil([&] { return ProcessGone(console); }));
  if (!ProcessGone(console)) kill(console, SIGKILL);
}

}  // namespace
