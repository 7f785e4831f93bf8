#pragma once
// The parser: tokens in, syntax tree out. One function per grammar rule, each headed by its
// rule; includes are read and parsed where they stand, so the tree holds the whole program.

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "OvrAst.h"
#include "OvrLex.h"

namespace Ovrel {

// How deep statements, expressions and includes may nest.
constexpr int MaxNesting = 200;
constexpr int MaxIncludeDepth = 32;
constexpr size_t MaxSources = 1000;

// What all parsers of one compile share.
struct TParseContext {
  TArena& Arena;
  std::vector<std::unique_ptr<TSourceFile>>& Sources;
  std::set<std::pair<uint64_t, uint64_t>> Included;  // device and inode of files already read
  std::string MainDir;             // where the text handed over looks for its includes
  std::string MainFile;            // the engine's file name, for __file__ in the text handed over
  int Depth = 0;
  int IncludeDepth = 0;
  // Lists of nodes under construction share this stack, so that a list costs one arena copy.
  std::vector<void*> Scratch;
};

// The identity of a file (device and inode), the same through every link and path that
// reach it; false when there is no such file.
bool FileIdentity(const std::string& Path, std::pair<uint64_t, uint64_t>& Identity);

class TParser {
public:
  TParser(TParseContext& Context, int32_t Source);
  // program := { include | class | function | statement }
  void ParseProgram(std::vector<TStmt*>& Out);

private:
  // token helpers
  void Advance();
  const TToken& Peek();
  bool Accept(TTokKind Kind);
  TToken Expect(TTokKind Kind);
  void ExpectStatementEnd();
  TToken ExpectMatch(TTokKind Close, const TToken& Open);
  std::string_view ExpectName(const char* What);
  std::string_view ExpectMemberName();
  [[noreturn]] void FailExpected(const std::string& What);
  [[noreturn]] void Fail(TErrorCode Code, const std::string& Message, TSourcePos Pos);
  // Counts the nesting of rules that recurse, and refuses to go deeper than MaxNesting.
  class TNestGuard {
  public:
    explicit TNestGuard(TParser& Parser);
    ~TNestGuard() { --FParser.FCtx.Depth; }

  private:
    TParser& FParser;
  };
  template <class T>
  T* NewNode(TSourcePos Pos);
  template <class T>
  TSpan<T*> TakeList(size_t Mark);
  TExpr* Finish(TExpr* Node);

  // declarations
  void ParseInclude(std::vector<TStmt*>& Out);
  bool AtTypeStart();
  TTypeRef ParseType();
  TStmt* ParseDeclOrFunction();
  TDeclStmt* ParseDeclRest(TTypeRef Type, bool IsConst, std::string_view Name, TSourcePos NamePos);
  TFuncDecl* ParseFunctionRest(TTypeRef Result, std::string_view Name, TSourcePos Pos, TClassDecl* Owner);
  TSpan<TParam> ParseParams();
  TExpr* ParseDefault();
  TClassDecl* ParseClass();
  void ParseMember(TClassDecl* Class, std::vector<TFieldDecl>& Fields, std::vector<TFuncDecl*>& Methods);

  // statements
  TStmt* ParseStatement(bool TopLevel);
  TBlockStmt* ParseBlock();
  TStmt* ParseIf();
  TStmt* ParseFor();
  TStmt* ParseForIn(TSourcePos Pos);
  TStmt* ParseWhile();
  TStmt* ParseDo();
  TStmt* ParseSwitch();
  TStmt* ParseTry();
  TStmt* ParseSimple(TStmtKind Kind);
  TStmt* ParseExprStatement();
  TExpr* ParseCondition();

  // expressions
  TExpr* ParseExpression();
  TExpr* ParseAssignment();
  TExpr* ParseBinary(int Limit);
  TExpr* ParseIsRest(TExpr* Left, TSourcePos Pos);
  TExpr* ParseUnary();
  TExpr* ParsePostfix();
  TExpr* ParsePrimary();
  TExpr* ParseLiteral();
  TExpr* ParseListLiteral();
  TExpr* ParseHashLiteral();
  TExpr* ParseNew();
  TExpr* ParseScoped(std::string_view Scope, TSourcePos Pos);
  TExpr* ParseSuper(TSourcePos Pos);
  TExpr* ParseFunctionValue(TSourcePos Pos);
  TExpr* ParseConversion();
  TExpr* MakeString(std::string_view Text, TSourcePos Pos);
  TSpan<TExpr*> ParseArgs(const TToken& Open);
  TExpr* MakeBinary(TExprKind Kind, TBinaryOp Op, TExpr* Left, TExpr* Right, TSourcePos Pos);

  // literals
  std::string_view DecodeEscapes(const TToken& Token);
  int64_t IntValue(const TToken& Token);
  double FloatValue(const TToken& Token);
  TSourcePos PosWithin(const TToken& Token, size_t Offset) const;

  TParseContext& FCtx;
  TArena& FArena;
  int32_t FSource;
  TLexer FLex;
  TToken FTok;
  TToken FAhead;
  bool FHasAhead = false;
};

}  // namespace Ovrel
