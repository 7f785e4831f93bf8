/*
 * Wraps a platform stream, owned or borrowed, to write bytes and read text lines through a
 * 4096-byte read-ahead buffer held in the object. ReadLine loads blocks through FillBuffer and
 * scans them with FindLineEnd. Write and SetPosition first give back or drop that read-ahead, so
 * the stream position matches what was handed out. Every Open call goes through Close, which
 * destroys only an owned stream. TZoMemoryStream opens its memory stream once and refuses any
 * reopening.
 */
#include "ZoStream.h"

#include <cstring>

// ---- TZoStream ----

TZoStream::TZoStream() { Close(); }

TZoStream::~TZoStream() { Close(); }

void TZoStream::Close() {
  if (FOwnsStream) delete FStream;
  FKind = skNone;
  FStream = nullptr;
  FBufferCount = 0;
  FBufferPos = 0;
  FOwnsStream = false;
}

void TZoStream::OpenStream(TStream* Stream, bool Owns) {
  Close();
  FStream = Stream;
  FOwnsStream = Owns;
}

void TZoStream::OpenFileStream(const std::string& FileName, uint16_t Mode) {
  auto* file = new TFileStream(FileName, Mode);
  try {
    Close();
  } catch (...) {
    delete file;
    throw;
  }
  FStream = file;
  FOwnsStream = true;
  FKind = skFile;
}

void TZoStream::OpenMemoryStream() {
  Close();
  FStream = new TMemoryStream;
  FOwnsStream = true;
  FKind = skMemory;
}

// Writing or positioning a closed object is a caller's mistake; it gets a clear error.
TStream& TZoStream::OpenStreamFor(const char* operation) {
  if (!FStream) RaiseErrorFmt("call to %s.%s() without an open stream", {ClassName(), operation}, this);
  return *FStream;
}

void TZoStream::SetPosition(int64_t Pos) {
  OpenStreamFor("SetPosition").SetPosition(Pos);
  // The buffered bytes belong to the old position, so they are dropped rather than sought back.
  FBufferCount = 0;
  FBufferPos = 0;
}

void TZoStream::DiscardReadAhead() {
  int32_t ahead = FBufferCount - FBufferPos;
  if (ahead <= 0) return;
  // Moves the stream back over the unread bytes: with 4096 loaded and 100 handed out, it seeks by
  // -3996, so a write lands right after the last line read.
  FStream->Seek(-ahead, soCurrent);
  FBufferCount = 0;
  FBufferPos = 0;
}

int32_t TZoStream::Write(const void* Data, int32_t Count) {
  TStream& target = OpenStreamFor("Write");
  DiscardReadAhead();
  return target.Write(Data, Count);
}

int32_t TZoStream::WriteText(std::string_view S) {
  if (S.empty()) return 0;
  return Write(S.data(), static_cast<int32_t>(S.size()));
}

bool TZoStream::FillBuffer() {
  if (FBufferCount > FBufferPos) return true;
  FBufferCount = FStream->Read(FBuffer, BufferSize);
  FBufferPos = 0;
  return FBufferCount > 0;
}

int32_t TZoStream::FindLineEnd() const {
  for (int32_t i = FBufferPos; i < FBufferCount; ++i)
    if (FBuffer[i] == '\r' || FBuffer[i] == '\n') return i;
  return -1;
}

// A line longer than the buffer is put together from consecutive loads, one block copy each;
// the loop takes the place of a nested call per load, so no line can exhaust the call stack.
bool TZoStream::ReadLine(std::string& Line) {
  if (!FStream || !FillBuffer()) return false;
  Line.clear();
  for (;;) {
    int32_t end = FindLineEnd();
    if (end >= 0) {
      Line.append(FBuffer + FBufferPos, static_cast<size_t>(end - FBufferPos));
      FBufferPos = end + 1;
      // When the CR was the block's last byte, FBufferPos equals FBufferCount, so FillBuffer loads
      // the next block and an LF at its index 0 still pairs with the CR.
      if (FillBuffer() && FBuffer[FBufferPos] == '\n') ++FBufferPos;
      return true;
    }
    Line.append(FBuffer + FBufferPos, static_cast<size_t>(FBufferCount - FBufferPos));
    FBufferCount = 0;
    FBufferPos = 0;
    // Data that ends without a line end still gives its tail as the last line.
    if (!FillBuffer()) return true;
  }
}

// ---- TZoMemoryStream ----

TZoMemoryStream::TZoMemoryStream() { OpenMemoryStream(); }

void TZoMemoryStream::OpenStream(TStream*, bool) {
  RaiseErrorFmt("call to %s.OpenStream() is invalid", {ClassName()}, this);
}

void TZoMemoryStream::OpenFileStream(const std::string&, uint16_t) {
  RaiseErrorFmt("call to %s.OpenFileStream() is invalid", {ClassName()}, this);
}
