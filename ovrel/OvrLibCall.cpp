/*
 * Implements TCall's argument readers, error raisers, limit checks and result makers. The typed
 * readers convert an argument in place in the Args array through TryConvert, so that slot holds
 * the converted value afterwards. A failed conversion names both the parameter and the built-in.
 * List and Function only check the type and convert nothing. The makers of results charge the heap
 * with AddDebt for the storage of list items.
 */
#include "OvrLibCall.h"

#include <algorithm>

#include "OvrOps.h"

namespace Ovrel {

TValue& TCall::Converted(int i, uint32_t Code, const char* param) const {
  // Answers a reference to the argument's own slot, which TryConvert rewrites in place.
  TValue& value = Arg(i);
  if (!TryConvert(FVm.Heap(), FVm.Program(), Code, value))
    throw EOvrError(ecConvert, std::string("argument '") + param + "' of " + FName +
                                   "(): " + ConvertMessage(FVm.Program(), Code, value));
  return value;
}

int64_t TCall::Int(int i, const char* param) const { return Converted(i, tcInt, param).FInt; }

double TCall::Float(int i, const char* param) const { return Converted(i, tcFloat, param).FFloat; }

// The code of a converted char is kept in FInt.
uint32_t TCall::CharCode(int i, const char* param) const { return static_cast<uint32_t>(Converted(i, tcChar, param).FInt); }

unsigned char TCall::Char(int i, const char* param) const {
  uint32_t code = CharCode(i, param);
  // For example, 'A' (0x41) passes, while a two-byte GBK character, whose code is above 0xFF,
  // fails.
  if (code > 0xFF)
    Fail(ecValue, std::string("argument '") + param + "' must be a single-byte character, not '" + TextOf(Arg(i)) + "'");
  return static_cast<unsigned char>(code);
}

std::string_view TCall::Str(int i, const char* param) const { return StrView(Converted(i, tcString, param)); }

// A converted time is held as a float in FFloat.
double TCall::Time(int i, const char* param) const { return Converted(i, tcTime, param).FFloat; }

TList* TCall::List(int i, const char* param) const {
  const TValue& value = Arg(i);
  if (value.FType != vtList)
    throw EOvrError(ecTypeMismatch, std::string("argument '") + param + "' of " + FName +
                                        "() must be a list, not " + TypeNameOf(value));
  return value.FList;
}

const TValue& TCall::Function(int i, const char* param) const {
  const TValue& value = Arg(i);
  if (value.FType != vtFunction)
    throw EOvrError(ecTypeMismatch, std::string("argument '") + param + "' of " + FName +
                                        "() must be a function, not " + TypeNameOf(value));
  return value;
}

TOrder TCall::Compare(const TValue& a, const TValue& b) const {
  try {
    return CompareValues(a, b);
  } catch (const EOvrError& error) {
    // Raises the comparison's error again under this built-in's name, as in "sort(): ..."; Fail
    // never returns, so control never runs past the catch.
    Fail(error.Code(), error.Message());
  }
}

void TCall::Fail(TErrorCode Code, const std::string& Message) const {
  throw EOvrError(Code, std::string(FName) + "(): " + Message);
}

void TCall::CheckIndex(int64_t Index, size_t limit, const char* param) const {
  // The limit is inclusive, so insert passes the length to allow an append, and pop passes the
  // length minus 1. A negative index fails before the cast to unsigned.
  if (Index >= 0 && static_cast<uint64_t>(Index) <= limit) return;
  Fail(ecIndexRange, std::string(param) + " " + std::to_string(Index) + " is out of range 0.." + std::to_string(limit));
}

void TCall::CheckLength(size_t bytes) const {
  if (bytes > MaxStringLength) Fail(ecMemory, "the result would be longer than 1 GiB");
}

void TCall::CheckItems(size_t items) const {
  // The min keeps the subtraction from wrapping when the heap is already past MaxHeapBytes: the
  // room is then 0, and any list of one item or more fails. With R bytes of room, at most R /
  // sizeof(TValue) items pass.
  if (items > (MaxHeapBytes - std::min(MaxHeapBytes, FVm.Heap().Bytes())) / sizeof(TValue))
    Fail(ecMemory, "out of memory: the script uses more than 1 GiB");
}

TValue TCall::NewList(TItems items) const {
  THeap& heap = FVm.Heap();
  // The charge is for items.size() values, not for the vector's capacity.
  heap.AddDebt(items.size() * sizeof(TValue));
  TList* list = heap.NewList();
  list->FItems = std::move(items);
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
  // An empty list: nothing is charged until Push or Reserve grows it.
  value.FList = FVm.Heap().NewList();
  return value;
}

void TCall::Push(const TValue& list, const TValue& Item) const {
  TItems& items = list.FList->FItems;
  if (items.size() == items.capacity()) {
    // Capacities go 8, 16, 32 and so on, and only the added part is charged: growing from 8 to 16
    // charges 8 values. Reserving here keeps push_back from growing the storage uncharged.
    size_t grown = std::max<size_t>(8, items.capacity() * 2);
    FVm.Heap().AddDebt((grown - items.capacity()) * sizeof(TValue));
    items.reserve(grown);
  }
  items.push_back(Item);
}

void TCall::Reserve(const TValue& list, size_t Count) const {
  TItems& items = list.FList->FItems;
  // Never shrinks; a Count at or below the capacity costs nothing.
  if (Count <= items.capacity()) return;
  FVm.Heap().AddDebt((Count - items.capacity()) * sizeof(TValue));
  items.reserve(Count);
}

// Works on its own copy of Value, so no argument slot changes.
TValue TCall::As(TValue Value, uint32_t Code) const {
  if (!TryConvert(FVm.Heap(), FVm.Program(), Code, Value)) Fail(ecConvert, ConvertMessage(FVm.Program(), Code, Value));
  return Value;
}

}  // namespace Ovrel
