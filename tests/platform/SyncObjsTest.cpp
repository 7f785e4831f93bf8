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
std::string UniqueName(const char* Stem) { return std::string(Stem) + "-" + std::to_string(getpid()); }

bool SharedObjectExists(const std::string& Name) {
  return FileExists("/dev/shm" + TNamedMutex::SystemName(Name));
}

// Runs Action on a thread of its own and answers whether it finished within a minute. A lock
// that never comes leaves that thread blocked; the test fails instead of hanging.
bool FinishesInTime(std::function<void()> Action) {
  auto Done = std::make_shared<std::promise<void>>();
  std::future<void> Finished = Done->get_future();
  std::thread([Action, Done] {
    Action();
    Done->set_value();
  }).detach();
  return Finished.wait_for(60s) == std::future_status::ready;
}

// The holder takes the lock twice; a second thread must wait until both holds are given up.
template <typename TLock>
void ExpectReentrantExclusion(TLock& Enter, TLock& Leave) {
  std::atomic<bool> Released{false}, SawReleased{false};
  Enter();
  Enter();
  std::thread Other([&] {
    Enter();
    SawReleased = Released.load();
    Leave();
  });
  std::this_thread::sleep_for(50ms);
  Leave();
  std::this_thread::sleep_for(50ms);
  Released = true;
  Leave();
  Other.join();
  EXPECT_TRUE(SawReleased);
}

TEST(CriticalSection, ReentrantAndExclusive) {
  TCriticalSection Section;
  std::function<void()> Enter = [&] { Section.Enter(); }, Leave = [&] { Section.Leave(); };
  ExpectReentrantExclusion(Enter, Leave);
}

TEST(CriticalSection, LeaveByANonHolderChangesNothing) {
  TCriticalSection Section;
  Section.Leave();  // held by nobody
  std::atomic<bool> Released{false}, SawReleased{false};
  Section.Enter();
  std::thread([&] { Section.Leave(); }).join();
  std::thread Other([&] {
    Section.Enter();
    SawReleased = Released.load();
    Section.Leave();
  });
  std::this_thread::sleep_for(50ms);
  Released = true;
  Section.Leave();
  Other.join();
  EXPECT_TRUE(SawReleased);
}

TEST(NamedMutex, SystemNamesNeverMeet) {
  std::string Uid = std::to_string(geteuid());
  struct {
    std::string Name, Expected;
  } Rows[] = {
      {"plain_Name-1.x", "/ovrelpad-lock-" + Uid + "-plain_Name-1.x"},
      {"a/b", "/ovrelpad-lock-" + Uid + "-a%2Fb"},
      {"a%2Fb", "/ovrelpad-lock-" + Uid + "-a%252Fb"},
      {"a b", "/ovrelpad-lock-" + Uid + "-a%20b"},
      {"\xD6\xD0", "/ovrelpad-lock-" + Uid + "-%D6%D0"},
      {std::string("cut\0here", 8), "/ovrelpad-lock-" + Uid + "-cut"},
      {std::string(300, 'x'), ""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    EXPECT_EQ(TNamedMutex::SystemName(Row.Name), Row.Expected);
  }
}

TEST(NamedMutex, TooLongNameIsRefused) {
  errno = 0;
  EXPECT_EQ(TNamedMutex::Open(std::string(300, 'x')), nullptr);
  EXPECT_EQ(errno, ENAMETOOLONG);
}

TEST(NamedMutex, TwoOpeningsAreOneReentrantLock) {
  std::string Name = UniqueName("platform-two");
  auto First = TNamedMutex::Open(Name), Second = TNamedMutex::Open(Name);
  ASSERT_TRUE(First && Second);
  // The holder takes it through the first and second object; the other thread uses the second.
  std::function<void()> Enter = [&] { First->Acquire(); }, Leave = [&] { First->Release(); };
  std::atomic<bool> Released{false}, SawReleased{false};
  First->Acquire();
  std::thread Other([&] {
    Second->Acquire();
    SawReleased = Released.load();
    Second->Release();
  });
  std::this_thread::sleep_for(50ms);
  Released = true;
  First->Release();
  Other.join();
  EXPECT_TRUE(SawReleased);
  ExpectReentrantExclusion(Enter, Leave);
}

TEST(NamedMutex, ThreadThatEndsHoldingItCountsAsReleased) {
  std::string Name = UniqueName("platform-abandoned");
  auto Lock = TNamedMutex::Open(Name);
  ASSERT_TRUE(Lock);
  std::thread([&] {
    Lock->Acquire();
    Lock->Acquire();
  }).join();
  EXPECT_TRUE(FinishesInTime([&] {
    Lock->Acquire();
    Lock->Release();
  }));
}

TEST(NamedMutex, LastCloseRemovesTheName) {
  std::string Name = UniqueName("platform-cleanup");
  auto First = TNamedMutex::Open(Name);
  auto Second = TNamedMutex::Open(Name);
  ASSERT_TRUE(First && Second);
  EXPECT_TRUE(SharedObjectExists(Name));
  First.reset();
  EXPECT_TRUE(SharedObjectExists(Name));
  Second.reset();
  EXPECT_FALSE(SharedObjectExists(Name));
  auto Again = TNamedMutex::Open(Name);  // and the name can be made afresh
  ASSERT_TRUE(Again);
  Again->Acquire();
  Again->Release();
}

// An object under the name that others may read or write could be made to hold anything.
TEST(NamedMutex, RefusesAnObjectOthersCanReach) {
  std::string Name = UniqueName("platform-foreign");
  std::string SystemName = TNamedMutex::SystemName(Name);
  int Fd = shm_open(SystemName.c_str(), O_RDWR | O_CREAT | O_EXCL, 0600);
  ASSERT_GE(Fd, 0);
  fchmod(Fd, 0666);
  close(Fd);
  errno = 0;
  EXPECT_EQ(TNamedMutex::Open(Name), nullptr);
  EXPECT_EQ(errno, EACCES);
  shm_unlink(SystemName.c_str());
}

}  // namespace
