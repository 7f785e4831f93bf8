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

inline bool SameBits(const TValue& A, const TValue& B) {
  return A.FType == B.FType && A.FLen == B.FLen && A.FInt == B.FInt;
}

// Thrown text in a message stays on one line.
std::string OneLine(std::string Text) {
  for (char& c : Text)
    if (c == '\n' || c == '\r' || c == '\t') c = ' ';
  return Text;
}

}  // namespace

TVm::TVm(const TProgram& Program, THeap& Heap, THostIo& Io, TRandom& Random, TLibState& Lib)
    : FProgram(Program), FHeap(Heap), FIo(Io), FRandom(Random), FLib(Lib) {
  FStack = static_cast<TValue*>(std::malloc(StackSlots * sizeof(TValue)));
  if (!FStack) throw EOvrError(ecMemory, "out of memory for the interpreter's stack");
  FStackEnd = FStack + StackSlots;
  FSp = FStack;
  FFrames.reset(new TFrame[MaxCallDepth + 1]);
  for (const auto& function : Program.Functions) FFunctions.push_back(function.get());
  for (const TGlobalInfo& global : Program.Globals) FGlobals.push_back(DefaultValue(global.Type));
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
TValue TVm::Call(const TValue& Function, const TValue* Args, int Argc) {
  if (Function.FType != vtFunction) throw EOvrError(ecCall, "cannot call " + TypeNameOf(Function));
  const TClosure* closure = Function.FClosure;
  const TFunction* f = closure->FFunc;
  if (f->Native) return CallNative(f->Native, const_cast<TValue*>(Args), Argc);
  if (FNativeNesting >= MaxNativeNesting) throw EOvrError(ecCallDepth, "built-ins call back into the script too deeply");
  bool bound = closure->FBound.FType != vtNil;
  uint32_t argc = static_cast<uint32_t>(Argc) + (bound ? 1 : 0);
  CheckArgs(f, argc);
  TValue* slot = FSp;
  if (slot + argc + 2 >= FStackEnd) throw EOvrError(ecCallDepth, "the interpreter's stack is full");
  TValue* base = slot + 1;
  slot[0] = Function;
  if (bound) base[0] = closure->FBound;
  for (int i = 0; i < Argc; ++i) base[i + (bound ? 1 : 0)] = Args[i];
  uint32_t stop = FFrameCount;
  uint32_t floor = FHandlerFloor;
  FHandlerFloor = static_cast<uint32_t>(FHandlers.size());
  // What the built-in made so far lies on no stack slot: it stays alive until the built-in
  // returns (see CallNative). The call is a safe point for the collector.
  FHeap.ForEachSince(FHeap.YoungMark(), [this](TGcObject* Object) { FPinned.push_back(Object); });
  FSp = base + argc;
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
    PushFrame(f, base, slot, argc);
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

void TVm::RunFrames(uint32_t StopDepth) {
  for (;;) {
    try {
      Execute(StopDepth);
      return;
    } catch (EOvrError& error) {
      if (!Unwind(error, StopDepth)) throw;
    } catch (std::bad_alloc&) {
      EOvrError error(ecMemory, "out of memory");
      if (!Unwind(error, StopDepth)) throw error;
    }
  }
}

TCodePos TVm::PosOf(const TFrame& Frame) const {
  size_t index = static_cast<size_t>(Frame.Ip - Frame.Func->Code.data());
  if (index < Frame.Func->Positions.size()) return Frame.Func->Positions[index];
  return Frame.Func->Pos;
}

void TVm::PlaceError(EOvrError& Error, const TFrame& Frame) const {
  TCodePos pos = PosOf(Frame);
  Error.SetPlace(TSourcePos{pos.Row, pos.Col}, pos.Source);
}

// Hands an error to the innermost handler of this run, or answers false when there is none.
bool TVm::Unwind(EOvrError& Error, uint32_t StopDepth) {
  if (Error.Source() < 0 && !Error.HasOrigin() && FFrameCount > 0) PlaceError(Error, FFrames[FFrameCount - 1]);
  if (FHandlers.size() <= FHandlerFloor) {
    FFrameCount = StopDepth;
    return false;
  }
  THandler handler = FHandlers.back();
  FHandlers.pop_back();
  CloseUpvals(handler.Sp);  // the slots of the frames left behind
  TValue value;
  if (Error.ThrowId() != 0 && Error.ThrowId() == FPendingId) {
    value = FPending;
  } else {
    THeap::TReserve reserve(FHeap);
    value = MakeErrorObject(Error);
  }
  FPending = TValue();
  FPendingId = 0;
  FCaught = value;
  FCaughtError = Error;
  FFrameCount = handler.Frame + 1;
  FFrames[handler.Frame].Ip = handler.Target;
  FSp = handler.Sp;
  *FSp++ = value;
  return true;
}

TValue TVm::MakeErrorObject(const EOvrError& Error) {
  FHeap.MarkYoung();
  TObject* object = FHeap.NewObject(FProgram.ErrorClass, efCount);
  TValue* fields = object->Fields();
  std::string page, file;
  if (Error.HasOrigin()) {
    page = Error.OriginPage();
    file = Error.OriginFile();
  } else if (Error.Source() >= 0 && static_cast<size_t>(Error.Source()) < FProgram.Sources.size()) {
    page = FProgram.Sources[Error.Source()]->Page;
    file = FProgram.Sources[Error.Source()]->File;
  }
  fields[efName] = FHeap.NewString(Error.Name());
  fields[efNumber] = MakeInt(Error.Code());
  fields[efMessage] = FHeap.NewString(Error.Message());
  fields[efPage] = FHeap.NewString(page);
  fields[efFile] = FHeap.NewString(file);
  fields[efLine] = MakeInt(Error.Pos().Row + 1);
  fields[efColumn] = MakeInt(Error.Pos().Col + 1);
  TValue value;
  value.FType = vtObject;
  value.FObj = object;
  return value;
}

// A thrown value leaves as EOvrError; Unwind gives the value itself to a catch. An error object
// keeps the name, number, page and place it describes.
void TVm::ThrowValue(const TValue& Value, bool Rethrow) {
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
  EOvrError error = Rethrow && SameBits(Value, FCaught)
                        ? EOvrError(FCaughtError)
                        : EOvrError(ecUncaught, "uncaught exception: " + OneLine(TextStart(Value, 200)));
  error.SetThrowId(FPendingId);
  throw error;
}

// An error object thrown without a place of its own gets the place of the throw.
void TVm::PlaceErrorObject(TValue* Fields) {
  TCodePos pos = PosOf(FFrames[FFrameCount - 1]);
  const TSourceFile* source =
      pos.Source >= 0 && static_cast<size_t>(pos.Source) < FProgram.Sources.size() ? FProgram.Sources[pos.Source].get() : nullptr;
  Fields[efLine] = MakeInt(pos.Row + 1);
  Fields[efColumn] = MakeInt(pos.Col + 1);
  if (source && StrView(Fields[efPage]).empty()) {
    Fields[efPage] = FHeap.NewString(source->Page);
    Fields[efFile] = FHeap.NewString(source->File);
  }
}

void TVm::CheckArgs(const TFunction* Func, uint32_t Argc) const {
  if (ArgcFits(*Func, Argc)) return;
  uint32_t given = Func->Owner ? Argc - 1 : Argc;
  throw EOvrError(ecCall, "'" + Func->Name + "' " + TakesText(*Func) + ", got " + std::to_string(given));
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
  FHeap.ForEachSince(FHeap.YoungMark(), [this](TGcObject* Object) { FHeap.MarkObject(Object); });
  FHeap.Sweep();
}

void TVm::Stop() {
  EOvrError error(ecStopped, "the run was stopped by its host");
  if (FFrameCount > 0) PlaceError(error, FFrames[FFrameCount - 1]);
  throw TScriptStop{error};
}

// ---- captured variables

// The open cell of a stack slot, made when the first closure captures the slot.
TUpval* TVm::FindUpval(TValue* Slot) {
  TUpval** link = &FOpenUpvals;
  while (*link && (*link)->Location > Slot) link = &(*link)->FNextOpen;
  if (*link && (*link)->Location == Slot) return *link;
  TUpval* cell = FHeap.NewUpval(Slot);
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
TValue TVm::MakeClosure(const TFunction* Func, TValue* Base) {
  uint32_t count = static_cast<uint32_t>(Func->Upvals.size());
  TClosure* closure = FHeap.NewClosure(Func, count);
  for (uint32_t i = 0; i < count; ++i) {
    const TUpvalDesc& desc = Func->Upvals[i];
    closure->Upvals()[i] = desc.FromLocal ? FindUpval(Base + desc.Index) : Base[-1].FClosure->Upvals()[desc.Index];
  }
  TValue value;
  value.FType = vtFunction;
  value.FClosure = closure;
  return value;
}

TValue TVm::BindMethod(const TFunction* Method, const TValue& Object) {
  TClosure* closure = FHeap.NewClosure(Method, 0);
  closure->FBound = Object;
  TValue value;
  value.FType = vtFunction;
  value.FClosure = closure;
  return value;
}

// ---- slow paths

// A built-in reports its failures as EOvrError; anything else that escapes one still becomes a
// run-time error at the call rather than the end of the command.
TValue TVm::CallNative(const TBuiltinMember* Native, TValue* Args, int Argc) {
  FHeap.MarkYoung();
  struct TUnpin {
    std::vector<TGcObject*>& Pinned;
    size_t Count;
    ~TUnpin() { Pinned.resize(Count); }
  } unpin{FPinned, FPinned.size()};
  try {
    return Native->Fn(*this, Args, Argc);
  } catch (const EOvrError&) {
    throw;
  } catch (const std::bad_alloc&) {
    throw;
  } catch (const std::length_error&) {
    throw EOvrError(ecMemory, std::string(Native->Name) + "(): the result would be too large");
  } catch (const std::exception& error) {
    throw EOvrError(ecValue, std::string(Native->Name) + "(): " + error.what());
  }
}

// Answers whether it pushed a frame; a built-in has answered in the callee's place when not.
bool TVm::CallValue(TValue* Callee, uint32_t Argc) {
  if (Callee->FType != vtFunction)
    throw EOvrError(ecCall, Callee->FType == vtClass ? "use 'new' to make an object of a class"
                                                     : "cannot call a value of type " + TypeNameOf(*Callee));
  const TClosure* closure = Callee->FClosure;
  const TFunction* f = closure->FFunc;
  if (f->Native) {
    int argc = static_cast<int>(Argc);
    if (!ArityFits(*f->Native, argc)) throw EOvrError(ecCall, ArityError(*f->Native, argc));
    *Callee = CallNative(f->Native, Callee + 1, argc);
    FSp = Callee + 1;
    return false;
  }
  if (closure->FBound.FType != vtNil) {
    // A bound method: its object goes in front of the arguments, as 'this'.
    CheckArgs(f, Argc + 1);
    if (Callee + Argc + 2 >= FStackEnd) throw EOvrError(ecCallDepth, "the interpreter's stack is full");
    for (uint32_t i = Argc; i > 0; --i) Callee[i + 1] = Callee[i];
    Callee[1] = closure->FBound;
    PushFrame(f, Callee + 1, Callee, Argc + 1);
    FSp = Callee + 1 + f->FrameSize;
    return true;
  }
  if (f->Owner) throw EOvrError(ecCall, "a method is called on an object: obj." + f->Name.substr(f->Name.find('.') + 1) + "()");
  CheckArgs(f, Argc);
  PushFrame(f, Callee + 1, Callee, Argc);
  FSp = Callee + 1 + f->FrameSize;
  return true;
}

// Answers whether it pushed a frame, as CallValue does.
bool TVm::CallMethod(TMemberCache& Cache, TValue* Receiver, uint32_t Argc) {
  if (Receiver->FType == vtObject) {
    const TClass* cls = Receiver->FObj->FClass;
    if (Cache.Class != cls || !Cache.Method) {
      std::string name(ConstText(Cache.Name));
      auto found = cls->Methods.find(name);
      if (found == cls->Methods.end()) {
        auto field = cls->FieldIndex.find(name);
        if (field == cls->FieldIndex.end() || Receiver->FObj->Fields()[field->second].FType != vtFunction)
          throw EOvrError(ecNoMember, cls->Name + " has no method '" + name + "'");
        *Receiver = Receiver->FObj->Fields()[field->second];  // a field holding a function
        return CallValue(Receiver, Argc);
      }
      Cache.Class = cls;
      Cache.Method = found->second;
      Cache.Index = -1;
    }
    if (Cache.Method->Native) {
      CallNativeMethod(Cache.Method->Native, Receiver, Argc);
      return false;
    }
    CheckArgs(Cache.Method, Argc + 1);
    PushFrame(Cache.Method, Receiver, Receiver, Argc + 1);
    FSp = Receiver + Cache.Method->FrameSize;
    return true;
  }
  if (Cache.NativeType != Receiver->FType || !Cache.Native) {
    const TBuiltinMember* native = FindBuiltinMethod(Receiver->FType, ConstText(Cache.Name));
    if (!native)
      throw EOvrError(ecNoMember, TypeNameOf(*Receiver) + " has no method '" + std::string(ConstText(Cache.Name)) + "'");
    Cache.NativeType = Receiver->FType;
    Cache.Native = native;
  }
  CallNativeMethod(Cache.Native, Receiver, Argc);
  return false;
}

// A built-in method: the receiver and the arguments go in, the result takes the receiver's place.
void TVm::CallNativeMethod(const TBuiltinMember* Native, TValue* Receiver, uint32_t Argc) {
  int argc = static_cast<int>(Argc);
  if (!ArityFits(*Native, argc)) throw EOvrError(ecCall, ArityError(*Native, argc));
  *Receiver = CallNative(Native, Receiver, argc + 1);
  FSp = Receiver + 1;
}

// Finds a field of the object's class for the cache; false when the name is a method.
bool TVm::CacheField(TMemberCache& Cache, const TValue& Object) {
  if (Object.FType != vtObject)
    throw EOvrError(ecNoMember, TypeNameOf(Object) + " has no field '" + std::string(ConstText(Cache.Name)) + "'");
  const TClass* cls = Object.FObj->FClass;
  std::string name(ConstText(Cache.Name));
  auto found = cls->FieldIndex.find(name);
  if (found == cls->FieldIndex.end()) {
    if (cls->Methods.count(name)) return false;
    throw EOvrError(ecNoMember, cls->Name + " has no field '" + name + "'");
  }
  Cache.Class = cls;
  Cache.Index = static_cast<int32_t>(found->second);
  Cache.Method = nullptr;
  return true;
}

// A method read without a call is a function value bound to its object.
TValue TVm::GetField(TMemberCache& Cache, const TValue& Object) {
  if (CacheField(Cache, Object)) return Object.FObj->Fields()[Cache.Index];
  return BindMethod(Object.FObj->FClass->Methods.at(std::string(ConstText(Cache.Name))), Object);
}

void TVm::SetField(TMemberCache& Cache, const TValue& Object, TValue& Value) {
  if ((Object.FType != vtObject || Cache.Class != Object.FObj->FClass || Cache.Index < 0) && !CacheField(Cache, Object))
    throw EOvrError(ecNoMember, "'" + std::string(ConstText(Cache.Name)) + "' is a method of " + Object.FObj->FClass->Name +
                                    " and cannot be assigned");
  const TClass* cls = Object.FObj->FClass;
  uint32_t type = cls->FieldTypes[Cache.Index];
  if (type != tcVariant && !AlreadyOfType(type, Value) && !TryConvert(FHeap, FProgram, type, Value))
    throw EOvrError(ecConvert, "field '" + cls->FieldNames[Cache.Index] + "' of " + cls->Name + ": " +
                                   ConvertMessage(FProgram, type, Value));
  Object.FObj->Fields()[Cache.Index] = Value;
}

// Hash keys are strings; a char or an int stands for its text.
TValue TVm::HashKey(const TValue& Key) {
  if (Key.FType == vtString) return Key;
  if (Key.FType == vtChar || Key.FType == vtInt) return ToStringValue(FHeap, Key);
  throw EOvrError(ecTypeMismatch, "a hash key is a string, not " + TypeNameOf(Key));
}

static int64_t CheckedIndex(const TValue& Index, size_t Size) {
  if (Index.FType != vtInt) throw EOvrError(ecTypeMismatch, "an index is an int, not " + TypeNameOf(Index));
  if (Index.FInt < 0 || static_cast<uint64_t>(Index.FInt) >= Size)
    throw EOvrError(ecIndexRange, "index " + std::to_string(Index.FInt) + " is out of range" +
                                      (Size ? " 0.." + std::to_string(Size - 1) : std::string(" (empty)")));
  return Index.FInt;
}

TValue TVm::GetIndex(const TValue& Object, const TValue& Index) {
  switch (Object.FType) {
    case vtList: return Object.FList->FItems[CheckedIndex(Index, Object.FList->FItems.size())];
    case vtString: return MakeChar(static_cast<unsigned char>(StrView(Object)[CheckedIndex(Index, Object.FLen)]));
    case vtHash: {
      TValue key = HashKey(Index);
      TValue* found = Object.FHash->Find(StrView(key));
      return found ? *found : TValue();
    }
    default: throw EOvrError(ecTypeMismatch, "cannot index a value of type " + TypeNameOf(Object));
  }
}

void TVm::SetIndex(const TValue& Object, const TValue& Index, const TValue& Value) {
  switch (Object.FType) {
    case vtList: Object.FList->FItems[CheckedIndex(Index, Object.FList->FItems.size())] = Value; return;
    case vtHash: FHeap.AddDebt(Object.FHash->Set(HashKey(Index), Value)); return;
    case vtString: throw EOvrError(ecTypeMismatch, "a string cannot be changed in place; build a new one");
    default: throw EOvrError(ecTypeMismatch, "cannot index a value of type " + TypeNameOf(Object));
  }
}

// State[0] is the sequence, State[1] the position, State[2] for a hash the Order of the next
// key; answers false after the last item.
bool TVm::IterNext(TValue* State, TValue& Item) {
  const TValue& seq = State[0];
  int64_t& pos = State[1].FInt;
  switch (seq.FType) {
    case vtList:
      if (static_cast<size_t>(pos) >= seq.FList->FItems.size()) return false;
      Item = seq.FList->FItems[pos++];
      return true;
    case vtHash: {
      uint64_t next = static_cast<uint64_t>(State[2].FInt);
      bool more = seq.FHash->NextKey(next, pos, Item);
      State[2].FInt = static_cast<int64_t>(next);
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

TValue TVm::NewList(TValue* Items, uint32_t Count) {
  TList* list = FHeap.NewList();
  TValue value;
  value.FType = vtList;
  value.FList = list;
  FHeap.AddDebt(Count * sizeof(TValue));
  list->FItems.assign(Items, Items + Count);
  return value;
}

TValue TVm::NewHash(TValue* Items, uint32_t Pairs) {
  THash* hash = FHeap.NewHash();
  TValue value;
  value.FType = vtHash;
  value.FHash = hash;
  for (uint32_t i = 0; i < Pairs; ++i) FHeap.AddDebt(hash->Set(HashKey(Items[2 * i]), Items[2 * i + 1]));
  return value;
}

void TVm::Convert(uint32_t Code, TValue& Value) {
  if (!TryConvert(FHeap, FProgram, Code, Value)) throw EOvrError(ecConvert, ConvertMessage(FProgram, Code, Value));
}

// A typed parameter refusing its argument is the caller's error: it is placed at the call.
void TVm::ConvertParam(uint32_t Slot, uint32_t Code) {
  TFrame& frame = FFrames[FFrameCount - 1];
  TValue& value = frame.Base[Slot];
  if (TryConvert(FHeap, FProgram, Code, value)) return;
  uint32_t param = frame.Func->Owner ? Slot - 1 : Slot;
  std::string name = param < frame.Func->ParamNames.size() ? frame.Func->ParamNames[param] : "?";
  EOvrError error(ecConvert, "argument '" + name + "' of " + frame.Func->Name + "(): " + ConvertMessage(FProgram, Code, value));
  if (FFrameCount >= 2) PlaceError(error, FFrames[FFrameCount - 2]);
  throw error;
}

}  // namespace Ovrel
