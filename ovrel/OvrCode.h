#pragma once
// The compiler: syntax tree in, program out. Names are resolved to slots, globals, functions,
// classes and built-ins here, so the interpreter never looks a name up by text except for
// members of objects (and those through a cache per instruction).
//
// Scopes: the top level's declarations outside any block are globals, visible to every function
// and to the top-level code that follows them; functions and classes are visible everywhere.
// Every block opens a scope for locals.

#include <initializer_list>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "OvrAst.h"
#include "OvrProgram.h"

namespace Ovrel {

class TCompiler {
public:
  TCompiler(TProgram& program, std::string_view mainName);
  void Compile(const std::vector<TStmt*>& topLevel);

private:
  // Jumps to patch once their target is known; most lists hold one or two.
  class TJumpList {
  public:
    TJumpList() = default;
    TJumpList(std::initializer_list<size_t> items) {
      for (size_t item : items) push_back(item);
    }
    void push_back(size_t Item) {
      if (FCount < InlineCount) FInline[FCount] = Item;
      else FMore.push_back(Item);
      ++FCount;
    }
    size_t size() const { return FCount; }
    size_t operator[](size_t i) const { return i < InlineCount ? FInline[i] : FMore[i - InlineCount]; }

  private:
    static constexpr size_t InlineCount = 4;
    size_t FInline[InlineCount] = {};
    std::vector<size_t> FMore;
    size_t FCount = 0;
  };
  enum TNameKind { nkNone, nkLocal, nkUpval, nkGlobal, nkFunction, nkClass, nkBuiltin };
  struct TResolved {
    TNameKind Kind = nkNone;
    uint32_t Index = 0;
    uint32_t Type = tcVariant;
    bool Const = false;
    const TFunction* Known = nullptr;  // a function declared in a block: the one it always holds
  };
  struct TLocal {
    std::string_view Name;
    uint32_t Slot;
    uint32_t Type;
    int Depth;
    bool Const;
    const TFunction* Known = nullptr;
    bool Captured = false;  // a function value made inside its scope uses it
  };
  // A variable of an enclosing function that the function being compiled uses.
  struct TUpvalRef {
    std::string_view Name;
    TUpvalDesc Desc;
    uint32_t Type;
    bool Const;
    const TFunction* Known;
  };
  struct TLoopCtx {
    bool IsSwitch;
    size_t TryDepth;
    int Depth;  // of the scope the loop stands in: break and continue leave the deeper ones
    TJumpList Breaks;
    TJumpList Continues;
  };
  struct TTryCtx {
    const TBlockStmt* Finally;
  };
  struct TFuncState {
    TFunction* F = nullptr;
    const TFuncDecl* Decl = nullptr;
    TFuncState* Enclosing = nullptr;  // the function a nested function or function value is in
    std::vector<TUpvalRef> Upvals;
    int Captures = 0;  // locals captured so far
    bool IsMain = false;
    std::vector<TLocal> Locals;
    int Depth = 0;
    uint32_t NextSlot = 0;
    int Stack = 0;
    std::vector<TLoopCtx> Loops;
    std::vector<TTryCtx> Tries;
  };
  struct TGlobal {
    uint32_t Index;
    bool Declared;  // the top level has passed its declaration
    bool Const;
  };

  // declarations (OvrCode.cpp)
  void DeclareTopLevel(const std::vector<TStmt*>& topLevel);
  void DeclareName(std::string_view Name, const TNode* node, TSourcePos Pos);
  void DeclareClass(TClassDecl* decl);
  void DeclareFunction(TFuncDecl* decl, TClass* owner);
  TFunction* NewFunction(const TFuncDecl* decl, TClass* owner, std::string Name);
  void LayoutClass(TClass* leaf, std::vector<TClass*>& done);
  void LayoutClasses();
  uint32_t TypeCode(const TTypeRef& type, const TNode* node);
  TValue DefaultOf(const TParam& param, const TNode* node);
  void CompileFunction(TFunction* f, const TFuncDecl* decl, TFuncState* enclosing = nullptr);
  void CompileClosure(TFunction* f, const TFuncDecl* decl);
  void CompileNestedFunction(const TFuncDecl* decl);
  void CompileMain(const std::vector<TStmt*>& topLevel);
  void FinishFunction(const TNode* end);

