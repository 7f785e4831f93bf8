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
  TCall(TVm& vm, TValue* Args, int argc, const char* Name, bool method)
      : FVm(vm), FArgs(Args), FFirst(method ? 1 : 0), FCount(argc - (method ? 1 : 0)), FName(Name) {}

  TVm& Vm() const { return FVm; }
  THeap& Heap() const { return FVm.Heap(); }
  int Count() const { return FCount; }
  bool Has(int i) const { return i < FCount; }
  TValue& Self() const { return FArgs[0]; }
  TValue& Arg(int i) const { return FArgs[FFirst + i]; }

  // Arguments converted as a parameter of that type converts them; ConvertError otherwise.
  int64_t Int(int i, const char* param) const;
  double Float(int i, const char* param) const;
  // The code of a char argument; Char also requires a single-byte character (ValueError else).
  uint32_t CharCode(int i, const char* param) const;
  unsigned char Char(int i, const char* param) const;
  std::string_view Str(int i, const char* param) const;
  double Time(int i, const char* param) const;
  // Arguments that must already be of the kind: TypeError otherwise.
  TList* List(int i, const char* param) const;
  const TValue& Function(int i, const char* param) const;

  // CompareValues, failing with the name of this built-in for values without an order.
  TOrder Compare(const TValue& a, const TValue& b) const;

  // Raises Code with the message "name(): Message".
  [[noreturn]] void Fail(TErrorCode Code, const std::string& Message) const;
  // Raises IndexError unless 0 <= Index <= limit.
  void CheckIndex(int64_t Index, size_t limit, const char* param) const;
  // Raises LimitError when a result of bytes bytes would be longer than a string may be.
  void CheckLength(size_t bytes) const;
  // Raises LimitError when a list of items values, gathered before the list is made, would take
  // the heap past its limit; empty strings cost the heap nothing, so only this stops a list of
  // them.
  void CheckItems(size_t items) const;

  TValue String(std::string_view bytes) const { return FVm.Heap().NewString(bytes); }
  TValue NewList(TItems items) const;
  TValue NewHash() const;
  // A result list filled item by item: each growth of its storage counts against the memory
  // limit before it is taken, so a result of any size fails before it takes the memory.
  TValue StartList() const;
  void Push(const TValue& list, const TValue& Item) const;
  // Room for Count items in a list being built, when the count is known beforehand.
  void Reserve(const TValue& list, size_t Count) const;
  // Value converted by the conversion Code, or ConvertError "name(): <why not>".
  TValue As(TValue Value, uint32_t Code) const;

private:
  TValue& Converted(int i, uint32_t Code, const char* param) const;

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
