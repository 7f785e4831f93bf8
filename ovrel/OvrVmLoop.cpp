// The interpreter's dispatch loop: one handler per instruction of the table in OvrProgram.h, in
// the table's order, each under its OP label (which moves the instruction pointer past the
// instruction). Fast paths for ints, floats and list items stay inline; every other case saves
// the instruction and the stack top (SAVE) and goes to a slow path, which may raise: the caller
// (RunFrames) then hands the error to a handler and enters the loop again. The typed
// instructions at the end check no types: the compiler emits them only where it knows them.
#include "OvrLib.h"
#include "OvrOps.h"
#include "OvrVm.h"

namespace Ovrel {

namespace {

// Indexed by conversion code. AlreadyOfType reads only the entries from tcInt to tcTime, so each
// of those positions must hold the value type its code names.
const TValueType CodeTypes[] = {vtNil, vtInt, vtFloat, vtString, vtChar, vtBool, vtTime};

// True only when the value already has the type the code names, so Conv, ConvParam and SetField
// can skip the slow path. Any code outside tcInt..tcTime always answers false and takes the slow
// path.
inline bool AlreadyOfType(uint32_t Code, const TValue& Value) {
  return Code >= tcInt && Code <= tcTime && Value.FType == CodeTypes[Code];
}

// A bool decides by its FInt directly. Every other type goes through Truth.
inline bool FastTruth(const TValue& Value) { return Value.FType == vtBool ? Value.FInt != 0 : Truth(Value); }

// The sum is taken on uint64_t, so overflow wraps modulo 2^64 instead of being undefined for
// signed ints. For example, WrapAdd(INT64_MAX, 1) gives INT64_MIN. Sub and Mul wrap the same way.
inline int64_t WrapAdd(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b)); }
inline int64_t WrapSub(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b)); }
inline int64_t WrapMul(int64_t a, int64_t b) { return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b)); }

// The test every int fast path makes before it touches FInt.
inline bool BothInts(const TValue& a, const TValue& b) { return a.FType == vtInt && b.FType == vtInt; }

}  // namespace

