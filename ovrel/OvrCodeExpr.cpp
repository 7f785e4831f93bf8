// The compiler's expressions: values, assignments, calls and conditional jumps.
#include <algorithm>

#include "OvrCode.h"
#include "OvrError.h"
#include "OvrLib.h"
#include "OvrOps.h"

namespace Ovrel {

namespace {

TOpcode BinaryOpcode(TBinaryOp Op) {
  switch (Op) {
    case boAdd: return opAdd;
    case boSub: return opSub;
    case boMul: return opMul;
    case boDiv: return opDiv;
    case boMod: return opMod;
    case boEq: return opEq;
    case boNe: return opNe;
    case boLt: return opLt;
    case boLe: return opLe;
    case boGt: return opGt;
    case boIn: return opIn;
    default: return opGe;
  }
}

TOpcode CompareJump(TBinaryOp Op, bool JumpIfTrue) {
  static const TOpcode whenFalse[] = {opJfEq, opJfNe, opJfLt, opJfLe, opJfGt, opJfGe};
  static const TOpcode whenTrue[] = {opJtEq, opJtNe, opJtLt, opJtLe, opJtGt, opJtGe};
  int i = Op - boEq;
  return JumpIfTrue ? whenTrue[i] : whenFalse[i];
}

bool IsComparison(TBinaryOp Op) { return Op >= boEq && Op <= boGe; }

// The type a binary operator gives, where the operands' types tell it.
uint32_t ResultType(TBinaryOp Op, uint32_t Left, uint32_t Right) {
  if (IsComparison(Op) || Op == boIn) return tcBool;
  auto intLike = [](uint32_t t) { return t == tcInt || t == tcChar; };
  auto number = [&](uint32_t t) { return intLike(t) || t == tcFloat; };
  if (Op == boAdd && (Left == tcString || Right == tcString)) return tcString;
  if (intLike(Left) && intLike(Right)) return tcInt;
  if (number(Left) && number(Right)) return tcFloat;
  return tcVariant;
}

}  // namespace

uint32_t TCompiler::CompileExpr(const TExpr* E) {
  switch (E->Kind) {
    case ekNil: Emit(opNil, 0, E); return tcVariant;
    case ekBool: case ekInt: case ekFloat: case ekString: case ekChar:
      return CompileLiteral(static_cast<const TLiteralExpr*>(E));
    case ekName: case ekScoped: return CompileName(static_cast<const TNameExpr*>(E));
    case ekThis: {
      // a method's slot 0, or a cell of it in a function value made inside the method
      TResolved self;
      if (!FindVariable("this", self)) Fail(ecMisplaced, "'this' is used outside a method", E);
      LoadName(self, E);
      return self.Type;
    }
    case ekFunction: {
      const TFuncDecl* decl = static_cast<const TFuncExpr*>(E)->Decl;
      CompileClosure(NewFunction(decl, nullptr, std::string(decl->Name)), decl);
      return tcFunction;
    }
    case ekFuncName: Emit(opConst, static_cast<int32_t>(StringConstant(FFs->F->Name)), E); return tcString;
    case ekList: case ekHash: {
      auto* list = static_cast<const TListExpr*>(E);
      for (const TExpr* item : list->Items) CompileExpr(item);
      int32_t n = static_cast<int32_t>(list->Items.size());
      if (E->Kind == ekList) EmitWithEffect(opNewList, n, 1 - n, E);
      else EmitWithEffect(opNewHash, n / 2, 1 - n, E);
      return E->Kind == ekList ? tcList : tcHash;
    }
    case ekNeg: {
      uint32_t type = CompileExpr(static_cast<const TUnaryExpr*>(E)->Operand);
      Emit(opNeg, 0, E);
      return type == tcInt || type == tcChar ? tcInt : type == tcFloat ? tcFloat : tcVariant;
    }
    case ekNot:
      CompileExpr(static_cast<const TUnaryExpr*>(E)->Operand);
      Emit(opNot, 0, E);
      return tcBool;
    case ekBinary: return CompileBinary(static_cast<const TBinaryExpr*>(E));
    case ekAnd: case ekOr: return CompileLogical(static_cast<const TBinaryExpr*>(E));
    case ekIs: return CompileIs(static_cast<const TUnaryExpr*>(E));
    case ekConvert: {
      auto* conv = static_cast<const TUnaryExpr*>(E);
      uint32_t code = TypeCode(conv->Type, E);
      ConvertTop(code, CompileExpr(conv->Operand), E);
      return code;
    }
    case ekSizeof:
      CompileExpr(static_cast<const TUnaryExpr*>(E)->Operand);
      Emit(opSizeof, 0, E);
      return tcInt;
    case ekAssign: return CompileAssign(static_cast<const TBinaryExpr*>(E), true);
    case ekCall: return CompileCall(static_cast<const TCallExpr*>(E));
    case ekNew: return CompileNew(static_cast<const TCallExpr*>(E));
    case ekSuper: return CompileSuper(static_cast<const TCallExpr*>(E));
    case ekIndex: {
      auto* index = static_cast<const TBinaryExpr*>(E);
      uint32_t type = CompileExpr(index->Left);
      CompileExpr(index->Right);
      Emit(opGetIdx, 0, E);
      return type == tcString ? tcChar : tcVariant;
    }
    case ekMember: {
      auto* member = static_cast<const TMemberExpr*>(E);
      uint32_t type = CompileExpr(member->Object);
      Emit(opGetField, static_cast<int32_t>(Cache(member->Name)), E);
      if (type >= tcClassBase && type - tcClassBase < FProgram.Classes.size()) {
        const TClass* cls = FProgram.Classes[type - tcClassBase].get();
        auto field = cls->FieldIndex.find(std::string(member->Name));
        if (field != cls->FieldIndex.end()) return cls->FieldTypes[field->second];
      }
      return tcVariant;
    }
  }
  return tcVariant;
}

// An expression whose value is not wanted.
void TCompiler::CompileEffect(const TExpr* E) {
  if (E->Kind == ekAssign) {
    CompileAssign(static_cast<const TBinaryExpr*>(E), false);
    return;
  }
  CompileExpr(E);
  Emit(opPop, 0, E);
}

uint32_t TCompiler::CompileLiteral(const TLiteralExpr* E) {
  switch (E->Kind) {
    case ekBool: Emit(E->Int ? opTrue : opFalse, 0, E); return tcBool;
    case ekInt:
      if (E->Int >= -MaxOperand && E->Int <= MaxOperand)
        Emit(opInt, static_cast<int32_t>(E->Int), E);
      else
        Emit(opConst, static_cast<int32_t>(IntConstant(E->Int)), E);
      return tcInt;
    case ekFloat: Emit(opConst, static_cast<int32_t>(Constant(MakeFloat(E->Float))), E); return tcFloat;
    case ekChar:
      Emit(opConst, static_cast<int32_t>(Constant(MakeChar(static_cast<uint32_t>(E->Int)))), E);
      return tcChar;
    default: Emit(opConst, static_cast<int32_t>(StringConstant(E->Text)), E); return tcString;
  }
}

uint32_t TCompiler::NativeIndex(const TBuiltinMember* Member) {
  auto found = FNativeIndex.find(Member);
  if (found != FNativeIndex.end()) return found->second;
  uint32_t index = static_cast<uint32_t>(FProgram.Natives.size());
  FProgram.Natives.push_back(Member);
  FNativeIndex.emplace(Member, index);
  return index;
}

// A built-in used as a value is a function value that calls it; a property is its value.
uint32_t TCompiler::BuiltinValue(const TBuiltinMember* Member, const TNode* Node) {
  if (Member->Kind == mkProperty) {
    Emit2WithEffect(opCallN, static_cast<int32_t>(NativeIndex(Member)), 0, 1, Node);
    return tcVariant;
  }
  auto found = FNativeValues.find(Member);
  uint32_t constant;
  if (found != FNativeValues.end()) {
    constant = found->second;
  } else {
    auto function = std::make_unique<TFunction>();
    function->Name = Member->Name;
    function->Native = Member;
    constant = Constant(FProgram.StaticFunction(function.get()));
    FProgram.NativeValues.push_back(std::move(function));
    FNativeValues.emplace(Member, constant);
  }
  Emit(opConst, static_cast<int32_t>(constant), Node);
  return tcFunction;
}

const TBuiltinMember* TCompiler::CheckedBuiltin(const TNameExpr* E) {
  if (!IsBuiltinScope(E->Scope)) Fail(ecUnknownName, "unknown namespace '" + std::string(E->Scope) + "'", E);
  const TBuiltinMember* member = FindBuiltin(E->Scope, E->Name);
  if (member) return member;
  std::string scope(E->Scope), name(E->Name);
  size_t count = 0;
  const TBuiltinClass* classes = BuiltinClasses(count);
  for (size_t i = 0; i < count; ++i)
    if (scope == classes[i].Name && FindBuiltinMethod(classes[i].SelfType, name))
      Fail(ecUnknownName, "'" + name + "' is a method of " + scope + " values: call it on a value, as in x." + name + "()", E);
  Fail(ecUnknownName, "'" + scope + "' has no member '" + name + "'", E);
}

uint32_t TCompiler::CompileName(const TNameExpr* E) {
  if (E->Kind == ekScoped) return BuiltinValue(CheckedBuiltin(E), E);
  TResolved name = Resolve(E->Name, E);
  switch (name.Kind) {
    case nkLocal: case nkUpval: case nkGlobal: LoadName(name, E); return name.Type;
    case nkFunction:
      Emit(opConst, static_cast<int32_t>(Constant(FProgram.StaticFunction(FProgram.Functions[name.Index].get()))), E);
      return tcFunction;
    case nkClass: {
      TValue value;
      value.FType = vtClass;
      value.FClass = FProgram.Classes[name.Index].get();
      Emit(opConst, static_cast<int32_t>(Constant(value)), E);
      return tcClassValue;
    }
    default: return BuiltinValue(FindBuiltin({}, E->Name), E);
  }
}

// A chain of left operands is compiled in a loop, so long sums need no deep recursion. An int or
// float local on the far left waits to be named by the first operation's typed instruction.
uint32_t TCompiler::CompileBinary(const TBinaryExpr* E, TArithDest* Into) {
  size_t mark = FSpine.size();
  const TExpr* left = E;
  for (; left->Kind == ekBinary; left = static_cast<const TBinaryExpr*>(left)->Left) FSpine.push_back(left);
  TOperand waiting = SimpleOperand(left);
  bool leftWaits = waiting.Kind == TOperand::okLocal && (waiting.Type == tcInt || waiting.Type == tcFloat);
  uint32_t type = leftWaits ? waiting.Type : CompileExpr(left);
  for (size_t i = FSpine.size(); i-- > mark;) {
    auto* node = static_cast<const TBinaryExpr*>(FSpine[i]);
    TArithDest* into = i == mark && Into && type == Into->Type ? Into : nullptr;  // the last operation
    uint32_t result;
    if (TryTypedArith(node, leftWaits ? &waiting : nullptr, type, result, into)) {
      leftWaits = false;
      type = result;
      continue;
    }
    if (leftWaits) Emit(opLoadL, static_cast<int32_t>(waiting.Slot), left);
    leftWaits = false;
    uint32_t right = CompileExpr(node->Right);
    CheckNilComparison(node, type, right);
    if (!EmitTypedArith(node->Op, type, right, into)) Emit(BinaryOpcode(node->Op), 0, node);
    type = ResultType(node->Op, type, right);
  }
  FSpine.resize(mark);
  return type;
}

// and / or as values: each operand but the last may decide the result and jump to the end.
uint32_t TCompiler::CompileLogical(const TBinaryExpr* E) {
  std::vector<const TBinaryExpr*> chain;
  const TExpr* left = E;
  while (left->Kind == E->Kind) {
    chain.push_back(static_cast<const TBinaryExpr*>(left));
    left = chain.back()->Left;
  }
  TJumpList toEnd;
  CompileExpr(left);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    toEnd.push_back(Emit(E->Kind == ekAnd ? opJfFalse : opJtTrue, 0, *it));
    CompileExpr((*it)->Right);
  }
  Emit(opTruth, 0, E);
  PatchTo(toEnd, Here());
  return tcBool;
}

