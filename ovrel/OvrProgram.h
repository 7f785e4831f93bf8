#pragma once
// A compiled program: the instruction set of the interpreter, functions with their code,
// classes with their fields and methods, the constants, and the source texts the positions
// refer to. The compiler (OvrCode) builds it; the interpreter (OvrVm) runs it.

#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OvrAst.h"
#include "OvrValue.h"

namespace Ovrel {

struct TBuiltinMember;

// The interpreter is a stack machine whose instructions may also name a frame slot (a local) or
// carry an immediate operand. An instruction is one 32-bit word, the opcode in its low 8 bits and
// an operand A in the upper 24 (signed where it is an offset or an immediate); an instruction of
// width 2 or 3 carries operands B and C in the words that follow. The fetch step advances the
// instruction pointer past the whole instruction before its handler runs, so jump offsets count
// from the end of the jumping instruction, and the width of a call is read from the table when
// the call returns.
//
// Calls. The caller pushes the arguments in order; a frame's slots start at the first of them
// (its base): the parameters ('this' first for a method), then the locals and hidden slots, then
// the operands. Arguments left out take the function's defaults, the other slots start as nil.
//   opCallF    a function known when compiling: base = the first argument; the result replaces
//              it. super calls are opCallF with 'this' pushed first.
//   opCallV    a function value: the value lies in the slot below the arguments (base - 1) and
//              the result replaces it. A bound method puts its object in front of the
//              arguments. A function that captured variables is always called this way (or by
//              TVm::Call, which lays out the same slots), so it finds its closure at base - 1.
//   opCallM    a method: the receiver is base[0] ('this'); the result replaces it.
// A return closes the cells still open on the frame's slots and moves the result into its place.
//
// Captured variables. Only a variable that a function value captures has a cell: while its
// scope lasts the cell points at the variable's slot (open), so the fast paths read and write
// the slot as before; opClose at the end of the scope (and on every jump out of it, and a
// return, and a caught error) moves the value into the cell. A variable declared in a loop's body
// and the variable of a for-in loop are closed at the end of every pass, so each pass has a new
// one.
//
// Typed instructions. A local declared int or float always holds a value of its type (every
// store into it converts), so where the compiler knows both operands' types it emits the int or
// float form, which checks no types. L[n] is slot n of the frame, K an immediate, top the value
// on top of the stack.
//
// The table: name, width in words, stack effect (Vary: see the operands), operands and action.
#define OVR_OPCODES(X)                                                                                 \
  X(Nil, 1, 1)          /* push nil */                                                             \
  X(True, 1, 1)         /* push true */                                                            \
  X(False, 1, 1)        /* push false */                                                           \
  X(Int, 1, 1)          /* A: signed small integer; push it */                                     \
  X(Const, 1, 1)        /* A: constant index; push it */                                           \
  X(Pop, 1, -1)         /* drop top */                                                             \
  X(Dup, 1, 1)          /* push top again */                                                       \
  X(Dup2, 1, 2)         /* push the two top values again */                                        \
  X(LoadL, 1, 1)        /* A: slot; push L[A] */                                                   \
  X(StoreL, 1, -1)      /* A: slot; pop into L[A] */                                               \
  X(LoadG, 1, 1)        /* A: global; push it */                                                   \
  X(StoreG, 1, -1)      /* A: global; pop into it */                                               \
  X(Conv, 1, 0)         /* A: type code; converts top or raises ConvertError */                    \
  X(ConvParam, 2, 0)    /* A: slot, B: type code; converts an argument on entry (caller's error) */ \
  X(Add, 1, -1)         /* a, b -> a + b (any types) */                                            \
  X(Sub, 1, -1)         /* a, b -> a - b */                                                        \
  X(Mul, 1, -1)         /* a, b -> a * b */                                                        \
  X(Div, 1, -1)         /* a, b -> a / b */                                                        \
  X(Mod, 1, -1)         /* a, b -> a % b */                                                        \
  X(Neg, 1, 0)          /* a -> -a */                                                              \
  X(Not, 1, 0)          /* a -> not a */                                                           \
  X(Truth, 1, 0)        /* a -> a as a bool */                                                     \
  X(Eq, 1, -1)          /* a, b -> a == b */                                                       \
  X(Ne, 1, -1)          /* a, b -> a != b */                                                       \
  X(Lt, 1, -1)          /* a, b -> a < b */                                                        \
  X(Le, 1, -1)          /* a, b -> a <= b */                                                       \
  X(Gt, 1, -1)          /* a, b -> a > b */                                                        \
  X(Ge, 1, -1)          /* a, b -> a >= b */                                                       \
  X(Is, 1, 0)           /* A: type code; a -> a is of that type */                                 \
  X(IsNil, 1, 0)        /* a -> a is nil */                                                        \
  X(Sizeof, 1, 0)       /* a -> size of a string, list or hash */                                  \
  X(Jmp, 1, 0)          /* A: offset; jump */                                                      \
  X(Loop, 1, 0)         /* A: offset; jump back: a safe point for the collector */                 \
  X(Jf, 1, -1)          /* A: offset; pop, jump when false */                                      \
  X(Jt, 1, -1)          /* A: offset; pop, jump when true */                                       \
  X(JfFalse, 1, -1)     /* A: offset; and: jump keeping false, else pop (-1 on the path on) */     \
  X(JtTrue, 1, -1)      /* A: offset; or: jump keeping true, else pop (-1 on the path on) */       \
  X(JfEq, 1, -2)        /* A: offset; a, b -> ; jump unless a == b */                              \
  X(JfNe, 1, -2)        /* A: offset; jump unless a != b */                                        \
  X(JfLt, 1, -2)        /* A: offset; jump unless a < b */                                         \
  X(JfLe, 1, -2)        /* A: offset; jump unless a <= b */                                        \
  X(JfGt, 1, -2)        /* A: offset; jump unless a > b */                                         \
  X(JfGe, 1, -2)        /* A: offset; jump unless a >= b */                                        \
  X(JtEq, 1, -2)        /* A: offset; a, b -> ; jump when a == b */                                \
  X(JtNe, 1, -2)        /* A: offset; jump when a != b */                                          \
  X(JtLt, 1, -2)        /* A: offset; jump when a < b */                                           \
  X(JtLe, 1, -2)        /* A: offset; jump when a <= b */                                          \
  X(JtGt, 1, -2)        /* A: offset; jump when a > b */                                           \
  X(JtGe, 1, -2)        /* A: offset; jump when a >= b */                                          \
  X(CallF, 2, Vary)     /* A: function, B: argument count; args -> result */                      \
  X(CallV, 1, Vary)     /* A: argument count; callee, args -> result */                            \
  X(CallM, 2, Vary)     /* A: member cache, B: argument count; receiver, args -> result */         \
  X(CallN, 2, Vary)     /* A: native, B: argument count; args -> result */                         \
  X(NewObj, 1, 1)       /* A: class; push a new object with default fields */                      \
  X(CallCtor, 2, Vary)  /* A: class, B: argument count; object, args -> object */                  \
  X(Ret, 1, -1)         /* result -> ; returns it */                                               \
  X(RetNil, 1, 0)       /* returns nil */                                                          \
  X(NewList, 1, Vary)   /* A: item count; items -> list */                                         \
  X(NewHash, 1, Vary)   /* A: pair count; key, value pairs -> hash */                              \
  X(GetIdx, 1, -1)      /* object, index -> item */                                                \
  X(SetIdx, 1, -2)      /* object, index, value -> value */                                        \
  X(GetField, 1, 0)     /* A: member cache; object -> field */                                     \
  X(SetField, 1, -1)    /* A: member cache; object, value -> value */                              \
  X(IterNext, 2, 1)     /* A: slot of the sequence (position, key order follow), B: exit offset; */ \
                        /* push the next item, or jump to the exit pushing nothing */              \
  X(Try, 1, 0)          /* A: offset of the handler, which finds the thrown value pushed */        \
  X(EndTry, 1, 0)       /* drops the innermost handler */                                          \
  X(Throw, 1, -1)       /* value -> ; throws it */                                                 \
  X(Rethrow, 1, -1)     /* value -> ; throws it again, keeping the caught error */                 \
  X(Echo, 1, 0)         /* A: constant; page text to the output */                                 \
  X(AddLI, 2, 0)        /* A: slot, B: signed immediate; L[A] += B when it holds an int */         \
  X(In, 1, -1)          /* item, sequence -> bool: element, key or part of a string */             \
  X(Closure, 1, 1)      /* A: function; push a new closure with the cells it captures */           \
  X(GetUp, 1, 1)        /* A: cell of the running closure; push its value */                       \
  X(SetUp, 1, -1)       /* A: cell; pop into it */                                                 \
  X(Close, 1, 0)        /* A: slot; closes the open cells of this slot and the slots above it */ \
  X(CallFT, 2, Vary)    /* as CallF, past the callee's argument conversions: the compiler knows */ \
                        /* every typed argument already has its parameter's type */               \
  OVR_TYPED_ARITH(X, I, Add) OVR_TYPED_ARITH(X, I, Sub) OVR_TYPED_ARITH(X, I, Mul)                \
  X(IModLK, 2, 1) X(IModSK, 1, 0) X(IModLKD, 3, 0) X(IModSKD, 2, -1)                                \
  OVR_TYPED_ARITH(X, F, Add) OVR_TYPED_ARITH(X, F, Sub) OVR_TYPED_ARITH(X, F, Mul)                \
  OVR_TYPED_ARITH(X, F, Div)                                                                       \
  X(IAddToL, 1, -1) X(ISubToL, 1, -1) X(FAddToL, 1, -1) X(FSubToL, 1, -1)                          \
  OVR_INT_COMPARE_JUMP(X, Lt) OVR_INT_COMPARE_JUMP(X, Le) OVR_INT_COMPARE_JUMP(X, Gt)             \
  OVR_INT_COMPARE_JUMP(X, Ge) OVR_INT_COMPARE_JUMP(X, Eq) OVR_INT_COMPARE_JUMP(X, Ne)             \
  OVR_INT_FOR(X, Lt) OVR_INT_FOR(X, Le) OVR_INT_FOR(X, Gt) OVR_INT_FOR(X, Ge) OVR_INT_FOR(X, Ne)

// Typed arithmetic, T being I (int: wraps around) or F (float), in five forms:
//   TOpLK  A: slot, B: immediate (an int, or a float constant's index); push L[A] op B
//   TOpLL  A: slot, B: slot; push L[A] op L[B]
//   TOpSK  A: immediate (as above); top = top op A
//   TOpSL  A: slot; top = top op L[A]
//   TOp    a, b -> a op b
// IMod has the forms LK and SK; a divisor not above zero takes the general path (its error or
// sign rule). TAddToL and TSubToL (A: slot) pop v and set L[A] = L[A] op v.
//
// Each form has a twin that stores the result into a local instead of pushing it, named with a
// trailing D; its destination slot is A and the operands move one place on:
//   TOpLKD  A: slot, B: slot, C: immediate; L[A] = L[B] op C
//   TOpLLD  A: slot, B: slot, C: slot; L[A] = L[B] op L[C]
//   TOpSKD  A: slot, B: immediate; pop v, L[A] = v op B
//   TOpSLD  A: slot, B: slot; pop v, L[A] = v op L[B]
//   TOpD    A: slot; pop a, b, L[A] = a op b
// The compiler uses them for x = e where x is a local of e's type (IMod: IModLKD, IModSKD).
#define OVR_TYPED_ARITH(X, T, Op)                                                                   \
  X(T##Op##LK, 2, 1) X(T##Op##LL, 2, 1) X(T##Op##SK, 1, 0) X(T##Op##SL, 1, 0) X(T##Op, 1, -1)        \
  X(T##Op##LKD, 3, 0) X(T##Op##LLD, 3, 0) X(T##Op##SKD, 2, -1) X(T##Op##SLD, 2, -1) X(T##Op##D, 1, -2)
// Compare-and-jump on int operands, A: offset, B: slot, C: an immediate int (K) or a slot (L);
// IJt jumps when L[B] op C holds, IJf when it fails.
#define OVR_INT_COMPARE_JUMP(X, Op) X(IJt##Op##K, 3, 0) X(IJt##Op##L, 3, 0) X(IJf##Op##K, 3, 0) X(IJf##Op##L, 3, 0)
// The step and test of a counted for loop over an int local, A: offset back to the body, B: the
// slot in the low 16 bits and a signed step in the high 16, C: an immediate int (K) or a slot
// (L): L[slot] += step, then jump when L[slot] op C holds.
#define OVR_INT_FOR(X, Op) X(IFor##Op##K, 3, 0) X(IFor##Op##L, 3, 0)

constexpr int Vary = 100;  // an effect that depends on the operands

enum TOpcode : uint8_t {
#define OVR_OPCODE_ENUM(Name, Width, Effect) op##Name,
  OVR_OPCODES(OVR_OPCODE_ENUM)
#undef OVR_OPCODE_ENUM
  opOpcodeCount
};

// Each instruction's width in words and stack effect, from the table.
constexpr uint8_t OpcodeWidths[] = {
#define OVR_OPCODE_WIDTH(Name, Width, Effect) Width,
    OVR_OPCODES(OVR_OPCODE_WIDTH)
#undef OVR_OPCODE_WIDTH
};
constexpr int8_t OpcodeEffects[] = {
#define OVR_OPCODE_EFFECT(Name, Width, Effect) Effect,
    OVR_OPCODES(OVR_OPCODE_EFFECT)
#undef OVR_OPCODE_EFFECT
};
static_assert(sizeof(OpcodeWidths) == opOpcodeCount && sizeof(OpcodeEffects) == opOpcodeCount);

inline uint32_t Encode(TOpcode op, int32_t a = 0) {
  return static_cast<uint32_t>(op) | (static_cast<uint32_t>(a) << 8);
}
inline TOpcode OpOf(uint32_t word) { return static_cast<TOpcode>(word & 0xFF); }
inline int32_t ArgOf(uint32_t word) { return static_cast<int32_t>(word) >> 8; }
inline uint32_t UArgOf(uint32_t word) { return word >> 8; }
inline int WidthOf(uint32_t word) { return OpcodeWidths[OpOf(word)]; }
constexpr int32_t MaxOperand = (1 << 23) - 1;

// Type codes for conversions and type tests: the declared types in TTypeKind order, the
// value kinds only a test names, and from tcClassBase on, a program's classes by index.
enum TTypeCode : uint32_t {
  tcVariant = tyVariant, tcInt = tyInt, tcFloat = tyFloat, tcString = tyString, tcChar = tyChar,
  tcBool = tyBool, tcTime = tyTime, tcObject = tyObject,
  tcList = 8, tcHash = 9, tcFunction = 10, tcClassValue = 11,
  tcClassBase = 16
};

// Where an instruction came from: 0-based row and byte column, and the source text's index.
struct TCodePos {
  int32_t Row;
  int32_t Col;
  int32_t Source;
};

// Remembers where a member was found for the last class seen at one instruction.
struct TMemberCache {
  uint32_t Name;  // constant index of the member's name
  const TClass* Class = nullptr;
  int32_t Index = -1;
  const TFunction* Method = nullptr;
  TValueType NativeType = vtNil;  // a built-in method found for values of this type
  const TBuiltinMember* Native = nullptr;
};

// Where a closure's cell comes from when it is made: a slot of the function that makes it
// (FromLocal), or a cell of that function's own closure.
struct TUpvalDesc {
  bool FromLocal;
  uint32_t Index;
};

struct TFunction {
  std::string Name;  // "fib", "Point.sum"; the top level is "main"
  const TClass* Owner = nullptr;
  bool IsConstructor = false;
  bool IsVoid = false;
  uint32_t ResultType = tcVariant;
  uint32_t Index = 0;       // among the program's functions
  uint32_t ParamCount = 0;  // 'this' counts as the first parameter of a method
  uint32_t MinArgs = 0;     // ParamCount less the parameters with a default
  std::vector<TValue> Defaults;  // of the last ParamCount - MinArgs parameters, converted to their types
  uint32_t FrameSize = 0;   // parameters, locals and hidden slots
  uint32_t MaxStack = 0;    // operand stack depth above the frame
  std::vector<uint32_t> Code;
  uint32_t Prologue = 0;    // code words converting typed arguments on entry (opCallFT skips them)
  std::vector<TCodePos> Positions;  // one per code word
  std::vector<std::string> ParamNames;
  mutable std::vector<TMemberCache> Caches;
  TCodePos Pos{0, 0, 0};
  const TBuiltinMember* Native = nullptr;  // a built-in used as a value
  std::vector<TUpvalDesc> Upvals;         // the cells a closure of it captures
};

struct TClass {
  std::string Name;
  const TClass* Base = nullptr;
  uint32_t Index = 0;
  std::vector<std::string> FieldNames;  // the base's fields first
  std::vector<uint32_t> FieldTypes;
  std::vector<TValue> FieldDefaults;
  std::unordered_map<std::string, uint32_t> FieldIndex;
  std::unordered_map<std::string, const TFunction*> Methods;  // inherited ones included
  const TFunction* Constructor = nullptr;                     // own or inherited
  bool IsErrorClass = false;  // the built-in class of caught run-time errors
  bool DerivesFrom(const TClass* other) const {
    for (const TClass* c = this; c; c = c->Base)
      if (c == other) return true;
    return false;
  }
};

struct TGlobalInfo {
  std::string Name;
  uint32_t Type = tcVariant;
};

// The class that describes run-time errors to a catch: name, number, message, page, file,
// line and column (both counted from 1).
enum TErrorField : uint32_t { efName, efNumber, efMessage, efPage, efFile, efLine, efColumn, efCount };

struct TProgram {
  TProgram() = default;
  TProgram(const TProgram&) = delete;
  TProgram& operator=(const TProgram&) = delete;
  ~TProgram();

  TValue StaticString(std::string_view bytes);
  // The function value of a function that captures nothing: one per function.
  TValue StaticFunction(const TFunction* function);

  std::vector<std::unique_ptr<TSourceFile>> Sources;  // [0] is the text handed over
  std::vector<std::unique_ptr<TFunction>> Functions;  // [0] is the top level
  std::vector<std::unique_ptr<TClass>> Classes;
  std::vector<TValue> Constants;
  std::vector<TGlobalInfo> Globals;
  std::vector<const TBuiltinMember*> Natives;
  std::vector<std::unique_ptr<TFunction>> NativeValues;  // built-ins used as values
  const TClass* ErrorClass = nullptr;

private:
  std::vector<TStrBuf*> FStaticStrings;
  std::unordered_map<const TFunction*, TClosure*> FStaticClosures;
};

}  // namespace Ovrel