// Runs from the top frame until a return brings FFrameCount down to stopDepth. An error leaves by
// exception. Only the slow paths that ran SAVE first leave frame->Ip and FSp current for the
// caller to place the error and resume.
void TVm::Execute(uint32_t stopDepth) {
  // One label per instruction of the table, in the table's order: the list cannot drift.
  static const void* const Jump[] = {
#define OVR_OPCODE_LABEL(Name, Width, Effect) &&L_##Name,
      OVR_OPCODES(OVR_OPCODE_LABEL)
#undef OVR_OPCODE_LABEL
  };
  // Holds one label per opcode, so a new table entry without a handler fails to compile.
  static_assert(sizeof(Jump) / sizeof(Jump[0]) == opOpcodeCount);

  // ip, base and sp are register copies of the top frame and FSp. Code that may read or change
  // frames or the stack needs SAVE before it, and RELOAD after it when frames change.
  TFrame* frame = &FFrames[FFrameCount - 1];
  const uint32_t* ip = frame->Ip;
  TValue* base = frame->Base;
  TValue* sp = FSp;
  const TValue* consts = FProgram.Constants.data();
  TValue* globals = FGlobals.data();
  // Kept separately from ip because SAVE stores the instruction itself. Error places and the step
  // past a call on return (WidthOf) need its start.
  const uint32_t* pc = ip;  // the instruction running; ip is already past it
  uint32_t w;

// The fetch step: reads the instruction at ip and jumps to its handler, whose label (OP) moves
// ip past the instruction by its width in the table, a constant there. No handler moves ip
// except to jump.
#define NEXT()                \
  do {                        \
    pc = ip;                  \
    w = *pc;                  \
    goto* Jump[w & 0xFF];     \
  } while (0)
// Handlers written as two OP lines in a row (CallF/CallFT, Ret/RetNil, Throw/Rethrow) share one
// body. Those bodies tell them apart by OpOf(w), not by the label.
#define OP(Name) \
  L_##Name : ip = pc + OpcodeWidths[op##Name];
// The operand in the upper 24 bits of the instruction word. ARG shifts it arithmetically, so it is
// sign-extended. With the top 24 bits all set, ARG is -1 while UARG is 0xFFFFFF. OPB is the
// instruction's second word.
#define ARG (static_cast<int32_t>(w) >> 8)
#define UARG (w >> 8)
#define OPB (pc[1])
// Stores pc, the instruction running, rather than ip. An error raised in the slow path is then
// placed at this instruction.
#define SAVE() (frame->Ip = pc, FSp = sp)
// Needed after any path that may have pushed a frame: FFrames is indexed afresh, and ip, base and
// sp come from the new top frame.
#define RELOAD() (frame = &FFrames[FFrameCount - 1], ip = frame->Ip, base = frame->Base, sp = FSp)
// A jump back is a safe point for the collector.
#define JUMP(offset)                                  \
  do {                                                \
    int32_t off_ = (offset);                          \
    ip += off_;                                       \
    if (off_ < 0 && FHeap.WantsCollect()) {           \
      frame->Ip = ip;                                 \
      FSp = sp;                                       \
      Collect();                                      \
    }                                                 \
  } while (0)
// Two ints compare inline; anything else goes through CompareValues. An unordered result makes
// every test false, so the Jf forms jump on it and the Jt forms do not. Both operands are popped
// either way.
#define COMPARE_JUMP(test, whenTrue)                                        \
  {                                                                         \
    const TValue& a = sp[-2];                                               \
    const TValue& b = sp[-1];                                               \
    bool holds;                                                             \
    if (BothInts(a, b)) {                                                   \
      holds = a.FInt test b.FInt;                                           \
    } else {                                                                \
      SAVE();                                                               \
      TOrder order = CompareValues(a, b);                                   \
      holds = order != orUnordered && static_cast<int>(order) test 0;       \
    }                                                                       \
    sp -= 2;                                                                \
    if (holds == (whenTrue)) JUMP(ARG);                          \
    NEXT();                                                                 \
  }
// equal picks Eq or Ne and whenTrue picks Jt or Jf. For JfNe (false, false), the jump happens when
// (same == false) == false, that is when the operands are equal.
#define EQUAL_JUMP(equal, whenTrue)                                                 \
  {                                                                                 \
    const TValue& a = sp[-2];                                                       \
    const TValue& b = sp[-1];                                                       \
    bool same = BothInts(a, b) ? a.FInt == b.FInt : ValuesEqual(a, b);              \
    sp -= 2;                                                                        \
    if ((same == (equal)) == (whenTrue)) JUMP(ARG);                      \
    NEXT();                                                                         \
  }
// The bool result replaces the left operand, so the stack shrinks by one.
#define COMPARE(test)                                                       \
  {                                                                         \
    const TValue& a = sp[-2];                                               \
    const TValue& b = sp[-1];                                               \
    bool holds;                                                             \
    if (BothInts(a, b)) {                                                   \
      holds = a.FInt test b.FInt;                                           \
    } else {                                                                \
      SAVE();                                                               \
      TOrder order = CompareValues(a, b);                                   \
      holds = order != orUnordered && static_cast<int>(order) test 0;       \
    }                                                                       \
    sp[-2] = MakeBool(holds);                                               \
    --sp;                                                                   \
    NEXT();                                                                 \
  }
// The result is written into the left operand's slot before the right one is dropped. Int pairs
// wrap and float pairs compute inline. Any other pair of types goes to Arith, after SAVE.
#define ARITH(op, intOp, floatExpr)                                      \
  {                                                                      \
    TValue& a = sp[-2];                                                  \
    const TValue& b = sp[-1];                                            \
    if (BothInts(a, b)) {                                                \
      a.FInt = intOp(a.FInt, b.FInt);                                    \
    } else if (a.FType == vtFloat && b.FType == vtFloat) {               \
      a.FFloat = floatExpr;                                              \
    } else {                                                             \
      SAVE();                                                            \
      a = Arith(FHeap, op, a, b);                                        \
    }                                                                    \
    --sp;                                                                \
    NEXT();                                                              \
  }

  // The first fetch. From here, each handler ends in its own NEXT.
  NEXT();

OP(Nil)
  *sp++ = TValue();
  NEXT();
OP(True)
  *sp++ = MakeBool(true);
  NEXT();
OP(False)
  *sp++ = MakeBool(false);
  NEXT();
// The immediate is limited to the signed 24-bit range ARG can hold; larger ints come through
// Const.
OP(Int)
  *sp++ = MakeInt(ARG);
  NEXT();
OP(Const)
  *sp++ = consts[UARG];
  NEXT();
OP(Pop)
  --sp;
  NEXT();
// Writes the copy into the free slot at sp before advancing.
OP(Dup)
  *sp = sp[-1];
  ++sp;
  NEXT();
OP(Dup2)
  sp[0] = sp[-2];
  sp[1] = sp[-1];
  sp += 2;
  NEXT();
OP(LoadL)
  *sp++ = base[UARG];
  NEXT();
OP(StoreL)
  base[UARG] = *--sp;
  NEXT();
OP(LoadG)
  *sp++ = globals[UARG];
  NEXT();
OP(StoreG)
  globals[UARG] = *--sp;
  NEXT();
// Converts the top of the stack in place. Convert may raise, hence SAVE.
OP(Conv)
  if (!AlreadyOfType(UARG, sp[-1])) {
    SAVE();
    Convert(UARG, sp[-1]);
  }
  NEXT();
// The local slot is in the word's operand and the conversion code in the second word, so a
// parameter is converted where it lies in the frame.
OP(ConvParam)
  if (!AlreadyOfType(OPB, base[UARG])) {
    SAVE();
    ConvertParam(UARG, OPB);
  }
  NEXT();
OP(Add)
  ARITH(boAdd, WrapAdd, a.FFloat + b.FFloat)
OP(Sub)
  ARITH(boSub, WrapSub, a.FFloat - b.FFloat)
OP(Mul)
  ARITH(boMul, WrapMul, a.FFloat * b.FFloat)
OP(Div) {
  TValue& a = sp[-2];
  const TValue& b = sp[-1];
  // Only a divisor above zero stays inline. Zero, negative divisors and INT64_MIN / -1, which
  // overflows in C++, all go to Arith. Inline division truncates, for example 7 / 2 gives 3.
  if (BothInts(a, b) && b.FInt > 0) {
    a.FInt /= b.FInt;
  } else if (a.FType == vtFloat && b.FType == vtFloat) {
    a.FFloat /= b.FFloat;
  } else {
    SAVE();
    a = Arith(FHeap, boDiv, a, b);
  }
  --sp;
  NEXT();
}
// Same rule as Div: inline only for a positive divisor. C++ % takes the dividend's sign, for
// example -7 % 3 gives -1 here.
OP(Mod)
  if (BothInts(sp[-2], sp[-1]) && sp[-1].FInt > 0) {
    sp[-2].FInt %= sp[-1].FInt;
    --sp;
    NEXT();
  }
  SAVE();
  sp[-2] = Arith(FHeap, boMod, sp[-2], sp[-1]);
  --sp;
  NEXT();
OP(Neg)
  if (sp[-1].FType == vtInt) {
    sp[-1].FInt = WrapSub(0, sp[-1].FInt);
  } else {
    SAVE();
    sp[-1] = Negate(sp[-1]);
  }
  NEXT();
OP(Not)
  sp[-1] = MakeBool(!FastTruth(sp[-1]));
  NEXT();
OP(Truth)
  sp[-1] = MakeBool(FastTruth(sp[-1]));
  NEXT();
OP(Eq)
  sp[-2] = MakeBool(BothInts(sp[-2], sp[-1]) ? sp[-2].FInt == sp[-1].FInt : ValuesEqual(sp[-2], sp[-1]));
  --sp;
  NEXT();
OP(Ne)
  sp[-2] = MakeBool(BothInts(sp[-2], sp[-1]) ? sp[-2].FInt != sp[-1].FInt : !ValuesEqual(sp[-2], sp[-1]));
  --sp;
  NEXT();
OP(Lt)
  COMPARE(<)
OP(Le)
  COMPARE(<=)
OP(Gt)
  COMPARE(>)
OP(Ge)
  COMPARE(>=)
OP(Is)
  sp[-1] = MakeBool(IsOfType(FProgram, UARG, sp[-1]));
  NEXT();
OP(IsNil)
  sp[-1] = MakeBool(sp[-1].FType == vtNil);
  NEXT();
// Strings answer FLen, lists their item count and hashes Count(). Any other type raises
// ecTypeMismatch, placed at this instruction by SAVE.
OP(Sizeof) {
  TValue& v = sp[-1];
  if (v.FType == vtString) v = MakeInt(v.FLen);
  else if (v.FType == vtList) v = MakeInt(static_cast<int64_t>(v.FList->FItems.size()));
  else if (v.FType == vtHash) v = MakeInt(v.FHash->Count());
  else {
    SAVE();
    throw EOvrError(ecTypeMismatch, "sizeof needs a string, list or hash, not " + TypeNameOf(v));
  }
  NEXT();
}
// Offsets count from ip, already past the instruction, so 0 falls through. JUMP lets the collector
// run only on a backward jump.
OP(Jmp)
  JUMP(ARG);
  NEXT();
// Unlike JUMP, this checks for collection whatever the offset's sign.
OP(Loop)
  ip += ARG;
  if (FHeap.WantsCollect()) {
    frame->Ip = ip;
    FSp = sp;
    Collect();
  }
  NEXT();
OP(Jf)
  --sp;
  if (!FastTruth(*sp)) JUMP(ARG);
  NEXT();
OP(Jt)
  --sp;
  if (FastTruth(*sp)) JUMP(ARG);
  NEXT();
// Short-circuit "and": a false left operand stays as the false result and the right side is
// skipped. Otherwise it is popped and the right side runs. Any falsy value is replaced by the bool
// false.
OP(JfFalse)
  if (!FastTruth(sp[-1])) {
    sp[-1] = MakeBool(false);
    JUMP(ARG);
  } else {
    --sp;
  }
  NEXT();
// Short-circuit "or", the mirror of JfFalse: a truthy left operand becomes true and the right side
// is skipped.
OP(JtTrue)
  if (FastTruth(sp[-1])) {
    sp[-1] = MakeBool(true);
    JUMP(ARG);
  } else {
    --sp;
  }
  NEXT();
OP(JfEq)
  EQUAL_JUMP(true, false)
OP(JfNe)
  EQUAL_JUMP(false, false)
OP(JfLt)
  COMPARE_JUMP(<, false)
OP(JfLe)
  COMPARE_JUMP(<=, false)
OP(JfGt)
  COMPARE_JUMP(>, false)
OP(JfGe)
  COMPARE_JUMP(>=, false)
OP(JtEq)
  EQUAL_JUMP(true, true)
OP(JtNe)
  EQUAL_JUMP(false, true)
OP(JtLt)
  COMPARE_JUMP(<, true)
OP(JtLe)
  COMPARE_JUMP(<=, true)
OP(JtGt)
  COMPARE_JUMP(>, true)
OP(JtGe)
  COMPARE_JUMP(>=, true)
OP(CallF)
OP(CallFT) {
  // The OPB arguments on top of the stack become the callee's first locals in place. Their first
  // slot is also the result slot. With OPB = 2 and sp at slot 10, base is slot 8, and after the
  // return the result sits in slot 8 with sp at 9. With no arguments, the result goes to the free
  // slot at sp.
  const TFunction* f = FFunctions[UARG];
  TValue* callee = sp - OPB;
  SAVE();
  PushFrame(f, callee, callee, OPB);
  frame = &FFrames[FFrameCount - 1];
  // CallFT starts the frame f->Prologue words into the code, skipping them.
  if (OpOf(w) == opCallFT) frame->Ip += f->Prologue;
  ip = frame->Ip;
  base = callee;
  // Operands start above the frame's locals. PushFrame has cleared the locals past the arguments
  // to nil or their defaults.
  sp = callee + f->FrameSize;
  // Collection runs once the new frame is complete. frame->Ip was already set by PushFrame, so
  // only FSp needs saving.
  if (FHeap.WantsCollect()) {
    FSp = sp;
    Collect();
  }
  NEXT();
}
OP(CallV) {
  // The function value sits below its arguments. For a script function, the arguments start at
  // callee+1 and the result replaces the function value. Only a plain script closure goes inline:
  // not native, no owner, no bound receiver, and an argument count that fits. A true from
  // CallValue means it pushed a frame. A false means the call finished and FSp is the stack top
  // past its result.
  TValue* callee = sp - UARG - 1;
  SAVE();
  const TFunction* f = callee->FType == vtFunction ? callee->FClosure->FFunc : nullptr;
  if (f && !f->Native && !f->Owner && callee->FClosure->FBound.FType == vtNil && ArgcFits(*f, UARG)) {
    PushFrame(f, callee + 1, callee, UARG);  // a script function value: the common case inline
    FSp = callee + 1 + f->FrameSize;
    RELOAD();
  } else if (CallValue(callee, UARG)) {
    RELOAD();
  } else {
    sp = FSp;
  }
  NEXT();
}
OP(CallM) {
  // Each call site has its own cache in the running function. The receiver becomes local 0, so the
  // method is given OPB + 1 arguments. On a miss, CallMethod resolves the call and answers like
  // CallValue.
  TMemberCache& cache = frame->Func->Caches[UARG];
  TValue* receiver = sp - OPB - 1;
  SAVE();
  if (receiver->FType == vtObject && cache.Class == receiver->FObj->FClass && cache.Method && !cache.Method->Native &&
      ArgcFits(*cache.Method, OPB + 1)) {
    PushFrame(cache.Method, receiver, receiver, OPB + 1);  // a script method the cache knows: inline
    FSp = receiver + cache.Method->FrameSize;
    RELOAD();
  } else if (CallMethod(cache, receiver, OPB)) {
    RELOAD();
  } else {
    sp = FSp;
  }
  NEXT();
}
OP(CallN) {
  // The built-in reads its arguments from the stack. Its result replaces them, so the stack ends
  // one slot above where the arguments started.
  uint32_t argc = OPB;
  SAVE();
  TValue result = CallNative(FProgram.Natives[UARG], sp - argc, static_cast<int>(argc));
  sp -= argc;
  *sp++ = result;
  NEXT();
}
OP(NewObj) {
  // The new object has one field per class default, filled in order from FieldDefaults.
  const TClass* cls = FProgram.Classes[UARG].get();
  SAVE();
  TObject* object = FHeap.NewObject(cls, static_cast<uint32_t>(cls->FieldDefaults.size()));
  for (size_t i = 0; i < cls->FieldDefaults.size(); ++i) object->Fields()[i] = cls->FieldDefaults[i];
  TValue value;
  value.FType = vtObject;
  value.FObj = object;
  *sp++ = value;
  NEXT();
}
OP(CallCtor) {
  // The object pushed by NewObj lies below the arguments. It becomes local 0 and the result slot,
  // so what the constructor returns replaces it. Unlike CallF, this path does not check for
  // collection.
  const TFunction* ctor = FProgram.Classes[UARG]->Constructor;
  TValue* object = sp - OPB - 1;
  SAVE();
  PushFrame(ctor, object, object, OPB + 1);
  frame = &FFrames[FFrameCount - 1];
  ip = frame->Ip;
  base = object;
  sp = object + ctor->FrameSize;
  NEXT();
}
OP(Ret)
OP(RetNil) {
  // RetNil answers nil. Before the result is stored, the try handlers of this frame are dropped
  // and open cells pointing into the frame are closed, so closures keep the values after the slots
  // are reused. sp lands just above the result slot.
  TValue result = OpOf(w) == opRet ? sp[-1] : TValue();
  if (FHandlers.size() > frame->HandlerBase) FHandlers.resize(frame->HandlerBase);
  if (FOpenUpvals && FOpenUpvals->Location >= base) CloseUpvals(base);
  *frame->Ret = result;
  sp = frame->Ret + 1;
  if (--FFrameCount == stopDepth) {
    FSp = sp;
    return;
  }
  frame = &FFrames[FFrameCount - 1];
  // The caller's Ip still points at its call instruction, saved there by SAVE, so the width of
  // that instruction steps past it.
  ip = frame->Ip + WidthOf(*frame->Ip);  // past the call
  base = frame->Base;
  NEXT();
}
OP(NewList) {
  // The n items on top of the stack are collected into one list that takes their place.
  uint32_t n = UARG;
  SAVE();
  TValue list = NewList(sp - n, n);
  sp -= n;
  *sp++ = list;
  NEXT();
}
OP(NewHash) {
  // UARG pairs occupy 2 * UARG slots. For example, 3 pairs take 6 slots, and the finished hash
  // replaces all of them.
  uint32_t n = UARG * 2;
  SAVE();
  TValue hash = NewHash(sp - n, UARG);
  sp -= n;
  *sp++ = hash;
  NEXT();
}
OP(GetIdx) {
  const TValue& obj = sp[-2];
  const TValue& index = sp[-1];
  // The unsigned cast also sends negative indices to GetIndex, since -1 becomes a huge value, as
  // does any index past the end.
  if (obj.FType == vtList && index.FType == vtInt && static_cast<uint64_t>(index.FInt) < obj.FList->FItems.size()) {
    sp[-2] = obj.FList->FItems[index.FInt];
  } else {
    SAVE();
    sp[-2] = GetIndex(obj, index);
  }
  --sp;
  NEXT();
}
OP(SetIdx)
  SAVE();
  SetIndex(sp[-3], sp[-2], sp[-1]);
  sp[-3] = sp[-1];
  sp -= 2;
  NEXT();
OP(GetField) {
  TValue& obj = sp[-1];
  TMemberCache& cache = frame->Func->Caches[UARG];
  // A hit needs the cached class to match the object's and a non-negative Index. Any other case
  // goes to GetField, which receives the same cache.
  if (obj.FType == vtObject && cache.Class == obj.FObj->FClass && cache.Index >= 0) {
    obj = obj.FObj->Fields()[cache.Index];
  } else {
    SAVE();
    obj = GetField(cache, obj);
  }
  NEXT();
}
OP(SetField) {
  TMemberCache& cache = frame->Func->Caches[UARG];
  const TValue& obj = sp[-2];
  uint32_t fieldType;
  // The inline store is taken only when the field is tcVariant or the value already has the
  // field's type. Otherwise SetField converts or raises. Either way, the stored value is left as
  // the result.
  if (obj.FType == vtObject && cache.Class == obj.FObj->FClass && cache.Index >= 0 &&
      ((fieldType = obj.FObj->FClass->FieldTypes[cache.Index]) == tcVariant || AlreadyOfType(fieldType, sp[-1]))) {
    obj.FObj->Fields()[cache.Index] = sp[-1];
  } else {
    SAVE();
    SetField(cache, obj, sp[-1]);
  }
  sp[-2] = sp[-1];
  --sp;
  NEXT();
}
OP(IterNext) {
  // The loop state sits in two locals from UARG. For a list, state[1] is the int position,
  // advanced after each item is read. At the end, the body is skipped by the signed offset in OPB,
  // without a collection check.
  TValue* state = base + UARG;
  TValue item;
  bool more;
  if (state[0].FType == vtList) {
    more = static_cast<size_t>(state[1].FInt) < state[0].FList->FItems.size();
    if (more) item = state[0].FList->FItems[state[1].FInt++];
  } else {
    SAVE();
    more = IterNext(state, item);
  }
  if (more) {
    *sp++ = item;
  } else {
    ip += static_cast<int32_t>(OPB);
  }
  NEXT();
}
OP(Try)
  FHandlers.push_back(THandler{FFrameCount - 1, ip + ARG, sp});
  NEXT();
OP(EndTry)
  FHandlers.pop_back();
  NEXT();
OP(Throw)
OP(Rethrow) {
  // ThrowValue never returns, so no NEXT follows. The flag tells it whether this throw is a
  // rethrow.
  TValue value = *--sp;
  SAVE();
  ThrowValue(value, OpOf(w) == opRethrow);
}
OP(Echo)
  SAVE();
  // The constant's text goes to the host unchanged. The host write may raise, hence SAVE.
  FIo.Write(ConstText(UARG));
  NEXT();
OP(AddLI) {
  // The amount is the signed 32-bit second word. A local that is not an int goes through Arith
  // with the same amount.
  TValue& v = base[UARG];
  int32_t amount = static_cast<int32_t>(OPB);
  if (v.FType == vtInt) {
    v.FInt = WrapAdd(v.FInt, amount);
  } else {
    SAVE();
    v = Arith(FHeap, boAdd, v, MakeInt(amount));
  }
  NEXT();
}
OP(In)
  SAVE();
  sp[-2] = MakeBool(ValueIn(sp[-2], sp[-1]));
  --sp;
  NEXT();
OP(Closure)
  SAVE();
  *sp = MakeClosure(FFunctions[UARG], base);
  ++sp;
  NEXT();
OP(GetUp)
  *sp++ = *base[-1].FClosure->Upvals()[UARG]->Location;
  NEXT();
OP(SetUp)
  *base[-1].FClosure->Upvals()[UARG]->Location = *--sp;
  NEXT();
OP(Close)
  if (FOpenUpvals && FOpenUpvals->Location >= base + UARG) CloseUpvals(base + UARG);
  NEXT();

// Typed arithmetic: the compiler emits these only where both operands have the type; the D
// forms store the result into the local A.
#define IK (static_cast<int32_t>(OPB))
// L is a local read by operand, K a constant, S the stack top, and D stores the result into local
// UARG. The in-place S forms write only the value field and keep the slot's type, which is right
// only because the operand already has it.
#define TYPED_FORMS(T, Op, Field, Make, Expr, KOfB, KOfA, KOfC) \
  OP(T##Op##LK) {                                              \
    auto x = base[UARG].Field;                                   \
    auto y = KOfB;                                               \
    *sp++ = Make(Expr);                                          \
    NEXT();                                                      \
  }                                                              \
  OP(T##Op##LL) {                                              \
    auto x = base[UARG].Field;                                   \
    auto y = base[OPB].Field;                                    \
    *sp++ = Make(Expr);                                          \
    NEXT();                                                      \
  }                                                              \
  OP(T##Op##SK) {                                              \
    auto x = sp[-1].Field;                                       \
    auto y = KOfA;                                               \
    sp[-1].Field = Expr;                                         \
    NEXT();                                                      \
  }                                                              \
  OP(T##Op##SL) {                                              \
    auto x = sp[-1].Field;                                       \
    auto y = base[UARG].Field;                                   \
    sp[-1].Field = Expr;                                         \
    NEXT();                                                      \
  }                                                              \
  OP(T##Op) {                                                  \
    auto x = sp[-2].Field;                                       \
    auto y = sp[-1].Field;                                       \
    sp[-2].Field = Expr;                                         \
    --sp;                                                        \
    NEXT();                                                      \
  }                                                              \
  OP(T##Op##LKD) {                                             \
    auto x = base[OPB].Field;                                    \
    auto y = KOfC;                                               \
    base[UARG] = Make(Expr);                                     \
    NEXT();                                                      \
  }                                                              \
  OP(T##Op##LLD) {                                             \
    auto x = base[OPB].Field;                                    \
    auto y = base[pc[2]].Field;                                  \
    base[UARG] = Make(Expr);                                     \
    NEXT();                                                      \
  }                                                              \
  OP(T##Op##SKD) {                                             \
    auto x = (--sp)->Field;                                      \
    auto y = KOfB;                                               \
    base[UARG] = Make(Expr);                                     \
    NEXT();                                                      \
  }                                                              \
  OP(T##Op##SLD) {                                             \
    auto x = (--sp)->Field;                                      \
    auto y = base[OPB].Field;                                    \
    base[UARG] = Make(Expr);                                     \
    NEXT();                                                      \
  }                                                              \
  OP(T##Op##D) {                                               \
    auto x = sp[-2].Field;                                       \
    auto y = sp[-1].Field;                                       \
    sp -= 2;                                                     \
    base[UARG] = Make(Expr);                                     \
    NEXT();                                                      \
  }
// Int constants are immediates (the signed second or third word, or ARG for SK). Float constants
// are indices into the constant table.
#define IC (static_cast<int32_t>(pc[2]))
#define INT_FORMS(Op, Expr) \
  TYPED_FORMS(I, Op, FInt, MakeInt, Expr, static_cast<int64_t>(IK), static_cast<int64_t>(ARG), static_cast<int64_t>(IC))
#define FLOAT_FORMS(Op, Expr) \
  TYPED_FORMS(F, Op, FFloat, MakeFloat, Expr, consts[OPB].FFloat, consts[UARG].FFloat, consts[pc[2]].FFloat)

  INT_FORMS(Add, WrapAdd(x, y))
  INT_FORMS(Sub, WrapSub(x, y))
  INT_FORMS(Mul, WrapMul(x, y))
  FLOAT_FORMS(Add, x + y)
  FLOAT_FORMS(Sub, x - y)
  FLOAT_FORMS(Mul, x * y)
  FLOAT_FORMS(Div, x / y)
OP(IModLK)  // the divisor is an immediate above zero
  *sp++ = MakeInt(base[UARG].FInt % IK);
  NEXT();
// The divisor is the signed 24-bit operand. As in C++, a negative dividend gives a negative or
// zero remainder, for example -7 % 3 gives -1.
OP(IModSK)
  sp[-1].FInt %= ARG;
  NEXT();
OP(IModLKD)
  base[UARG] = MakeInt(base[OPB].FInt % IC);
  NEXT();
OP(IModSKD)
  --sp;
  base[UARG] = MakeInt(sp->FInt % IK);
  NEXT();
OP(IAddToL)
  --sp;
  base[UARG].FInt = WrapAdd(base[UARG].FInt, sp->FInt);
  NEXT();
OP(ISubToL)
  --sp;
  base[UARG].FInt = WrapSub(base[UARG].FInt, sp->FInt);
  NEXT();
OP(FAddToL)
  --sp;
  base[UARG].FFloat += sp->FFloat;
  NEXT();
OP(FSubToL)
  --sp;
  base[UARG].FFloat -= sp->FFloat;
  NEXT();

// Compare-and-jump on int operands: L[B] against an immediate C or a slot C.
#define INT_COMPARE_JUMP(Op, test)                                          \
  OP(IJt##Op##K) if (base[OPB].FInt test static_cast<int32_t>(pc[2])) JUMP(ARG); \
  NEXT();                                                                   \
  OP(IJt##Op##L) if (base[OPB].FInt test base[pc[2]].FInt) JUMP(ARG);       \
  NEXT();                                                                   \
  OP(IJf##Op##K) if (!(base[OPB].FInt test static_cast<int32_t>(pc[2]))) JUMP(ARG); \
  NEXT();                                                                   \
  OP(IJf##Op##L) if (!(base[OPB].FInt test base[pc[2]].FInt)) JUMP(ARG);    \
  NEXT();

  // Each pair yields four handlers: Jt and Jf, each against the immediate in pc[2] (read as signed
  // 32-bit) or against local pc[2], with L[OPB] on the left and the jump offset in ARG.
  INT_COMPARE_JUMP(Lt, <)
  INT_COMPARE_JUMP(Le, <=)
  INT_COMPARE_JUMP(Gt, >)
  INT_COMPARE_JUMP(Ge, >=)
  INT_COMPARE_JUMP(Eq, ==)
  INT_COMPARE_JUMP(Ne, !=)

// The bottom of a counted for loop: step the int local, then test it.
#define INT_FOR(Op, test)                                                         \
  OP(IFor##Op##K) {                                                               \
    TValue& v = base[OPB & 0xFFFF];                                               \
    v.FInt = WrapAdd(v.FInt, static_cast<int16_t>(OPB >> 16));                    \
    if (v.FInt test static_cast<int32_t>(pc[2])) JUMP(ARG);                      \
    NEXT();                                                                       \
  }                                                                               \
  OP(IFor##Op##L) {                                                               \
    TValue& v = base[OPB & 0xFFFF];                                               \
    v.FInt = WrapAdd(v.FInt, static_cast<int16_t>(OPB >> 16));                    \
    if (v.FInt test base[pc[2]].FInt) JUMP(ARG);                                  \
    NEXT();                                                                       \
  }

  INT_FOR(Lt, <)
  INT_FOR(Le, <=)
  INT_FOR(Gt, >)
  INT_FOR(Ge, >=)
  INT_FOR(Ne, !=)

#undef IK
#undef IC
#undef TYPED_FORMS
#undef INT_FORMS
#undef FLOAT_FORMS
#undef INT_COMPARE_JUMP
#undef INT_FOR
#undef NEXT
#undef OP
#undef ARG
#undef UARG
#undef SAVE
#undef RELOAD
#undef JUMP
#undef COMPARE_JUMP
#undef EQUAL_JUMP
#undef COMPARE
#undef ARITH
}

}  // namespace Ovrel
