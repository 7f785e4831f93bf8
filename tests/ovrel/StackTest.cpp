// The compiler recurses once per nesting level and stops at the nesting limit; these tests run
// the deepest texts it accepts, and texts far beyond the limit, on a thread with a small stack,
// so a change that makes the recursion hungrier shows here before it crashes a host. Under
// AddressSanitizer frames are several times larger, which the stack size allows for.
#include <gtest/gtest.h>
#include <pthread.h>

#include <functional>
#include <string>
#include <vector>

#include "KernelHost.h"

namespace {

constexpr size_t TestStack = 2u << 20;

void RunOnSmallStack(const std::function<void()>& work) {
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, TestStack);
  pthread_t thread;
  auto body = [](void* arg) -> void* {
    (*static_cast<const std::function<void()>*>(arg))();
    return nullptr;
  };
  ASSERT_EQ(pthread_create(&thread, &attr, body, const_cast<std::function<void()>*>(&work)), 0);
  pthread_join(thread, nullptr);
  pthread_attr_destroy(&attr);
}

std::string Repeat(const std::string& piece, int Count) {
  std::string text;
  for (int i = 0; i < Count; ++i) text += piece;
  return text;
}

struct TRow {
  std::string Name;
  std::string Text;
  int ErrorNo;  // 0 when the text must run
};

std::vector<TRow> Rows() {
  return {
      {"parentheses", "return " + Repeat("(", 190) + "1" + Repeat(")", 190) + ";", 0},
      {"blocks", Repeat("{", 195) + "println(1);" + Repeat("}", 195), 0},
      {"lists", "return " + Repeat("[", 190) + Repeat("]", 190) + ";", 0},
      {"finally", Repeat("try { ", 95) + "return 1;" + Repeat(" } finally { println(0); }", 95), 0},
      {"calls", "int f(int x) { return x; }\nreturn " + Repeat("f(", 190) + "1" + Repeat(")", 190) + ";", 0},
      {"parentheses beyond", "return " + Repeat("(", 100000) + ";", 1201},
      {"blocks beyond", Repeat("{", 100000), 1201},
      {"unary beyond", "return " + Repeat("!-", 100000) + "1;", 1201},
      {"else-if chain", "int n = 1;\nif (n == 0) n = 0;" + Repeat(" else if (n == 2) n = 2;", 20000), 0},
  };
}

TEST(KernelStack, DeepTextsFitOnASmallStack) {
  for (const TRow& row : Rows()) {
    SCOPED_TRACE(row.Name);
    int answer = -2;
    int errorNo = -1;
    RunOnSmallStack([&] {
      TKernelHost host;
      answer = host.Execute(row.Text);
      errorNo = host.Error().ErrorNo;
    });
    EXPECT_EQ(answer, row.ErrorNo == 0 ? 1 : 0);
    EXPECT_EQ(errorNo, row.ErrorNo);
  }
}

}  // namespace
