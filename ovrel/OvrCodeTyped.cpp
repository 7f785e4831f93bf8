// The compiler's typed instructions. A local declared int or float always holds a value of its
// type, so where both operands of an operation are known to be ints, or both floats, the
// compiler emits an instruction that checks no types, carrying a local's slot or a literal in
// the instruction instead of pushing it.
#include "OvrCode.h"

namespace Ovrel {

namespace {

constexpr int32_t MinImmediate = INT32_MIN;
constexpr int32_t MaxImmediate = INT32_MAX;

bool IsInt(uint32_t Type) { return Type == tcInt; }
bool IsFloat(uint32_t Type) { return Type == tcFloat; }

// The forms of one typed operation, in the table's order: LK, LL, SK, SL, SS, then each again
// storing into a local (opNil where there is no such form).
struct TTypedFamily {
  TOpcode LK, LL, SK, SL, SS;
  TOpcode LKD, LLD, SKD, SLD, SSD;
};

// The ten forms that follow First in the table.
TTypedFamily FamilyFrom(TOpcode First) {
  auto at = [First](int I) { return static_cast<TOpcode>(First + I); };
  return {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9)};
}

// The family of Op for ints (Float false) or floats; false when there is none.
bool TypedFamily(TBinaryOp Op, bool Float, TTypedFamily& Family) {
  if (!Float) {
    switch (Op) {
      case boAdd: Family = FamilyFrom(opIAddLK); return true;
      case boSub: Family = FamilyFrom(opISubLK); return true;
      case boMul: Family = FamilyFrom(opIMulLK); return true;
      default: return false;
    }
  }
  switch (Op) {
    case boAdd: Family = FamilyFrom(opFAddLK); return true;
    case boSub: Family = FamilyFrom(opFSubLK); return true;
    case boMul: Family = FamilyFrom(opFMulLK); return true;
    case boDiv: Family = FamilyFrom(opFDivLK); return true;
    default: return false;
  }
}

// The table lists each family's forms in the order FamilyFrom reads them.
static_assert(opIAddLL == opIAddLK + 1 && opIAddSK == opIAddLK + 2 && opIAddSL == opIAddLK + 3 &&
              opIAdd == opIAddLK + 4 && opIAddLKD == opIAddLK + 5 && opIAddLLD == opIAddLK + 6 &&
              opIAddSKD == opIAddLK + 7 && opIAddSLD == opIAddLK + 8 && opIAddD == opIAddLK + 9);
static_assert(opISubLK == opIAddLK + 10 && opIMulLK == opISubLK + 10 && opFSubLK == opFAddLK + 10 &&
              opFMulLK == opFSubLK + 10 && opFDivLK == opFMulLK + 10 && opFDivD == opFDivLK + 9);

}  // namespace

// A local of this function, or a literal: what an instruction can carry instead of a push.
TCompiler::TOperand TCompiler::SimpleOperand(const TExpr* E) const {
  TOperand operand;
  if (E->Kind == ekInt) {
    auto* literal = static_cast<const TLiteralExpr*>(E);
    operand.Kind = TOperand::okInt;
    operand.Type = tcInt;
    operand.Int = literal->Int;
  } else if (E->Kind == ekFloat) {
    operand.Kind = TOperand::okFloat;
    operand.Type = tcFloat;
    operand.Float = static_cast<const TLiteralExpr*>(E)->Float;
  } else if (E->Kind == ekName && static_cast<const TNameExpr*>(E)->Scope.empty()) {
    std::string_view name = static_cast<const TNameExpr*>(E)->Name;
    for (auto it = FFs->Locals.rbegin(); it != FFs->Locals.rend(); ++it) {
      if (it->Name != name) continue;
      operand.Kind = TOperand::okLocal;
      operand.Type = it->Type;
      operand.Slot = it->Slot;
      break;
    }
  }
  return operand;
}

