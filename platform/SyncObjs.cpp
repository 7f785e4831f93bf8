#include "SyncObjs.h"

#include <cerrno>
#include <climits>
#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include "SysUtils.h"

// ---- TCriticalSection ----

TCriticalSection::TCriticalSection() {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&FMutex, &attr);
  pthread_mutexattr_destroy(&attr);
}

TCriticalSection::~TCriticalSection() { pthread_mutex_destroy(&FMutex); }

void TCriticalSection::Enter() { pthread_mutex_lock(&FMutex); }

// A recursive mutex refuses an unlock by a thread that does not hold it (EPERM), which is what
// makes a stray Leave harmless.
void TCriticalSection::Leave() { pthread_mutex_unlock(&FMutex); }

// ---- TNamedMutex ----
//
// The shared memory holds a robust, process-shared, recursive mutex. Two byte-range locks on the
// memory object's file (open-file-description locks, which the kernel drops when a process dies)
// keep its life in order:
//   byte 0, the guard: held exclusively while a process sets the object up or lets it go, so two
//           processes that open the same name at once never both initialise the mutex;
//   byte 1, the users: every open lock holds it shared; the one that can make it exclusive on
//           closing is the last user and removes the name.

struct TSharedLock {
  std::atomic<uint32_t> Magic;
  pthread_mutex_t Mutex;
};

namespace {

constexpr uint32_t InitialisedMagic = 0x4F4C4B31;
constexpr off_t GuardByte = 0;
constexpr off_t UsersByte = 1;

bool SetRangeLock(int fd, off_t byte, short type, bool wait) {
  struct flock range {};
  range.l_type = type;
  range.l_whence = SEEK_SET;
  range.l_start = byte;
  range.l_len = 1;
  while (fcntl(fd, wait ? F_OFD_SETLKW : F_OFD_SETLK, &range) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Another user's object under our name is never used: it could be made to hold anything.
bool OwnedByUs(int fd, struct stat& st) {
  if (fstat(fd, &st) != 0) return false;
  if (st.st_uid == geteuid() && (st.st_mode & 077) == 0) return true;
  errno = EACCES;
  return false;
}

bool InitMutex(pthread_mutex_t* mutex) {
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_setpshared(&attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&attr, PTHREAD_MUTEX_ROBUST);
  int r = pthread_mutex_init(mutex, &attr);
  pthread_mutexattr_destroy(&attr);
  if (r != 0) errno = r;
  return r == 0;
}

// Maps the object, giving it its size and its mutex when no one has done so yet. Runs under the
// guard byte; a process that died half-way leaves the magic number unset, so the next one
// initialises again.
TSharedLock* MapShared(int fd, const struct stat& st) {
  if (st.st_size < static_cast<off_t>(sizeof(TSharedLock)) && ftruncate(fd, sizeof(TSharedLock)) != 0)
    return nullptr;
  void* p = mmap(nullptr, sizeof(TSharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
  if (p == MAP_FAILED) return nullptr;
  auto* shared = static_cast<TSharedLock*>(p);
  if (shared->Magic.load(std::memory_order_acquire) != InitialisedMagic) {
    if (!InitMutex(&shared->Mutex)) {
      int error = errno;
      munmap(p, sizeof(TSharedLock));
      errno = error;
      return nullptr;
    }
    shared->Magic.store(InitialisedMagic, std::memory_order_release);
  }
  return shared;
}

void CloseKeepingErrno(int fd) {
  int error = errno;
  close(fd);
  errno = error;
}

// Under the guard byte: null with errno set on failure; retry when the last user removed the
// name between our opening and our locking, so the object we hold is no longer the named one.
TSharedLock* Attach(int fd, bool& retry) {
  struct stat st;
  retry = false;
  if (!SetRangeLock(fd, GuardByte, F_WRLCK, true) || fstat(fd, &st) != 0) return nullptr;
  TSharedLock* shared = nullptr;
  if (st.st_nlink == 0)
    retry = true;
  else if ((shared = MapShared(fd, st)) && !SetRangeLock(fd, UsersByte, F_RDLCK, false)) {
    munmap(shared, sizeof(TSharedLock));
    shared = nullptr;
  }
  int error = errno;
  SetRangeLock(fd, GuardByte, F_UNLCK, false);
  errno = error;
  return shared;
}

bool IsPlainNameByte(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
         c == '-';
}

}  // namespace

std::string TNamedMutex::SystemName(std::string_view Name) {
  Name = Name.substr(0, Name.find('\0'));
  std::string r = "/ovrelpad-lock-" + std::to_string(geteuid()) + "-";
  for (unsigned char c : Name)
    r += IsPlainNameByte(c) ? std::string(1, static_cast<char>(c)) : "%" + IntToHex(c, 2);
  return r.size() - 1 > NAME_MAX ? std::string() : r;
}

std::unique_ptr<TNamedMutex> TNamedMutex::Open(std::string_view Name) {
  std::string path = SystemName(Name);
  if (path.empty()) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  for (;;) {
    int fd = shm_open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    struct stat st;
    bool retry = false;
    TSharedLock* shared = OwnedByUs(fd, st) ? Attach(fd, retry) : nullptr;
    if (shared) return std::unique_ptr<TNamedMutex>(new TNamedMutex(fd, shared, path));
    CloseKeepingErrno(fd);
    if (!retry) return nullptr;
  }
}

TNamedMutex::TNamedMutex(int fd, TSharedLock* shared, std::string systemName)
    : FFd(fd), FShared(shared), FSystemName(std::move(systemName)), FOpenerPid(getpid()) {}

// A lock destroyed while one of its holders still holds it stays mapped and counted as a user:
// the holder's thread keeps the mutex on its robust list, and only a mapped mutex can be marked
// abandoned when that thread ends. A forked child closes its copy without removing the name.
TNamedMutex::~TNamedMutex() {
  if (FHoldCount.load() > 0) return;
  if (getpid() == FOpenerPid && SetRangeLock(FFd, GuardByte, F_WRLCK, true) &&
      SetRangeLock(FFd, UsersByte, F_WRLCK, false))
    shm_unlink(FSystemName.c_str());
  munmap(FShared, sizeof(TSharedLock));
  close(FFd);
}

// Only one thread holds the mutex at a time, so when its holder has died, every hold counted
// here was the dead holder's: the count starts again at this one.
void TNamedMutex::Acquire() {
  int r = pthread_mutex_lock(&FShared->Mutex);
  if (r == EOWNERDEAD && (r = pthread_mutex_consistent(&FShared->Mutex)) == 0) {
    FHoldCount = 1;
    return;
  }
  if (r != 0)
    throw EOSError(Format("Cannot acquire the named lock \"%s\". %s", {FSystemName, SysErrorMessage(r)}), r);
  ++FHoldCount;
}

void TNamedMutex::Release() {
  if (pthread_mutex_unlock(&FShared->Mutex) == 0) --FHoldCount;
}
