#pragma once
// Values of the language and the engine's heap. A value is 16 bytes: a type tag, a length (for
// strings), and a payload. Strings are a view of the first FLen bytes of a growable buffer, so
// that s + t appends in place whenever s is the longest view of its buffer: a loop of appends
// costs amortised constant time per append, and no string is ever changed once made.
//
// Everything a run allocates lives in the engine's heap, a list of collectable objects freed
// whole when the engine is cleared or released, and in between by a mark-and-sweep collection
// that the interpreter starts at safe points (backward jumps and calls), where every live value
// is on its stack or in its globals. An allocation that would pass the heap's limit first asks
// the interpreter for a collection in place (THeapRoots); what the operation under way has
// allocated so far (the young objects) survives it, since no stack slot holds it yet.

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace Ovrel {

struct TFunction;
struct TClass;

enum TValueType : uint8_t {
  vtNil, vtBool, vtInt, vtFloat, vtChar, vtString, vtTime, vtList, vtHash, vtFunction, vtClass,
  vtObject, vtTypeCount
};

enum TGcKind : uint8_t { gkString, gkList, gkHash, gkObject, gkClosure, gkUpval };

struct TGcObject {
  TGcObject* FNext = nullptr;
  TGcKind FKind;
  bool FMarked = false;
  bool FStatic = false;   // owned by a compiled program, not by the heap
  bool FWriting = false;  // the text form is being written inside this container
  uint32_t FSerial = 0;   // the low bits of the heap's allocation count when it was made
};
static_assert(sizeof(TGcObject) == 16);

// A string buffer: FUsed bytes of FCap are in use; the bytes follow the header.
struct TStrBuf : TGcObject {
  uint32_t FCap;
  uint32_t FUsed;
  char* Data() { return reinterpret_cast<char*>(this + 1); }
};

class TList;
class THash;
struct TObject;
struct TClosure;

struct TValue {
  TValueType FType = vtNil;
  uint32_t FLen = 0;  // strings: the length of the view
  union {
    int64_t FInt = 0;  // vtInt, vtBool (0 or 1), vtChar (its code: its bytes as one number)
    double FFloat;     // vtFloat; vtTime: days since 1899-12-30, the time as a fraction
    TStrBuf* FStr;     // vtString; null for the empty string
    TList* FList;
    THash* FHash;
    TObject* FObj;
    TClosure* FClosure;  // vtFunction
    const TClass* FClass;
    TGcObject* FGc;
  };
};
static_assert(sizeof(TValue) == 16);

inline TValue MakeInt(int64_t x) { TValue v; v.FType = vtInt; v.FInt = x; return v; }
inline TValue MakeBool(bool x) { TValue v; v.FType = vtBool; v.FInt = x; return v; }
inline TValue MakeFloat(double x) { TValue v; v.FType = vtFloat; v.FFloat = x; return v; }
inline TValue MakeChar(uint32_t x) { TValue v; v.FType = vtChar; v.FInt = x; return v; }
inline TValue MakeTime(double x) { TValue v; v.FType = vtTime; v.FFloat = x; return v; }
inline bool IsHeapType(TValueType t) {
  return t == vtString || t == vtList || t == vtHash || t == vtObject || t == vtFunction;
}
inline bool IsReference(TValueType t) { return t >= vtList && t <= vtObject; }

inline std::string_view StrView(const TValue& v) {
  return v.FStr ? std::string_view(v.FStr->Data(), v.FLen) : std::string_view();
}

// The buffers of list items. A list of a million items grows through buffers of megabytes, and
// each first touch of a fresh 4 KB page of them is a page fault, which cost more than the work
// of building such a list. A buffer of 2 MB or more is therefore taken in whole 2 MB pages
// (transparent huge pages, where the system offers them); smaller ones come from new.
void* AllocateItems(size_t bytes);
void FreeItems(void* Block, size_t bytes) noexcept;

template <class T>
struct TItemAllocator {
  using value_type = T;
  TItemAllocator() = default;
  template <class U>
  TItemAllocator(const TItemAllocator<U>&) noexcept {}
  T* allocate(size_t n) { return static_cast<T*>(AllocateItems(n * sizeof(T))); }
  void deallocate(T* Block, size_t n) noexcept { FreeItems(Block, n * sizeof(T)); }
  template <class U>
  bool operator==(const TItemAllocator<U>&) const noexcept { return true; }
};

using TItems = std::vector<TValue, TItemAllocator<TValue>>;

class TList : public TGcObject {
public:
  TItems FItems;
};

struct THashEntry {
  TValue Key;  // a string; vtNil marks a removed entry
  TValue Value;
  uint64_t Hash;
  uint64_t Order;  // when the key came in: grows along the entries, also across compaction
};

// String keys in insertion order: entries in a vector, found through an open-addressing index.
// A removed entry stays as a mark until the index is rebuilt, which drops the marks and moves
// the later entries up; a loop over the keys follows the entries' Order, which no move changes.
class THash : public TGcObject {
public:
  TValue* Find(std::string_view key) const;
  // Stores the value under Key (a string value); answers the bytes the hash grew by.
  size_t Set(const TValue& key, const TValue& Value);
  bool Remove(std::string_view key);
  void Clear() {
    FEntries.clear();
    FIndex.clear();
    FCount = 0;
  }
  uint32_t Count() const { return FCount; }
  const std::vector<THashEntry>& Entries() const { return FEntries; }
  // The key of the first entry whose Order is at least next, at or after the entry hint; next
  // and hint then move past it. False when no such key is left.
  bool NextKey(uint64_t& next, int64_t& hint, TValue& key) const;

private:
  int64_t Slot(std::string_view key, uint64_t hash) const;
  void Rebuild(size_t indexSize);

  std::vector<THashEntry> FEntries;
  std::vector<uint32_t> FIndex;  // entry index + 1, 0 for an empty slot
  uint32_t FCount = 0;
  uint64_t FNextOrder = 0;
};

struct TObject : TGcObject {
  const TClass* FClass;
  uint32_t FCount;
  TValue* Fields() { return reinterpret_cast<TValue*>(this + 1); }
};

// A variable that a function value captured. It is open while the variable lives in a slot of
// the interpreter's stack (Location points at the slot, and every closure that captured it
// shares the cell), and closed once the variable's scope ends: the value moves into Closed and
// Location points there.
struct TUpval : TGcObject {
  TValue* Location;
  TValue Closed;
  TUpval* FNextOpen;  // the interpreter's open cells, highest slot first
};

// A function value: a function with the cells it captured, or a method bound to its object. A
// function that captures nothing is one static closure that the program owns.
struct TClosure : TGcObject {
  const TFunction* FFunc;
  TValue FBound;  // a method read from an object without a call: that object; nil otherwise
  uint32_t FCount;
  TUpval** Upvals() { return reinterpret_cast<TUpval**>(this + 1); }
};

uint64_t HashBytes(std::string_view bytes);

// Limits that keep a run from taking the machine down.
constexpr uint32_t MaxStringLength = 1u << 30;
constexpr size_t MaxHeapBytes = size_t(1) << 30;
// What an error object may take beyond the limit, so that running out of memory can be caught.
constexpr size_t HeapReserveBytes = size_t(1) << 20;

class THeap;

// What the heap asks of the interpreter that runs in it: a collection now, because an
// allocation would pass the limit. It marks its roots and the young objects, then sweeps.
class THeapRoots {
public:
  virtual ~THeapRoots() = default;
  virtual void CollectNow() = 0;
};

class THeap {
public:
  THeap() = default;
  THeap(const THeap&) = delete;
  THeap& operator=(const THeap&) = delete;
  ~THeap() { FreeAll(); }

  // The most the heap may hold, at most MaxHeapBytes.
  void SetLimit(size_t bytes);
  size_t Limit() const { return FLimit; }
  // What may still be allocated before the limit: the budget of memory taken outside the heap.
  size_t Room() const { return FBytes < FLimit ? FLimit - FBytes : 0; }
  void SetRoots(THeapRoots* roots) { FRoots = roots; }
  // Counts Bytes against the limit before they are taken: collects first when they would pass
  // it, and raises LimitError when they still would.
  void Charge(size_t bytes);
  // Lets the error object of an error that ran out of memory pass the limit by a little.
  class TReserve {
  public:
    explicit TReserve(THeap& heap) : FHeap(heap), FWas(heap.FUseReserve) { heap.FUseReserve = true; }
    ~TReserve() { FHeap.FUseReserve = FWas; }

  private:
    THeap& FHeap;
    bool FWas;
  };

  // Young objects: those made since MarkYoung, newest first at the head of the list.
  void MarkYoung() { FYoung = FSerial; }
  uint64_t YoungMark() const { return FYoung; }
  void SetYoungMark(uint64_t mark) { FYoung = mark; }
  // Calls visit for every object made since Mark, newest first.
  template <class TVisit>
  void ForEachSince(uint64_t mark, TVisit visit) const {
    uint64_t span = FSerial - mark;
    for (TGcObject* object = FAll; object; object = object->FNext) {
      if (span < (uint64_t(1) << 32) && static_cast<uint32_t>(object->FSerial - static_cast<uint32_t>(mark)) >= span)
        break;
      visit(object);
    }
  }

  TStrBuf* NewStringBuffer(size_t capacity);
  TValue NewString(std::string_view bytes);
  // a + b, appending into a's buffer in place where that changes no other view.
  TValue Concat(const TValue& a, std::string_view b);
  TList* NewList();
  THash* NewHash();
  TObject* NewObject(const TClass* cls, uint32_t fieldCount);
  // A closure of function with Count cells, all null until the caller fills them.
  TClosure* NewClosure(const TFunction* function, uint32_t Count);
  TUpval* NewUpval(TValue* location);
  // Growth of a list or hash counts towards the next collection.
  void AddDebt(size_t bytes);

  bool WantsCollect() const { return FDebt >= FThreshold || FStopRequested.load(std::memory_order_relaxed); }
  // A stop asked for from another thread: the next safe point ends the run (TVm::Collect).
  void RequestStop() { FStopRequested.store(true, std::memory_order_relaxed); }
  void ClearStop() { FStopRequested.store(false, std::memory_order_relaxed); }
  bool StopRequested() const { return FStopRequested.load(std::memory_order_relaxed); }
  // Collection: mark every root with Mark, then Sweep.
  void Mark(const TValue& Value) {
    if (IsHeapType(Value.FType) && Value.FGc && !Value.FGc->FMarked && !Value.FGc->FStatic) Gray(Value.FGc);
  }
  void MarkObject(TGcObject* object) {
    if (object && !object->FMarked && !object->FStatic) Gray(object);
  }
  void Sweep();
  void FreeAll();
  size_t Bytes() const { return FBytes; }

private:
  void Gray(TGcObject* object);
  void Propagate();
  void Link(TGcObject* object, size_t bytes);
  size_t Ceiling() const { return FUseReserve ? FLimit + HeapReserveBytes : FLimit; }
  void SetThreshold(size_t live);
  static size_t SizeOf(TGcObject* object);
  void Free(TGcObject* object);
  // Small blocks (strings, objects, closures and cells of at most SmallBytes) come from pools
  // of equal slots in 8-byte steps, one free list per step: no allocator header or 16-byte
  // rounding per block, and freed slots are taken again first.
  static constexpr size_t SmallBytes = 64;
  static constexpr size_t PoolBlockBytes = 64 * 1024;
  void* Allocate(size_t bytes);
  void Release(void* memory, size_t bytes);
  void ReleasePools();

  void* FFreeSlots[SmallBytes / 8 + 1] = {};  // by size / 8: slots linked through their first word
  std::vector<void*> FPoolBlocks;
  char* FPoolNext = nullptr;  // the rest of the newest block
  char* FPoolEnd = nullptr;

  TGcObject* FAll = nullptr;
  std::vector<TGcObject*> FGray;
  size_t FBytes = 0;  // what the heap holds, garbage included
  size_t FDebt = 0;   // bytes allocated since the last collection
  size_t FLimit = MaxHeapBytes;
  size_t FThreshold = 8u << 20;
  std::atomic<bool> FStopRequested{false};
  uint64_t FSerial = 0;  // objects made so far
  uint64_t FYoung = 0;
  THeapRoots* FRoots = nullptr;
  bool FCollecting = false;
  bool FUseReserve = false;
};

}  // namespace Ovrel
