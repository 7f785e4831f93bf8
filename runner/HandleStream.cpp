#include "HandleStream.h"

#include <cerrno>
#include <unistd.h>

int32_t THandleStream::Read(void* Buffer, int32_t Count) {
  if (Count <= 0) return 0;
  for (;;) {
    ssize_t N = read(FHandle, Buffer, static_cast<size_t>(Count));
    if (N >= 0) return static_cast<int32_t>(N);
    if (errno != EINTR) return 0;
  }
}

int32_t THandleStream::Write(const void* Buffer, int32_t Count) {
  const auto* Bytes = static_cast<const char*>(Buffer);
  int32_t Done = 0;
  while (Done < Count) {
    ssize_t N = write(FHandle, Bytes + Done, static_cast<size_t>(Count - Done));
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) break;
    Done += static_cast<int32_t>(N);
  }
  return Done;
}

int64_t THandleStream::Seek(int64_t Offset, TSeekOrigin Origin) {
  const int Whence = Origin == soBeginning ? SEEK_SET : Origin == soCurrent ? SEEK_CUR : SEEK_END;
  return lseek(FHandle, Offset, Whence);
}