void TCompiler::CompileCondJump(const TExpr* E, bool JumpIfTrue, TJumpList& Jumps) {
  switch (E->Kind) {
    case ekNot:
      CompileCondJump(static_cast<const TUnaryExpr*>(E)->Operand, !JumpIfTrue, Jumps);
      return;
    case ekAnd: case ekOr: {
      std::vector<const TExpr*> operands;
      const TExpr* left = E;
      while (left->Kind == E->Kind) {
        operands.push_back(static_cast<const TBinaryExpr*>(left)->Right);
        left = static_cast<const TBinaryExpr*>(left)->Left;
      }
      operands.push_back(left);
      std::reverse(operands.begin(), operands.end());
      if ((E->Kind == ekAnd) != JumpIfTrue) {
        for (const TExpr* operand : operands) CompileCondJump(operand, JumpIfTrue, Jumps);
        return;
      }
      TJumpList skip;
      for (size_t i = 0; i + 1 < operands.size(); ++i) CompileCondJump(operands[i], !JumpIfTrue, skip);
      CompileCondJump(operands.back(), JumpIfTrue, Jumps);
      PatchTo(skip, Here());
      return;
    }
    case ekBool:
      if ((static_cast<const TLiteralExpr*>(E)->Int != 0) == JumpIfTrue) Jumps.push_back(Emit(opJmp, 0, E));
      return;
    case ekBinary:
      if (CompileCompareJump(static_cast<const TBinaryExpr*>(E), JumpIfTrue, Jumps)) return;
      break;
    default: break;
  }
  CompileExpr(E);
  Jumps.push_back(Emit(JumpIfTrue ? opJt : opJf, 0, E));
}

