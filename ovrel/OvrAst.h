#pragma once
// The syntax tree. Nodes live in an arena that the compile owns and frees whole; they hold
// views of the source texts, which outlive the tree. Every node carries the index of its
// source text and the position of the token it starts at (0-based row and byte column).

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "OvrError.h"

namespace Ovrel {

// Bump allocation for nodes that need no destructor.
class TArena {
public:
  template <class T, class... TArgs>
  T* New(TArgs&&... Args) {
    static_assert(std::is_trivially_destructible_v<T>);
    return new (Allocate(sizeof(T), alignof(T))) T(std::forward<TArgs>(Args)...);
  }
  std::string_view Copy(std::string_view Text);
  void* Allocate(size_t Size, size_t align);

private:
  std::vector<std::unique_ptr<char[]>> FBlocks;
  char* FCur = nullptr;
  size_t FLeft = 0;
};

// A list of nodes copied into the arena.
template <class T>
struct TSpan {
  T* Data = nullptr;
  uint32_t Count = 0;
  T* begin() const { return Data; }
  T* end() const { return Data + Count; }
  T& operator[](size_t i) const { return Data[i]; }
  uint32_t size() const { return Count; }
  bool empty() const { return Count == 0; }
};

template <class T>
TSpan<T> CopySpan(TArena& arena, const std::vector<T>& items) {
  static_assert(std::is_trivially_copyable_v<T>);
  TSpan<T> span;
  span.Count = static_cast<uint32_t>(items.size());
  if (span.Count) {
    span.Data = static_cast<T*>(arena.Allocate(sizeof(T) * items.size(), alignof(T)));
    std::memcpy(static_cast<void*>(span.Data), items.data(), sizeof(T) * items.size());
  }
  return span;
}

// Declared types. A class type carries the class's name.
enum TTypeKind : uint8_t { tyVariant, tyInt, tyFloat, tyString, tyChar, tyBool, tyTime, tyObject, tyClass, tyVoid };

struct TTypeRef {
  TTypeKind Kind = tyVariant;
  std::string_view ClassName;
  TSourcePos Pos;
};

struct TNode {
  uint16_t Source = 0;
  TSourcePos Pos;
};

enum TExprKind : uint8_t {
  ekNil, ekBool, ekInt, ekFloat, ekString, ekChar, ekName, ekScoped, ekThis, ekFuncName,
  ekList, ekHash, ekNeg, ekNot, ekBinary, ekAnd, ekOr, ekIs, ekConvert, ekSizeof, ekAssign,
  ekCall, ekIndex, ekMember, ekNew, ekSuper, ekFunction
};

// Binary and assignment operators.
// boIn: element of a list, key of a hash, part of a string.
enum TBinaryOp : uint8_t { boNone, boAdd, boSub, boMul, boDiv, boMod, boEq, boNe, boLt, boLe, boGt, boGe, boIn };

struct TExpr : TNode {
  TExprKind Kind;
  TBinaryOp Op = boNone;
};

struct TLiteralExpr : TExpr {
  int64_t Int = 0;
  double Float = 0;
  std::string_view Text;  // strings: the decoded bytes
};

// A name, or ns::name when Scope is set.
struct TNameExpr : TExpr {
  std::string_view Scope;
  std::string_view Name;
};

struct TListExpr : TExpr {
  TSpan<TExpr*> Items;  // hashes: keys and values alternate
};

struct TUnaryExpr : TExpr {
  TExpr* Operand;
  TTypeRef Type;  // ekIs: the type tested (IsNil when testing for nil); ekConvert: the target
  bool IsNil = false;
};

struct TBinaryExpr : TExpr {
  TExpr* Left;
  TExpr* Right;
};

struct TCallExpr : TExpr {
  TExpr* Callee;  // ekNew, ekSuper: null
  TSpan<TExpr*> Args;
  std::string_view ClassName;  // ekNew: the class; ekSuper: the base's method, empty for its constructor
};

struct TMemberExpr : TExpr {
  TExpr* Object;
  std::string_view Name;
};

struct TFuncDecl;

// A function written as a value: function(params) { body }.
struct TFuncExpr : TExpr {
  TFuncDecl* Decl;
};

enum TStmtKind : uint8_t {
  skExpr, skDecl, skBlock, skIf, skFor, skForIn, skWhile, skDo, skSwitch, skBreak, skContinue,
  skReturn, skTry, skThrow, skEcho, skEmpty, skFunction, skClass
};

struct TStmt : TNode {
  TStmtKind Kind;
};

struct TExprStmt : TStmt {
  TExpr* Value;  // skExpr, skReturn (may be null), skThrow
};

struct TEchoStmt : TStmt {
  std::string_view Text;
};

struct TDeclarator {
  std::string_view Name;
  TSourcePos Pos;
  TExpr* Init;
};

struct TDeclStmt : TStmt {
  TTypeRef Type;
  bool Const = false;
  TSpan<TDeclarator> Items;
};

struct TBlockStmt : TStmt {
  TSpan<TStmt*> Body;
};

struct TIfArm {
  TExpr* Cond;
  TStmt* Body;
};

// if / else if / ... / else, kept flat so that long chains need no recursion.
struct TIfStmt : TStmt {
  TSpan<TIfArm> Arms;
  TStmt* Else;
};

struct TLoopStmt : TStmt {
  TStmt* Init;  // skFor
  TExpr* Cond;  // skFor (may be null), skWhile, skDo
  TExpr* Step;  // skFor (may be null)
  TStmt* Body;
  // skForIn: the loop variable and the sequence (in Cond)
  TTypeRef VarType;
  std::string_view VarName;
  TSourcePos VarPos;
};

struct TCaseClause {
  TExpr* Value;  // null for default
  TSourcePos Pos;
  TSpan<TStmt*> Body;
};

struct TSwitchStmt : TStmt {
  TExpr* Value;
  TSpan<TCaseClause> Cases;
};

struct TTryStmt : TStmt {
  TBlockStmt* Body;
  std::string_view CatchName;  // empty when there is no catch
  TSourcePos CatchPos;
  TBlockStmt* Catch;
  TBlockStmt* Finally;
};

struct TParam {
  TTypeRef Type;
  std::string_view Name;
  TSourcePos Pos;
  TExpr* Default = nullptr;  // a literal; the parameters after one with a default have one too
};

struct TClassDecl;

struct TFuncDecl : TStmt {
  std::string_view Name;
  TTypeRef Result;
  TSpan<TParam> Params;
  TBlockStmt* Body;
  TClassDecl* Owner = nullptr;
  bool IsConstructor = false;
};

struct TFieldDecl {
  TTypeRef Type;
  std::string_view Name;
  TSourcePos Pos;
};

struct TClassDecl : TStmt {
  std::string_view Name;
  std::string_view BaseName;
  TSourcePos BasePos;
  TSpan<TFieldDecl> Fields;
  TSpan<TFuncDecl*> Methods;  // the constructor among them
};

}  // namespace Ovrel

namespace Ovrel {

// A script text the program was compiled from: the text handed over (page "..main..") or an
// included file (page: the file's name; File: its full path).
struct TSourceFile {
  std::string Page;
  std::string File;
  std::string Text;
  bool PageMode = false;
};

}  // namespace Ovrel