// The type of an expression made of literals, this function's locals and arithmetic on them,
// which runs no script code and changes nothing; UINT32_MAX for any other expression.
uint32_t TCompiler::PlainType(const TExpr* E) const {
  switch (E->Kind) {
    case ekInt: case ekFloat: case ekName: {
      TOperand operand = SimpleOperand(E);
      return operand.Kind == TOperand::okNone ? UINT32_MAX : operand.Type;
    }
    case ekNeg: {
      uint32_t type = PlainType(static_cast<const TUnaryExpr*>(E)->Operand);
      return type == tcInt || type == tcFloat ? type : UINT32_MAX;
    }
    case ekBinary: {
      auto* binary = static_cast<const TBinaryExpr*>(E);
      if (binary->Op < boAdd || binary->Op > boMod) return UINT32_MAX;
      uint32_t left = PlainType(binary->Left), right = PlainType(binary->Right);
      if (left == UINT32_MAX || right == UINT32_MAX || left != right || (left != tcInt && left != tcFloat)) return UINT32_MAX;
      return left;
    }
    default: return UINT32_MAX;
  }
}

// Left op Right with Left an int or float local still to be pushed (LeftLocal) or on the stack
// (LeftType): emits the typed form when Right is a literal or local of the same type, the form
// that stores into Into's local when it is given.
bool TCompiler::TryTypedArith(const TBinaryExpr* E, const TOperand* LeftLocal, uint32_t LeftType, uint32_t& Type,
                              TArithDest* Into) {
  bool isFloat = IsFloat(LeftType);
  if (!IsInt(LeftType) && !isFloat) return false;
  TOperand right = SimpleOperand(E->Right);
  if (right.Kind == TOperand::okNone) return false;
  if (right.Kind == TOperand::okLocal && right.Type != LeftType) return false;
  if (isFloat && right.Kind == TOperand::okInt) {  // an int literal in a float operation
    right.Kind = TOperand::okFloat;
    right.Float = static_cast<double>(right.Int);
  }
  if (!isFloat && right.Kind == TOperand::okFloat) return false;
  // Immediates: an int that fits the operand, or a float constant.
  int64_t limit = LeftLocal || Into ? MaxImmediate : MaxOperand;
  bool inRange = right.Kind != TOperand::okInt || (right.Int >= -limit && right.Int <= limit);
  if (!inRange) return false;
  uint32_t immediate = right.Kind == TOperand::okFloat ? Constant(MakeFloat(right.Float))
                       : right.Kind == TOperand::okInt ? static_cast<uint32_t>(static_cast<int32_t>(right.Int))
                                                        : right.Slot;
  bool isLocal = right.Kind == TOperand::okLocal;
  TTypedFamily family;
  if (E->Op == boMod && !isFloat && right.Kind == TOperand::okInt && right.Int > 0) {
    family = {opIModLK, opNil, opIModSK, opNil, opNil, opIModLKD, opNil, opIModSKD, opNil, opNil};
  } else if (!TypedFamily(E->Op, isFloat, family)) {
    return false;
  }
  if (Into) {
    int32_t slot = static_cast<int32_t>(Into->Slot);
    if (LeftLocal)
      Emit3(isLocal ? family.LLD : family.LKD, slot, LeftLocal->Slot, immediate, E);
    else
      Emit2(isLocal ? family.SLD : family.SKD, slot, immediate, E);
    Into->Stored = true;
  } else if (LeftLocal) {
    Emit2(isLocal ? family.LL : family.LK, static_cast<int32_t>(LeftLocal->Slot), immediate, E);
  } else {
    Emit(isLocal ? family.SL : family.SK, static_cast<int32_t>(immediate), E);
  }
  Type = LeftType;
  return true;
}

// Both operands on the stack: the typed form when both are ints or both floats.
bool TCompiler::EmitTypedArith(TBinaryOp Op, uint32_t LeftType, uint32_t RightType, TArithDest* Into) {
  if (LeftType != RightType || (!IsInt(LeftType) && !IsFloat(LeftType))) return false;
  TTypedFamily family;
  if (!TypedFamily(Op, IsFloat(LeftType), family)) return false;
  TNode at = LastPlace();
  if (Into) {
    Emit(family.SSD, static_cast<int32_t>(Into->Slot), &at);
    Into->Stored = true;
  } else {
    Emit(family.SS, 0, &at);
  }
  return true;
}