bool TCompiler::CompileCompareJump(const TBinaryExpr* E, bool JumpIfTrue, TJumpList& Jumps) {
  if (!IsComparison(E->Op)) return false;
  if (TryTypedCompareJump(E, JumpIfTrue, Jumps)) return true;
  uint32_t left = CompileExpr(E->Left);
  uint32_t right = CompileExpr(E->Right);
  CheckNilComparison(E, left, right);
  Jumps.push_back(Emit(CompareJump(E->Op, JumpIfTrue), 0, E));
  return true;
}

void TCompiler::ConvertTop(uint32_t Code, uint32_t StaticType, const TNode* Node) {
  if (Code == tcVariant || Code == StaticType) return;
  Emit(opConv, static_cast<int32_t>(Code), Node);
}

void TCompiler::LoadName(const TResolved& Name, const TNode* Node) {
  TOpcode op = Name.Kind == nkLocal ? opLoadL : Name.Kind == nkUpval ? opGetUp : opLoadG;
  Emit(op, static_cast<int32_t>(Name.Index), Node);
}

void TCompiler::StoreName(const TResolved& Target, const TNode* Node) {
  TOpcode op = Target.Kind == nkLocal ? opStoreL : Target.Kind == nkUpval ? opSetUp : opStoreG;
  Emit(op, static_cast<int32_t>(Target.Index), Node);
}

