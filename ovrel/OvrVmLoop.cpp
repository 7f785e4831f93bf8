// The interpreter's dispatch loop. Fast paths for ints, floats and list items stay inline; every
// other case saves the instruction pointer and the stack top (SAVE) and goes to a slow path, which
// may raise: the caller (RunFrames) then hands the error to a handler and enters the loop again.
#include "OvrLib.h"
#include "OvrOps.h"
#include "OvrVm.h"

namespace Ovrel {

namespace {

const TValueType CodeTypes[] = {vtNil, vtInt, vtFloat, vtString, vtChar, vtBool, vtTime};

inline bool AlreadyOfType(uint32_t Code, const TValue& Value) {
  return Code >= tcInt && Code <= tcTime && Value.FType == CodeTypes[Code];
}

inline bool FastTruth(const TValue& Value) { return Value.FType == vtBool ? Value.FInt != 0 : Truth(Value); }

inline int64_t WrapAdd(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) + static_cast<uint64_t>(B)); }
inline int64_t WrapSub(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) - static_cast<uint64_t>(B)); }
inline int64_t WrapMul(int64_t A, int64_t B) { return static_cast<int64_t>(static_cast<uint64_t>(A) * static_cast<uint64_t>(B)); }

inline bool BothInts(const TValue& A, const TValue& B) { return A.FType == vtInt && B.FType == vtInt; }

}  // namespace

