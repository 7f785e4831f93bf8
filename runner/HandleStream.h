#pragma once
// A stream over an open file descriptor of the process, such as standard output. Every write
// goes straight to the descriptor, so what a script prints is out before it asks for input.

#include <cstdint>

#include "Classes.h"

class THandleStream : public TStream {
public:
  // The descriptor is borrowed: the stream never closes it.
  explicit THandleStream(int handle) : FHandle(handle) {}
  int32_t Read(void* buffer, int32_t Count) override;
  // Writes all Count bytes unless the descriptor fails; answers how many went.
  int32_t Write(const void* buffer, int32_t Count) override;
  // Pipes and terminals have no position: a failed seek answers -1.
  int64_t Seek(int64_t offset, TSeekOrigin origin) override;
  int Handle() const { return FHandle; }

private:
  int FHandle;
};