uint32_t TCompiler::CompileAssign(const TBinaryExpr* E, bool WantValue) {
  if (E->Left->Kind == ekName) return CompileAssignName(E, WantValue);
  bool compound = E->Op != boNone;
  if (E->Left->Kind == ekMember) {
    auto* member = static_cast<const TMemberExpr*>(E->Left);
    CompileExpr(member->Object);
    int32_t cache = static_cast<int32_t>(Cache(member->Name));
    if (compound) {
      Emit(opDup, 0, E);
      Emit(opGetField, cache, member);
    }
    CompileExpr(E->Right);
    if (compound) Emit(BinaryOpcode(E->Op), 0, E);
    Emit(opSetField, cache, member);
  } else {
    auto* index = static_cast<const TBinaryExpr*>(E->Left);
    CompileExpr(index->Left);
    CompileExpr(index->Right);
    if (compound) {
      Emit(opDup2, 0, E);
      Emit(opGetIdx, 0, index);
    }
    CompileExpr(E->Right);
    if (compound) Emit(BinaryOpcode(E->Op), 0, E);
    Emit(opSetIdx, 0, index);
  }
  if (!WantValue) Emit(opPop, 0, E);
  return tcVariant;
}

uint32_t TCompiler::CompileAssignName(const TBinaryExpr* E, bool WantValue) {
  auto* name = static_cast<const TNameExpr*>(E->Left);
  TResolved target = Resolve(name->Name, name);
  if (target.Kind != nkLocal && target.Kind != nkUpval && target.Kind != nkGlobal)
    Fail(ecBadTarget, "'" + std::string(name->Name) + "' is not a variable and cannot be assigned to", name);
  if (target.Const) Fail(ecBadTarget, "cannot assign to constant '" + std::string(name->Name) + "'", name);
  if (!WantValue && TryAddImmediate(E, target)) return tcInt;
  if (!WantValue && TryAccumulate(E, target)) return target.Type;
  if (!WantValue && TryTypedStore(E, target)) return target.Type;
  uint32_t type;
  if (E->Op != boNone) {
    LoadName(target, name);
    if (!TryTypedArith(E, nullptr, target.Type, type)) {
      uint32_t right = CompileExpr(E->Right);
      if (!EmitTypedArith(E->Op, target.Type, right)) Emit(BinaryOpcode(E->Op), 0, E);
      type = ResultType(E->Op, target.Type, right);
    }
  } else {
    type = CompileExpr(E->Right);
  }
  ConvertTop(target.Type, type, E);
  if (WantValue) Emit(opDup, 0, E);
  StoreName(target, E);
  return target.Type == tcVariant ? type : target.Type;
}

