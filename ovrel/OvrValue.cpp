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

void* AllocateItems(size_t Bytes) {
  if (Bytes < HugePage) return ::operator new(Bytes);
  const size_t rounded = (Bytes + HugePage - 1) & ~(HugePage - 1);
  void* block = std::aligned_alloc(HugePage, rounded);
  if (!block) throw std::bad_alloc();
  madvise(block, rounded, MADV_HUGEPAGE);  // only a wish: a system without them says no
  return block;
}

void FreeItems(void* Block, size_t Bytes) noexcept {
  if (Bytes < HugePage)
    ::operator delete(Block);
  else
    std::free(Block);
}

uint64_t HashBytes(std::string_view Bytes) {
  const char* p = Bytes.data();
  size_t n = Bytes.size();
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

int64_t THash::Slot(std::string_view Key, uint64_t Hash) const {
  if (FIndex.empty()) return -1;
  size_t mask = FIndex.size() - 1;
  for (size_t i = Hash & mask;; i = (i + 1) & mask) {
    uint32_t e = FIndex[i];
    if (e == 0) return -1;
    const THashEntry& entry = FEntries[e - 1];
    if (entry.Hash == Hash && entry.Key.FType == vtString && StrView(entry.Key) == Key) return e - 1;
  }
}

TValue* THash::Find(std::string_view Key) const {
  int64_t slot = Slot(Key, HashBytes(Key));
  return slot < 0 ? nullptr : const_cast<TValue*>(&FEntries[slot].Value);
}

void THash::Rebuild(size_t IndexSize) {
  if (FEntries.size() != FCount) {
    size_t kept = 0;
    for (size_t i = 0; i < FEntries.size(); ++i)
      if (FEntries[i].Key.FType != vtNil) FEntries[kept++] = FEntries[i];
    FEntries.resize(kept);
  }
  FIndex.assign(IndexSize, 0);
  size_t mask = IndexSize - 1;
  for (size_t e = 0; e < FEntries.size(); ++e) {
    size_t i = FEntries[e].Hash & mask;
    while (FIndex[i] != 0) i = (i + 1) & mask;
    FIndex[i] = static_cast<uint32_t>(e + 1);
  }
}

size_t THash::Set(const TValue& Key, const TValue& Value) {
  std::string_view key = StrView(Key);
  uint64_t hash = HashBytes(key);
  int64_t slot = Slot(key, hash);
  if (slot >= 0) {
    FEntries[slot].Value = Value;
    return 0;
  }
  size_t before = FEntries.capacity() * sizeof(THashEntry) + FIndex.size() * sizeof(uint32_t);
  if ((FEntries.size() + 1) * 2 > FIndex.size()) {
    size_t size = 8;
    while (size < (static_cast<size_t>(FCount) + 1) * 4) size *= 2;
    Rebuild(size);
  }
  FEntries.push_back(THashEntry{Key, Value, hash, FNextOrder++});
  size_t mask = FIndex.size() - 1;
  size_t i = hash & mask;
  while (FIndex[i] != 0) i = (i + 1) & mask;
  FIndex[i] = static_cast<uint32_t>(FEntries.size());
  ++FCount;
  size_t after = FEntries.capacity() * sizeof(THashEntry) + FIndex.size() * sizeof(uint32_t);
  return after - before;
}

bool THash::NextKey(uint64_t& Next, int64_t& Hint, TValue& Key) const {
  size_t size = FEntries.size();
  size_t at = static_cast<size_t>(Hint);
  // A rebuild has moved the entries up since the last step: find the place by Order.
  if (Hint < 0 || at > size || (at > 0 && FEntries[at - 1].Order >= Next))
    at = static_cast<size_t>(std::partition_point(FEntries.begin(), FEntries.end(),
                                                  [Next](const THashEntry& E) { return E.Order < Next; }) -
                             FEntries.begin());
  while (at < size && FEntries[at].Key.FType == vtNil) ++at;
  if (at >= size) {
    Hint = static_cast<int64_t>(size);
    return false;
  }
  Key = FEntries[at].Key;
  Next = FEntries[at].Order + 1;
  Hint = static_cast<int64_t>(at + 1);
  return true;
}

bool THash::Remove(std::string_view Key) {
  int64_t slot = Slot(Key, HashBytes(Key));
  if (slot < 0) return false;
  FEntries[slot].Key = TValue();
  FEntries[slot].Value = TValue();
  --FCount;
  return true;
}

// ---- heap

namespace {

std::string SizeText(size_t Bytes) {
  if (Bytes % (size_t(1) << 30) == 0) return std::to_string(Bytes >> 30) + " GiB";
  if (Bytes % (size_t(1) << 20) == 0) return std::to_string(Bytes >> 20) + " MiB";
  return std::to_string(Bytes) + " bytes";
}

}  // namespace

void THeap::SetLimit(size_t Bytes) {
  FLimit = std::min(Bytes, MaxHeapBytes);
  SetThreshold(FBytes);
}

// The next collection comes after a quarter as many bytes again as are live, at least 8 MiB,
// and early enough that garbage alone never reaches the limit: garbage stays a small part of
// what the run holds, for a little more marking.
void THeap::SetThreshold(size_t Live) {
  FThreshold = std::max<size_t>(8u << 20, Live / 4);
  size_t room = FLimit > Live ? FLimit - Live : 0;
  if (FThreshold > room / 2) FThreshold = room / 2;
}

void THeap::Charge(size_t Bytes) {
  if (FBytes + Bytes <= Ceiling()) return;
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
  if (FBytes + Bytes > Ceiling())
    throw EOvrError(ecMemory, "out of memory: the script would use more than " + SizeText(FLimit));
}

void THeap::Link(TGcObject* Object, size_t Bytes) {
  Object->FNext = FAll;
  Object->FSerial = static_cast<uint32_t>(FSerial++);
  FAll = Object;
  FBytes += Bytes;
  FDebt += Bytes;
}

void THeap::AddDebt(size_t Bytes) {
  Charge(Bytes);
  FBytes += Bytes;
  FDebt += Bytes;
}

TStrBuf* THeap::NewStringBuffer(size_t Capacity) {
  if (Capacity > MaxStringLength) throw EOvrError(ecMemory, "string longer than 1 GiB");
  Charge(sizeof(TStrBuf) + Capacity);
  void* memory = Allocate(sizeof(TStrBuf) + Capacity);
  TStrBuf* buffer = new (memory) TStrBuf();
  buffer->FKind = gkString;
  buffer->FCap = static_cast<uint32_t>(Capacity);
  buffer->FUsed = 0;
  Link(buffer, sizeof(TStrBuf) + Capacity);
  return buffer;
}

TValue THeap::NewString(std::string_view Bytes) {
  TValue value;
  value.FType = vtString;
  value.FStr = nullptr;
  if (Bytes.empty()) return value;
  TStrBuf* buffer = NewStringBuffer(Bytes.size());
  std::memcpy(buffer->Data(), Bytes.data(), Bytes.size());
  buffer->FUsed = static_cast<uint32_t>(Bytes.size());
  value.FStr = buffer;
  value.FLen = buffer->FUsed;
  return value;
}

TValue THeap::Concat(const TValue& A, std::string_view B) {
  if (B.empty()) return A;
  if (A.FLen == 0) return NewString(B);
  size_t total = static_cast<size_t>(A.FLen) + B.size();
  if (total > MaxStringLength) throw EOvrError(ecMemory, "string longer than 1 GiB");
  TStrBuf* buffer = A.FStr;
  TValue result;
  result.FType = vtString;
  result.FLen = static_cast<uint32_t>(total);
  if (!buffer->FStatic && buffer->FUsed == A.FLen && buffer->FCap - A.FLen >= B.size()) {
    std::memcpy(buffer->Data() + A.FLen, B.data(), B.size());
    buffer->FUsed = result.FLen;
    result.FStr = buffer;
    return result;
  }
  // Strings that keep growing get room to grow into; short results stay exact.
  size_t capacity = total < 64 ? total : std::min<size_t>(total + total / 2, MaxStringLength);
  TStrBuf* grown = NewStringBuffer(capacity);
  std::memcpy(grown->Data(), A.FStr->Data(), A.FLen);
  std::memcpy(grown->Data() + A.FLen, B.data(), B.size());
  grown->FUsed = result.FLen;
  result.FStr = grown;
  return result;
}

TList* THeap::NewList() {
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

TObject* THeap::NewObject(const TClass* Class, uint32_t FieldCount) {
  size_t bytes = sizeof(TObject) + sizeof(TValue) * FieldCount;
  Charge(bytes);
  void* memory = Allocate(bytes);
  TObject* object = new (memory) TObject();
  object->FKind = gkObject;
  object->FClass = Class;
  object->FCount = FieldCount;
  for (uint32_t i = 0; i < FieldCount; ++i) new (&object->Fields()[i]) TValue();
  Link(object, bytes);
  return object;
}

TClosure* THeap::NewClosure(const TFunction* Function, uint32_t Count) {
  size_t bytes = sizeof(TClosure) + sizeof(TUpval*) * Count;
  Charge(bytes);
  void* memory = Allocate(bytes);
  TClosure* closure = new (memory) TClosure();
  closure->FKind = gkClosure;
  closure->FFunc = Function;
  closure->FBound = TValue();
  closure->FCount = Count;
  for (uint32_t i = 0; i < Count; ++i) closure->Upvals()[i] = nullptr;
  Link(closure, bytes);
  return closure;
}

TUpval* THeap::NewUpval(TValue* Location) {
  Charge(sizeof(TUpval));
  void* memory = Allocate(sizeof(TUpval));
  TUpval* upval = new (memory) TUpval();
  upval->FKind = gkUpval;
  upval->Location = Location;
  upval->Closed = TValue();
  upval->FNextOpen = nullptr;
  Link(upval, sizeof(TUpval));
  return upval;
}

size_t THeap::SizeOf(TGcObject* Object) {
  switch (Object->FKind) {
    case gkString: return sizeof(TStrBuf) + static_cast<TStrBuf*>(Object)->FCap;
    case gkList: return sizeof(TList) + static_cast<TList*>(Object)->FItems.capacity() * sizeof(TValue);
    case gkHash: return sizeof(THash) + static_cast<THash*>(Object)->Entries().capacity() * sizeof(THashEntry);
    case gkObject: return sizeof(TObject) + static_cast<TObject*>(Object)->FCount * sizeof(TValue);
    case gkClosure: return sizeof(TClosure) + static_cast<TClosure*>(Object)->FCount * sizeof(TUpval*);
    case gkUpval: return sizeof(TUpval);
  }
  return 0;
}

void THeap::Free(TGcObject* Object) {
  switch (Object->FKind) {
    case gkList: delete static_cast<TList*>(Object); break;
    case gkHash: delete static_cast<THash*>(Object); break;
    case gkString:
    case gkObject:
    case gkClosure:
    case gkUpval: Release(Object, SizeOf(Object)); break;
  }
}

// Under AddressSanitizer a free slot is poisoned but for its link, and the unused rest of a
// block too, so that a use after free is still caught.
void* THeap::Allocate(size_t Bytes) {
  if (Bytes > SmallBytes) {
    void* memory = std::malloc(Bytes);
    if (!memory) throw EOvrError(ecMemory, "out of memory");
    return memory;
  }
  size_t step = (Bytes + 7) / 8;
  void* slot = FFreeSlots[step];
  if (slot) {
    ASAN_UNPOISON_MEMORY_REGION(slot, step * 8);
    FFreeSlots[step] = *static_cast<void**>(slot);
    return slot;
  }
  if (static_cast<size_t>(FPoolEnd - FPoolNext) < step * 8) {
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

void THeap::Release(void* Memory, size_t Bytes) {
  if (Bytes > SmallBytes) {
    std::free(Memory);
    return;
  }
  size_t step = (Bytes + 7) / 8;
  *static_cast<void**>(Memory) = FFreeSlots[step];
  FFreeSlots[step] = Memory;
  ASAN_POISON_MEMORY_REGION(static_cast<char*>(Memory) + sizeof(void*), step * 8 - sizeof(void*));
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

void THeap::Gray(TGcObject* Object) {
  Object->FMarked = true;
  if (Object->FKind != gkString) FGray.push_back(Object);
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

TValue TProgram::StaticString(std::string_view Bytes) {
  TValue value;
  value.FType = vtString;
  value.FStr = nullptr;
  if (Bytes.empty()) return value;
  void* memory = std::malloc(sizeof(TStrBuf) + Bytes.size());
  if (!memory) throw std::bad_alloc();
  TStrBuf* buffer = new (memory) TStrBuf();
  buffer->FKind = gkString;
  buffer->FStatic = true;
  buffer->FCap = buffer->FUsed = static_cast<uint32_t>(Bytes.size());
  std::memcpy(buffer->Data(), Bytes.data(), Bytes.size());
  FStaticStrings.push_back(buffer);
  value.FStr = buffer;
  value.FLen = buffer->FUsed;
  return value;
}

TValue TProgram::StaticFunction(const TFunction* Function) {
  auto found = FStaticClosures.find(Function);
  TClosure* closure;
  if (found != FStaticClosures.end()) {
    closure = found->second;
  } else {
    void* memory = std::malloc(sizeof(TClosure));
    if (!memory) throw std::bad_alloc();
    closure = new (memory) TClosure();
    closure->FKind = gkClosure;
    closure->FStatic = true;
    closure->FFunc = Function;
    closure->FBound = TValue();
    closure->FCount = 0;
    FStaticClosures.emplace(Function, closure);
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