  // scopes and emission (OvrCode.cpp)
  void BeginScope() { ++FFs->Depth; }
  void EndScope();
  uint32_t DeclareLocal(std::string_view Name, uint32_t type, bool isConst, const TNode* node, TSourcePos Pos);
  uint32_t AllocTemp();
  TResolved Resolve(std::string_view Name, const TNode* node);
  bool FindVariable(std::string_view Name, TResolved& found);
  int ResolveUpval(TFuncState& fs, std::string_view Name);
  void EmitClose(int aboveDepth, const TNode* node);
  TNode LastPlace() const;
  // The stack effect comes from the instruction table; instructions whose effect varies give it.
  size_t Emit(TOpcode op, int32_t a, const TNode* node);
  size_t Emit2(TOpcode op, int32_t a, uint32_t b, const TNode* node);
  size_t EmitWithEffect(TOpcode op, int32_t a, int effect, const TNode* node);
  size_t Emit2WithEffect(TOpcode op, int32_t a, uint32_t b, int effect, const TNode* node);
  size_t Emit3(TOpcode op, int32_t a, uint32_t b, uint32_t c, const TNode* node);
  size_t Here() const { return FFs->F->Code.size(); }
  void PatchTo(const TJumpList& jumps, size_t target);
  void EmitLoop(size_t target, const TNode* node);
  uint32_t Constant(const TValue& Value);
  uint32_t StringConstant(std::string_view Text);
  uint32_t IntConstant(int64_t Value);
  uint32_t Cache(std::string_view Name);
  [[noreturn]] void Fail(TErrorCode Code, const std::string& Message, const TNode* node, TSourcePos Pos);
  [[noreturn]] void Fail(TErrorCode Code, const std::string& Message, const TNode* node);

  // statements (OvrCode.cpp)
  void CompileStatement(const TStmt* S);
  void CompileBlock(const TBlockStmt* Block);
  void CompileDecl(const TDeclStmt* decl);
  void CompileIf(const TIfStmt* S);
  void CompileFor(const TLoopStmt* S);
  void CompileForIn(const TLoopStmt* S);
  void CompileWhile(const TLoopStmt* S);
  void CompileDo(const TLoopStmt* S);
  void CompileSwitch(const TSwitchStmt* S);
  void CompileJump(const TExprStmt* S);
  void CompileReturn(const TExprStmt* S);
  void CompileTry(const TTryStmt* S);
  void CompileFinallyPath(const TTryStmt* S, uint32_t temp);
  void LeaveTries(size_t depth);
  void EnterLoop(bool isSwitch);
  void LeaveLoop(size_t breakTarget, size_t continueTarget);

