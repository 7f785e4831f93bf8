/*
 * Holds script values in memory: 2 MiB-aligned large item arrays, a byte hash, an
 * insertion-ordered hash table and a mark-and-sweep heap. THeap's New functions call Charge, which
 * may collect through FRoots, then take memory and put the object on the FAll list with Link. Gray
 * and Propagate mark what is reachable, and Sweep frees the rest and recounts FBytes. Static
 * strings and closures live outside the heap and are owned by TProgram.
 */
#include "OvrValue.h"

#include <algorithm>
#include <cstdlib>
#include <new>

#include <sanitizer/asan_interface.h>
#include <sys/mman.h>

#include "OvrError.h"
#include "OvrProgram.h"

namespace Ovrel {

namespace {
constexpr size_t HugePage = size_t{2} << 20;
}

// Sizes below 2 MiB use plain operator new; larger sizes round up to whole 2 MiB pages, so 3 MiB
// gets 4 MiB, aligned so the system may back it with huge pages.
void* AllocateItems(size_t bytes) {
  if (bytes < HugePage) return ::operator new(bytes);
  const size_t rounded = (bytes + HugePage - 1) & ~(HugePage - 1);
  void* block = std::aligned_alloc(HugePage, rounded);
  if (!block) throw std::bad_alloc();
  madvise(block, rounded, MADV_HUGEPAGE);  // only a wish: a system without them says no
  return block;
}

// Must get the byte count given to AllocateItems, since that count alone decides which release
// matches the allocation.
void FreeItems(void* Block, size_t bytes) noexcept {
  if (bytes < HugePage)
    ::operator delete(Block);
  else
    std::free(Block);
}

// Hashes eight bytes at a time with the tail zero-padded; the length is mixed in first, so "a" and
// "a\0", whose padded tails match, still hash apart.
uint64_t HashBytes(std::string_view bytes) {
  const char* p = bytes.data();
  size_t n = bytes.size();
  uint64_t h = 0x9E3779B97F4A7C15ull ^ (n * 0xC2B2AE3D27D4EB4Full);
  while (n >= 8) {
    uint64_t k;
    std::memcpy(&k, p, 8);
    h ^= k * 0xFF51AFD7ED558CCDull;
    h = ((h << 31) | (h >> 33)) * 0xC4CEB9FE1A85EC53ull;
    p += 8;
    n -= 8;
  }
  uint64_t k = 0;
  if (n) std::memcpy(&k, p, n);  // the empty string's bytes may be a null pointer
  h ^= k * 0xFF51AFD7ED558CCDull;
  h ^= h >> 33;
  h *= 0xC4CEB9FE1A85EC53ull;
  h ^= h >> 29;
  return h;
}

// ---- hash

int64_t THash::Slot(std::string_view key, uint64_t hash) const {
  // Linear probing over a power-of-two index whose slots hold an entry's position plus one, with 0
  // meaning empty. Set keeps the index at most half full, so an empty slot ends every probe.
  // Removed entries keep their slot with a nil key that never compares equal, so probe chains
  // through them stay intact.
  if (FIndex.empty()) return -1;
  size_t mask = FIndex.size() - 1;
  for (size_t i = hash & mask;; i = (i + 1) & mask) {
    uint32_t e = FIndex[i];
    if (e == 0) return -1;
    const THashEntry& entry = FEntries[e - 1];
    if (entry.Hash == hash && entry.Key.FType == vtString && StrView(entry.Key) == key) return e - 1;
  }
}

TValue* THash::Find(std::string_view key) const {
  int64_t slot = Slot(key, HashBytes(key));
  return slot < 0 ? nullptr : const_cast<TValue*>(&FEntries[slot].Value);
}

// When holes exist (FEntries larger than FCount), live entries are compacted in their order, which
// keeps Order ascending for NextKey; then every entry is reinserted into a zeroed index.
void THash::Rebuild(size_t indexSize) {
  if (FEntries.size() != FCount) {
    size_t kept = 0;
    for (size_t i = 0; i < FEntries.size(); ++i)
      if (FEntries[i].Key.FType != vtNil) FEntries[kept++] = FEntries[i];
    FEntries.resize(kept);
  }
  FIndex.assign(indexSize, 0);
  size_t mask = indexSize - 1;
  for (size_t e = 0; e < FEntries.size(); ++e) {
    size_t i = FEntries[e].Hash & mask;
    while (FIndex[i] != 0) i = (i + 1) & mask;
    FIndex[i] = static_cast<uint32_t>(e + 1);
  }
}

// Overwriting an existing key returns 0; otherwise it returns how many bytes the entries' capacity
// and the index grew by.
size_t THash::Set(const TValue& key, const TValue& Value) {
  std::string_view keyText = StrView(key);
  uint64_t hash = HashBytes(keyText);
  int64_t slot = Slot(keyText, hash);
  if (slot >= 0) {
    FEntries[slot].Value = Value;
    return 0;
  }
  size_t before = FEntries.capacity() * sizeof(THashEntry) + FIndex.size() * sizeof(uint32_t);
  // Grows when one more entry would pass half the index, to the smallest power of two, at least 8,
  // that holds four times the live count plus one. Example: the first key gets 8 slots; the fifth,
  // with 4 live, needs 20 and gets 32.
  if ((FEntries.size() + 1) * 2 > FIndex.size()) {
    size_t size = 8;
    while (size < (static_cast<size_t>(FCount) + 1) * 4) size *= 2;
    Rebuild(size);
  }
  FEntries.push_back(THashEntry{key, Value, hash, FNextOrder++});
  size_t mask = FIndex.size() - 1;
  size_t i = hash & mask;
  while (FIndex[i] != 0) i = (i + 1) & mask;
  FIndex[i] = static_cast<uint32_t>(FEntries.size());
  ++FCount;
  size_t after = FEntries.capacity() * sizeof(THashEntry) + FIndex.size() * sizeof(uint32_t);
  return after - before;
}

// next is the lowest Order not yet returned and hint the position to try. Example: with Orders
// [0,1,2] and key 0 returned, next is 1 and hint 1; removing key 0 and rebuilding leaves [1,2],
// where position 0 holds Order 1, so the search restarts at 0 and returns Order 1.
bool THash::NextKey(uint64_t& next, int64_t& hint, TValue& key) const {
  size_t size = FEntries.size();
  size_t at = static_cast<size_t>(hint);
  // A rebuild has moved the entries up since the last step: find the place by Order.
  if (hint < 0 || at > size || (at > 0 && FEntries[at - 1].Order >= next))
    at = static_cast<size_t>(std::partition_point(FEntries.begin(), FEntries.end(),
                                                  [next](const THashEntry& e) { return e.Order < next; }) -
                             FEntries.begin());
  while (at < size && FEntries[at].Key.FType == vtNil) ++at;
  if (at >= size) {
    hint = static_cast<int64_t>(size);
    return false;
  }
  key = FEntries[at].Key;
  next = FEntries[at].Order + 1;
  hint = static_cast<int64_t>(at + 1);
  return true;
}

// Leaves a hole: key and value go nil so the collector no longer reaches them, the index slot
// still points there, and the lower FCount lets the next growth compact it.
bool THash::Remove(std::string_view key) {
  int64_t slot = Slot(key, HashBytes(key));
  if (slot < 0) return false;
  FEntries[slot].Key = TValue();
  FEntries[slot].Value = TValue();
  --FCount;
  return true;
}

// ---- heap

namespace {

// Prints whole GiB or MiB where the size is exact, so 1536 MiB reads "1536 MiB"; any other size is
// given in plain bytes.
std::string SizeText(size_t bytes) {
  if (bytes % (size_t(1) << 30) == 0) return std::to_string(bytes >> 30) + " GiB";
  if (bytes % (size_t(1) << 20) == 0) return std::to_string(bytes >> 20) + " MiB";
  return std::to_string(bytes) + " bytes";
}

}  // namespace

void THeap::SetLimit(size_t bytes) {
  FLimit = std::min(bytes, MaxHeapBytes);
  SetThreshold(FBytes);
}

// The next collection comes after a quarter as many bytes again as are live, at least 8 MiB,
// and early enough that garbage alone never reaches the limit: garbage stays a small part of
// what the run holds, for a little more marking.
void THeap::SetThreshold(size_t live) {
  // Example: 100 MiB live under a 1 GiB limit waits 25 MiB; 1000 MiB live under a 1024 MiB limit
  // wants 250 MiB, but room is 24, so it waits 12; at or past the limit it is 0.
  FThreshold = std::max<size_t>(8u << 20, live / 4);
  size_t room = FLimit > live ? FLimit - live : 0;
  if (FThreshold > room / 2) FThreshold = room / 2;
}

// Collects at most once per call and never from inside a collection, and clears FCollecting even
// when the collection throws. Charge only checks for room; Link or AddDebt adds the bytes.
void THeap::Charge(size_t bytes) {
  if (FBytes + bytes <= Ceiling()) return;
  if (FRoots && !FCollecting) {
    FCollecting = true;
    try {
      FRoots->CollectNow();
    } catch (...) {
      FCollecting = false;
      throw;
    }
    FCollecting = false;
  }
  if (FBytes + bytes > Ceiling())
    throw EOvrError(ecMemory, "out of memory: the script would use more than " + SizeText(FLimit));
}

void THeap::Link(TGcObject* object, size_t bytes) {
  object->FNext = FAll;
  object->FSerial = static_cast<uint32_t>(FSerial++);
  FAll = object;
  FBytes += bytes;
  FDebt += bytes;
}

void THeap::AddDebt(size_t bytes) {
  Charge(bytes);
  FBytes += bytes;
  FDebt += bytes;
}

TStrBuf* THeap::NewStringBuffer(size_t capacity) {
  if (capacity > MaxStringLength) throw EOvrError(ecMemory, "string longer than 1 GiB");
  // Charged before allocating so a collection can make room first; Link then counts header plus
  // capacity, the same sum SizeOf gives at sweep.
  Charge(sizeof(TStrBuf) + capacity);
  void* memory = Allocate(sizeof(TStrBuf) + capacity);
  TStrBuf* buffer = new (memory) TStrBuf();
  buffer->FKind = gkString;
  buffer->FCap = static_cast<uint32_t>(capacity);
  buffer->FUsed = 0;
  Link(buffer, sizeof(TStrBuf) + capacity);
  return buffer;
}

TValue THeap::NewString(std::string_view bytes) {
  TValue value;
  value.FType = vtString;
  value.FStr = nullptr;
  if (bytes.empty()) return value;
  TStrBuf* buffer = NewStringBuffer(bytes.size());
  std::memcpy(buffer->Data(), bytes.data(), bytes.size());
  buffer->FUsed = static_cast<uint32_t>(bytes.size());
  value.FStr = buffer;
  value.FLen = buffer->FUsed;
  return value;
}

TValue THeap::Concat(const TValue& a, std::string_view b) {
  if (b.empty()) return a;
  if (a.FLen == 0) return NewString(b);
  size_t total = static_cast<size_t>(a.FLen) + b.size();
  if (total > MaxStringLength) throw EOvrError(ecMemory, "string longer than 1 GiB");
  TStrBuf* buffer = a.FStr;
  TValue result;
  result.FType = vtString;
  result.FLen = static_cast<uint32_t>(total);
  // Appends in place only when the buffer is not static, a ends where the buffer's used bytes end,
  // and capacity is left; a keeps its own shorter length over the shared bytes. Example: a of 10
  // bytes in a 15-byte buffer using 10, plus 4 bytes, writes in place; a second Concat onto a sees
  // 14 used and copies.
  if (!buffer->FStatic && buffer->FUsed == a.FLen && buffer->FCap - a.FLen >= b.size()) {
    std::memcpy(buffer->Data() + a.FLen, b.data(), b.size());
    buffer->FUsed = result.FLen;
    result.FStr = buffer;
    return result;
  }
  // Strings that keep growing get room to grow into; short results stay exact.
  size_t capacity = total < 64 ? total : std::min<size_t>(total + total / 2, MaxStringLength);
  // Example: a 100-byte result gets room for 150, and a 40-byte one gets exactly 40.
  TStrBuf* grown = NewStringBuffer(capacity);
  std::memcpy(grown->Data(), a.FStr->Data(), a.FLen);
  std::memcpy(grown->Data() + a.FLen, b.data(), b.size());
  grown->FUsed = result.FLen;
  result.FStr = grown;
  return result;
}

TList* THeap::NewList() {
  // Lists and hashes are made with new, and only their header is charged here; SizeOf adds their
  // capacity when a sweep recounts.
  Charge(sizeof(TList));
  TList* list = new TList();
  list->FKind = gkList;
  Link(list, sizeof(TList));
  return list;
}

THash* THeap::NewHash() {
  Charge(sizeof(THash));
  THash* hash = new THash();
  hash->FKind = gkHash;
  Link(hash, sizeof(THash));
  return hash;
}

TObject* THeap::NewObject(const TClass* cls, uint32_t fieldCount) {
  size_t bytes = sizeof(TObject) + sizeof(TValue) * fieldCount;
  Charge(bytes);
  void* memory = Allocate(bytes);
  TObject* object = new (memory) TObject();
  object->FKind = gkObject;
  object->FClass = cls;
  object->FCount = fieldCount;
  for (uint32_t i = 0; i < fieldCount; ++i) new (&object->Fields()[i]) TValue();
  Link(object, bytes);
  return object;
}

TClosure* THeap::NewClosure(const TFunction* function, uint32_t Count) {
  size_t bytes = sizeof(TClosure) + sizeof(TUpval*) * Count;
  Charge(bytes);
  void* memory = Allocate(bytes);
  TClosure* closure = new (memory) TClosure();
  closure->FKind = gkClosure;
  closure->FFunc = function;
  closure->FBound = TValue();
  closure->FCount = Count;
  for (uint32_t i = 0; i < Count; ++i) closure->Upvals()[i] = nullptr;
  Link(closure, bytes);
  return closure;
}

TUpval* THeap::NewUpval(TValue* location) {
  Charge(sizeof(TUpval));
  void* memory = Allocate(sizeof(TUpval));
  TUpval* upval = new (memory) TUpval();
  upval->FKind = gkUpval;
  upval->Location = location;
  upval->Closed = TValue();
  upval->FNextOpen = nullptr;
  Link(upval, sizeof(TUpval));
  return upval;
}

// For pooled kinds this must equal the size allocated, since Free hands it to Release to pick the
// slot; for lists and hashes it includes current capacity.
size_t THeap::SizeOf(TGcObject* object) {
  switch (object->FKind) {
    case gkString: return sizeof(TStrBuf) + static_cast<TStrBuf*>(object)->FCap;
    case gkList: return sizeof(TList) + static_cast<TList*>(object)->FItems.capacity() * sizeof(TValue);
    case gkHash: return sizeof(THash) + static_cast<THash*>(object)->Entries().capacity() * sizeof(THashEntry);
    case gkObject: return sizeof(TObject) + static_cast<TObject*>(object)->FCount * sizeof(TValue);
    case gkClosure: return sizeof(TClosure) + static_cast<TClosure*>(object)->FCount * sizeof(TUpval*);
    case gkUpval: return sizeof(TUpval);
  }
  return 0;
}

void THeap::Free(TGcObject* object) {
  // Lists and hashes came from new and are deleted; the other kinds go back to Allocate's pools or
  // to malloc, by size.
  switch (object->FKind) {
    case gkList: delete static_cast<TList*>(object); break;
    case gkHash: delete static_cast<THash*>(object); break;
    case gkString:
    case gkObject:
    case gkClosure:
    case gkUpval: Release(object, SizeOf(object)); break;
  }
}

// Under AddressSanitizer a free slot is poisoned but for its link, and the unused rest of a
// block too, so that a use after free is still caught.
void* THeap::Allocate(size_t bytes) {
  // Sizes above SmallBytes go to malloc. Smaller ones round up to 8-byte steps, so 20 bytes take a
  // 24-byte slot of step 3, from that step's free list or the current block.
  if (bytes > SmallBytes) {
    void* memory = std::malloc(bytes);
    if (!memory) throw EOvrError(ecMemory, "out of memory");
    return memory;
  }
  size_t step = (bytes + 7) / 8;
  void* slot = FFreeSlots[step];
  if (slot) {
    ASAN_UNPOISON_MEMORY_REGION(slot, step * 8);
    FFreeSlots[step] = *static_cast<void**>(slot);
    return slot;
  }
  // When the block cannot fit the slot, its leftover is abandoned and a new block starts.
  if (static_cast<size_t>(FPoolEnd - FPoolNext) < step * 8) {
    // Reserving first means push_back cannot throw after malloc and lose the new block.
    FPoolBlocks.reserve(FPoolBlocks.size() + 1);
    char* block = static_cast<char*>(std::malloc(PoolBlockBytes));
    if (!block) throw EOvrError(ecMemory, "out of memory");
    ASAN_POISON_MEMORY_REGION(block, PoolBlockBytes);
    FPoolBlocks.push_back(block);
    FPoolNext = block;
    FPoolEnd = block + PoolBlockBytes;
  }
  slot = FPoolNext;
  FPoolNext += step * 8;
  ASAN_UNPOISON_MEMORY_REGION(slot, step * 8);
  return slot;
}

void THeap::Release(void* memory, size_t bytes) {
  if (bytes > SmallBytes) {
    std::free(memory);
    return;
  }
  size_t step = (bytes + 7) / 8;
  *static_cast<void**>(memory) = FFreeSlots[step];
  FFreeSlots[step] = memory;
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(memory) + sizeof(void*), step * 8 - sizeof(void*));
}

