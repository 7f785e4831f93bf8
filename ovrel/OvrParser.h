#pragma once
// The parser: tokens in, syntax tree out. One function per grammar rule, each headed by its
// rule; includes are parsed where they stand, so the tree holds the whole program. The source
// loader reads the files.

#include <cstdint>
#include <string>
#include <vector>

#include "OvrAst.h"
#include "OvrLex.h"
#include "OvrSource.h"

namespace Ovrel {

// How deep statements and expressions may nest.
constexpr int MaxNesting = 200;

// What all parsers of one compile share.
struct TParseContext {
  TArena& Arena;
  TSourceLoader& Loader;
  int Depth = 0;
  // Lists of nodes under construction share this stack, so that a list costs one arena copy.
  std::vector<void*> Scratch;
};

class TParser {
public:
  TParser(TParseContext& context, int32_t Source);
  // program := { include | class | function | statement }
  void ParseProgram(std::vector<TStmt*>& out);

private:
  // token helpers
  void Advance();
  const TToken& Peek();
  bool Accept(TTokKind kind);
  TToken Expect(TTokKind kind);
  void ExpectStatementEnd();
  TToken ExpectMatch(TTokKind close, const TToken& open);
  std::string_view ExpectName(const char* what);
  std::string_view ExpectMemberName();
  [[noreturn]] void FailExpected(const std::string& what);
  [[noreturn]] void Fail(TErrorCode Code, const std::string& Message, TSourcePos Pos);
  // One counter guards every rule that recurses, in the parser or later in the compiler: a
  // recursive rule enters a level for as long as it runs (TNestGuard); a loop that builds a
  // chain the compiler walks by recursion (a.b.c, f()(), x is int is bool) enters one level per
  // link until the chain ends (TNestChain). Deeper than MaxNesting levels is an error.
  void EnterLevel();
  void LeaveLevels(int Count) { FCtx.Depth -= Count; }
  class TNestGuard {
  public:
    explicit TNestGuard(TParser& parser) : FParser(parser) { parser.EnterLevel(); }
    ~TNestGuard() { FParser.LeaveLevels(1); }
    TNestGuard(const TNestGuard&) = delete;
    TNestGuard& operator=(const TNestGuard&) = delete;

  private:
    TParser& FParser;
  };
  class TNestChain {
  public:
    explicit TNestChain(TParser& parser) : FParser(parser) {}
    ~TNestChain() { FParser.LeaveLevels(FCount); }
    TNestChain(const TNestChain&) = delete;
    TNestChain& operator=(const TNestChain&) = delete;
    void Enter() {
      FParser.EnterLevel();
      ++FCount;
    }

  private:
    TParser& FParser;
    int FCount = 0;
  };
  template <class T>
  T* NewNode(TSourcePos Pos);
  template <class T>
  TSpan<T*> TakeList(size_t mark);

  // declarations
  void ParseInclude(std::vector<TStmt*>& out);
  bool AtTypeStart();
  TTypeRef ParseType();
  TStmt* ParseDeclOrFunction();
  TDeclStmt* ParseDeclRest(TTypeRef type, bool isConst, std::string_view Name, TSourcePos namePos);
  TFuncDecl* ParseFunctionRest(TTypeRef result, std::string_view Name, TSourcePos Pos, TClassDecl* owner);
  TSpan<TParam> ParseParams();
  TExpr* ParseDefault();
  TClassDecl* ParseClass();
  void ParseMember(TClassDecl* cls, std::vector<TFieldDecl>& fields, std::vector<TFuncDecl*>& methods);

  // statements
  TStmt* ParseStatement(bool topLevel);
  TBlockStmt* ParseBlock();
  TStmt* ParseIf();
  TStmt* ParseFor();
  TStmt* ParseForIn(TSourcePos Pos);
  TStmt* ParseWhile();
  TStmt* ParseDo();
  TStmt* ParseSwitch();
  TStmt* ParseTry();
  TStmt* ParseSimple(TStmtKind kind);
  TStmt* ParseExprStatement();
  TExpr* ParseCondition();

  // expressions
  TExpr* ParseExpression();
  TExpr* ParseAssignment();
  TExpr* ParseBinary(int limit);
  TExpr* ParseIsRest(TExpr* left, TSourcePos Pos);
  TExpr* ParseUnary();
  TExpr* ParsePostfix();
  TExpr* ParsePrimary();
  TExpr* ParseLiteral();
  TExpr* ParseListLiteral();
  TExpr* ParseHashLiteral();
  TExpr* ParseNew();
  TExpr* ParseScoped(std::string_view scope, TSourcePos Pos);
  TExpr* ParseSuper(TSourcePos Pos);
  TExpr* ParseFunctionValue(TSourcePos Pos);
  TExpr* ParseConversion();
  TExpr* MakeString(std::string_view Text, TSourcePos Pos);
  TSpan<TExpr*> ParseArgs(const TToken& open);
  TExpr* MakeBinary(TExprKind kind, TBinaryOp op, TExpr* left, TExpr* right, TSourcePos Pos);

  // literals
  std::string_view DecodeEscapes(const TToken& token);
  int64_t IntValue(const TToken& token);
  double FloatValue(const TToken& token);
  TSourcePos PosWithin(const TToken& token, size_t offset) const;

  TParseContext& FCtx;
  TArena& FArena;
  int32_t FSource;
  TLexer FLex;
  TToken FTok;
  TToken FAhead;
  bool FHasAhead = false;
};

}  // namespace Ovrel
