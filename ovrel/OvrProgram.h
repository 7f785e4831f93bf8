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

// The interpreter is a stack machine. An instruction is one 32-bit word, the opcode in its low
// 8 bits and an operand A in the upper 24 (signed for jumps, relative to the next instruction);
// instructions marked "+1" take a second word.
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
enum TOpcode : uint8_t {
  opNil, opTrue, opFalse,
  opInt,        // A: signed small integer
  opConst,      // A: constant index
  opPop, opDup, opDup2,
  opLoadL, opStoreL,  // A: slot; the store pops
  opLoadG, opStoreG,  // A: global index; the store pops
  opConv,       // A: type code; converts the top value or raises ConvertError
  opConvParam,  // A: slot, +1 type code; converts an argument on entry, the error names the caller
  opAdd, opSub, opMul, opDiv, opMod, opNeg, opNot, opTruth,
  opEq, opNe, opLt, opLe, opGt, opGe,
  opIs,         // A: type code
  opIsNil, opSizeof,
  opJmp, opLoop,     // A: offset; opLoop jumps back and is a safe point for the collector
  opJf, opJt,        // pop; jump when false / true
  opJfFalse, opJtTrue,  // and/or: jump keeping false / true, else pop
  opJfEq, opJfNe, opJfLt, opJfLe, opJfGt, opJfGe,  // compare two, jump when the comparison fails
  opJtEq, opJtNe, opJtLt, opJtLe, opJtGt, opJtGe,  // compare two, jump when it holds
  opCallF,      // A: function index, +1 argument count: a function known when compiling
  opCallV,      // A: argument count: the callee value lies below the arguments
  opCallM,      // A: member cache, +1 argument count: method call, receiver below the arguments
  opCallN,      // A: native index, +1 argument count: a built-in
  opNewObj,     // A: class index: pushes a new object with default fields
  opCallCtor,   // A: class index, +1 argument count: runs the constructor on the object below
  opRet, opRetNil,
  opNewList,    // A: item count
  opNewHash,    // A: pair count
  opGetIdx, opSetIdx,
  opGetField, opSetField,  // A: member cache
  opIterNext,   // A: slot of the sequence (the position and a hash key's order follow), +1 exit offset
  opTry,        // A: offset of the handler
  opEndTry, opThrow, opRethrow,
  opEcho,       // A: constant: page text to the output
  opAddLI,      // A: slot, +1 signed immediate: slot := slot + immediate when it holds an int
  opIn,         // item, sequence -> bool: an element of a list, a key of a hash, part of a string
  opClosure,    // A: function index: pushes a new closure with the cells the function captures
  opGetUp, opSetUp,  // A: cell of the running closure; the store pops
  opClose,      // A: slot: closes the open cells of this slot and the slots above it
  opOpcodeCount
};

inline uint32_t Encode(TOpcode Op, int32_t A = 0) {
  return static_cast<uint32_t>(Op) | (static_cast<uint32_t>(A) << 8);
}
inline TOpcode OpOf(uint32_t Word) { return static_cast<TOpcode>(Word & 0xFF); }
inline int32_t ArgOf(uint32_t Word) { return static_cast<int32_t>(Word) >> 8; }
inline uint32_t UArgOf(uint32_t Word) { return Word >> 8; }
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
  bool DerivesFrom(const TClass* Other) const {
    for (const TClass* c = this; c; c = c->Base)
      if (c == Other) return true;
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

  TValue StaticString(std::string_view Bytes);
  // The function value of a function that captures nothing: one per function.
  TValue StaticFunction(const TFunction* Function);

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