// x = a op b and x op= b on an int or float local x, where the last operation has x's type and
// a typed form: that form stores the result into x's slot itself.
bool TCompiler::TryTypedStore(const TBinaryExpr* E, const TResolved& Target) {
  if (Target.Kind != nkLocal || (!IsInt(Target.Type) && !IsFloat(Target.Type))) return false;
  TArithDest into{Target.Index, Target.Type};
  if (E->Op != boNone) {  // x op= b: x is the left operand
    TOperand self;
    self.Kind = TOperand::okLocal;
    self.Type = Target.Type;
    self.Slot = Target.Index;
    uint32_t type;
    return TryTypedArith(E, &self, Target.Type, type, &into);
  }
  if (E->Right->Kind != ekBinary) return false;
  uint32_t type = CompileBinary(static_cast<const TBinaryExpr*>(E->Right), &into);
  if (into.Stored) return true;
  // The last operation was not typed: its value is on the stack, to be stored as usual.
  ConvertTop(Target.Type, type, E);
  StoreName(Target, E);
  return true;
}

// An int local compared with an int literal or another int local: one instruction.
bool TCompiler::TryTypedCompareJump(const TBinaryExpr* E, bool JumpIfTrue, TJumpList& Jumps) {
  TOperand left = SimpleOperand(E->Left);
  TOperand right = SimpleOperand(E->Right);
  if (left.Kind != TOperand::okLocal || !IsInt(left.Type)) return false;
  bool rightLocal = right.Kind == TOperand::okLocal && IsInt(right.Type);
  bool rightImmediate = right.Kind == TOperand::okInt && right.Int >= MinImmediate && right.Int <= MaxImmediate;
  if (!rightLocal && !rightImmediate) return false;
  // Eq Ne Lt Le Gt Ge, each as IJt K, IJt L, IJf K, IJf L.
  static const TOpcode first[] = {opIJtEqK, opIJtNeK, opIJtLtK, opIJtLeK, opIJtGtK, opIJtGeK};
  int form = (JumpIfTrue ? 0 : 2) + (rightLocal ? 1 : 0);
  TOpcode op = static_cast<TOpcode>(first[E->Op - boEq] + form);
  uint32_t operand = rightLocal ? right.Slot : static_cast<uint32_t>(static_cast<int32_t>(right.Int));
  Jumps.push_back(Emit3(op, 0, left.Slot, operand, E));
  return true;
}

// x += e, x -= e, x = x + e and x = x - e on an int or float local, with e of x's type and
// plain (it cannot change x while it is worked out): e is pushed and added into the slot.
bool TCompiler::TryAccumulate(const TBinaryExpr* E, const TResolved& Target) {
  if (Target.Kind != nkLocal || (!IsInt(Target.Type) && !IsFloat(Target.Type))) return false;
  TBinaryOp op = E->Op;
  const TExpr* amount = E->Right;
  if (op == boNone) {
    if (E->Right->Kind != ekBinary) return false;
    auto* sum = static_cast<const TBinaryExpr*>(E->Right);
    TOperand self = SimpleOperand(sum->Left);
    if (self.Kind != TOperand::okLocal || self.Slot != Target.Index) return false;
    op = sum->Op;
    amount = sum->Right;
  }
  if ((op != boAdd && op != boSub) || PlainType(amount) != Target.Type) return false;
  CompileExpr(amount);
  bool isFloat = IsFloat(Target.Type);
  TOpcode accumulate = op == boAdd ? (isFloat ? opFAddToL : opIAddToL) : (isFloat ? opFSubToL : opISubToL);
  Emit(accumulate, static_cast<int32_t>(Target.Index), E);
  return true;
}

