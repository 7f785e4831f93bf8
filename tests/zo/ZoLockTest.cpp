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

std::string UniqueName(const char* Stem) { return std::string("zo-") + Stem + "-" + std::to_string(getpid()); }

// Runs Action on a thread of its own and answers whether it finished within a minute: a lock
// that never comes fails the test instead of hanging it.
bool FinishesInTime(std::function<void()> Action) {
  auto Done = std::make_shared<std::promise<void>>();
  std::future<void> Finished = Done->get_future();
  std::thread([Action, Done] {
    Action();
    Done->set_value();
  }).detach();
  return Finished.wait_for(60s) == std::future_status::ready;
}

// The exit status of a child process; -1 when it has not ended within a minute (it is killed).
int ChildStatus(pid_t Child) {
  for (int Tries = 0; Tries < 6000; ++Tries) {
    int Status = 0;
    if (waitpid(Child, &Status, WNOHANG) == Child) return WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    std::this_thread::sleep_for(10ms);
  }
  kill(Child, SIGKILL);
  waitpid(Child, nullptr, 0);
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
void ExpectReentrantExclusion(TZoLock& Holder, TZoLock& Other) {
  std::atomic<bool> Released{false}, SawReleased{false};
  Holder.Lock();
  Holder.Lock();
  std::thread Second([&] {
    Other.Lock();
    SawReleased = Released.load();
    Other.Unlock();
  });
  std::this_thread::sleep_for(50ms);
  Holder.Unlock();
  std::this_thread::sleep_for(50ms);
  Released = true;
  Holder.Unlock();
  Second.join();
  EXPECT_TRUE(SawReleased);
}

TEST(ZoLock, EmptyNameGivesThePrivateForm) {
  TZoLock Lock;
  EXPECT_EQ(Lock.Name(), "");
  EXPECT_EQ(Lock.Handle(), nullptr);
  ExpectReentrantExclusion(Lock, Lock);
}

TEST(ZoLock, SameNameInOneProcessIsOneLock) {
  std::string Name = UniqueName("threads");
  TZoLock First(Name), Second(Name);
  EXPECT_EQ(First.Name(), Name);
  EXPECT_NE(First.Handle(), nullptr);
  ExpectReentrantExclusion(First, Second);
}

// The child opens the name for itself, says it is about to lock, and reports whether the parent
// had already given the lock up when it got in.
TEST(ZoLock, NamedLockExcludesASecondProcess) {
  std::string Name = UniqueName("process");
  TZoLock Lock(Name);
  TSharedFlag Released;
  int Ready[2];
  ASSERT_EQ(pipe(Ready), 0);
  Lock.Lock();
  Lock.Lock();
  pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TZoLock Own(Name);
    (void)!write(Ready[1], "r", 1);
    Own.Lock();
    bool Fair = Released.IsSet();
    Own.Unlock();
    _exit(Fair ? 0 : 1);
  }
  char C;
  ASSERT_EQ(read(Ready[0], &C, 1), 1);
  std::this_thread::sleep_for(100ms);
  Lock.Unlock();  // still held once
  std::this_thread::sleep_for(100ms);
  Released.Set();
  Lock.Unlock();
  EXPECT_EQ(ChildStatus(Child), 0);
  close(Ready[0]);
  close(Ready[1]);
}

TEST(ZoLock, ProcessThatEndsHoldingTheLockCountsAsReleased) {
  std::string Name = UniqueName("abandoned");
  TZoLock Lock(Name);
  pid_t Child = fork();
  ASSERT_GE(Child, 0);
  if (Child == 0) {
    TZoLock Own(Name);
    Own.Lock();
    Own.Lock();
    _exit(0);  // ends holding it twice
  }
  ASSERT_EQ(ChildStatus(Child), 0);
  EXPECT_TRUE(FinishesInTime([&] {
    Lock.Lock();
    Lock.Unlock();
  }));
  // The lock works on as before, re-entry included.
  TZoLock Other(Name);
  ExpectReentrantExclusion(Lock, Other);
}

TEST(ZoLock, ThreadThatEndsHoldingTheLockCountsAsReleased) {
  TZoLock Lock(UniqueName("thread-abandoned"));
  std::thread([&] { Lock.Lock(); }).join();
  EXPECT_TRUE(FinishesInTime([&] {
    Lock.Lock();
    Lock.Unlock();
  }));
}

TEST(ZoLock, RefusedNameRaisesWithTheName) {
  std::string Name(300, 'n');
  auto E = Caught<TZoException>([&] { TZoLock Lock(Name); });
  ASSERT_TRUE(E);
  EXPECT_EQ(E->Message(), "Create named mutex \"" + Name + "\" failed");
  EXPECT_EQ(E->Source(), nullptr);
}

}  // namespace
