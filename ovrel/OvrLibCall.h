#pragma once
// What the units of the built-in library share: one call of a built-in, with its arguments
// converted by the rules of typed parameters, its results made in the engine's heap, and its
// errors. A built-in's error carries no position: the interpreter places it at the call, so the
// script's author sees the line and column of the call that failed.

#include <string>
#include <string_view>
#include <vector>

#include "OvrError.h"
#include "OvrLib.h"
#include "OvrOps.h"
#include "OvrValue.h"
#include "OvrVm.h"

namespace Ovrel {

class TCall {
public:
  // Name names the member in messages. A method's receiver is Args[0] and is not counted among
  // the arguments; argument 0 is the first one after it.
  TCall(TVm& Vm, TValue* Args, int Argc, const char* Name, bool Method)
      : FVm(Vm), FArgs(Args), FFirst(Method ? 1 : 0), FCount(Argc - (Method ? 1 : 0)), FName(Name) {}

  TVm& Vm() const { return FVm; }
  THeap& Heap() const { return FVm.Heap(); }
  int Count() const { return FCount; }
  bool Has(int I) const { return I < FCount; }
  TValue& Self() const { return FArgs[0]; }
  TValue& Arg(int I) const { return FArgs[FFirst + I]; }

  // Arguments converted as a parameter of that type converts them; ConvertError otherwise.
  int64_t Int(int I, const char* Param) const;
  double Float(int I, const char* Param) const;
  // The code of a char argument; Char also requires a single-byte character (ValueError else).
  uint32_t CharCode(int I, const char* Param) const;
  unsigned char Char(int I, const char* Param) const;
  std::string_view Str(int I, const char* Param) const;
  double Time(int I, const char* Param) const;
  // Arguments that must already be of the kind: TypeError otherwise.
  TList* List(int I, const char* Param) const;
  const TValue& Function(int I, const char* Param) const;

  // CompareValues, failing with the name of this built-in for values without an order.
  TOrder Compare(const TValue& A, const TValue& B) const;

  // Raises Code with the message "name(): Message".
  [[noreturn]] void Fail(TErrorCode Code, const std::string& Message) const;
  // Raises IndexError unless 0 <= Index <= Limit.
  void CheckIndex(int64_t Index, size_t Limit, const char* Param) const;
  // Raises LimitError when a result of Bytes bytes would be longer than a string may be.
  void CheckLength(size_t Bytes) const;
  // Raises LimitError when a list of Items values, gathered before the list is made, would take
  // the heap past its limit; empty strings cost the heap nothing, so only this stops a list of
  // them.
  void CheckItems(size_t Items) const;

  TValue String(std::string_view Bytes) const { return FVm.Heap().NewString(Bytes); }
  TValue NewList(TItems Items) const;
  TValue NewHash() const;
  // A result list filled item by item: each growth of its storage counts against the memory
  // limit before it is taken, so a result of any size fails before it takes the memory.
  TValue StartList() const;
  void Push(const TValue& List, const TValue& Item) const;
  // Room for Count items in a list being built, when the count is known beforehand.
  void Reserve(const TValue& List, size_t Count) const;
  // Value converted by the conversion Code, or ConvertError "name(): <why not>".
  TValue As(TValue Value, uint32_t Code) const;

private:
  TValue& Converted(int I, uint32_t Code, const char* Param) const;

  TVm& FVm;
  TValue* FArgs;
  int FFirst;
  int FCount;
  const char* FName;
};

// Count entries of a member table.
template <size_t N>
constexpr size_t CountOf(const TBuiltinMember (&)[N]) {
  return N;
}

}  // namespace Ovrel