void TVm::Execute(uint32_t StopDepth) {
  // One label per instruction of the table, in the table's order: the list cannot drift.
  static const void* const Jump[] = {
#define OVR_OPCODE_LABEL(Name, Width, Effect) &&L_##Name,
      OVR_OPCODES(OVR_OPCODE_LABEL)
#undef OVR_OPCODE_LABEL
  };
  static_assert(sizeof(Jump) / sizeof(Jump[0]) == opOpcodeCount);

  TFrame* frame = &FFrames[FFrameCount - 1];
  const uint32_t* ip = frame->Ip;
  TValue* base = frame->Base;
  TValue* sp = FSp;
  const TValue* consts = FProgram.Constants.data();
  TValue* globals = FGlobals.data();
  const uint32_t* pc = ip;  // the instruction running; ip is already past it
  uint32_t w;

// The fetch step: reads the instruction at ip, moves ip past it by its width in the table, and
// jumps to its handler. No handler moves ip except to jump.
#define NEXT()                                \
  do {                                        \
    pc = ip;                                  \
    w = *pc;                                  \
    ip = pc + OpcodeWidths[w & 0xFF];         \
    goto* Jump[w & 0xFF];                     \
  } while (0)
#define ARG (static_cast<int32_t>(w) >> 8)
#define UARG (w >> 8)
#define OPB (pc[1])
#define SAVE() (frame->Ip = pc, FSp = sp)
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
#define EQUAL_JUMP(equal, whenTrue)                                                 \
  {                                                                                 \
    const TValue& a = sp[-2];                                                       \
    const TValue& b = sp[-1];                                                       \
    bool same = BothInts(a, b) ? a.FInt == b.FInt : ValuesEqual(a, b);              \
    sp -= 2;                                                                        \
    if ((same == (equal)) == (whenTrue)) JUMP(ARG);                      \
    NEXT();                                                                         \
  }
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

  NEXT();

L_Nil:
  *sp++ = TValue();
  NEXT();
L_True:
  *sp++ = MakeBool(true);
  NEXT();
L_False:
  *sp++ = MakeBool(false);
  NEXT();
L_Int:
  *sp++ = MakeInt(ARG);
  NEXT();
L_Const:
  *sp++ = consts[UARG];
  NEXT();
L_Pop:
  --sp;
  NEXT();
L_Dup:
  *sp = sp[-1];
  ++sp;
  NEXT();
L_Dup2:
  sp[0] = sp[-2];
  sp[1] = sp[-1];
  sp += 2;
  NEXT();
L_LoadL:
  *sp++ = base[UARG];
  NEXT();
L_StoreL:
  base[UARG] = *--sp;
  NEXT();
L_LoadG:
  *sp++ = globals[UARG];
  NEXT();
L_StoreG:
  globals[UARG] = *--sp;
  NEXT();
L_Conv:
  if (!AlreadyOfType(UARG, sp[-1])) {
    SAVE();
    Convert(UARG, sp[-1]);
  }
  NEXT();
L_ConvParam:
  if (!AlreadyOfType(OPB, base[UARG])) {
    SAVE();
    ConvertParam(UARG, OPB);
  }
  NEXT();
L_Add:
  ARITH(boAdd, WrapAdd, a.FFloat + b.FFloat)
L_Sub:
  ARITH(boSub, WrapSub, a.FFloat - b.FFloat)
L_Mul:
  ARITH(boMul, WrapMul, a.FFloat * b.FFloat)
L_Div: {
  TValue& a = sp[-2];
  const TValue& b = sp[-1];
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
L_Mod:
  if (BothInts(sp[-2], sp[-1]) && sp[-1].FInt > 0) {
    sp[-2].FInt %= sp[-1].FInt;
    --sp;
    NEXT();
  }
  SAVE();
  sp[-2] = Arith(FHeap, boMod, sp[-2], sp[-1]);
  --sp;
  NEXT();
L_Neg:
  if (sp[-1].FType == vtInt) {
    sp[-1].FInt = WrapSub(0, sp[-1].FInt);
  } else {
    SAVE();
    sp[-1] = Negate(sp[-1]);
  }
  NEXT();
L_Not:
  sp[-1] = MakeBool(!FastTruth(sp[-1]));
  NEXT();
L_Truth:
  sp[-1] = MakeBool(FastTruth(sp[-1]));
  NEXT();
L_Eq:
  sp[-2] = MakeBool(BothInts(sp[-2], sp[-1]) ? sp[-2].FInt == sp[-1].FInt : ValuesEqual(sp[-2], sp[-1]));
  --sp;
  NEXT();
L_Ne:
  sp[-2] = MakeBool(BothInts(sp[-2], sp[-1]) ? sp[-2].FInt != sp[-1].FInt : !ValuesEqual(sp[-2], sp[-1]));
  --sp;
  NEXT();
L_Lt:
  COMPARE(<)
L_Le:
  COMPARE(<=)
L_Gt:
  COMPARE(>)
L_Ge:
  COMPARE(>=)
L_Is:
  sp[-1] = MakeBool(IsOfType(FProgram, UARG, sp[-1]));
  NEXT();
L_IsNil:
  sp[-1] = MakeBool(sp[-1].FType == vtNil);
  NEXT();
L_Sizeof: {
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
L_Jmp:
  JUMP(ARG);
  NEXT();
L_Loop:
  ip += ARG;
  if (FHeap.WantsCollect()) {
    frame->Ip = ip;
    FSp = sp;
    Collect();
  }
  NEXT();
L_Jf:
  --sp;
  if (!FastTruth(*sp)) JUMP(ARG);
  NEXT();
L_Jt:
  --sp;
  if (FastTruth(*sp)) JUMP(ARG);
  NEXT();
L_JfFalse:
  if (!FastTruth(sp[-1])) {
    sp[-1] = MakeBool(false);
    JUMP(ARG);
  } else {
    --sp;
  }
  NEXT();
L_JtTrue:
  if (FastTruth(sp[-1])) {
    sp[-1] = MakeBool(true);
    JUMP(ARG);
  } else {
    --sp;
  }
  NEXT();
L_JfEq:
  EQUAL_JUMP(true, false)
L_JfNe:
  EQUAL_JUMP(false, false)
L_JfLt:
  COMPARE_JUMP(<, false)
L_JfLe:
  COMPARE_JUMP(<=, false)
L_JfGt:
  COMPARE_JUMP(>, false)
L_JfGe:
  COMPARE_JUMP(>=, false)
L_JtEq:
  EQUAL_JUMP(true, true)
L_JtNe:
  EQUAL_JUMP(false, true)
L_JtLt:
  COMPARE_JUMP(<, true)
L_JtLe:
  COMPARE_JUMP(<=, true)
L_JtGt:
  COMPARE_JUMP(>, true)
L_JtGe:
  COMPARE_JUMP(>=, true)
L_CallF: {
  const TFunction* f = FFunctions[UARG];
  TValue* callee = sp - OPB;
  SAVE();
  PushFrame(f, callee, callee, OPB);
  frame = &FFrames[FFrameCount - 1];
  ip = frame->Ip;
  base = callee;
  sp = callee + f->FrameSize;
  if (FHeap.WantsCollect()) {
    FSp = sp;
    Collect();
  }
  NEXT();
}
L_CallV:
  SAVE();
  if (CallValue(sp - UARG - 1, UARG)) RELOAD();
  else sp = FSp;
  NEXT();
L_CallM:
  SAVE();
  if (CallMethod(frame->Func->Caches[UARG], sp - OPB - 1, OPB)) RELOAD();
  else sp = FSp;
  NEXT();
L_CallN: {
  uint32_t argc = OPB;
  SAVE();
  TValue result = CallNative(FProgram.Natives[UARG], sp - argc, static_cast<int>(argc));
  sp -= argc;
  *sp++ = result;
  NEXT();
}
L_NewObj: {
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
L_CallCtor: {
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
L_Ret:
L_RetNil: {
  TValue result = OpOf(w) == opRet ? sp[-1] : TValue();
  if (FHandlers.size() > frame->HandlerBase) FHandlers.resize(frame->HandlerBase);
  if (FOpenUpvals && FOpenUpvals->Location >= base) CloseUpvals(base);
  *frame->Ret = result;
  sp = frame->Ret + 1;
  if (--FFrameCount == StopDepth) {
    FSp = sp;
    return;
  }
  frame = &FFrames[FFrameCount - 1];
  ip = frame->Ip + WidthOf(*frame->Ip);  // past the call
  base = frame->Base;
  NEXT();
}
L_NewList: {
  uint32_t n = UARG;
  SAVE();
  TValue list = NewList(sp - n, n);
  sp -= n;
  *sp++ = list;
  NEXT();
}
L_NewHash: {
  uint32_t n = UARG * 2;
  SAVE();
  TValue hash = NewHash(sp - n, UARG);
  sp -= n;
  *sp++ = hash;
  NEXT();
}
L_GetIdx: {
  const TValue& obj = sp[-2];
  const TValue& index = sp[-1];
  if (obj.FType == vtList && index.FType == vtInt && static_cast<uint64_t>(index.FInt) < obj.FList->FItems.size()) {
    sp[-2] = obj.FList->FItems[index.FInt];
  } else {
    SAVE();
    sp[-2] = GetIndex(obj, index);
  }
  --sp;
  NEXT();
}
L_SetIdx:
  SAVE();
  SetIndex(sp[-3], sp[-2], sp[-1]);
  sp[-3] = sp[-1];
  sp -= 2;
  NEXT();
L_GetField: {
  TValue& obj = sp[-1];
  TMemberCache& cache = frame->Func->Caches[UARG];
  if (obj.FType == vtObject && cache.Class == obj.FObj->FClass && cache.Index >= 0) {
    obj = obj.FObj->Fields()[cache.Index];
  } else {
    SAVE();
    obj = GetField(cache, obj);
  }
  NEXT();
}
L_SetField: {
  TMemberCache& cache = frame->Func->Caches[UARG];
  const TValue& obj = sp[-2];
  if (obj.FType == vtObject && cache.Class == obj.FObj->FClass && cache.Index >= 0 &&
      obj.FObj->FClass->FieldTypes[cache.Index] == tcVariant) {
    obj.FObj->Fields()[cache.Index] = sp[-1];
  } else {
    SAVE();
    SetField(cache, obj, sp[-1]);
  }
  sp[-2] = sp[-1];
  --sp;
  NEXT();
}
L_IterNext: {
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
L_Try:
  FHandlers.push_back(THandler{FFrameCount - 1, ip + ARG, sp});
  NEXT();
L_EndTry:
  FHandlers.pop_back();
  NEXT();
L_Throw:
L_Rethrow: {
  TValue value = *--sp;
  SAVE();
  ThrowValue(value, OpOf(w) == opRethrow);
}
L_Echo:
  SAVE();
  FIo.Write(ConstText(UARG));
  NEXT();
L_AddLI: {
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
L_In:
  SAVE();
  sp[-2] = MakeBool(ValueIn(sp[-2], sp[-1]));
  --sp;
  NEXT();
L_Closure:
  SAVE();
  *sp = MakeClosure(FFunctions[UARG], base);
  ++sp;
  NEXT();
L_GetUp:
  *sp++ = *base[-1].FClosure->Upvals()[UARG]->Location;
  NEXT();
L_SetUp:
  *base[-1].FClosure->Upvals()[UARG]->Location = *--sp;
  NEXT();
L_Close:
  if (FOpenUpvals && FOpenUpvals->Location >= base + UARG) CloseUpvals(base + UARG);
  NEXT();

#undef NEXT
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
