#pragma once
// ZML, the line-oriented markup: the reader that reports every line as a token, the rule for
// tag and attribute names, the decoding of values and the process-wide registry of file
// extensions.
//
// A ZML text holds one item per line; columns count from 1 at a line's first byte.
//   - Trailing bytes 0 to 32 are cut from every line; a line that is then empty is skipped.
//   - The indentation is the run of leading spaces; its length must be even, and the level is
//     half of it. The first line is the root, a node line at level 0; every later line stands
//     at level 1 or deeper, and at most one level deeper than the line before it.
//   - "." begins an attribute line; a letter, digit or "_" a node line. The rest is name=value,
//     or a name alone; a name is a letter, digit or "_" followed by letters, digits, "_", "."
//     and ":".
//   - Values decode \\, \n and \r; any other backslash cuts the value there; one ";" at the
//     end is dropped. A line whose first non-blank byte is "=" in the column of the "=" of the
//     line before continues its value after a CR LF.
// The first line that breaks a rule ends the document, silently.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "ZoObject.h"
#include "ZoStream.h"

// The kind of a token, and of a node of the document model.
enum TZmlKind : uint8_t {
  zkNone,       // no current token
  zkNode,       // a node line below the root
  zkAttribute,  // an attribute line
  zkText,       // reserved for text items; no line produces one
  zkRoot,       // the first line
};

// A name that breaks the name rule. Carries only the message.
class TZmlException : public Exception {
  using Exception::Exception;
};

class TZmlReader;
// The receiver of the tokens: it reads Kind, Name, Value and Level from Sender, and may set
// Stop (or call Sender's Stop) to end the reading after this token.
using TZmlTokenEvent = std::function<void(TZmlReader* Sender, bool& stop)>;

// Reads ZML line by line from a TZoStream and reports each item through OnToken. It holds one
// line, one line read ahead while looking for continuations, and the current value; never the
// whole text.
class TZmlReader : public TZoObject {
public:
  explicit TZmlReader(TZoStream* Stream);
  ~TZmlReader() override;

  // Reports the tokens from the stream's current position until the document ends, then
  // returns the reader to rest, also when the receiver or the stream raises.
  void Read();
  void Stop() { FStopped = true; }
  void Reset();

  TZoStream* Stream() const { return FStream; }
  TZmlKind Kind() const { return FKind; }
  const std::string& Name() const { return FName; }
  const std::string& Value() const { return FValue; }
  // Level: the indentation / 2 of the current token.
  int32_t Level() const { return FLevel; }
  bool IsNode() const { return FIsNode; }
  bool Stopped() const { return FStopped; }
  bool OwnsStream() const { return FOwnsStream; }
  void SetOwnsStream(bool Value) { FOwnsStream = Value; }
  const TZmlTokenEvent& OnToken() const { return FOnToken; }
  void SetOnToken(TZmlTokenEvent handler) { FOnToken = std::move(handler); }

private:
  void ReadTokens();
  void FireToken();
  bool ParseLine();
  bool ParseItem(std::string_view rest, size_t Column);
  bool NextLine(std::string& Line);
  bool ReadContinuation(size_t Column, std::string& piece);

  TZoStream* FStream;
  TZmlKind FKind = zkNone;
  std::string FName;
  std::string FValue;
  int32_t FLevel = 0;
  bool FIsNode = false;
  bool FStopped = true;
  bool FOwnsStream = false;
  TZmlTokenEvent FOnToken;
  std::string FPending;
  bool FHasPending = false;
};

// True when S obeys the name rule.
bool IsTagName(const std::string& S);
// Raises TZmlException "Invalid tag name (S)" when S breaks the name rule.
void CheckTagName(const std::string& S);
// S with its escapes decoded and one trailing ";" dropped.
std::string UnescapeValue(std::string_view S);

// Registers the lower-cased extension of FileName (from its last dot behind the last path or
// drive separator) with the format number; a file name without extension changes nothing.
// Safe from any thread.
void RegisterFormat(const std::string& FileName, uint8_t Format);
// The number registered for FileName's extension; 0 when there is none.
uint8_t RegisteredFormat(const std::string& FileName);