// i = i + k, i += k, i = i - k and i -= k on an int local with a small constant k.
bool TCompiler::TryAddImmediate(const TBinaryExpr* E, const TResolved& Target) {
  if (Target.Kind != nkLocal || Target.Type != tcInt) return false;
  auto sameName = [&](const TExpr* X) {
    if (X->Kind != ekName || !static_cast<const TNameExpr*>(X)->Scope.empty()) return false;
    TResolved name = Resolve(static_cast<const TNameExpr*>(X)->Name, X);
    return name.Kind == nkLocal && name.Index == Target.Index;
  };
  TBinaryOp op = E->Op;
  const TExpr* amount = E->Right;
  if (op == boNone) {
    if (E->Right->Kind != ekBinary) return false;
    auto* sum = static_cast<const TBinaryExpr*>(E->Right);
    op = sum->Op;
    if (!sameName(sum->Left)) return false;
    amount = sum->Right;
  }
  if ((op != boAdd && op != boSub) || amount->Kind != ekInt) return false;
  int64_t value = static_cast<const TLiteralExpr*>(amount)->Int;
  if (op == boSub) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  Emit2(opAddLI, static_cast<int32_t>(Target.Index), static_cast<uint32_t>(static_cast<int32_t>(value)), E);
  return true;
}

void TCompiler::CheckArity(const TBuiltinMember* Member, size_t Argc, const TNode* Node) {
  std::string message = ArityError(*Member, static_cast<int>(std::min<size_t>(Argc, INT32_MAX)));
  if (!message.empty()) Fail(ecArgumentCount, message, Node);
}

