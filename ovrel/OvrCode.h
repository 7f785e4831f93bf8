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
  TCompiler(TProgram& Program, std::string_view MainName);
  void Compile(const std::vector<TStmt*>& TopLevel);

private:
  // Jumps to patch once their target is known; most lists hold one or two.
  class TJumpList {
  public:
    TJumpList() = default;
    TJumpList(std::initializer_list<size_t> Items) {
      for (size_t item : Items) push_back(item);
    }
    void push_back(size_t Item) {
      if (FCount < InlineCount) FInline[FCount] = Item;
      else FMore.push_back(Item);
      ++FCount;
    }
    size_t size() const { return FCount; }
    size_t operator[](size_t I) const { return I < InlineCount ? FInline[I] : FMore[I - InlineCount]; }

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
  void DeclareTopLevel(const std::vector<TStmt*>& TopLevel);
  void DeclareName(std::string_view Name, const TNode* Node, TSourcePos Pos);
  void DeclareClass(TClassDecl* Decl);
  void DeclareFunction(TFuncDecl* Decl, TClass* Owner);
  TFunction* NewFunction(const TFuncDecl* Decl, TClass* Owner, std::string Name);
  void LayoutClass(TClass* Class, std::vector<TClass*>& Done);
  void LayoutClasses();
  uint32_t TypeCode(const TTypeRef& Type, const TNode* Node);
  TValue DefaultOf(const TParam& Param, const TNode* Node);
  void CompileFunction(TFunction* F, const TFuncDecl* Decl, TFuncState* Enclosing = nullptr);
  void CompileClosure(TFunction* F, const TFuncDecl* Decl);
  void CompileNestedFunction(const TFuncDecl* Decl);
  void CompileMain(const std::vector<TStmt*>& TopLevel);
  void FinishFunction(const TNode* End);

  // scopes and emission (OvrCode.cpp)
  void BeginScope() { ++FFs->Depth; }
  void EndScope();
  uint32_t DeclareLocal(std::string_view Name, uint32_t Type, bool Const, const TNode* Node, TSourcePos Pos);
  uint32_t AllocTemp();
  TResolved Resolve(std::string_view Name, const TNode* Node);
  bool FindVariable(std::string_view Name, TResolved& Found);
  int ResolveUpval(TFuncState& Fs, std::string_view Name);
  void EmitClose(int AboveDepth, const TNode* Node);
  TNode LastPlace() const;
  // The stack effect comes from the instruction table; instructions whose effect varies give it.
  size_t Emit(TOpcode Op, int32_t A, const TNode* Node);
  size_t Emit2(TOpcode Op, int32_t A, uint32_t B, const TNode* Node);
  size_t EmitWithEffect(TOpcode Op, int32_t A, int Effect, const TNode* Node);
  size_t Emit2WithEffect(TOpcode Op, int32_t A, uint32_t B, int Effect, const TNode* Node);
  size_t Emit3(TOpcode Op, int32_t A, uint32_t B, uint32_t C, const TNode* Node);
  size_t Here() const { return FFs->F->Code.size(); }
  void PatchTo(const TJumpList& Jumps, size_t Target);
  void EmitLoop(size_t Target, const TNode* Node);
  uint32_t Constant(const TValue& Value);
  uint32_t StringConstant(std::string_view Text);
  uint32_t IntConstant(int64_t Value);
  uint32_t Cache(std::string_view Name);
  [[noreturn]] void Fail(TErrorCode Code, const std::string& Message, const TNode* Node, TSourcePos Pos);
  [[noreturn]] void Fail(TErrorCode Code, const std::string& Message, const TNode* Node);

  // statements (OvrCode.cpp)
  void CompileStatement(const TStmt* S);
  void CompileBlock(const TBlockStmt* Block);
  void CompileDecl(const TDeclStmt* Decl);
  void CompileIf(const TIfStmt* S);
  void CompileFor(const TLoopStmt* S);
  void CompileForIn(const TLoopStmt* S);
  void CompileWhile(const TLoopStmt* S);
  void CompileDo(const TLoopStmt* S);
  void CompileSwitch(const TSwitchStmt* S);
  void CompileJump(const TExprStmt* S);
  void CompileReturn(const TExprStmt* S);
  void CompileTry(const TTryStmt* S);
  void CompileFinallyPath(const TTryStmt* S, uint32_t Temp);
  void LeaveTries(size_t Depth);
  void EnterLoop(bool IsSwitch);
  void LeaveLoop(size_t BreakTarget, size_t ContinueTarget);

  // expressions (OvrCodeExpr.cpp)
  uint32_t CompileExpr(const TExpr* E);
  void CompileEffect(const TExpr* E);
  uint32_t CompileLiteral(const TLiteralExpr* E);
  uint32_t CompileName(const TNameExpr* E);
  // Into: a local of the expression's type that x = e stores e into; Stored tells whether the
  // typed instruction of e's last operation took the store (then nothing is pushed).
  struct TArithDest {
    uint32_t Slot;
    uint32_t Type;
    bool Stored = false;
  };
  uint32_t CompileBinary(const TBinaryExpr* E, TArithDest* Into = nullptr);
  // Typed instructions (OvrCodeTyped.cpp): operands the instruction carries, chosen where the
  // compiler knows both operands are ints or both floats.
  struct TOperand {
    enum TKind { okNone, okLocal, okInt, okFloat } Kind = okNone;
    uint32_t Type = tcVariant;
    uint32_t Slot = 0;
    int64_t Int = 0;
    double Float = 0;
  };
  TOperand SimpleOperand(const TExpr* E) const;
  uint32_t PlainType(const TExpr* E) const;
  bool TryTypedArith(const TBinaryExpr* E, const TOperand* LeftLocal, uint32_t LeftType, uint32_t& Type,
                     TArithDest* Into = nullptr);
  bool EmitTypedArith(TBinaryOp Op, uint32_t LeftType, uint32_t RightType, TArithDest* Into = nullptr);
  bool TryTypedStore(const TBinaryExpr* E, const TResolved& Target);
  bool TryTypedCompareJump(const TBinaryExpr* E, bool JumpIfTrue, TJumpList& Jumps);
  bool TryAccumulate(const TBinaryExpr* E, const TResolved& Target);
  bool CompileCountedFor(const TLoopStmt* S);
  bool StepOf(const TExpr* Step, uint32_t& Slot, int64_t& Amount) const;
  bool ArgsHaveParamTypes(const TFunction* F, const std::vector<uint32_t>& ArgTypes) const;
  uint32_t CompileLogical(const TBinaryExpr* E);
  uint32_t CompileAssign(const TBinaryExpr* E, bool WantValue);
  uint32_t CompileAssignName(const TBinaryExpr* E, bool WantValue);
  bool TryAddImmediate(const TBinaryExpr* E, const TResolved& Target);
  uint32_t CompileCall(const TCallExpr* E);
  uint32_t CompileArgs(const TCallExpr* E, std::vector<uint32_t>* Types = nullptr);
  uint32_t CompileNew(const TCallExpr* E);
  uint32_t CompileSuper(const TCallExpr* E);
  void CheckCallArgs(const TFunction* F, size_t Argc, const std::string& Name, const TNode* Node);
  uint32_t CompileIs(const TUnaryExpr* E);
  void CheckNilComparison(const TBinaryExpr* E, uint32_t Left, uint32_t Right);
  void CheckNilTest(const TExpr* Tested, uint32_t Type, const TNode* At, bool Always);
  uint32_t BuiltinValue(const TBuiltinMember* Member, const TNode* Node);
  uint32_t NativeIndex(const TBuiltinMember* Member);
  uint32_t CallNative(const TBuiltinMember* Member, const TCallExpr* E);
  const TBuiltinMember* CheckedBuiltin(const TNameExpr* E);
  void CheckArity(const TBuiltinMember* Member, size_t Argc, const TNode* Node);
  void CompileCondJump(const TExpr* E, bool JumpIfTrue, TJumpList& Jumps);
  bool CompileCompareJump(const TBinaryExpr* E, bool JumpIfTrue, TJumpList& Jumps);
  void ConvertTop(uint32_t Code, uint32_t StaticType, const TNode* Node);
  void LoadName(const TResolved& Name, const TNode* Node);
  void StoreName(const TResolved& Target, const TNode* Node);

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

// Compiles into Program the text handed over, which Loader holds as source 0, and the files it
// includes, which Loader reads as the parser meets them.
void CompileProgram(TProgram& Program, TSourceLoader& Loader);

}  // namespace Ovrel
