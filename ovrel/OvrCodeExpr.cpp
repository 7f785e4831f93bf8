// The compiler's expressions: values, assignments, calls and conditional jumps.
#include <algorithm>

#include "OvrCode.h"
#include "OvrError.h"
#include "OvrLib.h"
#include "OvrOps.h"

namespace Ovrel {

namespace {

// Maps an operator to the generic instruction that works on any two values. boGe has no case of
// its own and reaches opGe through the default, as does any operator not listed.
TOpcode BinaryOpcode(TBinaryOp op) {
  switch (op) {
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

// Both tables are indexed by op - boEq, so op must be a comparison and the comparisons must run
// Eq, Ne, Lt, Le, Gt, Ge from boEq. For example, boLt gives i = 2, which yields opJtLt when
// jumping on true and opJfLt when jumping on false.
TOpcode CompareJump(TBinaryOp op, bool jumpIfTrue) {
  static const TOpcode whenFalse[] = {opJfEq, opJfNe, opJfLt, opJfLe, opJfGt, opJfGe};
  static const TOpcode whenTrue[] = {opJtEq, opJtNe, opJtLt, opJtLe, opJtGt, opJtGe};
  int i = op - boEq;
  return jumpIfTrue ? whenTrue[i] : whenFalse[i];
}

// Relies on the comparison operators forming one unbroken range from boEq to boGe, the same order
// CompareJump indexes by.
bool IsComparison(TBinaryOp op) { return op >= boEq && op <= boGe; }

// The type a binary operator gives, where the operands' types tell it.
uint32_t ResultType(TBinaryOp op, uint32_t left, uint32_t right) {
  // Comparisons and 'in' give a bool whatever the operands are. The string test comes before the
  // numeric ones: string + int gives string, and char + int gives int. int * float gives float,
  // while string - int or anything with a variant gives variant.
  if (IsComparison(op) || op == boIn) return tcBool;
  auto intLike = [](uint32_t t) { return t == tcInt || t == tcChar; };
  auto number = [&](uint32_t t) { return intLike(t) || t == tcFloat; };
  if (op == boAdd && (left == tcString || right == tcString)) return tcString;
  if (intLike(left) && intLike(right)) return tcInt;
  if (number(left) && number(right)) return tcFloat;
  return tcVariant;
}

}  // namespace

// Each case pushes the expression's value and returns the type code the compiler can prove from
// the tree, or tcVariant where it cannot. Callers use that code to pick typed instructions and
// conversions.
uint32_t TCompiler::CompileExpr(const TExpr* e) {
  switch (e->Kind) {
    case ekNil: Emit(opNil, 0, e); return tcVariant;
    case ekBool: case ekInt: case ekFloat: case ekString: case ekChar:
      return CompileLiteral(static_cast<const TLiteralExpr*>(e));
    case ekName: case ekScoped: return CompileName(static_cast<const TNameExpr*>(e));
    case ekThis: {
      // a method's slot 0, or a cell of it in a function value made inside the method
      TResolved self;
      // FindVariable succeeds only where "this" is reachable, so a plain function or the top level
      // fails here at compile time.
      if (!FindVariable("this", self)) Fail(ecMisplaced, "'this' is used outside a method", e);
      LoadName(self, e);
      return self.Type;
    }
    case ekFunction: {
      const TFuncDecl* decl = static_cast<const TFuncExpr*>(e)->Decl;
      // A function expression gets a new TFunction with no owner class. CompileClosure compiles
      // its body and emits the code that makes the function value.
      CompileClosure(NewFunction(decl, nullptr, std::string(decl->Name)), decl);
      return tcFunction;
    }
    // Pushes the name of the function now being compiled as a string constant, resolved at compile
    // time.
    case ekFuncName: Emit(opConst, static_cast<int32_t>(StringConstant(FFs->F->Name)), e); return tcString;
    case ekList: case ekHash: {
      auto* list = static_cast<const TListExpr*>(e);
      for (const TExpr* item : list->Items) CompileExpr(item);
      int32_t n = static_cast<int32_t>(list->Items.size());
      // Items are pushed in order and all n are popped for the one new container. A hash's n items
      // go with an operand of n / 2: for example, four items give operand 2 and a stack effect of
      // -3.
      if (e->Kind == ekList) EmitWithEffect(opNewList, n, 1 - n, e);
      else EmitWithEffect(opNewHash, n / 2, 1 - n, e);
      return e->Kind == ekList ? tcList : tcHash;
    }
    case ekNeg: {
      uint32_t type = CompileExpr(static_cast<const TUnaryExpr*>(e)->Operand);
      Emit(opNeg, 0, e);
      // Negation keeps float, turns char into int, and loses the type of anything else.
      return type == tcInt || type == tcChar ? tcInt : type == tcFloat ? tcFloat : tcVariant;
    }
    case ekNot:
      CompileExpr(static_cast<const TUnaryExpr*>(e)->Operand);
      Emit(opNot, 0, e);
      return tcBool;
    case ekBinary: return CompileBinary(static_cast<const TBinaryExpr*>(e));
    case ekAnd: case ekOr: return CompileLogical(static_cast<const TBinaryExpr*>(e));
    case ekIs: return CompileIs(static_cast<const TUnaryExpr*>(e));
    // The result is typed as the target even when ConvertTop emits nothing, because the value
    // already has that static type.
    case ekConvert: {
      auto* conv = static_cast<const TUnaryExpr*>(e);
      uint32_t code = TypeCode(conv->Type, e);
      ConvertTop(code, CompileExpr(conv->Operand), e);
      return code;
    }
    case ekSizeof:
      CompileExpr(static_cast<const TUnaryExpr*>(e)->Operand);
      Emit(opSizeof, 0, e);
      return tcInt;
    case ekAssign: return CompileAssign(static_cast<const TBinaryExpr*>(e), true);
    case ekCall: return CompileCall(static_cast<const TCallExpr*>(e));
    case ekNew: return CompileNew(static_cast<const TCallExpr*>(e));
    case ekSuper: return CompileSuper(static_cast<const TCallExpr*>(e));
    // The container is pushed before the index. opGetIdx takes both, and indexing a string is
    // known to give a char.
    case ekIndex: {
      auto* index = static_cast<const TBinaryExpr*>(e);
      uint32_t type = CompileExpr(index->Left);
      CompileExpr(index->Right);
      Emit(opGetIdx, 0, e);
      return type == tcString ? tcChar : tcVariant;
    }
    // The field is read through the per-instruction cache for its name. When the object's static
    // type is a class code (tcClassBase + index), the field's declared type is returned. The
    // bounds check keeps codes beyond the class table out, and methods or unknown names give
    // variant.
    case ekMember: {
      auto* member = static_cast<const TMemberExpr*>(e);
      uint32_t type = CompileExpr(member->Object);
      Emit(opGetField, static_cast<int32_t>(Cache(member->Name)), e);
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
void TCompiler::CompileEffect(const TExpr* e) {
  // An assignment whose value is dropped is compiled with wantValue false, which lets the typed
  // store paths run and leave nothing to pop. Every other expression is pushed and then popped.
  if (e->Kind == ekAssign) {
    CompileAssign(static_cast<const TBinaryExpr*>(e), false);
    return;
  }
  CompileExpr(e);
  Emit(opPop, 0, e);
}

uint32_t TCompiler::CompileLiteral(const TLiteralExpr* e) {
  switch (e->Kind) {
    // A bool literal keeps its value in the Int field, and any nonzero value counts as true.
    case ekBool: Emit(e->Int ? opTrue : opFalse, 0, e); return tcBool;
    case ekInt:
      // Ints within ±MaxOperand travel in the instruction itself. Larger ones, such as MaxOperand
      // + 1, go to the constant table through IntConstant.
      if (e->Int >= -MaxOperand && e->Int <= MaxOperand)
        Emit(opInt, static_cast<int32_t>(e->Int), e);
      else
        Emit(opConst, static_cast<int32_t>(IntConstant(e->Int)), e);
      return tcInt;
    case ekFloat: Emit(opConst, static_cast<int32_t>(Constant(MakeFloat(e->Float))), e); return tcFloat;
    case ekChar:
      Emit(opConst, static_cast<int32_t>(Constant(MakeChar(static_cast<uint32_t>(e->Int)))), e);
      return tcChar;
    // Only ekString reaches here, since CompileExpr routes just the five literal kinds to this
    // function.
    default: Emit(opConst, static_cast<int32_t>(StringConstant(e->Text)), e); return tcString;
  }
}

// Gives each built-in member one position in FProgram.Natives on first use and records it in
// FNativeIndex. Later uses of the same member share that index.
uint32_t TCompiler::NativeIndex(const TBuiltinMember* member) {
  auto found = FNativeIndex.find(member);
  if (found != FNativeIndex.end()) return found->second;
  uint32_t index = static_cast<uint32_t>(FProgram.Natives.size());
  FProgram.Natives.push_back(member);
  FNativeIndex.emplace(member, index);
  return index;
}

// A built-in used as a value is a function value that calls it; a property is its value.
uint32_t TCompiler::BuiltinValue(const TBuiltinMember* member, const TNode* node) {
  if (member->Kind == mkProperty) {
    // A property is called at once with no arguments, so each time the code runs it pushes the
    // property's current value. The stack effect is +1.
    Emit2WithEffect(opCallN, static_cast<int32_t>(NativeIndex(member)), 0, 1, node);
    return tcVariant;
  }
  // A function value wrapping the built-in is made once per member. FNativeValues keeps its
  // constant index so every later use pushes the same constant.
  auto found = FNativeValues.find(member);
  uint32_t constant;
  if (found != FNativeValues.end()) {
    constant = found->second;
  } else {
    auto function = std::make_unique<TFunction>();
    function->Name = member->Name;
    function->Native = member;
    // The raw pointer is taken before the unique_ptr moves into FProgram.NativeValues. Moving a
    // unique_ptr leaves the object where it is, so the constant's pointer stays valid for the
    // program's life.
    constant = Constant(FProgram.StaticFunction(function.get()));
    FProgram.NativeValues.push_back(std::move(function));
    FNativeValues.emplace(member, constant);
  }
  Emit(opConst, static_cast<int32_t>(constant), node);
  return tcFunction;
}

// Never returns null: it returns the member or calls the noreturn Fail. When the scope names a
// built-in class whose values have a method of that name, the message tells the user to call the
// method on a value instead.
const TBuiltinMember* TCompiler::CheckedBuiltin(const TNameExpr* e) {
  if (!IsBuiltinScope(e->Scope)) Fail(ecUnknownName, "unknown namespace '" + std::string(e->Scope) + "'", e);
  const TBuiltinMember* member = FindBuiltin(e->Scope, e->Name);
  if (member) return member;
  std::string scope(e->Scope), name(e->Name);
  size_t count = 0;
  const TBuiltinClass* classes = BuiltinClasses(count);
  for (size_t i = 0; i < count; ++i)
    if (scope == classes[i].Name && FindBuiltinMethod(classes[i].SelfType, name))
      Fail(ecUnknownName, "'" + name + "' is a method of " + scope + " values: call it on a value, as in x." + name + "()", e);
  Fail(ecUnknownName, "'" + scope + "' has no member '" + name + "'", e);
}

uint32_t TCompiler::CompileName(const TNameExpr* e) {
  // A scoped name always refers to a built-in namespace member.
  if (e->Kind == ekScoped) return BuiltinValue(CheckedBuiltin(e), e);
  TResolved name = Resolve(e->Name, e);
  switch (name.Kind) {
    // Variables load through the instruction for their kind and keep their declared type.
    case nkLocal: case nkUpval: case nkGlobal: LoadName(name, e); return name.Type;
    case nkFunction:
      // A top-level function becomes a constant holding its static function value, so nothing is
      // looked up at run time.
      Emit(opConst, static_cast<int32_t>(Constant(FProgram.StaticFunction(FProgram.Functions[name.Index].get()))), e);
      return tcFunction;
    case nkClass: {
      TValue value;
      value.FType = vtClass;
      value.FClass = FProgram.Classes[name.Index].get();
      Emit(opConst, static_cast<int32_t>(Constant(value)), e);
      return tcClassValue;
    }
    // Every other kind is treated as an unscoped built-in.
    default: return BuiltinValue(FindBuiltin({}, e->Name), e);
  }
}

// A chain of left operands is compiled in a loop, so long sums need no deep recursion. An int or
// float local on the far left waits to be named by the first operation's typed instruction.
uint32_t TCompiler::CompileBinary(const TBinaryExpr* e, TArithDest* into) {
  // FSpine is shared by nested calls, for example from a right operand that is itself a chain.
  // Each call pushes only above mark and cuts back to mark at the end, which keeps the outer
  // chain's entries intact.
  size_t mark = FSpine.size();
  const TExpr* left = e;
  // For a + b + c, parsed as ((a + b) + c), the spine gets [(a+b)+c, a+b] and left ends at a. The
  // loop below then runs from the top entry down: first + b, then + c.
  for (; left->Kind == ekBinary; left = static_cast<const TBinaryExpr*>(left)->Left) FSpine.push_back(left);
  TOperand waiting = SimpleOperand(left);
  // An int or float local on the far left is not pushed yet, so TryTypedArith can name its slot
  // inside the typed instruction.
  bool leftWaits = waiting.Kind == TOperand::okLocal && (waiting.Type == tcInt || waiting.Type == tcFloat);
  uint32_t type = leftWaits ? waiting.Type : CompileExpr(left);
  for (size_t i = FSpine.size(); i-- > mark;) {
    auto* node = static_cast<const TBinaryExpr*>(FSpine[i]);
    // The destination is offered only to the outermost operation (i == mark), and only when the
    // running type already equals the destination's type. In x = a + b + c with x an int local,
    // only + c may store into x directly.
    TArithDest* last = i == mark && into && type == into->Type ? into : nullptr;  // the last operation
    uint32_t result;
    // When the typed instruction has consumed the waiting local, that local must not be pushed
    // again.
    if (TryTypedArith(node, leftWaits ? &waiting : nullptr, type, result, last)) {
      leftWaits = false;
      type = result;
      continue;
    }
    // On the generic path the waiting local has to be pushed before the right operand, to keep
    // operand order on the stack.
    if (leftWaits) Emit(opLoadL, static_cast<int32_t>(waiting.Slot), left);
    leftWaits = false;
    uint32_t right = CompileExpr(node->Right);
    // Checks the operands' static types before anything is emitted, so a test for nil that can
    // never change its result stops compilation.
    CheckNilComparison(node, type, right);
    if (!EmitTypedArith(node->Op, type, right, last)) Emit(BinaryOpcode(node->Op), 0, node);
    type = ResultType(node->Op, type, right);
  }
  FSpine.resize(mark);
  return type;
}

// and / or as values: each operand but the last may decide the result and jump to the end.
uint32_t TCompiler::CompileLogical(const TBinaryExpr* e) {
  // Only operators of the same kind are flattened. For a and b and c the chain is [(a and b) and
  // c, a and b] and left is a. A mixed 'or' inside is compiled by a recursive CompileExpr.
  std::vector<const TBinaryExpr*> chain;
  const TExpr* left = e;
  while (left->Kind == e->Kind) {
    chain.push_back(static_cast<const TBinaryExpr*>(left));
    left = chain.back()->Left;
  }
  TJumpList toEnd;
  CompileExpr(left);
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    // Each operand but the last may jump straight to the end. Those jumps are patched past
    // opTruth, so only the last operand's value reaches it.
    toEnd.push_back(Emit(e->Kind == ekAnd ? opJfFalse : opJtTrue, 0, *it));
    CompileExpr((*it)->Right);
  }
  Emit(opTruth, 0, e);
  PatchTo(toEnd, Here());
  return tcBool;
}

// Emits code that jumps, adding each jump to the list for later patching, when e's truth equals
// jumpIfTrue; otherwise control falls through. The caller patches the jumps once their target is
// known.
void TCompiler::CompileCondJump(const TExpr* e, bool jumpIfTrue, TJumpList& jumps) {
  switch (e->Kind) {
    case ekNot:
      // 'not' just flips the sense of the jump, so no opNot is emitted.
      CompileCondJump(static_cast<const TUnaryExpr*>(e)->Operand, !jumpIfTrue, jumps);
      return;
    case ekAnd: case ekOr: {
      std::vector<const TExpr*> operands;
      const TExpr* left = e;
      while (left->Kind == e->Kind) {
        // Operands are collected right to left and then reversed: a and b and c gives [a, b, c].
        operands.push_back(static_cast<const TBinaryExpr*>(left)->Right);
        left = static_cast<const TBinaryExpr*>(left)->Left;
      }
      operands.push_back(left);
      std::reverse(operands.begin(), operands.end());
      // When 'and' jumps on false, or 'or' jumps on true, any single operand decides, so each one
      // jumps straight to the target. For example, if (a and b) jumps past the body on a false and
      // again on b false.
      if ((e->Kind == ekAnd) != jumpIfTrue) {
        for (const TExpr* operand : operands) CompileCondJump(operand, jumpIfTrue, jumps);
        return;
      }
      // Otherwise every operand but the last must go the other way for the chain to continue, and
      // any that does not skips past the whole chain. For a and b jumping on true: a false skips,
      // then b true jumps to the target.
      TJumpList skip;
      for (size_t i = 0; i + 1 < operands.size(); ++i) CompileCondJump(operands[i], !jumpIfTrue, skip);
      CompileCondJump(operands.back(), jumpIfTrue, jumps);
      PatchTo(skip, Here());
      return;
    }
    case ekBool:
      // A constant condition emits one unconditional jump when it matches the sense, and nothing
      // otherwise. For example, while (true) testing for false emits no jump at all.
      if ((static_cast<const TLiteralExpr*>(e)->Int != 0) == jumpIfTrue) jumps.push_back(Emit(opJmp, 0, e));
      return;
    case ekBinary:
      // A comparison becomes a single compare-and-jump. Other binary operators fall through to
      // computing the value and testing it.
      if (CompileCompareJump(static_cast<const TBinaryExpr*>(e), jumpIfTrue, jumps)) return;
      break;
    default: break;
  }
  CompileExpr(e);
  jumps.push_back(Emit(jumpIfTrue ? opJt : opJf, 0, e));
}

bool TCompiler::CompileCompareJump(const TBinaryExpr* e, bool jumpIfTrue, TJumpList& jumps) {
  // The typed form, for known int or float operands, is tried first. Otherwise both operands are
  // pushed, checked for nil tests, and compared by the generic jump.
  if (!IsComparison(e->Op)) return false;
  if (TryTypedCompareJump(e, jumpIfTrue, jumps)) return true;
  uint32_t left = CompileExpr(e->Left);
  uint32_t right = CompileExpr(e->Right);
  CheckNilComparison(e, left, right);
  jumps.push_back(Emit(CompareJump(e->Op, jumpIfTrue), 0, e));
  return true;
}

void TCompiler::ConvertTop(uint32_t Code, uint32_t staticType, const TNode* node) {
  // No conversion is emitted when the target is variant or the static type already matches. A
  // variant value stored into an int does get opConv.
  if (Code == tcVariant || Code == staticType) return;
  Emit(opConv, static_cast<int32_t>(Code), node);
}

void TCompiler::LoadName(const TResolved& Name, const TNode* node) {
  // Callers pass only variable kinds here, and anything that is not a local or an upvalue uses the
  // global instruction.
  TOpcode op = Name.Kind == nkLocal ? opLoadL : Name.Kind == nkUpval ? opGetUp : opLoadG;
  Emit(op, static_cast<int32_t>(Name.Index), node);
}

void TCompiler::StoreName(const TResolved& target, const TNode* node) {
  TOpcode op = target.Kind == nkLocal ? opStoreL : target.Kind == nkUpval ? opSetUp : opStoreG;
  Emit(op, static_cast<int32_t>(target.Index), node);
}

uint32_t TCompiler::CompileAssign(const TBinaryExpr* e, bool wantValue) {
  if (e->Left->Kind == ekName) return CompileAssignName(e, wantValue);
  bool compound = e->Op != boNone;
  // For o.x += 1 the object is duplicated before the field read, so it stays under the sum for
  // opSetField: o, o, then o, o.x, then o, o.x + 1.
  if (e->Left->Kind == ekMember) {
    auto* member = static_cast<const TMemberExpr*>(e->Left);
    CompileExpr(member->Object);
    int32_t cache = static_cast<int32_t>(Cache(member->Name));
    if (compound) {
      Emit(opDup, 0, e);
      Emit(opGetField, cache, member);
    }
    CompileExpr(e->Right);
    if (compound) Emit(BinaryOpcode(e->Op), 0, e);
    // opSetField leaves the assigned value on the stack, which is popped below when the value is
    // not wanted.
    Emit(opSetField, cache, member);
  } else {
    // Any target other than a name or member is taken as an index expression.
    auto* index = static_cast<const TBinaryExpr*>(e->Left);
    CompileExpr(index->Left);
    CompileExpr(index->Right);
    if (compound) {
      // opDup2 keeps the container and index under the value read, so opSetIdx still has both
      // after the operation.
      Emit(opDup2, 0, e);
      Emit(opGetIdx, 0, index);
    }
    CompileExpr(e->Right);
    if (compound) Emit(BinaryOpcode(e->Op), 0, e);
    Emit(opSetIdx, 0, index);
  }
  if (!wantValue) Emit(opPop, 0, e);
  // Types of fields and elements are not tracked on assignment, so the result is variant.
  return tcVariant;
}

// Statement assignments try the specialised forms first: an add immediate, then an accumulate,
// then a typed store. Each of them leaves nothing on the stack, which is why they are tried only
// when the value is unwanted.
uint32_t TCompiler::CompileAssignName(const TBinaryExpr* e, bool wantValue) {
  auto* name = static_cast<const TNameExpr*>(e->Left);
  TResolved target = Resolve(name->Name, name);
  if (target.Kind != nkLocal && target.Kind != nkUpval && target.Kind != nkGlobal)
    Fail(ecBadTarget, "'" + std::string(name->Name) + "' is not a variable and cannot be assigned to", name);
  if (target.Const) Fail(ecBadTarget, "cannot assign to constant '" + std::string(name->Name) + "'", name);
  if (!wantValue && TryAddImmediate(e, target)) return tcInt;
  if (!wantValue && TryAccumulate(e, target)) return target.Type;
  if (!wantValue && TryTypedStore(e, target)) return target.Type;
  uint32_t type;
  // For x += y, x is loaded first and the operation is typed by x's declared type, not by y's.
  if (e->Op != boNone) {
    LoadName(target, name);
    if (!TryTypedArith(e, nullptr, target.Type, type)) {
      uint32_t right = CompileExpr(e->Right);
      if (!EmitTypedArith(e->Op, target.Type, right)) Emit(BinaryOpcode(e->Op), 0, e);
      type = ResultType(e->Op, target.Type, right);
    }
  } else {
    type = CompileExpr(e->Right);
  }
  // The result is converted to the variable's declared type before storing. For example, an int
  // local assigned a float expression gets opConv. With wantValue set, a copy stays behind for the
  // caller.
  ConvertTop(target.Type, type, e);
  if (wantValue) Emit(opDup, 0, e);
  StoreName(target, e);
  // A variant variable passes on the expression's own type.
  return target.Type == tcVariant ? type : target.Type;
}

// i = i + k, i += k, i = i - k and i -= k on an int local with a small constant k.
bool TCompiler::TryAddImmediate(const TBinaryExpr* e, const TResolved& target) {
  // Only int locals qualify, and upvalues and globals never do.
  if (target.Kind != nkLocal || target.Type != tcInt) return false;
  auto sameName = [&](const TExpr* x) {
    // A shadowing local resolves to a different slot and fails the match.
    if (x->Kind != ekName || !static_cast<const TNameExpr*>(x)->Scope.empty()) return false;
    TResolved name = Resolve(static_cast<const TNameExpr*>(x)->Name, x);
    return name.Kind == nkLocal && name.Index == target.Index;
  };
  TBinaryOp op = e->Op;
  const TExpr* amount = e->Right;
  // Only i = i + k is matched: in i = k + i the name is not on the left of the sum.
  if (op == boNone) {
    if (e->Right->Kind != ekBinary) return false;
    auto* sum = static_cast<const TBinaryExpr*>(e->Right);
    op = sum->Op;
    if (!sameName(sum->Left)) return false;
    amount = sum->Right;
  }
  if ((op != boAdd && op != boSub) || amount->Kind != ekInt) return false;
  int64_t value = static_cast<const TLiteralExpr*>(amount)->Int;
  // Subtraction is folded into a negative amount, so i -= 5 becomes opAddLI with -5. Amounts
  // outside int32 take the general path.
  if (op == boSub) value = -value;
  if (value < INT32_MIN || value > INT32_MAX) return false;
  // The signed amount travels in the unsigned operand as the same 32 bits.
  Emit2(opAddLI, static_cast<int32_t>(target.Index), static_cast<uint32_t>(static_cast<int32_t>(value)), e);
  return true;
}

void TCompiler::CheckArity(const TBuiltinMember* member, size_t argc, const TNode* node) {
  // The count is capped at INT32_MAX before narrowing to int. An empty message means the count
  // fits.
  std::string message = ArityError(*member, static_cast<int>(std::min<size_t>(argc, INT32_MAX)));
  if (!message.empty()) Fail(ecArgumentCount, message, node);
}

// Arguments are pushed left to right, and their static types are collected only when a vector is
// passed. Returns the argument count.
uint32_t TCompiler::CompileArgs(const TCallExpr* e, std::vector<uint32_t>* types) {
  for (const TExpr* arg : e->Args) {
    uint32_t type = CompileExpr(arg);
    if (types) types->push_back(type);
  }
  return e->Args.size();
}

uint32_t TCompiler::CallNative(const TBuiltinMember* member, const TCallExpr* e) {
  // A property is read without parentheses, so calling one is an error.
  if (member->Kind == mkProperty)
    Fail(ecArgumentCount, "'" + std::string(member->Name) + "' is a property, not a function: write it without ()", e);
  CheckArity(member, e->Args.size(), e);
  int32_t argc = static_cast<int32_t>(CompileArgs(e));
  // opCallN carries the native's index and argc, pops the arguments and pushes one result, for a
  // stack effect of 1 - argc.
  Emit2WithEffect(opCallN, static_cast<int32_t>(NativeIndex(member)), static_cast<uint32_t>(argc), 1 - argc, e);
  return tcVariant;
}

uint32_t TCompiler::CompileCall(const TCallExpr* e) {
  const TExpr* callee = e->Callee;
  if (callee->Kind == ekScoped) return CallNative(CheckedBuiltin(static_cast<const TNameExpr*>(callee)), e);
  if (callee->Kind == ekName) {
    auto* name = static_cast<const TNameExpr*>(callee);
    TResolved target = Resolve(name->Name, name);
    if (target.Kind == nkBuiltin) return CallNative(FindBuiltin({}, name->Name), e);
    if (target.Kind == nkClass)
      Fail(ecMisplaced, "use 'new " + std::string(name->Name) + "(...)' to make an object of a class", e);
    // A local or upvalue known to hold a block's function has its argument count checked here. The
    // call itself still goes through the value path below.
    if (target.Known) CheckCallArgs(target.Known, e->Args.size(), target.Known->Name, e);
    if (target.Kind == nkFunction) {
      const TFunction* f = FProgram.Functions[target.Index].get();
      CheckCallArgs(f, e->Args.size(), f->Name, e);
      std::vector<uint32_t> types;
      int32_t argc = static_cast<int32_t>(CompileArgs(e, &types));
      // opCallFT is chosen when every argument's static type matches its parameter's type.
      TOpcode op = ArgsHaveParamTypes(f, types) ? opCallFT : opCallF;
      Emit2WithEffect(op, static_cast<int32_t>(target.Index), static_cast<uint32_t>(argc), 1 - argc, e);
      // A void function's call is typed variant.
      return f->IsVoid ? tcVariant : f->ResultType;
    }
  }
  if (callee->Kind == ekMember) {
    auto* member = static_cast<const TMemberExpr*>(callee);
    CompileExpr(member->Object);
    int32_t argc = static_cast<int32_t>(CompileArgs(e));
    // Pops the object and argc arguments and pushes the result, for an effect of -argc. With two
    // arguments, three values go and one comes back.
    Emit2WithEffect(opCallM, static_cast<int32_t>(Cache(member->Name)), static_cast<uint32_t>(argc), -argc, e);
    return tcVariant;
  }
  CompileExpr(callee);
  int32_t argc = static_cast<int32_t>(CompileArgs(e));
  // The callee value and argc arguments are popped and one result is pushed.
  EmitWithEffect(opCallV, argc, -argc, e);
  return tcVariant;
}

uint32_t TCompiler::CompileNew(const TCallExpr* e) {
  auto found = FClasses.find(e->ClassName);
  if (found == FClasses.end()) Fail(ecUnknownType, "unknown class '" + std::string(e->ClassName) + "'", e);
  const TClass* cls = FProgram.Classes[found->second].get();
  int32_t index = static_cast<int32_t>(found->second);
  // opNewObj pushes the new object, which is left as the expression's value.
  Emit(opNewObj, index, e);
  size_t argc = e->Args.size();
  if (!cls->Constructor) {
    if (argc) Fail(ecArgumentCount, "class '" + cls->Name + "' has no constructor and takes no arguments", e);
    return tcClassBase + found->second;
  }
  CheckCallArgs(cls->Constructor, argc, "new " + cls->Name, e);
  CompileArgs(e);
  // The effect -argc takes only the arguments, so the object pushed by opNewObj stays as the
  // result.
  Emit2WithEffect(opCallCtor, index, static_cast<uint32_t>(argc), -static_cast<int>(argc), e);
  return tcClassBase + found->second;
}

// Argc arguments, 'this' not counted, to a function known when compiling.
void TCompiler::CheckCallArgs(const TFunction* f, size_t argc, const std::string& Name, const TNode* node) {
  // A method's MinArgs and ParamCount include 'this', so one is added to argc. For example, a
  // method with parameters (a, b = 1), having MinArgs 2 and ParamCount 3, accepts one or two
  // arguments.
  size_t self = f->Owner ? 1 : 0;
  if (argc + self >= f->MinArgs && argc + self <= f->ParamCount) return;
  Fail(ecArgumentCount, "'" + Name + "' " + TakesText(*f) + ", got " + std::to_string(argc), node);
}

// super(args) runs the base class's constructor on this object; super.name(args) runs the base
// class's method. Both are known when compiling, so they are direct calls with 'this' first.
uint32_t TCompiler::CompileSuper(const TCallExpr* e) {
  const TClass* cls = FFs->F->Owner;
  if (!cls) Fail(ecMisplaced, "'super' is used outside a method", e);
  if (!cls->Base) Fail(ecMisplaced, "'super' is used in class '" + cls->Name + "', which extends no class", e);
  const TClass* base = cls->Base;
  const TFunction* target = nullptr;
  std::string name;
  // An empty ClassName marks super(...). Otherwise ClassName holds the method's name in
  // super.name(...).
  if (e->ClassName.empty()) {
    if (!FFs->F->IsConstructor) Fail(ecMisplaced, "super(...) runs the base class's constructor: use it in a constructor", e);
    target = base->Constructor;
    name = "super";
    if (!target) {
      if (!e->Args.empty()) Fail(ecArgumentCount, "class '" + base->Name + "' has no constructor and takes no arguments", e);
      // A base class with no constructor makes super() do nothing, but nil is pushed so the call
      // still leaves a value.
      Emit(opNil, 0, e);
      return tcVariant;
    }
  } else {
    auto found = base->Methods.find(std::string(e->ClassName));
    if (found == base->Methods.end())
      Fail(ecUnknownName, "base class '" + base->Name + "' has no method '" + std::string(e->ClassName) + "'", e);
    target = found->second;
    name = "super." + std::string(e->ClassName);
  }
  CheckCallArgs(target, e->Args.size(), name, e);
  // 'this' from slot 0 is pushed first and counted in the operand as argc + 1. The effect -argc
  // pops argc + 1 values and pushes one. The call goes straight to the base's function index, so
  // an override in a derived class is not used.
  Emit(opLoadL, 0, e);
  int32_t argc = static_cast<int32_t>(CompileArgs(e));
  Emit2WithEffect(opCallF, static_cast<int32_t>(target->Index), static_cast<uint32_t>(argc + 1), -argc, e);
  return target->IsConstructor || target->IsVoid ? tcVariant : target->ResultType;
}

// A variable, parameter, field or function result of a basic type is never nil: it turns nil
// into its type's value (a string into "nil"), so a test for nil on it would be decided before
// the program runs, as in the read loop string line; while ((line = readln()) != nil).
void TCompiler::CheckNilComparison(const TBinaryExpr* e, uint32_t left, uint32_t right) {
  // Only == and != against a literal nil are checked.
  if (e->Op != boEq && e->Op != boNe) return;
  if (e->Right->Kind == ekNil) CheckNilTest(e->Left, left, e, e->Op == boNe);
  if (e->Left->Kind == ekNil) CheckNilTest(e->Right, right, e, e->Op == boNe);
}

void TCompiler::CheckNilTest(const TExpr* tested, uint32_t type, const TNode* at, bool always) {
  // Only names, assignments, member reads and calls, which carry a declared type, are checked, and
  // only types from tcInt to tcTime. For example, int n tested with n == nil fails with 'an int is
  // never nil, so this test is always false'.
  bool declared = tested->Kind == ekName || tested->Kind == ekAssign || tested->Kind == ekMember || tested->Kind == ekCall;
  if (!declared || type < tcInt || type > tcTime) return;
  std::string typeName = TypeCodeName(FProgram, type);
  Fail(ecNeverNil,
       std::string(typeName == "int" ? "an " : "a ") + typeName + " is never nil, so this test is always " +
           (always ? "true" : "false") + "; hold the value in a variant to test it for nil",
       at);
}

uint32_t TCompiler::CompileIs(const TUnaryExpr* e) {
  uint32_t operand = CompileExpr(e->Operand);
  if (e->IsNil) {
    CheckNilTest(e->Operand, operand, e, false);
    Emit(opIsNil, 0, e);
    return tcBool;
  }
  // In 'x is class', the name means class values unless the program declares its own class named
  // "class".
  bool classValue = e->Type.Kind == tyClass && e->Type.ClassName == "class" && !FClasses.count("class");
  uint32_t code = classValue ? static_cast<uint32_t>(tcClassValue) : TypeCode(e->Type, e);
  Emit(opIs, static_cast<int32_t>(code), e);
  return tcBool;
}

}  // namespace Ovrel
