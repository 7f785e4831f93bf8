#pragma once
// Text lines over a byte stream, with the read-ahead buffer inside the object.

#include <cstdint>
#include <string>
#include <string_view>

#include "ZoObject.h"
#include "platform/Classes.h"

enum TZoStreamKind : uint8_t {
  skNone,    // no stream, or one handed in by the caller
  skMemory,  // a memory stream made by the object
  skFile,    // a file stream made by the object
};

// Reads lines from and writes bytes to a platform stream. Invariant: 0 <= BufferPos <=
// BufferCount <= BufferSize, and the stream's position lies BufferCount - BufferPos bytes (the
// read-ahead) beyond the bytes handed out as lines; writing and positioning first give the
// read-ahead back to the stream.
class TZoStream : public TZoObject {
public:
  static constexpr int32_t BufferSize = 4096;

  TZoStream();
  ~TZoStream() override;

  virtual void Close();
  // Reads and writes Stream from now on; Owns says whether Close destroys it.
  virtual void OpenStream(TStream* Stream, bool Owns);
  // Opens the file first: when that fails, the platform's error passes on and the object keeps
  // its current stream.
  virtual void OpenFileStream(const std::string& FileName, uint16_t Mode);
  virtual void OpenMemoryStream();

  void SetPosition(int64_t Pos);
  int32_t Write(const void* Data, int32_t Count);
  // Empty text writes nothing and leaves the read-ahead alone.
  int32_t WriteText(std::string_view S);
  // The next line without its line end (CR or LF; one LF right behind the line end goes with
  // it). False at the end of the data, and on a closed object; Line is then unchanged.
  bool ReadLine(std::string& Line);

  TZoStreamKind Kind() const { return FKind; }
  TStream* Stream() const { return FStream; }
  bool OwnsStream() const { return FOwnsStream; }

private:
  bool FillBuffer();
  // The index of the first CR or LF from BufferPos on, -1 when there is none.
  int32_t FindLineEnd() const;
  void DiscardReadAhead();
  TStream& OpenStreamFor(const char* operation);

  TZoStreamKind FKind = skNone;
  TStream* FStream = nullptr;
  char FBuffer[BufferSize];
  int32_t FBufferCount = 0;
  int32_t FBufferPos = 0;
  bool FOwnsStream = false;
};

// A TZoStream bound for its whole life to a stream in memory: it refuses OpenStream and
// OpenFileStream with TZoException "call to TZoMemoryStream.OpenStream() is invalid" (and
// "...OpenFileStream()..."), and keeps its content.
class TZoMemoryStream : public TZoStream {
public:
  TZoMemoryStream();
  void OpenStream(TStream* Stream, bool Owns) override;
  void OpenFileStream(const std::string& FileName, uint16_t Mode) override;
};