  // expressions (OvrCodeExpr.cpp)
  uint32_t CompileExpr(const TExpr* e);
  void CompileEffect(const TExpr* e);
  uint32_t CompileLiteral(const TLiteralExpr* e);
  uint32_t CompileName(const TNameExpr* e);
  // Into: a local of the expression's type that x = e stores e into; Stored tells whether the
  // typed instruction of e's last operation took the store (then nothing is pushed).
  struct TArithDest {
    uint32_t Slot;
    uint32_t Type;
    bool Stored = false;
  };
  uint32_t CompileBinary(const TBinaryExpr* e, TArithDest* into = nullptr);
  // Typed instructions (OvrCodeTyped.cpp): operands the instruction carries, chosen where the
  // compiler knows both operands are ints or both floats.
  struct TOperand {
    enum TKind { okNone, okLocal, okInt, okFloat } Kind = okNone;
    uint32_t Type = tcVariant;
    uint32_t Slot = 0;
    int64_t Int = 0;
    double Float = 0;
  };
  TOperand SimpleOperand(const TExpr* e) const;
  uint32_t PlainType(const TExpr* e) const;
  bool TryTypedArith(const TBinaryExpr* e, const TOperand* leftLocal, uint32_t leftType, uint32_t& type,
                     TArithDest* into = nullptr);
  bool EmitTypedArith(TBinaryOp op, uint32_t leftType, uint32_t rightType, TArithDest* into = nullptr);
  bool TryTypedStore(const TBinaryExpr* e, const TResolved& target);
  bool TryTypedCompareJump(const TBinaryExpr* e, bool jumpIfTrue, TJumpList& jumps);
  bool TryAccumulate(const TBinaryExpr* e, const TResolved& target);
  bool CompileCountedFor(const TLoopStmt* S);
  bool StepOf(const TExpr* step, uint32_t& slot, int64_t& amount) const;
  bool ArgsHaveParamTypes(const TFunction* f, const std::vector<uint32_t>& argTypes) const;
  uint32_t CompileLogical(const TBinaryExpr* e);
  uint32_t CompileAssign(const TBinaryExpr* e, bool wantValue);
  uint32_t CompileAssignName(const TBinaryExpr* e, bool wantValue);
  bool TryAddImmediate(const TBinaryExpr* e, const TResolved& target);
  uint32_t CompileCall(const TCallExpr* e);
  uint32_t CompileArgs(const TCallExpr* e, std::vector<uint32_t>* types = nullptr);
  uint32_t CompileNew(const TCallExpr* e);
  uint32_t CompileSuper(const TCallExpr* e);
  void CheckCallArgs(const TFunction* f, size_t argc, const std::string& Name, const TNode* node);
  uint32_t CompileIs(const TUnaryExpr* e);
  void CheckNilComparison(const TBinaryExpr* e, uint32_t left, uint32_t right);
  void CheckNilTest(const TExpr* tested, uint32_t type, const TNode* at, bool always);
  uint32_t BuiltinValue(const TBuiltinMember* member, const TNode* node);
  uint32_t NativeIndex(const TBuiltinMember* member);
  uint32_t CallNative(const TBuiltinMember* member, const TCallExpr* e);
  const TBuiltinMember* CheckedBuiltin(const TNameExpr* e);
  void CheckArity(const TBuiltinMember* member, size_t argc, const TNode* node);
  void CompileCondJump(const TExpr* e, bool jumpIfTrue, TJumpList& jumps);
  bool CompileCompareJump(const TBinaryExpr* e, bool jumpIfTrue, TJumpList& jumps);
  void ConvertTop(uint32_t Code, uint32_t staticType, const TNode* node);
  void LoadName(const TResolved& Name, const TNode* node);
  void StoreName(const TResolved& target, const TNode* node);

  TProgram& FProgram;
  std::string_view FMainName;
  TFuncState* FFs = nullptr;
  std::unordered_map<std::string_view, TGlobal> FGlobals;
  std::unordered_map<std::string_view, uint32_t> FFunctions;
  std::unordered_map<std::string_view, uint32_t> FClasses;
  std::unordered_map<std::string_view, const TNode*> FDeclared;
  std::unordered_map<const TStmt*, uint32_t> FDeclIndex;  // top-level declarations to global index
  std::vector<std::pair<TFunction*, const TFuncDecl*>> FBodies;
  std::vector<std::pair<TClass*, TClassDecl*>> FClassDecls;
  std::unordered_map<std::string_view, uint32_t> FStrings;
  std::unordered_map<int64_t, uint32_t> FInts;
  std::unordered_map<const TBuiltinMember*, uint32_t> FNativeIndex;
  std::unordered_map<const TBuiltinMember*, uint32_t> FNativeValues;
  std::unordered_map<const TFunction*, const TFuncDecl*> FDecls;
  std::vector<const TExpr*> FSpine;  // left operands of chains being compiled, shared as a stack
  size_t FFinallyWords = 0;          // code words added by copying finally blocks
};

class TSourceLoader;

// Compiles into program the text handed over, which loader holds as source 0, and the files it
// includes, which loader reads as the parser meets them.
void CompileProgram(TProgram& program, TSourceLoader& loader);

}  // namespace Ovrel
