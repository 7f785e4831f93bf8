#pragma once
// Locks: the process-private critical section and the named, system-wide mutex. Both may be taken
// again by the thread that holds them; every Enter or Acquire needs its own Leave or Release.

#include <atomic>
#include <memory>
#include <pthread.h>
#include <string>
#include <string_view>
#include <sys/types.h>

// A re-entrant lock private to this process.
class TCriticalSection {
public:
  TCriticalSection();
  ~TCriticalSection();
  TCriticalSection(const TCriticalSection&) = delete;
  TCriticalSection& operator=(const TCriticalSection&) = delete;

  void Enter();
  // Giving up a lock the calling thread does not hold does nothing.
  void Leave();

private:
  pthread_mutex_t FMutex;
};

struct TSharedLock;

// A re-entrant lock shared by every process of this user that opens the same name. A holder (a
// thread, or a whole process) that ends while holding it counts as having released it: the next
// Acquire gets it. The lock lives in POSIX shared memory, readable and writable by its owner only.
class TNamedMutex {
public:
  // Opens the lock called Name (up to its first zero byte), making it when nobody has it open.
  // Answers null, with errno set, when the system refuses.
  static std::unique_ptr<TNamedMutex> Open(std::string_view Name);
  ~TNamedMutex();
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  // Waits with no time limit until the calling thread holds the lock.
  void Acquire();
  // Gives the lock up once; a thread that does not hold it changes nothing.
  void Release();

  // The shared-memory object behind Name: the user's id and every byte of the name outside
  // [A-Za-z0-9_.-] written as %XX, so that different names never meet. Empty when too long.
  static std::string SystemName(std::string_view Name);

private:
  TNamedMutex(int fd, TSharedLock* shared, std::string systemName);

  int FFd;
  TSharedLock* FShared;
  std::string FSystemName;
  pid_t FOpenerPid;
  std::atomic<int> FHoldCount{0};
};