uint32_t TCompiler::CompileArgs(const TCallExpr* E, std::vector<uint32_t>* Types) {
  for (const TExpr* arg : E->Args) {
    uint32_t type = CompileExpr(arg);
    if (Types) Types->push_back(type);
  }
  return E->Args.size();
}

uint32_t TCompiler::CallNative(const TBuiltinMember* Member, const TCallExpr* E) {
  if (Member->Kind == mkProperty)
    Fail(ecArgumentCount, "'" + std::string(Member->Name) + "' is a property, not a function: write it without ()", E);
  CheckArity(Member, E->Args.size(), E);
  int32_t argc = static_cast<int32_t>(CompileArgs(E));
  Emit2WithEffect(opCallN, static_cast<int32_t>(NativeIndex(Member)), static_cast<uint32_t>(argc), 1 - argc, E);
  return tcVariant;
}

uint32_t TCompiler::CompileCall(const TCallExpr* E) {
  const TExpr* callee = E->Callee;
  if (callee->Kind == ekScoped) return CallNative(CheckedBuiltin(static_cast<const TNameExpr*>(callee)), E);
  if (callee->Kind == ekName) {
    auto* name = static_cast<const TNameExpr*>(callee);
    TResolved target = Resolve(name->Name, name);
    if (target.Kind == nkBuiltin) return CallNative(FindBuiltin({}, name->Name), E);
    if (target.Kind == nkClass)
      Fail(ecMisplaced, "use 'new " + std::string(name->Name) + "(...)' to make an object of a class", E);
    if (target.Known) CheckCallArgs(target.Known, E->Args.size(), target.Known->Name, E);
    if (target.Kind == nkFunction) {
      const TFunction* f = FProgram.Functions[target.Index].get();
      CheckCallArgs(f, E->Args.size(), f->Name, E);
      std::vector<uint32_t> types;
      int32_t argc = static_cast<int32_t>(CompileArgs(E, &types));
      TOpcode op = ArgsHaveParamTypes(f, types) ? opCallFT : opCallF;
      Emit2WithEffect(op, static_cast<int32_t>(target.Index), static_cast<uint32_t>(argc), 1 - argc, E);
      return f->IsVoid ? tcVariant : f->ResultType;
    }
  }
  if (callee->Kind == ekMember) {
    auto* member = static_cast<const TMemberExpr*>(callee);
    CompileExpr(member->Object);
    int32_t argc = static_cast<int32_t>(CompileArgs(E));
    Emit2WithEffect(opCallM, static_cast<int32_t>(Cache(member->Name)), static_cast<uint32_t>(argc), -argc, E);
    return tcVariant;
  }
  CompileExpr(callee);
  int32_t argc = static_cast<int32_t>(CompileArgs(E));
  EmitWithEffect(opCallV, argc, -argc, E);
  return tcVariant;
}

uint32_t TCompiler::CompileNew(const TCallExpr* E) {
  auto found = FClasses.find(E->ClassName);
  if (found == FClasses.end()) Fail(ecUnknownType, "unknown class '" + std::string(E->ClassName) + "'", E);
  const TClass* cls = FProgram.Classes[found->second].get();
  int32_t index = static_cast<int32_t>(found->second);
  Emit(opNewObj, index, E);
  size_t argc = E->Args.size();
  if (!cls->Constructor) {
    if (argc) Fail(ecArgumentCount, "class '" + cls->Name + "' has no constructor and takes no arguments", E);
    return tcClassBase + found->second;
  }
  CheckCallArgs(cls->Constructor, argc, "new " + cls->Name, E);
  CompileArgs(E);
  Emit2WithEffect(opCallCtor, index, static_cast<uint32_t>(argc), -static_cast<int>(argc), E);
  return tcClassBase + found->second;
}

