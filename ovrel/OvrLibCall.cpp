#include "OvrLibCall.h"

#include <algorithm>

#include "OvrOps.h"

namespace Ovrel {

TValue& TCall::Converted(int I, uint32_t Code, const char* Param) const {
  TValue& value = Arg(I);
  if (!TryConvert(FVm.Heap(), FVm.Program(), Code, value))
    throw EOvrError(ecConvert, std::string("argument '") + Param + "' of " + FName +
                                   "(): " + ConvertMessage(FVm.Program(), Code, value));
  return value;
}

int64_t TCall::Int(int I, const char* Param) const { return Converted(I, tcInt, Param).FInt; }

double TCall::Float(int I, const char* Param) const { return Converted(I, tcFloat, Param).FFloat; }

uint32_t TCall::CharCode(int I, const char* Param) const { return static_cast<uint32_t>(Converted(I, tcChar, Param).FInt); }

unsigned char TCall::Char(int I, const char* Param) const {
  uint32_t code = CharCode(I, Param);
  if (code > 0xFF)
    Fail(ecValue, std::string("argument '") + Param + "' must be a single-byte character, not '" + TextOf(Arg(I)) + "'");
  return static_cast<unsigned char>(code);
}

std::string_view TCall::Str(int I, const char* Param) const { return StrView(Converted(I, tcString, Param)); }

double TCall::Time(int I, const char* Param) const { return Converted(I, tcTime, Param).FFloat; }

TList* TCall::List(int I, const char* Param) const {
  const TValue& value = Arg(I);
  if (value.FType != vtList)
    throw EOvrError(ecTypeMismatch, std::string("argument '") + Param + "' of " + FName +
                                        "() must be a list, not " + TypeNameOf(value));
  return value.FList;
}

const TValue& TCall::Function(int I, const char* Param) const {
  const TValue& value = Arg(I);
  if (value.FType != vtFunction)
    throw EOvrError(ecTypeMismatch, std::string("argument '") + Param + "' of " + FName +
                                        "() must be a function, not " + TypeNameOf(value));
  return value;
}

TOrder TCall::Compare(const TValue& A, const TValue& B) const {
  try {
    return CompareValues(A, B);
  } catch (const EOvrError& error) {
    Fail(error.Code(), error.Message());
  }
}

void TCall::Fail(TErrorCode Code, const std::string& Message) const {
  throw EOvrError(Code, std::string(FName) + "(): " + Message);
}

void TCall::CheckIndex(int64_t Index, size_t Limit, const char* Param) const {
  if (Index >= 0 && static_cast<uint64_t>(Index) <= Limit) return;
  Fail(ecIndexRange, std::string(Param) + " " + std::to_string(Index) + " is out of range 0.." + std::to_string(Limit));
}

void TCall::CheckLength(size_t Bytes) const {
  if (Bytes > MaxStringLength) Fail(ecMemory, "the result would be longer than 1 GiB");
}

void TCall::CheckItems(size_t Items) const {
  if (Items > (MaxHeapBytes - std::min(MaxHeapBytes, FVm.Heap().Bytes())) / sizeof(TValue))
    Fail(ecMemory, "out of memory: the script uses more than 1 GiB");
}

TValue TCall::NewList(TItems Items) const {
  THeap& heap = FVm.Heap();
  heap.AddDebt(Items.size() * sizeof(TValue));
  TList* list = heap.NewList();
  list->FItems = std::move(Items);
  TValue value;
  value.FType = vtList;
  value.FList = list;
  return value;
}

TValue TCall::NewHash() const {
  TValue value;
  value.FType = vtHash;
  value.FHash = FVm.Heap().NewHash();
  return value;
}

TValue TCall::StartList() const {
  TValue value;
  value.FType = vtList;
  value.FList = FVm.Heap().NewList();
  return value;
}

void TCall::Push(const TValue& List, const TValue& Item) const {
  TItems& items = List.FList->FItems;
  if (items.size() == items.capacity()) {
    size_t grown = std::max<size_t>(8, items.capacity() * 2);
    FVm.Heap().AddDebt((grown - items.capacity()) * sizeof(TValue));
    items.reserve(grown);
  }
  items.push_back(Item);
}

void TCall::Reserve(const TValue& List, size_t Count) const {
  TItems& items = List.FList->FItems;
  if (Count <= items.capacity()) return;
  FVm.Heap().AddDebt((Count - items.capacity()) * sizeof(TValue));
  items.reserve(Count);
}

TValue TCall::As(TValue Value, uint32_t Code) const {
  if (!TryConvert(FVm.Heap(), FVm.Program(), Code, Value)) Fail(ecConvert, ConvertMessage(FVm.Program(), Code, Value));
  return Value;
}

}  // namespace Ovrel
