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
  pthread_mutexattr_t Attr;
  pthread_mutexattr_init(&Attr);
  pthread_mutexattr_settype(&Attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(&FMutex, &Attr);
  pthread_mutexattr_destroy(&Attr);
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

bool SetRangeLock(int Fd, off_t Byte, short Type, bool Wait) {
  struct flock Range {};
  Range.l_type = Type;
  Range.l_whence = SEEK_SET;
  Range.l_start = Byte;
  Range.l_len = 1;
  while (fcntl(Fd, Wait ? F_OFD_SETLKW : F_OFD_SETLK, &Range) != 0)
    if (errno != EINTR) return false;
  return true;
}

// Another user's object under our name is never used: it could be made to hold anything.
bool OwnedByUs(int Fd, struct stat& St) {
  if (fstat(Fd, &St) != 0) return false;
  if (St.st_uid == geteuid() && (St.st_mode & 077) == 0) return true;
  errno = EACCES;
  return false;
}

bool InitMutex(pthread_mutex_t* Mutex) {
  pthread_mutexattr_t Attr;
  pthread_mutexattr_init(&Attr);
  pthread_mutexattr_setpshared(&Attr, PTHREAD_PROCESS_SHARED);
  pthread_mutexattr_settype(&Attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutexattr_setrobust(&Attr, PTHREAD_MUTEX_ROBUST);
  int R = pthread_mutex_init(Mutex, &Attr);
  pthread_mutexattr_destroy(&Attr);
  if (R != 0) errno = R;
  return R == 0;
}

// Maps the object, giving it its size and its mutex when no one has done so yet. Runs under the
// guard byte; a process that died half-way leaves the magic number unset, so the next one
// initialises again.
TSharedLock* MapShared(int Fd, const struct stat& St) {
  if (St.st_size < static_cast<off_t>(sizeof(TSharedLock)) && ftruncate(Fd, sizeof(TSharedLock)) != 0)
    return nullptr;
  void* P = mmap(nullptr, sizeof(TSharedLock), PROT_READ | PROT_WRITE, MAP_SHARED, Fd, 0);
  if (P == MAP_FAILED) return nullptr;
  auto* Shared = static_cast<TSharedLock*>(P);
  if (Shared->Magic.load(std::memory_order_acquire) != InitialisedMagic) {
    if (!InitMutex(&Shared->Mutex)) {
      int Error = errno;
      munmap(P, sizeof(TSharedLock));
      errno = Error;
      return nullptr;
    }
    Shared->Magic.store(InitialisedMagic, std::memory_order_release);
  }
  return Shared;
}

void CloseKeepingErrno(int Fd) {
  int Error = errno;
  close(Fd);
  errno = Error;
}

// Under the guard byte: null with errno set on failure; Retry when the last user removed the
// name between our opening and our locking, so the object we hold is no longer the named one.
TSharedLock* Attach(int Fd, bool& Retry) {
  struct stat St;
  Retry = false;
  if (!SetRangeLock(Fd, GuardByte, F_WRLCK, true) || fstat(Fd, &St) != 0) return nullptr;
  TSharedLock* Shared = nullptr;
  if (St.st_nlink == 0)
    Retry = true;
  else if ((Shared = MapShared(Fd, St)) && !SetRangeLock(Fd, UsersByte, F_RDLCK, false)) {
    munmap(Shared, sizeof(TSharedLock));
    Shared = nullptr;
  }
  int Error = errno;
  SetRangeLock(Fd, GuardByte, F_UNLCK, false);
  errno = Error;
  return Shared;
}

bool IsPlainNameByte(unsigned char C) {
  return (C >= 'A' && C <= 'Z') || (C >= 'a' && C <= 'z') || (C >= '0' && C <= '9') || C == '_' || C == '.' ||
         C == '-';
}

}  // namespace

std::string TNamedMutex::SystemName(std::string_view Name) {
  Name = Name.substr(0, Name.find('\0'));
  std::string R = "/ovrelpad-lock-" + std::to_string(geteuid()) + "-";
  for (unsigned char C : Name)
    R += IsPlainNameByte(C) ? std::string(1, static_cast<char>(C)) : "%" + IntToHex(C, 2);
  return R.size() - 1 > NAME_MAX ? std::string() : R;
}

std::unique_ptr<TNamedMutex> TNamedMutex::Open(std::string_view Name) {
  std::string Path = SystemName(Name);
  if (Path.empty()) {
    errno = ENAMETOOLONG;
    return nullptr;
  }
  for (;;) {
    int Fd = shm_open(Path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (Fd < 0) return nullptr;
    struct stat St;
    bool Retry = false;
    TSharedLock* Shared = OwnedByUs(Fd, St) ? Attach(Fd, Retry) : nullptr;
    if (Shared) return std::unique_ptr<TNamedMutex>(new TNamedMutex(Fd, Shared, Path));
    CloseKeepingErrno(Fd);
    if (!Retry) return nullptr;
  }
}

TNamedMutex::TNamedMutex(int Fd, TSharedLock* Shared, std::string SystemName)
    : FFd(Fd), FShared(Shared), FSystemName(std::move(SystemName)), FOpenerPid(getpid()) {}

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
  int R = pthread_mutex_lock(&FShared->Mutex);
  if (R == EOWNERDEAD && (R = pthread_mutex_consistent(&FShared->Mutex)) == 0) {
    FHoldCount = 1;
    return;
  }
  if (R != 0)
    throw EOSError(Format("Cannot acquire the named lock \"%s\". %s", {FSystemName, SysErrorMessage(R)}), R);
  ++FHoldCount;
}

void TNamedMutex::Release() {
  if (pthread_mutex_unlock(&FShared->Mutex) == 0) --FHoldCount;
}
