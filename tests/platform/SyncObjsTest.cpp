#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <functional>
#include <future>
#include <sys/mman.h>
#include <thread>
#include <unistd.h>

#include "platform/SyncObjs.h"
#include "platform/SysUtils.h"

namespace {

using namespace std::chrono_literals;

// A lock name no other test run uses at the same time.
std::string UniqueName(const char* stem) { return std::string(stem) + "-" + std::to_string(getpid()); }

bool SharedObjectExists(const std::string& Name) {
  return FileExists("/dev/shm" + TNamedMutex::SystemName(Name));
}

// Runs action on a thread of its own and answers whether it finished within a minute. A lock
// that never comes leaves that thread blocked; the test fails instead of hanging.
bool FinishesInTime(std::function<void()> action) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([action, done] {
    action();
    done->set_value();
  }).detach();
  return finished.wait_for(60s) == std::future_status::ready;
}

// The holder takes the lock twice; a second thread must wait until both holds are given up.
template <typename TLock>
void ExpectReentrantExclusion(TLock& enter, TLock& leave) {
  std::atomic<bool> released{false}, sawReleased{false};
  enter();
  enter();
  std::thread other([&] {
    enter();
    sawReleased = released.load();
    leave();
  });
  std::this_thread::sleep_for(50ms);
  leave();
  std::this_thread::sleep_for(50ms);
  released = true;
  leave();
  other.join();
  EXPECT_TRUE(sawReleased);
}

TEST(CriticalSection, ReentrantAndExclusive) {
  TCriticalSection section;
  std::function<void()> enter = [&] { section.Enter(); }, leave = [&] { section.Leave(); };
  ExpectReentrantExclusion(enter, leave);
}

TEST(CriticalSection, LeaveByANonHolderChangesNothing) {
  TCriticalSection section;
  section.Leave();  // held by nobody
  std::atomic<bool> released{false}, sawReleased{false};
  section.Enter();
  std::thread([&] { section.Leave(); }).join();
  std::thread other([&] {
    section.Enter();
    sawReleased = released.load();
    section.Leave();
  });
  std::this_thread::sleep_for(50ms);
  released = true;
  section.Leave();
  other.join();
  EXPECT_TRUE(sawReleased);
}

TEST(NamedMutex, SystemNamesNeverMeet) {
  std::string uid = std::to_string(geteuid());
  struct {
    std::string Name, Expected;
  } rows[] = {
      {"plain_Name-1.x", "/ovrelpad-lock-" + uid + "-plain_Name-1.x"},
      {"a/b", "/ovrelpad-lock-" + uid + "-a%2Fb"},
      {"a%2Fb", "/ovrelpad-lock-" + uid + "-a%252Fb"},
      {"a b", "/ovrelpad-lock-" + uid + "-a%20b"},
      {"\xD6\xD0", "/ovrelpad-lock-" + uid + "-%D6%D0"},
      {std::string("cut\0here", 8), "/ovrelpad-lock-" + uid + "-cut"},
      {std::string(300, 'x'), ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(TNamedMutex::SystemName(row.Name), row.Expected);
  }
}

TEST(NamedMutex, TooLongNameIsRefused) {
  errno = 0;
  EXPECT_EQ(TNamedMutex::Open(std::string(300, 'x')), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(NamedMutex, TwoOpeningsAreOneReentrantLock) {
  std::string name = UniqueName("platform-two");
  auto first = TNamedMutex::Open(name), second = TNamedMutex::Open(name);
  ASSERT_TRUE(first && second);
  // The holder takes it through the first and second object; the other thread uses the second.
  std::function<void()> enter = [&] { first->Acquire(); }, leave = [&] { first->Release(); };
  std::atomic<bool> released{false}, sawReleased{false};
  first->Acquire();
  std::thread other([&] {
    second->Acquire();
    sawReleased = released.load();
    second->Release();
  });
  std::this_thread::sleep_for(50ms);
  released = true;
  first->Release();
  other.join();
  EXPECT_TRUE(sawReleased);
  ExpectReentrantExclusion(enter, leave);
}

TEST(NamedMutex, ThreadThatEndsHoldingItCountsAsReleased) {
  std::string name = UniqueName("platform-abandoned");
  auto lock = TNamedMutex::Open(name);
  ASSERT_TRUE(lock);
  std::thread([&] {
    lock->Acquire();
    lock->Acquire();
  }).join();
  EXPECT_TRUE(FinishesInTime([&] {
    lock->Acquire();
    lock->Release();
  }));
}

TEST(NamedMutex, LastCloseRemovesTheName) {
  std::string name = UniqueName("platform-cleanup");
  auto first = TNamedMutex::Open(name);
  auto second = TNamedMutex::Open(name);
  ASSERT_TRUE(first && second);
  EXPECT_TRUE(SharedObjectExists(name));
  first.reset();
  EXPECT_TRUE(SharedObjectExists(name));
  second.reset();
  EXPECT_FALSE(SharedObjectExists(name));
  auto again = TNamedMutex::Open(name);  // and the name can be made afresh
  ASSERT_TRUE(again);
  again->Acquire();
  again->Release();
}

// An object under the name that others may read or write could be made to hold anything.
TEST(NamedMutex, RefusesAnObjectOthersCanReach) {
  std::string name = UniqueName("platform-foreign");
  std::string systemName = TNamedMutex::SystemName(name);
  int fd = shm_open(systemName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(fd, 0);
  fchmod(fd, 0666);
  close(fd);
  errno = 0;
  EXPECT_EQ(TNamedMutex::Open(name), nullptr);
  EXPECT_EQ(errno, EACCES);
  shm_unlink(systemName.c_str());
}

}  // namespace
