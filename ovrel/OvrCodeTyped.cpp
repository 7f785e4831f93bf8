// The compiler's typed instructions. A local declared int or float always holds a value of its
// type, so where both operands of an operation are known to be ints, or both floats, the
// compiler emits an instruction that checks no types, carrying a local's slot or a literal in
// the instruction instead of pushing it.
#include "OvrCode.h"

namespace Ovrel {

namespace {

constexpr int32_t MinImmediate = INT32_MIN;
constexpr int32_t MaxImmediate = INT32_MAX;

bool IsInt(uint32_t type) { return type == tcInt; }
bool IsFloat(uint32_t type) { return type == tcFloat; }

// The forms of one typed operation, in the table's order: LK, LL, SK, SL, SS, then each again
// storing into a local (opNil where there is no such form).
struct TTypedFamily {
  TOpcode LK, LL, SK, SL, SS;
  TOpcode LKD, LLD, SKD, SLD, SSD;
};

// The ten forms that follow first in the table.
TTypedFamily FamilyFrom(TOpcode first) {
  auto at = [first](int i) { return static_cast<TOpcode>(first + i); };
  return {at(0), at(1), at(2), at(3), at(4), at(5), at(6), at(7), at(8), at(9)};
}

// The family of Op for ints (Float false) or floats; false when there is none.
bool TypedFamily(TBinaryOp op, bool isFloat, TTypedFamily& family) {
  if (!isFloat) {
    switch (op) {
      case boAdd: family = FamilyFrom(opIAddLK); return true;
      case boSub: family = FamilyFrom(opISubLK); return true;
      case boMul: family = FamilyFrom(opIMulLK); return true;
      default: return false;
    }
  }
  switch (op) {
    case boAdd: family = FamilyFrom(opFAddLK); return true;
    case boSub: family = FamilyFrom(opFSubLK); return true;
    case boMul: family = FamilyFrom(opFMulLK); return true;
    case boDiv: family = FamilyFrom(opFDivLK); return true;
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
TCompiler::TOperand TCompiler::SimpleOperand(const TExpr* e) const {
  TOperand operand;
  if (e->Kind == ekInt) {
    auto* literal = static_cast<const TLiteralExpr*>(e);
    operand.Kind = TOperand::okInt;
    operand.Type = tcInt;
    operand.Int = literal->Int;
  } else if (e->Kind == ekFloat) {
    operand.Kind = TOperand::okFloat;
    operand.Type = tcFloat;
    operand.Float = static_cast<const TLiteralExpr*>(e)->Float;
  } else if (e->Kind == ekName && static_cast<const TNameExpr*>(e)->Scope.empty()) {
    std::string_view name = static_cast<const TNameExpr*>(e)->Name;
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
uint32_t TCompiler::PlainType(const TExpr* e) const {
  switch (e->Kind) {
    case ekInt: case ekFloat: case ekName: {
      TOperand operand = SimpleOperand(e);
      return operand.Kind == TOperand::okNone ? UINT32_MAX : operand.Type;
    }
    case ekNeg: {
      uint32_t type = PlainType(static_cast<const TUnaryExpr*>(e)->Operand);
      return type == tcInt || type == tcFloat ? type : UINT32_MAX;
    }
    case ekBinary: {
      auto* binary = static_cast<const TBinaryExpr*>(e);
      if (binary->Op < boAdd || binary->Op > boMod) return UINT32_MAX;
      uint32_t left = PlainType(binary->Left), right = PlainType(binary->Right);
      if (left == UINT32_MAX || right == UINT32_MAX || left != right || (left != tcInt && left != tcFloat)) return UINT32_MAX;
      return left;
    }
    default: return UINT32_MAX;
  }
}

// Left op Right with Left an int or float local still to be pushed (leftLocal) or on the stack
// (leftType): emits the typed form when Right is a literal or local of the same type, the form
// that stores into into's local when it is given.
bool TCompiler::TryTypedArith(const TBinaryExpr* e, const TOperand* leftLocal, uint32_t leftType, uint32_t& type,
                              TArithDest* into) {
  bool isFloat = IsFloat(leftType);
  if (!IsInt(leftType) && !isFloat) return false;
  TOperand right = SimpleOperand(e->Right);
  if (right.Kind == TOperand::okNone) return false;
  if (right.Kind == TOperand::okLocal && right.Type != leftType) return false;
  if (isFloat && right.Kind == TOperand::okInt) {  // an int literal in a float operation
    right.Kind = TOperand::okFloat;
    right.Float = static_cast<double>(right.Int);
  }
  if (!isFloat && right.Kind == TOperand::okFloat) return false;
  // Immediates: an int that fits the operand, or a float constant.
  int64_t limit = leftLocal || into ? MaxImmediate : MaxOperand;
  bool inRange = right.Kind != TOperand::okInt || (right.Int >= -limit && right.Int <= limit);
  if (!inRange) return false;
  uint32_t immediate = right.Kind == TOperand::okFloat ? Constant(MakeFloat(right.Float))
                       : right.Kind == TOperand::okInt ? static_cast<uint32_t>(static_cast<int32_t>(right.Int))
                                                        : right.Slot;
  bool isLocal = right.Kind == TOperand::okLocal;
  TTypedFamily family;
  if (e->Op == boMod && !isFloat && right.Kind == TOperand::okInt && right.Int > 0) {
    family = {opIModLK, opNil, opIModSK, opNil, opNil, opIModLKD, opNil, opIModSKD, opNil, opNil};
  } else if (!TypedFamily(e->Op, isFloat, family)) {
    return false;
  }
  if (into) {
    int32_t slot = static_cast<int32_t>(into->Slot);
    if (leftLocal)
      Emit3(isLocal ? family.LLD : family.LKD, slot, leftLocal->Slot, immediate, e);
    else
      Emit2(isLocal ? family.SLD : family.SKD, slot, immediate, e);
    into->Stored = true;
  } else if (leftLocal) {
    Emit2(isLocal ? family.LL : family.LK, static_cast<int32_t>(leftLocal->Slot), immediate, e);
  } else {
    Emit(isLocal ? family.SL : family.SK, static_cast<int32_t>(immediate), e);
  }
  type = leftType;
  return true;
}

// Both operands on the stack: the typed form when both are ints or both floats.
bool TCompiler::EmitTypedArith(TBinaryOp op, uint32_t leftType, uint32_t rightType, TArithDest* into) {
  if (leftType != rightType || (!IsInt(leftType) && !IsFloat(leftType))) return false;
  TTypedFamily family;
  if (!TypedFamily(op, IsFloat(leftType), family)) return false;
  TNode at = LastPlace();
  if (into) {
    Emit(family.SSD, static_cast<int32_t>(into->Slot), &at);
    into->Stored = true;
  } else {
    Emit(family.SS, 0, &at);
  }
  return true;
}

// x = a op b and x op= b on an int or float local x, where the last operation has x's type and
// a typed form: that form stores the result into x's slot itself.
bool TCompiler::TryTypedStore(const TBinaryExpr* e, const TResolved& target) {
  if (target.Kind != nkLocal || (!IsInt(target.Type) && !IsFloat(target.Type))) return false;
  TArithDest into{target.Index, target.Type};
  if (e->Op != boNone) {  // x op= b: x is the left operand
    TOperand self;
    self.Kind = TOperand::okLocal;
    self.Type = target.Type;
    self.Slot = target.Index;
    uint32_t type;
    return TryTypedArith(e, &self, target.Type, type, &into);
  }
  if (e->Right->Kind != ekBinary) return false;
  uint32_t type = CompileBinary(static_cast<const TBinaryExpr*>(e->Right), &into);
  if (into.Stored) return true;
  // The last operation was not typed: its value is on the stack, to be stored as usual.
  ConvertTop(target.Type, type, e);
  StoreName(target, e);
  return true;
}

// An int local compared with an int literal or another int local: one instruction.
bool TCompiler::TryTypedCompareJump(const TBinaryExpr* e, bool jumpIfTrue, TJumpList& jumps) {
  TOperand left = SimpleOperand(e->Left);
  TOperand right = SimpleOperand(e->Right);
  if (left.Kind != TOperand::okLocal || !IsInt(left.Type)) return false;
  bool rightLocal = right.Kind == TOperand::okLocal && IsInt(right.Type);
  bool rightImmediate = right.Kind == TOperand::okInt && right.Int >= MinImmediate && right.Int <= MaxImmediate;
  if (!rightLocal && !rightImmediate) return false;
  // Eq Ne Lt Le Gt Ge, each as IJt K, IJt L, IJf K, IJf L.
  static const TOpcode first[] = {opIJtEqK, opIJtNeK, opIJtLtK, opIJtLeK, opIJtGtK, opIJtGeK};
  int form = (jumpIfTrue ? 0 : 2) + (rightLocal ? 1 : 0);
  TOpcode op = static_cast<TOpcode>(first[e->Op - boEq] + form);
  uint32_t operand = rightLocal ? right.Slot : static_cast<uint32_t>(static_cast<int32_t>(right.Int));
  jumps.push_back(Emit3(op, 0, left.Slot, operand, e));
  return true;
}

// x += e, x -= e, x = x + e and x = x - e on an int or float local, with e of x's type and
// plain (it cannot change x while it is worked out): e is pushed and added into the slot.
bool TCompiler::TryAccumulate(const TBinaryExpr* e, const TResolved& target) {
  if (target.Kind != nkLocal || (!IsInt(target.Type) && !IsFloat(target.Type))) return false;
  TBinaryOp op = e->Op;
  const TExpr* amount = e->Right;
  if (op == boNone) {
    if (e->Right->Kind != ekBinary) return false;
    auto* sum = static_cast<const TBinaryExpr*>(e->Right);
    TOperand self = SimpleOperand(sum->Left);
    if (self.Kind != TOperand::okLocal || self.Slot != target.Index) return false;
    op = sum->Op;
    amount = sum->Right;
  }
  if ((op != boAdd && op != boSub) || PlainType(amount) != target.Type) return false;
  CompileExpr(amount);
  bool isFloat = IsFloat(target.Type);
  TOpcode accumulate = op == boAdd ? (isFloat ? opFAddToL : opIAddToL) : (isFloat ? opFSubToL : opISubToL);
  Emit(accumulate, static_cast<int32_t>(target.Index), e);
  return true;
}

// i += k, i -= k, i = i + k or i = i - k on an int local with a literal k that fits 16 bits.
bool TCompiler::StepOf(const TExpr* step, uint32_t& slot, int64_t& amount) const {
  if (step->Kind != ekAssign) return false;
  auto* assign = static_cast<const TBinaryExpr*>(step);
  TOperand target = SimpleOperand(assign->Left);
  if (target.Kind != TOperand::okLocal || !IsInt(target.Type)) return false;
  for (const TLocal& local : FFs->Locals)
    if (local.Slot == target.Slot && local.Const) return false;
  TBinaryOp op = assign->Op;
  const TExpr* amountExpr = assign->Right;
  if (op == boNone) {
    if (amountExpr->Kind != ekBinary) return false;
    auto* sum = static_cast<const TBinaryExpr*>(amountExpr);
    TOperand self = SimpleOperand(sum->Left);
    if (self.Kind != TOperand::okLocal || self.Slot != target.Slot) return false;
    op = sum->Op;
    amountExpr = sum->Right;
  }
  if ((op != boAdd && op != boSub) || amountExpr->Kind != ekInt) return false;
  amount = static_cast<const TLiteralExpr*>(amountExpr)->Int;
  if (op == boSub) amount = -amount;
  slot = target.Slot;
  return amount >= INT16_MIN && amount <= INT16_MAX && slot <= 0xFFFF;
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
bool TCompiler::ArgsHaveParamTypes(const TFunction* f, const std::vector<uint32_t>& argTypes) const {
  auto found = FDecls.find(f);
  if (found == FDecls.end() || f->Owner) return false;
  const TFuncDecl* decl = found->second;
  for (size_t i = 0; i < argTypes.size() && i < decl->Params.size(); ++i) {
    const TTypeRef& type = decl->Params[i].Type;
    if (type.Kind == tyVariant) continue;
    if (type.Kind == tyClass) return false;
    if (argTypes[i] != static_cast<uint32_t>(type.Kind)) return false;
  }
  return true;
}

}  // namespace Ovrel
