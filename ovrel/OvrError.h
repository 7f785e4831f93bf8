#pragma once
// Errors of the script kernel. Every failure inside the kernel, in a compile or in a run, is one
// exception type, EOvrError, carrying the error's number (which also gives its name), its
// message, the page and file it lies in, and its position. The entry point catches it and
// copies it into the engine's error record; nothing of it crosses the library boundary.

#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

namespace Ovrel {

// A place in a script text: 0-based row and 0-based byte column.
struct TSourcePos {
  int32_t Row = 0;
  int32_t Col = 0;
};

// The documented table of error numbers. 1xxx are compile errors, 2xxx run-time errors. The
// manual prints this table from ErrorTable().
enum TErrorCode : int32_t {
  ecNone = 0,
  ecUnexpectedToken = 1001,    // SyntaxError: a token other than the one the grammar needs
  ecUnterminated = 1002,       // SyntaxError: comment, string or character literal not closed
  ecBadCharacter = 1003,       // SyntaxError: a byte that is no part of the language
  ecBadNumber = 1004,          // SyntaxError: malformed or too large number
  ecBadLiteral = 1005,         // SyntaxError: bad escape or character literal
  ecMisplaced = 1006,          // SyntaxError: statement in a place where it is not allowed
  ecBadTarget = 1007,          // SyntaxError: left side of an assignment cannot be assigned
  ecUnknownName = 1101,        // NameError: name not declared
  ecDuplicateName = 1102,      // NameError: name declared twice in one scope
  ecReservedWord = 1103,       // NameError: reserved word used as a name
  ecUnknownType = 1104,        // TypeError: unknown type or class name
  ecArgumentCount = 1105,      // CallError: wrong number of arguments in a call known at compile time
  ecNeverNil = 1106,           // TypeError: a typed value compared with nil, which it never is
  ecNestingLimit = 1201,       // LimitError: nesting deeper than the compiler allows
  ecSizeLimit = 1202,          // LimitError: program, function or include chain too large
  ecIncludeFailed = 1301,      // IncludeError: included file cannot be read
  ecTypeMismatch = 2001,       // TypeError: operation not defined for the operands' types
  ecConvert = 2002,            // ConvertError: a typed variable refuses the value
  ecDivisionByZero = 2003,     // ArithmeticError: integer division or remainder by zero
  ecIndexRange = 2004,         // IndexError: index outside a list or string
  ecNoMember = 2005,           // MemberError: no such field or method
  ecCall = 2006,               // CallError: value not callable, or wrong number of arguments
  ecCallDepth = 2007,          // LimitError: call depth limit exceeded (endless recursion)
  ecMemory = 2008,             // LimitError: memory or string length limit exceeded
  ecUncaught = 2009,           // UncaughtException: a thrown value that no catch took
  ecHostIo = 2010,             // IOError: input or output through the host failed
  ecValue = 2011,              // ValueError: a built-in cannot use the value of an argument
  ecFile = 2012,               // FileError: a file cannot be read or written
  ecStopped = 2013,            // StopError: the host stopped the run (a page over its time limit)
};

struct TErrorInfo {
  TErrorCode Code;
  const char* Name;         // the name shown in the error record, e.g. "SyntaxError"
  const char* Description;  // one line for the manual, UTF-8 (Simplified Chinese)
};

// Every entry of the table, in number order; Count receives the number of entries.
const TErrorInfo* ErrorTable(size_t& Count);
const TErrorInfo& ErrorInfo(TErrorCode Code);

class EOvrError : public std::exception {
public:
  EOvrError(TErrorCode Code, std::string Message, TSourcePos Pos = {}, int32_t Source = -1)
      : FCode(Code), FMessage(std::move(Message)), FPos(Pos), FSource(Source) {}

  TErrorCode Code() const noexcept { return FCode; }
  const char* Name() const noexcept { return FName.empty() ? ErrorInfo(FCode).Name : FName.c_str(); }
  const std::string& Message() const noexcept { return FMessage; }
  const char* what() const noexcept override { return FMessage.c_str(); }
  TSourcePos Pos() const noexcept { return FPos; }
  // Index of the source text (0 is the text handed over); -1 while not yet known.
  int32_t Source() const noexcept { return FSource; }
  void SetPlace(TSourcePos Pos, int32_t Source) { FPos = Pos; FSource = Source; }
  // An error rebuilt from a caught error object keeps the name, page and file it was made with.
  void SetOrigin(std::string Name, std::string page, std::string file) {
    FName = std::move(Name);
    FPage = std::move(page);
    FFile = std::move(file);
    FHasOrigin = true;
  }
  bool HasOrigin() const noexcept { return FHasOrigin; }
  // A value the script threw travels as an EOvrError with the number of its throw, by which the
  // interpreter finds the value again when a catch takes it; 0 for every other error.
  uint64_t ThrowId() const noexcept { return FThrowId; }
  void SetThrowId(uint64_t id) { FThrowId = id; }
  const std::string& OriginPage() const noexcept { return FPage; }
  const std::string& OriginFile() const noexcept { return FFile; }

private:
  TErrorCode FCode;
  std::string FMessage;
  TSourcePos FPos;
  int32_t FSource;
  bool FHasOrigin = false;
  uint64_t FThrowId = 0;
  std::string FName, FPage, FFile;
};

// Text for messages: printable ASCII as it stands, other bytes as \xHH, cut after maxLen bytes.
std::string Printable(std::string_view Text, size_t maxLen = 40);

}  // namespace Ovrel