// Argc arguments, 'this' not counted, to a function known when compiling.
void TCompiler::CheckCallArgs(const TFunction* F, size_t Argc, const std::string& Name, const TNode* Node) {
  size_t self = F->Owner ? 1 : 0;
  if (Argc + self >= F->MinArgs && Argc + self <= F->ParamCount) return;
  Fail(ecArgumentCount, "'" + Name + "' " + TakesText(*F) + ", got " + std::to_string(Argc), Node);
}

// super(args) runs the base class's constructor on this object; super.name(args) runs the base
// class's method. Both are known when compiling, so they are direct calls with 'this' first.
uint32_t TCompiler::CompileSuper(const TCallExpr* E) {
  const TClass* cls = FFs->F->Owner;
  if (!cls) Fail(ecMisplaced, "'super' is used outside a method", E);
  if (!cls->Base) Fail(ecMisplaced, "'super' is used in class '" + cls->Name + "', which extends no class", E);
  const TClass* base = cls->Base;
  const TFunction* target = nullptr;
  std::string name;
  if (E->ClassName.empty()) {
    if (!FFs->F->IsConstructor) Fail(ecMisplaced, "super(...) runs the base class's constructor: use it in a constructor", E);
    target = base->Constructor;
    name = "super";
    if (!target) {
      if (!E->Args.empty()) Fail(ecArgumentCount, "class '" + base->Name + "' has no constructor and takes no arguments", E);
      Emit(opNil, 0, E);
      return tcVariant;
    }
  } else {
    auto found = base->Methods.find(std::string(E->ClassName));
    if (found == base->Methods.end())
      Fail(ecUnknownName, "base class '" + base->Name + "' has no method '" + std::string(E->ClassName) + "'", E);
    target = found->second;
    name = "super." + std::string(E->ClassName);
  }
  CheckCallArgs(target, E->Args.size(), name, E);
  Emit(opLoadL, 0, E);
  int32_t argc = static_cast<int32_t>(CompileArgs(E));
  Emit2WithEffect(opCallF, static_cast<int32_t>(target->Index), static_cast<uint32_t>(argc + 1), -argc, E);
  return target->IsConstructor || target->IsVoid ? tcVariant : target->ResultType;
}

// A variable, parameter, field or function result of a basic type is never nil: it turns nil
// into its type's value (a string into "nil"), so a test for nil on it would be decided before
// the program runs, as in the read loop string line; while ((line = readln()) != nil).
void TCompiler::CheckNilComparison(const TBinaryExpr* E, uint32_t Left, uint32_t Right) {
  if (E->Op != boEq && E->Op != boNe) return;
  if (E->Right->Kind == ekNil) CheckNilTest(E->Left, Left, E, E->Op == boNe);
  if (E->Left->Kind == ekNil) CheckNilTest(E->Right, Right, E, E->Op == boNe);
}

void TCompiler::CheckNilTest(const TExpr* Tested, uint32_t Type, const TNode* At, bool Always) {
  bool declared = Tested->Kind == ekName || Tested->Kind == ekAssign || Tested->Kind == ekMember || Tested->Kind == ekCall;
  if (!declared || Type < tcInt || Type > tcTime) return;
  std::string type = TypeCodeName(FProgram, Type);
  Fail(ecNeverNil,
       std::string(type == "int" ? "an " : "a ") + type + " is never nil, so this test is always " +
           (Always ? "true" : "false") + "; hold the value in a variant to test it for nil",
       At);
}

uint32_t TCompiler::CompileIs(const TUnaryExpr* E) {
  uint32_t operand = CompileExpr(E->Operand);
  if (E->IsNil) {
    CheckNilTest(E->Operand, operand, E, false);
    Emit(opIsNil, 0, E);
    return tcBool;
  }
  bool classValue = E->Type.Kind == tyClass && E->Type.ClassName == "class" && !FClasses.count("class");
  uint32_t code = classValue ? static_cast<uint32_t>(tcClassValue) : TypeCode(E->Type, E);
  Emit(opIs, static_cast<int32_t>(code), E);
  return tcBool;
}

}  // namespace Ovrel
