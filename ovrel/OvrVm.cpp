#include "OvrVm.h"

#include <algorithm>
#include <cstdlib>
#include <new>
#include <stdexcept>

#include "OvrLib.h"
#include "OvrOps.h"

namespace Ovrel {

namespace {

// The value type that a basic type code stands for, to skip conversions that are not needed.
const TValueType CodeTypes[] = {vtNil, vtInt, vtFloat, vtString, vtChar, vtBool, vtTime};

inline bool AlreadyOfType(uint32_t Code, const TValue& Value) {
  return Code >= tcInt && Code <= tcTime && Value.FType == CodeTypes[Code];
}

inline bool SameBits(const TValue& a, const TValue& b) {
  return a.FType == b.FType && a.FLen == b.FLen && a.FInt == b.FInt;
}

// Thrown text in a message stays on one line.
std::string OneLine(std::string Text) {
  for (char& c : Text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return Text;
}

}  // namespace

TVm::TVm(const TProgram& program, THeap& heap, THostIo& io, TRandom& random, TLibState& lib)
    : FProgram(program), FHeap(heap), FIo(io), FRandom(random), FLib(lib) {
  FStack = static_cast<TValue*>(std::malloc(StackSlots * sizeof(TValue)));
  if (!FStack) throw EOvrError(ecMemory, "out of memory for the interpreter's stack");
  FStackEnd = FStack + StackSlots;
  FSp = FStack;
  FFrames.reset(new TFrame[MaxCallDepth + 1]);
  for (const auto& function : program.Functions) FFunctions.push_back(function.get());
  for (const TGlobalInfo& global : program.Globals) FGlobals.push_back(DefaultValue(global.Type));
  FHeap.SetRoots(this);
}

TVm::~TVm() {
  FHeap.SetRoots(nullptr);
  std::free(FStack);
}

TValue TVm::Run() {
  const TFunction* main = FFunctions[0];
  if (main->FrameSize + main->MaxStack >= StackSlots) throw EOvrError(ecSizeLimit, "the top level is too large");
  for (uint32_t i = 0; i < main->FrameSize; ++i) FStack[i] = TValue();
  FFrames[0] = TFrame{main, main->Code.data(), FStack, FStack, 0};
  FFrameCount = 1;
  FSp = FStack + main->FrameSize;
  RunFrames(0);
  CloseUpvals(FStack);
  return FStack[0];
}

// The callee lies in the slot below the frame, as opCallV lays it out; a bound method's object
// goes in front of the arguments.
TValue TVm::Call(const TValue& function, const TValue* Args, int argc) {
  if (function.FType != vtFunction) throw EOvrError(ecCall, "cannot call " + TypeNameOf(function));
  const TClosure* closure = function.FClosure;
  const TFunction* f = closure->FFunc;
  if (f->Native) return CallNative(f->Native, const_cast<TValue*>(Args), argc);
  if (FNativeNesting >= MaxNativeNesting) throw EOvrError(ecCallDepth, "built-ins call back into the script too deeply");
  bool bound = closure->FBound.FType != vtNil;
  uint32_t total = static_cast<uint32_t>(argc) + (bound ? 1 : 0);
  CheckArgs(f, total);
  TValue* slot = FSp;
  if (slot + total + 2 >= FStackEnd) throw EOvrError(ecCallDepth, "the interpreter's stack is full");
  TValue* base = slot + 1;
  slot[0] = function;
  if (bound) base[0] = closure->FBound;
  for (int i = 0; i < argc; ++i) base[i + (bound ? 1 : 0)] = Args[i];
  uint32_t stop = FFrameCount;
  uint32_t floor = FHandlerFloor;
  FHandlerFloor = static_cast<uint32_t>(FHandlers.size());
  // What the built-in made so far lies on no stack slot: it stays alive until the built-in
  // returns (see CallNative). The call is a safe point for the collector.
  FHeap.ForEachSince(FHeap.YoungMark(), [this](TGcObject* object) { FPinned.push_back(object); });
  FSp = base + total;
  if (FHeap.WantsCollect()) Collect();
  FHeap.MarkYoung();
  ++FNativeNesting;
  auto restore = [&] {
    --FNativeNesting;
    FHandlerFloor = floor;
    CloseUpvals(slot);
    FSp = slot;
    FHeap.MarkYoung();
  };
  try {
    PushFrame(f, base, slot, total);
    FSp = base + f->FrameSize;
    RunFrames(stop);
  } catch (...) {
    restore();
    throw;
  }
  restore();
  // The result stays alive until the built-in has stored it or called back again.
  FCallResult = *slot;
  return FCallResult;
}

void TVm::RunFrames(uint32_t stopDepth) {
  for (;;) {
    try {
      Execute(stopDepth);
      return;
    } catch (EOvrError& error) {
      if (!Unwind(error, stopDepth)) throw;
    } catch (std::bad_alloc&) {
      EOvrError error(ecMemory, "out of memory");
      if (!Unwind(error, stopDepth)) throw error;
    }
  }
}

TCodePos TVm::PosOf(const TFrame& frame) const {
  size_t index = static_cast<size_t>(frame.Ip - frame.Func->Code.data());
  if (index < frame.Func->Positions.size()) return frame.Func->Positions[index];
  return frame.Func->Pos;
}

void TVm::PlaceError(EOvrError& error, const TFrame& frame) const {
  TCodePos pos = PosOf(frame);
  error.SetPlace(TSourcePos{pos.Row, pos.Col}, pos.Source);
}

// Hands an error to the innermost handler of this run, or answers false when there is none.
bool TVm::Unwind(EOvrError& error, uint32_t stopDepth) {
  if (error.Source() < 0 && !error.HasOrigin() && FFrameCount > 0) PlaceError(error, FFrames[FFrameCount - 1]);
  if (FHandlers.size() <= FHandlerFloor) {
    FFrameCount = stopDepth;
    return false;
  }
  THandler handler = FHandlers.back();
  FHandlers.pop_back();
  CloseUpvals(handler.Sp);  // the slots of the frames left behind
  TValue value;
  if (error.ThrowId() != 0 && error.ThrowId() == FPendingId) {
    value = FPending;
  } else {
    THeap::TReserve reserve(FHeap);
    value = MakeErrorObject(error);
  }
  FPending = TValue();
  FPendingId = 0;
  FCaught = value;
  FCaughtError = error;
  FFrameCount = handler.Frame + 1;
  FFrames[handler.Frame].Ip = handler.Target;
  FSp = handler.Sp;
  *FSp++ = value;
  return true;
}

TValue TVm::MakeErrorObject(const EOvrError& error) {
  FHeap.MarkYoung();
  TObject* object = FHeap.NewObject(FProgram.ErrorClass, efCount);
  TValue* fields = object->Fields();
  std::string page, file;
  if (error.HasOrigin()) {
    page = error.OriginPage();
    file = error.OriginFile();
  } else if (error.Source() >= 0 && static_cast<size_t>(error.Source()) < FProgram.Sources.size()) {
    page = FProgram.Sources[error.Source()]->Page;
    file = FProgram.Sources[error.Source()]->File;
  }
  fields[efName] = FHeap.NewString(error.Name());
  fields[efNumber] = MakeInt(error.Code());
  fields[efMessage] = FHeap.NewString(error.Message());
  fields[efPage] = FHeap.NewString(page);
  fields[efFile] = FHeap.NewString(file);
  fields[efLine] = MakeInt(error.Pos().Row + 1);
  fields[efColumn] = MakeInt(error.Pos().Col + 1);
  TValue value;
  value.FType = vtObject;
  value.FObj = object;
  return value;
}

// A thrown value leaves as EOvrError; Unwind gives the value itself to a catch. An error object
// keeps the name, number, page and place it describes.
void TVm::ThrowValue(const TValue& Value, bool rethrow) {
  FPending = Value;
  FPendingId = ++FThrowCount;
  if (Value.FType == vtObject && Value.FObj->FClass->IsErrorClass && Value.FObj->FCount >= efCount) {
    TValue* fields = Value.FObj->Fields();
    if (fields[efLine].FType != vtInt || fields[efLine].FInt <= 0) PlaceErrorObject(fields);
    int64_t number = fields[efNumber].FType == vtInt ? fields[efNumber].FInt : 0;
    TErrorCode code = ErrorInfo(static_cast<TErrorCode>(number)).Code == number && number != 0
                          ? static_cast<TErrorCode>(number)
                          : ecUncaught;
    auto intField = [&](int i) { return fields[i].FType == vtInt && fields[i].FInt > 0 ? fields[i].FInt - 1 : 0; };
    EOvrError error(code, OneLine(TextStart(fields[efMessage], 200)),
                    TSourcePos{static_cast<int32_t>(intField(efLine)), static_cast<int32_t>(intField(efColumn))});
    error.SetOrigin(TextStart(fields[efName], 200), TextStart(fields[efPage], 1000), TextStart(fields[efFile], 4000));
    error.SetThrowId(FPendingId);
    throw error;
  }
  EOvrError error = rethrow && SameBits(Value, FCaught)
                        ? EOvrError(FCaughtError)
                        : EOvrError(ecUncaught, "uncaught exception: " + OneLine(TextStart(Value, 200)));
  error.SetThrowId(FPendingId);
  throw error;
}

// An error object thrown without a place of its own gets the place of the throw.
void TVm::PlaceErrorObject(TValue* fields) {
  TCodePos pos = PosOf(FFrames[FFrameCount - 1]);
  const TSourceFile* source =
      pos.Source >= 0 && static_cast<size_t>(pos.Source) < FProgram.Sources.size() ? FProgram.Sources[pos.Source].get() : nullptr;
  fields[efLine] = MakeInt(pos.Row + 1);
  fields[efColumn] = MakeInt(pos.Col + 1);
  if (source && StrView(fields[efPage]).empty()) {
    fields[efPage] = FHeap.NewString(source->Page);
    fields[efFile] = FHeap.NewString(source->File);
  }
}

void TVm::CheckArgs(const TFunction* func, uint32_t argc) const {
  if (ArgcFits(*func, argc)) return;
  uint32_t given = func->Owner ? argc - 1 : argc;
  throw EOvrError(ecCall, "'" + func->Name + "' " + TakesText(*func) + ", got " + std::to_string(given));
}

// What is alive at a safe point: the stack, the globals, the values in flight, and what the
// built-ins that called back into the script hold.
void TVm::MarkRoots() {
  for (TValue* p = FStack; p < FSp; ++p) FHeap.Mark(*p);
  for (TUpval* cell = FOpenUpvals; cell; cell = cell->FNextOpen) FHeap.MarkObject(cell);
  for (const TValue& global : FGlobals) FHeap.Mark(global);
  FHeap.Mark(FPending);
  FHeap.Mark(FCaught);
  for (const TValue* value : FRootValues) FHeap.Mark(*value);
  for (const TItems* items : FRootLists)
    for (const TValue& item : *items) FHeap.Mark(item);
  for (TGcObject* object : FPinned) FHeap.MarkObject(object);
  FHeap.Mark(FCallResult);
}

// The collector runs at safe points, also while a built-in calls back into the script. A stop
// that the host asked for also takes effect here, so the dispatch loop pays for one check only.
void TVm::Collect() {
  if (FHeap.StopRequested()) Stop();
  MarkRoots();
  FHeap.Sweep();
  FHeap.MarkYoung();
}

// In the middle of an operation: what it has made so far is alive too.
void TVm::CollectNow() {
  MarkRoots();
  FHeap.ForEachSince(FHeap.YoungMark(), [this](TGcObject* object) { FHeap.MarkObject(object); });
  FHeap.Sweep();
}

void TVm::Stop() {
  EOvrError error(ecStopped, "the run was stopped by its host");
  if (FFrameCount > 0) PlaceError(error, FFrames[FFrameCount - 1]);
  throw TScriptStop{error};
}

// ---- captured variables

// The open cell of a stack slot, made when the first closure captures the slot.
TUpval* TVm::FindUpval(TValue* slot) {
  TUpval** link = &FOpenUpvals;
  while (*link && (*link)->Location > slot) link = &(*link)->FNextOpen;
  if (*link && (*link)->Location == slot) return *link;
  TUpval* cell = FHeap.NewUpval(slot);
  cell->FNextOpen = *link;
  *link = cell;
  return cell;
}

// The variables at Level and above leave the stack: their cells keep the values.
void TVm::CloseUpvals(TValue* Level) {
  while (FOpenUpvals && FOpenUpvals->Location >= Level) {
    TUpval* cell = FOpenUpvals;
    cell->Closed = *cell->Location;
    cell->Location = &cell->Closed;
    FOpenUpvals = cell->FNextOpen;
    cell->FNextOpen = nullptr;
  }
}

// A closure made in the frame at Base, whose own closure (if any) lies at Base - 1.
TValue TVm::MakeClosure(const TFunction* func, TValue* base) {
  uint32_t count = static_cast<uint32_t>(func->Upvals.size());
  TClosure* closure = FHeap.NewClosure(func, count);
  for (uint32_t i = 0; i < count; ++i) {
    const TUpvalDesc& desc = func->Upvals[i];
    closure->Upvals()[i] = desc.FromLocal ? FindUpval(base + desc.Index) : base[-1].FClosure->Upvals()[desc.Index];
  }
  TValue value;
  value.FType = vtFunction;
  value.FClosure = closure;
  return value;
}

TValue TVm::BindMethod(const TFunction* method, const TValue& object) {
  TClosure* closure = FHeap.NewClosure(method, 0);
  closure->FBound = object;
  TValue value;
  value.FType = vtFunction;
  value.FClosure = closure;
  return value;
}

// ---- slow paths

// A built-in reports its failures as EOvrError; anything else that escapes one still becomes a
// run-time error at the call rather than the end of the command.
TValue TVm::CallNative(const TBuiltinMember* native, TValue* Args, int argc) {
  FHeap.MarkYoung();
  struct TUnpin {
    std::vector<TGcObject*>& Pinned;
    size_t Count;
    ~TUnpin() { Pinned.resize(Count); }
  } unpin{FPinned, FPinned.size()};
  try {
    return native->Fn(*this, Args, argc);
  } catch (const EOvrError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::length_error&) {
    throw EOvrError(ecMemory, std::string(native->Name) + "(): the result would be too large");
  } catch (const std::exception& error) {
    throw EOvrError(ecValue, std::string(native->Name) + "(): " + error.what());
  }
}

// Answers whether it pushed a frame; a built-in has answered in the callee's place when not.
bool TVm::CallValue(TValue* callee, uint32_t argc) {
  if (callee->FType != vtFunction)
    throw EOvrError(ecCall, callee->FType == vtClass ? "use 'new' to make an object of a class"
                                                     : "cannot call a value of type " + TypeNameOf(*callee));
  const TClosure* closure = callee->FClosure;
  const TFunction* f = closure->FFunc;
  if (f->Native) {
    int count = static_cast<int>(argc);
    if (!ArityFits(*f->Native, count)) throw EOvrError(ecCall, ArityError(*f->Native, count));
    *callee = CallNative(f->Native, callee + 1, count);
    FSp = callee + 1;
    return false;
  }
  if (closure->FBound.FType != vtNil) {
    // A bound method: its object goes in front of the arguments, as 'this'.
    CheckArgs(f, argc + 1);
    if (callee + argc + 2 >= FStackEnd) throw EOvrError(ecCallDepth, "the interpreter's stack is full");
    for (uint32_t i = argc; i > 0; --i) callee[i + 1] = callee[i];
    callee[1] = closure->FBound;
    PushFrame(f, callee + 1, callee, argc + 1);
    FSp = callee + 1 + f->FrameSize;
    return true;
  }
  if (f->Owner) throw EOvrError(ecCall, "a method is called on an object: obj." + f->Name.substr(f->Name.find('.') + 1) + "()");
  CheckArgs(f, argc);
  PushFrame(f, callee + 1, callee, argc);
  FSp = callee + 1 + f->FrameSize;
  return true;
}

// Answers whether it pushed a frame, as CallValue does.
bool TVm::CallMethod(TMemberCache& cache, TValue* receiver, uint32_t argc) {
  if (receiver->FType == vtObject) {
    const TClass* cls = receiver->FObj->FClass;
    if (cache.Class != cls || !cache.Method) {
      std::string name(ConstText(cache.Name));
      auto found = cls->Methods.find(name);
      if (found == cls->Methods.end()) {
        auto field = cls->FieldIndex.find(name);
        if (field == cls->FieldIndex.end() || receiver->FObj->Fields()[field->second].FType != vtFunction)
          throw EOvrError(ecNoMember, cls->Name + " has no method '" + name + "'");
        *receiver = receiver->FObj->Fields()[field->second];  // a field holding a function
        return CallValue(receiver, argc);
      }
      cache.Class = cls;
      cache.Method = found->second;
      cache.Index = -1;
    }
    if (cache.Method->Native) {
      CallNativeMethod(cache.Method->Native, receiver, argc);
      return false;
    }
    CheckArgs(cache.Method, argc + 1);
    PushFrame(cache.Method, receiver, receiver, argc + 1);
    FSp = receiver + cache.Method->FrameSize;
    return true;
  }
  if (cache.NativeType != receiver->FType || !cache.Native) {
    const TBuiltinMember* native = FindBuiltinMethod(receiver->FType, ConstText(cache.Name));
    if (!native)
      throw EOvrError(ecNoMember, TypeNameOf(*receiver) + " has no method '" + std::string(ConstText(cache.Name)) + "'");
    cache.NativeType = receiver->FType;
    cache.Native = native;
  }
  CallNativeMethod(cache.Native, receiver, argc);
  return false;
}

// A built-in method: the receiver and the arguments go in, the result takes the receiver's place.
void TVm::CallNativeMethod(const TBuiltinMember* native, TValue* receiver, uint32_t argc) {
  int count = static_cast<int>(argc);
  if (!ArityFits(*native, count)) throw EOvrError(ecCall, ArityError(*native, count));
  *receiver = CallNative(native, receiver, count + 1);
  FSp = receiver + 1;
}

// Finds a field of the object's class for the cache; false when the name is a method.
bool TVm::CacheField(TMemberCache& cache, const TValue& object) {
  if (object.FType != vtObject)
    throw EOvrError(ecNoMember, TypeNameOf(object) + " has no field '" + std::string(ConstText(cache.Name)) + "'");
  const TClass* cls = object.FObj->FClass;
  std::string name(ConstText(cache.Name));
  auto found = cls->FieldIndex.find(name);
  if (found == cls->FieldIndex.end()) {
    if (cls->Methods.count(name)) return false;
    throw EOvrError(ecNoMember, cls->Name + " has no field '" + name + "'");
  }
  cache.Class = cls;
  cache.Index = static_cast<int32_t>(found->second);
  cache.Method = nullptr;
  return true;
}

// A method read without a call is a function value bound to its object.
TValue TVm::GetField(TMemberCache& cache, const TValue& object) {
  if (CacheField(cache, object)) return object.FObj->Fields()[cache.Index];
  return BindMethod(object.FObj->FClass->Methods.at(std::string(ConstText(cache.Name))), object);
}

void TVm::SetField(TMemberCache& cache, const TValue& object, TValue& Value) {
  if ((object.FType != vtObject || cache.Class != object.FObj->FClass || cache.Index < 0) && !CacheField(cache, object))
    throw EOvrError(ecNoMember, "'" + std::string(ConstText(cache.Name)) + "' is a method of " + object.FObj->FClass->Name +
                                    " and cannot be assigned");
  const TClass* cls = object.FObj->FClass;
  uint32_t type = cls->FieldTypes[cache.Index];
  if (type != tcVariant && !AlreadyOfType(type, Value) && !TryConvert(FHeap, FProgram, type, Value))
    throw EOvrError(ecConvert, "field '" + cls->FieldNames[cache.Index] + "' of " + cls->Name + ": " +
                                   ConvertMessage(FProgram, type, Value));
  object.FObj->Fields()[cache.Index] = Value;
}

// Hash keys are strings; a char or an int stands for its text.
TValue TVm::HashKey(const TValue& key) {
  if (key.FType == vtString) return key;
  if (key.FType == vtChar || key.FType == vtInt) return ToStringValue(FHeap, key);
  throw EOvrError(ecTypeMismatch, "a hash key is a string, not " + TypeNameOf(key));
}

static int64_t CheckedIndex(const TValue& Index, size_t Size) {
  if (Index.FType != vtInt) throw EOvrError(ecTypeMismatch, "an index is an int, not " + TypeNameOf(Index));
  if (Index.FInt < 0 || static_cast<uint64_t>(Index.FInt) >= Size)
    throw EOvrError(ecIndexRange, "index " + std::to_string(Index.FInt) + " is out of range" +
                                      (Size ? " 0.." + std::to_string(Size - 1) : std::string(" (empty)")));
  return Index.FInt;
}

TValue TVm::GetIndex(const TValue& object, const TValue& Index) {
  switch (object.FType) {
    case vtList: return object.FList->FItems[CheckedIndex(Index, object.FList->FItems.size())];
    case vtString: return MakeChar(static_cast<unsigned char>(StrView(object)[CheckedIndex(Index, object.FLen)]));
    case vtHash: {
      TValue key = HashKey(Index);
      TValue* found = object.FHash->Find(StrView(key));
      return found ? *found : TValue();
    }
    default: throw EOvrError(ecTypeMismatch, "cannot index a value of type " + TypeNameOf(object));
  }
}

void TVm::SetIndex(const TValue& object, const TValue& Index, const TValue& Value) {
  switch (object.FType) {
    case vtList: object.FList->FItems[CheckedIndex(Index, object.FList->FItems.size())] = Value; return;
    case vtHash: FHeap.AddDebt(object.FHash->Set(HashKey(Index), Value)); return;
    case vtString: throw EOvrError(ecTypeMismatch, "a string cannot be changed in place; build a new one");
    default: throw EOvrError(ecTypeMismatch, "cannot index a value of type " + TypeNameOf(object));
  }
}

// state[0] is the sequence, state[1] the position, state[2] for a hash the Order of the next
// key; answers false after the last item.
bool TVm::IterNext(TValue* state, TValue& Item) {
  const TValue& seq = state[0];
  int64_t& pos = state[1].FInt;
  switch (seq.FType) {
    case vtList:
      if (static_cast<size_t>(pos) >= seq.FList->FItems.size()) return false;
      Item = seq.FList->FItems[pos++];
      return true;
    case vtHash: {
      uint64_t next = static_cast<uint64_t>(state[2].FInt);
      bool more = seq.FHash->NextKey(next, pos, Item);
      state[2].FInt = static_cast<int64_t>(next);
      return more;
    }
    case vtString:
      if (pos >= seq.FLen) return false;
      Item = MakeChar(static_cast<unsigned char>(StrView(seq)[pos++]));
      return true;
    default:
      throw EOvrError(ecTypeMismatch, "for-in needs a list, hash or string, not " + TypeNameOf(seq));
  }
}

TValue TVm::NewList(TValue* items, uint32_t Count) {
  TList* list = FHeap.NewList();
  TValue value;
  value.FType = vtList;
  value.FList = list;
  FHeap.AddDebt(Count * sizeof(TValue));
  list->FItems.assign(items, items + Count);
  return value;
}

TValue TVm::NewHash(TValue* items, uint32_t pairs) {
  THash* hash = FHeap.NewHash();
  TValue value;
  value.FType = vtHash;
  value.FHash = hash;
  for (uint32_t i = 0; i < pairs; ++i) FHeap.AddDebt(hash->Set(HashKey(items[2 * i]), items[2 * i + 1]));
  return value;
}

void TVm::Convert(uint32_t Code, TValue& Value) {
  if (!TryConvert(FHeap, FProgram, Code, Value)) throw EOvrError(ecConvert, ConvertMessage(FProgram, Code, Value));
}

// A typed parameter refusing its argument is the caller's error: it is placed at the call.
void TVm::ConvertParam(uint32_t slot, uint32_t Code) {
  TFrame& frame = FFrames[FFrameCount - 1];
  TValue& value = frame.Base[slot];
  if (TryConvert(FHeap, FProgram, Code, value)) return;
  uint32_t param = frame.Func->Owner ? slot - 1 : slot;
  std::string name = param < frame.Func->ParamNames.size() ? frame.Func->ParamNames[param] : "?";
  EOvrError error(ecConvert, "argument '" + name + "' of " + frame.Func->Name + "(): " + ConvertMessage(FProgram, Code, value));
  if (FFrameCount >= 2) PlaceError(error, FFrames[FFrameCount - 2]);
  throw error;
}

}  // namespace Ovrel
