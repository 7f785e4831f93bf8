/*
 * Reads, writes and seeks with plain read, write and lseek on the borrowed descriptor, retrying
 * each call that a signal interrupts.
 */
#include "HandleStream.h"

#include <cerrno>
#include <unistd.h>

int32_t THandleStream::Read(void* buffer, int32_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    ssize_t n = read(FHandle, buffer, static_cast<size_t>(Count));
    if (n >= 0) return static_cast<int32_t>(n);
    // Any other failure answers 0, the same as the end of the data.
    if (errno != EINTR) return 0;
  }
}

int32_t THandleStream::Write(const void* buffer, int32_t Count) {
  const auto* bytes = static_cast<const char*>(buffer);
  int32_t done = 0;
  while (done < Count) {
    ssize_t n = write(FHandle, bytes + done, static_cast<size_t>(Count - done));
    if (n < 0 && errno == EINTR) continue;
    // A partial write loops for the rest, while a failure or a zero-byte write ends the loop with
    // the count done so far.
    if (n <= 0) break;
    done += static_cast<int32_t>(n);
  }
  return done;
}

int64_t THandleStream::Seek(int64_t offset, TSeekOrigin origin) {
  const int whence = origin == soBeginning ? SEEK_SET : origin == soCurrent ? SEEK_CUR : SEEK_END;
  return lseek(FHandle, offset, whence);
}