// Once every object is freed, the pools go back to the system.
void THeap::ReleasePools() {
  for (void* block : FPoolBlocks) {
    ASAN_UNPOISON_MEMORY_REGION(block, PoolBlockBytes);
    std::free(block);
  }
  FPoolBlocks.clear();
  for (void*& slot : FFreeSlots) slot = nullptr;
  FPoolNext = FPoolEnd = nullptr;
}

void THeap::Gray(TGcObject* object) {
  object->FMarked = true;
  if (object->FKind != gkString) FGray.push_back(object);
}

void THeap::Propagate() {
  while (!FGray.empty()) {
    TGcObject* object = FGray.back();
    FGray.pop_back();
    switch (object->FKind) {
      case gkList:
        for (const TValue& item : static_cast<TList*>(object)->FItems) Mark(item);
        break;
      case gkHash:
        for (const THashEntry& entry : static_cast<THash*>(object)->Entries()) {
          Mark(entry.Key);
          Mark(entry.Value);
        }
        break;
      case gkObject: {
        TObject* obj = static_cast<TObject*>(object);
        for (uint32_t i = 0; i < obj->FCount; ++i) Mark(obj->Fields()[i]);
        break;
      }
      case gkClosure: {
        TClosure* closure = static_cast<TClosure*>(object);
        Mark(closure->FBound);
        for (uint32_t i = 0; i < closure->FCount; ++i) MarkObject(closure->Upvals()[i]);
        break;
      }
      case gkUpval: Mark(*static_cast<TUpval*>(object)->Location); break;
      case gkString: break;
    }
  }
}

