#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <functional>
#include <future>
#include <sys/mman.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#include "ZoTestKit.h"
#include "zo/ZoLock.h"

namespace {

using namespace std::chrono_literals;

std::string UniqueName(const char* stem) { return std::string("zo-") + stem + "-" + std::to_string(getpid()); }

// Runs action on a thread of its own and answers whether it finished within a minute: a lock
// that never comes fails the test instead of hanging it.
bool FinishesInTime(std::function<void()> action) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([action, done] {
    action();
    done->set_value();
  }).detach();
  return finished.wait_for(60s) == std::future_status::ready;
}

// The exit status of a child process; -1 when it has not ended within a minute (it is killed).
int ChildStatus(pid_t child) {
  for (int tries = 0; tries < 6000; ++tries) {
    int status = 0;
    if (waitpid(child, &status, WNOHANG) == child) return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    std::this_thread::sleep_for(10ms);
  }
  kill(child, SIGKILL);
  waitpid(child, nullptr, 0);
  return -1;
}

// A flag that a forked child sees as well.
class TSharedFlag {
public:
  TSharedFlag()
      : FFlag(static_cast<std::atomic<int>*>(
            mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0))) {
    FFlag->store(0);
  }
  ~TSharedFlag() { munmap(FFlag, sizeof(std::atomic<int>)); }
  void Set() { FFlag->store(1); }
  bool IsSet() const { return FFlag->load() == 1; }

private:
  std::atomic<int>* FFlag;
};

// Holder takes the lock twice; a second thread, locking through Other, must wait until both
// holds are given up.
void ExpectReentrantExclusion(TZoLock& holder, TZoLock& other) {
  std::atomic<bool> released{false}, sawReleased{false};
  holder.Lock();
  holder.Lock();
  std::thread second([&] {
    other.Lock();
    sawReleased = released.load();
    other.Unlock();
  });
  std::this_thread::sleep_for(50ms);
  holder.Unlock();
  std::this_thread::sleep_for(50ms);
  released = true;
  holder.Unlock();
  second.join();
  EXPECT_TRUE(sawReleased);
}

TEST(ZoLock, EmptyNameGivesThePrivateForm) {
  TZoLock lock;
  EXPECT_EQ(lock.Name(), "");
  EXPECT_EQ(lock.Handle(), nullptr);
  ExpectReentrantExclusion(lock, lock);
}

TEST(ZoLock, SameNameInOneProcessIsOneLock) {
  std::string name = UniqueName("threads");
  TZoLock first(name), second(name);
  EXPECT_EQ(first.Name(), name);
  EXPECT_NE(first.Handle(), nullptr);
  ExpectReentrantExclusion(first, second);
}

// The child opens the name for itself, says it is about to lock, and reports whether the parent
// had already given the lock up when it got in.
TEST(ZoLock, NamedLockExcludesASecondProcess) {
  std::string name = UniqueName("process");
  TZoLock lock(name);
  TSharedFlag released;
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  lock.Lock();
  lock.Lock();
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TZoLock own(name);
    (void)!write(ready[1], "r", 1);
    own.Lock();
    bool fair = released.IsSet();
    own.Unlock();
    _exit(fair ? 0 : 1);
  }
  char c;
  ASSERT_EQ(read(ready[0], &c, 1), 1);
  std::this_thread::sleep_for(100ms);
  lock.Unlock();  // still held once
  std::this_thread::sleep_for(100ms);
  released.Set();
  lock.Unlock();
  EXPECT_EQ(ChildStatus(child), 0);
  close(ready[0]);
  close(ready[1]);
}

TEST(ZoLock, ProcessThatEndsHoldingTheLockCountsAsReleased) {
  std::string name = UniqueName("abandoned");
  TZoLock lock(name);
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    TZoLock own(name);
    own.Lock();
    own.Lock();
    _exit(0);  // ends holding it twice
  }
  ASSERT_EQ(ChildStatus(child), 0);
  EXPECT_TRUE(FinishesInTime([&] {
    lock.Lock();
    lock.Unlock();
  }));
  // The lock works on as before, re-entry included.
  TZoLock other(name);
  ExpectReentrantExclusion(lock, other);
}

TEST(ZoLock, ThreadThatEndsHoldingTheLockCountsAsReleased) {
  TZoLock lock(UniqueName("thread-abandoned"));
  std::thread([&] { lock.Lock(); }).join();
  EXPECT_TRUE(FinishesInTime([&] {
    lock.Lock();
    lock.Unlock();
  }));
}

TEST(ZoLock, RefusedNameRaisesWithTheName) {
  std::string name(300, 'n');
  auto e = Caught<TZoException>([&] { TZoLock lock(name); });
  ASSERT_TRUE(e);
  EXPECT_EQ(e->Message(), "Create named mutex \"" + name + "\" failed");
  EXPECT_EQ(e->Source(), nullptr);
}

}  // namespace