// i += k, i -= k, i = i + k or i = i - k on an int local with a literal k that fits 16 bits.
bool TCompiler::StepOf(const TExpr* Step, uint32_t& Slot, int64_t& Amount) const {
  if (Step->Kind != ekAssign) return false;
  auto* assign = static_cast<const TBinaryExpr*>(Step);
  TOperand target = SimpleOperand(assign->Left);
  if (target.Kind != TOperand::okLocal || !IsInt(target.Type)) return false;
  for (const TLocal& local : FFs->Locals)
    if (local.Slot == target.Slot && local.Const) return false;
  TBinaryOp op = assign->Op;
  const TExpr* amount = assign->Right;
  if (op == boNone) {
    if (amount->Kind != ekBinary) return false;
    auto* sum = static_cast<const TBinaryExpr*>(amount);
    TOperand self = SimpleOperand(sum->Left);
    if (self.Kind != TOperand::okLocal || self.Slot != target.Slot) return false;
    op = sum->Op;
    amount = sum->Right;
  }
  if ((op != boAdd && op != boSub) || amount->Kind != ekInt) return false;
  Amount = static_cast<const TLiteralExpr*>(amount)->Int;
  if (op == boSub) Amount = -Amount;
  Slot = target.Slot;
  return Amount >= INT16_MIN && Amount <= INT16_MAX && Slot <= 0xFFFF;
}

// for (...; i < n; i += k) over an int local i, n an int literal or local, the test one of
// < <= > >= !=: tested once before the first pass, then stepped and tested by one instruction
// at the bottom.
bool TCompiler::CompileCountedFor(const TLoopStmt* S) {
  uint32_t slot;
  int64_t step;
  if (!S->Cond || !S->Step || S->Cond->Kind != ekBinary || !StepOf(S->Step, slot, step)) return false;
  auto* cond = static_cast<const TBinaryExpr*>(S->Cond);
  static const TBinaryOp ops[] = {boLt, boLe, boGt, boGe, boNe};
  static const TOpcode forOps[] = {opIForLtK, opIForLeK, opIForGtK, opIForGeK, opIForNeK};
  int which = -1;
  for (int i = 0; i < 5; ++i)
    if (cond->Op == ops[i]) which = i;
  TOperand left = SimpleOperand(cond->Left);
  TOperand right = SimpleOperand(cond->Right);
  bool rightLocal = right.Kind == TOperand::okLocal && IsInt(right.Type);
  bool rightImmediate = right.Kind == TOperand::okInt && right.Int >= MinImmediate && right.Int <= MaxImmediate;
  if (which < 0 || left.Kind != TOperand::okLocal || left.Slot != slot || (!rightLocal && !rightImmediate)) return false;
  TJumpList exit;
  TryTypedCompareJump(cond, false, exit);
  size_t body = Here();
  EnterLoop(false);
  CompileStatement(S->Body);
  size_t next = Here();
  TOpcode op = static_cast<TOpcode>(forOps[which] + (rightLocal ? 1 : 0));
  uint32_t operand = rightLocal ? right.Slot : static_cast<uint32_t>(static_cast<int32_t>(right.Int));
  uint32_t slotAndStep = slot | (static_cast<uint32_t>(static_cast<uint16_t>(static_cast<int16_t>(step))) << 16);
  PatchTo({Emit3(op, 0, slotAndStep, operand, S->Cond)}, body);
  PatchTo(exit, Here());
  LeaveLoop(Here(), next);
  return true;
}

// A call whose every typed argument already has its parameter's type may skip the callee's
// conversions of its arguments.
bool TCompiler::ArgsHaveParamTypes(const TFunction* F, const std::vector<uint32_t>& ArgTypes) const {
  auto found = FDecls.find(F);
  if (found == FDecls.end() || F->Owner) return false;
  const TFuncDecl* decl = found->second;
  for (size_t i = 0; i < ArgTypes.size() && i < decl->Params.size(); ++i) {
    const TTypeRef& type = decl->Params[i].Type;
    if (type.Kind == tyVariant) continue;
    if (type.Kind == tyClass) return false;
    if (ArgTypes[i] != static_cast<uint32_t>(type.Kind)) return false;
  }
  return true;
}

}  // namespace Ovrel