void THeap::Sweep() {
  // Marking is finished first, because sweeping with gray objects left would free reachable ones.
  Propagate();
  size_t live = 0;
  TGcObject** link = &FAll;
  while (*link) {
    TGcObject* object = *link;
    if (object->FMarked) {
      object->FMarked = false;
      live += SizeOf(object);
      link = &object->FNext;
    } else {
      *link = object->FNext;
      Free(object);
    }
  }
  // FBytes becomes the bytes measured live, dropping whatever was charged for freed objects.
  FBytes = live;
  FDebt = 0;
  SetThreshold(live);
}

void THeap::FreeAll() {
  while (FAll) {
    TGcObject* next = FAll->FNext;
    Free(FAll);
    FAll = next;
  }
  ReleasePools();
  FGray.clear();
  FBytes = FDebt = 0;
  FYoung = FSerial;
  SetThreshold(0);
}

// ---- program

TValue TProgram::StaticString(std::string_view bytes) {
  TValue value;
  value.FType = vtString;
  value.FStr = nullptr;
  if (bytes.empty()) return value;
  // Allocated with malloc outside the heap: it is never linked to FAll, so it is never swept. It
  // is marked static, so Concat never writes into it, and ~TProgram frees it. Each call makes a
  // new buffer.
  void* memory = std::malloc(sizeof(TStrBuf) + bytes.size());
  if (!memory) throw std::bad_alloc();
  TStrBuf* buffer = new (memory) TStrBuf();
  buffer->FKind = gkString;
  buffer->FStatic = true;
  buffer->FCap = buffer->FUsed = static_cast<uint32_t>(bytes.size());
  std::memcpy(buffer->Data(), bytes.data(), bytes.size());
  FStaticStrings.push_back(buffer);
  value.FStr = buffer;
  value.FLen = buffer->FUsed;
  return value;
}

TValue TProgram::StaticFunction(const TFunction* function) {
  // There is one closure per function, made on the first request and returned on every later one.
  auto found = FStaticClosures.find(function);
  TClosure* closure;
  if (found != FStaticClosures.end()) {
    closure = found->second;
  } else {
    void* memory = std::malloc(sizeof(TClosure));
    if (!memory) throw std::bad_alloc();
    closure = new (memory) TClosure();
    closure->FKind = gkClosure;
    closure->FStatic = true;
    closure->FFunc = function;
    closure->FBound = TValue();
    closure->FCount = 0;
    FStaticClosures.emplace(function, closure);
  }
  TValue value;
  value.FType = vtFunction;
  value.FClosure = closure;
  return value;
}

TProgram::~TProgram() {
  for (TStrBuf* buffer : FStaticStrings) std::free(buffer);
  for (auto& entry : FStaticClosures) std::free(entry.second);
}

}  // namespace Ovrel
