/*
 * Parses one loaded source text into statement and expression nodes by recursive descent, one
 * method per grammar rule, each starting at the current token FTok with at most one token of
 * lookahead from Peek. Nodes are allocated in the context's arena and stamped with the source
 * index and position. Lists of unknown length are gathered on the context's shared scratch stack
 * and copied out by TakeList. Nesting depth also lives in the context, so an include, which parses
 * its file with a fresh TParser over the same context, counts toward the same limit. Every syntax
 * error is thrown at once as an EOvrError carrying the source index; nothing is recovered.
 */
#include "OvrParser.h"

#include <algorithm>
#include <cctype>
#include <charconv>

#include "OvrGbk.h"
#include "OvrOps.h"

namespace Ovrel {

namespace {

// Binary operators and their priorities, loosest first. 'not' and '!' stand as a prefix between
// 'and' and the comparisons, so "not a == b" is "not (a == b)"; in an operand position they bind
// like unary minus.
enum TPriority { prNone, prOr, prAnd, prNot, prCompare, prIs, prAdd, prMul };

// The nine type keywords. A declaration, a parameter type, a conversion such as int(x) and a scope
// such as int::x can each begin with one.
bool IsTypeKeyword(TTokKind kind) {
  switch (kind) {
    case tkIntType: case tkFloatType: case tkStringType: case tkCharType: case tkBool:
    case tkTime: case tkVariant: case tkObject: case tkVoid:
      return true;
    default:
      return false;
  }
}

// tkVariant, and any kind that is not a type keyword, falls to the default and gives tyVariant.
TTypeKind TypeOfKeyword(TTokKind kind) {
  switch (kind) {
    case tkIntType: return tyInt;
    case tkFloatType: return tyFloat;
    case tkStringType: return tyString;
    case tkCharType: return tyChar;
    case tkBool: return tyBool;
    case tkTime: return tyTime;
    case tkObject: return tyObject;
    case tkVoid: return tyVoid;
    default: return tyVariant;
  }
}

// Depends on the order of token kinds: every kind from tkAnd onward is a keyword and counts as a
// word.
bool IsWordToken(const TToken& token) {
  return token.Kind == tkName || token.Kind == tkReserved || token.Kind >= tkAnd;
}

// Bytes 1 to 32 are blank. NUL is not blank, and neither are bytes of 0x80 and above, which are
// negative as signed char. An empty text counts as blank, because all_of holds on no elements.
bool IsBlank(std::string_view Text) {
  return std::all_of(Text.begin(), Text.end(), [](char c) { return c > 0 && c <= ' '; });
}

std::string PlaceText(TSourcePos Pos) {
  return "line " + std::to_string(Pos.Row + 1) + " col " + std::to_string(Pos.Col + 1);
}

}  // namespace

// The source index selects both the text and its page mode from the loader. Advance primes FTok,
// so every Parse method can start by looking at the current token.
TParser::TParser(TParseContext& context, int32_t Source)
    : FCtx(context), FArena(context.Arena), FSource(Source),
      FLex(context.Loader.Source(Source).Text, context.Loader.Source(Source).PageMode, Source) {
  Advance();
}

// ---- token helpers

void TParser::Advance() {
  // A token that Peek already read is used before the lexer is asked for a new one, so a peek
  // never loses a token.
  if (FHasAhead) {
    FTok = FAhead;
    FHasAhead = false;
  } else {
    FTok = FLex.Next();
  }
}

// Calling Peek again without an Advance in between returns the same token and does not move the
// lexer.
const TToken& TParser::Peek() {
  if (!FHasAhead) {
    FAhead = FLex.Next();
    FHasAhead = true;
  }
  return FAhead;
}

bool TParser::Accept(TTokKind kind) {
  if (FTok.Kind != kind) return false;
  Advance();
  return true;
}

// Returns a copy because the Advance that follows overwrites FTok.
TToken TParser::Expect(TTokKind kind) {
  if (FTok.Kind != kind) FailExpected(KindText(kind));
  TToken token = FTok;
  Advance();
  return token;
}

// statement-end := ';' | end of text. The last statement of a text may leave out its ';', as
// the editor's one-line scripts do: return scriptToHTML("...", 0)
void TParser::ExpectStatementEnd() {
  // At the end of the text no ';' is needed, so this succeeds without consuming anything.
  if (FTok.Kind != tkEof) Expect(tkSemicolon);
}

// Expects the token that closes open, and names the opening token and where it stood.
TToken TParser::ExpectMatch(TTokKind close, const TToken& open) {
  if (FTok.Kind != close)
    Fail(ecUnexpectedToken,
         "expected " + KindText(close) + " to close " + KindText(open.Kind) + " at " + PlaceText(open.Pos) +
             ", found " + TokenText(FTok),
         FTok.Pos);
  TToken token = FTok;
  Advance();
  return token;
}

std::string_view TParser::ExpectName(const char* what) {
  // A reserved word gets its own error code and message instead of the generic "expected name".
  if (FTok.Kind == tkReserved)
    Fail(ecReservedWord, "'" + std::string(FTok.Text) + "' is a reserved word and cannot be used as a name", FTok.Pos);
  if (FTok.Kind != tkName) FailExpected(what);
  std::string_view name = FTok.Text;
  Advance();
  return name;
}

// Member names after '.' and '::' may be any word, keywords included.
std::string_view TParser::ExpectMemberName() {
  // Unlike ExpectName, keywords are accepted here, so obj.class and sys::print both parse.
  if (!IsWordToken(FTok)) FailExpected("member name");
  std::string_view name = FTok.Text;
  Advance();
  return name;
}

void TParser::FailExpected(const std::string& what) {
  Fail(ecUnexpectedToken, "expected " + what + ", found " + TokenText(FTok), FTok.Pos);
}

void TParser::Fail(TErrorCode Code, const std::string& Message, TSourcePos Pos) {
  throw EOvrError(Code, Message, Pos, FSource);
}

void TParser::EnterLevel() {
  // Depth is kept in the shared context, so nesting inside included files adds to the includer's
  // depth. The check comes before the increment, so at most MaxNesting levels are entered.
  if (FCtx.Depth >= MaxNesting) Fail(ecNestingLimit, "nesting deeper than " + std::to_string(MaxNesting) + " levels", FTok.Pos);
  ++FCtx.Depth;
}

template <class T>
T* TParser::NewNode(TSourcePos Pos) {
  // Source is narrowed to 16 bits, so source indices are expected to fit in uint16_t.
  T* node = FArena.New<T>();
  node->Source = static_cast<uint16_t>(FSource);
  node->Pos = Pos;
  return node;
}

// The nodes pushed on the scratch stack since mark, copied into the arena and popped.
template <class T>
TSpan<T*> TParser::TakeList(size_t mark) {
  // Nested lists are pushed above this mark and already popped back to their own marks by their
  // own TakeList. That leaves exactly this list's items from mark to the top. When the count is
  // zero, no arena memory is taken.
  auto& scratch = FCtx.Scratch;
  TSpan<T*> span;
  span.Count = static_cast<uint32_t>(scratch.size() - mark);
  if (span.Count) {
    span.Data = static_cast<T**>(FArena.Allocate(sizeof(T*) * span.Count, alignof(T*)));
    for (uint32_t i = 0; i < span.Count; ++i) span.Data[i] = static_cast<T*>(scratch[mark + i]);
  }
  scratch.resize(mark);
  return span;
}



// ---- program and declarations

void TParser::ParseProgram(std::vector<TStmt*>& out) {
  // Included files are parsed in place, so their statements land in out between the statements
  // before and after the include.
  while (FTok.Kind != tkEof) {
    if (FTok.Kind == tkInclude)
      ParseInclude(out);
    else
      out.push_back(ParseStatement(true));
  }
}

// include := 'include' string statement-end
void TParser::ParseInclude(std::vector<TStmt*>& out) {
  // Skips 'include'. A normal string has its escapes decoded, while a raw string is taken as it
  // stands.
  Advance();
  TToken nameToken = FTok;
  if (FTok.Kind != tkString && FTok.Kind != tkRawString) FailExpected("file name string");
  std::string name(FTok.Kind == tkString ? DecodeEscapes(FTok) : FTok.Value);
  Advance();
  // The statement end is checked before the loader runs, so errors in this line are reported
  // against the including file.
  ExpectStatementEnd();
  // A negative index from the loader means nothing is parsed and nothing is appended.
  int32_t source = FCtx.Loader.Include(name, FSource, nameToken.Pos);
  if (source >= 0) TParser(FCtx, source).ParseProgram(out);
}

// A type keyword followed by '::' is a scoped name (int::x), and one followed by '(' is a
// conversion (int(x)); neither starts a declaration. A name starts one only when a second name
// follows, as in "Point p", so "p = 1" stays an expression.
bool TParser::AtTypeStart() {
  if (IsTypeKeyword(FTok.Kind)) {
    TTokKind next = Peek().Kind;
    return next != tkDoubleColon && next != tkLParen;
  }
  return FTok.Kind == tkName && Peek().Kind == tkName;
}

// type := 'int' | 'float' | 'string' | 'char' | 'bool' | 'time' | 'variant' | 'object' | 'void' | name
TTypeRef TParser::ParseType() {
  // A name that is not a type keyword is taken as a class type. Whether such a class exists is not
  // checked here.
  TTypeRef type;
  type.Pos = FTok.Pos;
  if (IsTypeKeyword(FTok.Kind)) {
    type.Kind = TypeOfKeyword(FTok.Kind);
    Advance();
  } else if (FTok.Kind == tkName) {
    type.Kind = tyClass;
    type.ClassName = FTok.Text;
    Advance();
  } else {
    FailExpected("type name");
  }
  return type;
}

// declaration := [ 'const' ] type name ( function-rest | declarator-rest )
TStmt* TParser::ParseDeclOrFunction() {
  // "const int f(" does not make a function. It falls into ParseDeclRest, which refuses a constant
  // without '='.
  TSourcePos pos = FTok.Pos;
  bool isConst = Accept(tkConst);
  TTypeRef type = ParseType();
  TSourcePos namePos = FTok.Pos;
  std::string_view name = ExpectName("name");
  if (FTok.Kind == tkLParen && !isConst) return ParseFunctionRest(type, name, namePos, nullptr);
  if (type.Kind == tyVoid) Fail(ecMisplaced, "a variable cannot be void", type.Pos);
  TDeclStmt* decl = ParseDeclRest(type, isConst, name, namePos);
  // The node was created at the type's position; it is moved back so that a leading 'const' is
  // included.
  decl->Pos = pos;
  return decl;
}

// declarators := [ '=' expression ] { ',' name [ '=' expression ] } statement-end
TDeclStmt* TParser::ParseDeclRest(TTypeRef type, bool isConst, std::string_view Name, TSourcePos namePos) {
  // "int a = 1, b;" gives two declarators sharing one type, and only a gets an initializer. When
  // isConst is set, each declarator must have a value.
  std::vector<TDeclarator> items;
  for (;;) {
    TDeclarator item{Name, namePos, nullptr};
    if (Accept(tkAssign)) item.Init = ParseExpression();
    if (isConst && !item.Init) Fail(ecMisplaced, "constant '" + std::string(Name) + "' needs a value", namePos);
    items.push_back(item);
    if (!Accept(tkComma)) break;
    namePos = FTok.Pos;
    Name = ExpectName("name");
  }
  ExpectStatementEnd();
  TDeclStmt* decl = NewNode<TDeclStmt>(type.Pos);
  decl->Kind = skDecl;
  decl->Type = type;
  decl->Const = isConst;
  decl->Items = CopySpan(FArena, items);
  return decl;
}

// function := type name params block
TFuncDecl* TParser::ParseFunctionRest(TTypeRef result, std::string_view Name, TSourcePos Pos, TClassDecl* owner) {
  TFuncDecl* func = NewNode<TFuncDecl>(Pos);
  func->Kind = skFunction;
  func->Name = Name;
  func->Result = result;
  func->Owner = owner;
  func->Params = ParseParams();
  func->Body = ParseBlock();
  return func;
}

// params := '(' [ param { ',' param } ] ')'
// param := [ type ] name [ '=' literal ]
TSpan<TParam> TParser::ParseParams() {
  // The type of a parameter is optional. It is read only for a type keyword or for a name followed
  // by another name, so "(a, Point p)" gives an untyped a and a Point p.
  TToken open = Expect(tkLParen);
  std::vector<TParam> params;
  if (FTok.Kind != tkRParen) {
    do {
      TParam param;
      if (IsTypeKeyword(FTok.Kind) || (FTok.Kind == tkName && Peek().Kind == tkName)) param.Type = ParseType();
      if (param.Type.Kind == tyVoid) Fail(ecMisplaced, "a parameter cannot be void", param.Type.Pos);
      param.Pos = FTok.Pos;
      param.Name = ExpectName("parameter name");
      // Defaults must be trailing: in "(a = 1, b)", b fails because the parameter before it has a
      // default.
      if (Accept(tkAssign)) param.Default = ParseDefault();
      if (!param.Default && !params.empty() && params.back().Default)
        Fail(ecMisplaced, "parameter '" + std::string(param.Name) + "' needs a default value, as the one before it has one",
             param.Pos);
      params.push_back(param);
    } while (Accept(tkComma));
  }
  ExpectMatch(tkRParen, open);
  return CopySpan(FArena, params);
}

// default := literal | '-' number   (a value fixed when the program is compiled)
TExpr* TParser::ParseDefault() {
  // ParseUnary folds '-' into a number literal, so "-1" arrives here as ekInt and is accepted,
  // while "-x" stays ekNeg and is refused. A parenthesized literal such as "(1)" also passes,
  // because ParsePrimary returns the inner expression without a node.
  TSourcePos pos = FTok.Pos;
  TExpr* value = ParseUnary();
  switch (value->Kind) {
    case ekNil: case ekBool: case ekInt: case ekFloat: case ekString: case ekChar: return value;
    // Fail always throws, so control never leaves the switch without a value.
    default: Fail(ecMisplaced, "a default value is a literal: a number, string, char, true, false or nil", pos);
  }
}

// class := 'class' name [ 'extend' name ] '{' { member } '}'
TClassDecl* TParser::ParseClass() {
  // The node is created at 'class' and then moved to the class name on the next lines.
  TClassDecl* cls = NewNode<TClassDecl>(FTok.Pos);
  cls->Kind = skClass;
  Advance();
  cls->Pos = FTok.Pos;
  cls->Name = ExpectName("class name");
  if (Accept(tkExtend)) {
    cls->BasePos = FTok.Pos;
    cls->BaseName = ExpectName("base class name");
  }
  TToken open = Expect(tkLBrace);
  std::vector<TFieldDecl> fields;
  std::vector<TFuncDecl*> methods;
  while (FTok.Kind != tkRBrace && FTok.Kind != tkEof) ParseMember(cls, fields, methods);
  ExpectMatch(tkRBrace, open);
  cls->Fields = CopySpan(FArena, fields);
  cls->Methods = CopySpan(FArena, methods);
  return cls;
}

// member := name params block                       (the constructor, named like its class)
//         | type name ( params block | { ',' name } ';' )
void TParser::ParseMember(TClassDecl* cls, std::vector<TFieldDecl>& fields, std::vector<TFuncDecl*>& methods) {
  // A constructor is the class's own name followed directly by '('. It gets an empty result type
  // and is marked IsConstructor.
  if (FTok.Kind == tkName && FTok.Text == cls->Name && Peek().Kind == tkLParen) {
    TSourcePos pos = FTok.Pos;
    Advance();
    TFuncDecl* ctor = ParseFunctionRest(TTypeRef{}, cls->Name, pos, cls);
    ctor->IsConstructor = true;
    methods.push_back(ctor);
    return;
  }
  // Anything other than a type keyword or a name here, such as a stray '}' or a literal, is
  // refused at once.
  if (!IsTypeKeyword(FTok.Kind) && FTok.Kind != tkName) FailExpected("field or method declaration");
  TTypeRef type = ParseType();
  TSourcePos pos = FTok.Pos;
  std::string_view name = ExpectName("member name");
  if (FTok.Kind == tkLParen) {
    methods.push_back(ParseFunctionRest(type, name, pos, cls));
    return;
  }
  if (type.Kind == tyVoid) Fail(ecMisplaced, "a field cannot be void", type.Pos);
  // "int a, b;" declares two fields of one type. An '=' after any field name is refused.
  for (;;) {
    if (FTok.Kind == tkAssign)
      Fail(ecMisplaced, "a field takes no initial value here; set it in the constructor", FTok.Pos);
    fields.push_back(TFieldDecl{type, name, pos});
    if (!Accept(tkComma)) break;
    pos = FTok.Pos;
    name = ExpectName("field name");
  }
  // Unlike statements, a field list must end with ';' even at the end of the text.
  Expect(tkSemicolon);
}

// ---- statements

// statement := block | declaration | if | for | while | do | switch | try | break | continue
//            | return | throw | ';' | page-text | expression statement-end
TStmt* TParser::ParseStatement(bool topLevel) {
  // topLevel only controls whether 'class' is allowed. A nested statement is always parsed with
  // false.
  TNestGuard nest(*this);
  switch (FTok.Kind) {
    case tkLBrace: return ParseBlock();
    case tkIf: return ParseIf();
    case tkFor: return ParseFor();
    case tkWhile: return ParseWhile();
    case tkDo: return ParseDo();
    case tkSwitch: return ParseSwitch();
    case tkTry: return ParseTry();
    case tkBreak: return ParseSimple(skBreak);
    case tkContinue: return ParseSimple(skContinue);
    case tkReturn: return ParseSimple(skReturn);
    case tkThrow: return ParseSimple(skThrow);
    case tkConst: return ParseDeclOrFunction();
    case tkSemicolon: {
      TStmt* empty = NewNode<TStmt>(FTok.Pos);
      empty->Kind = skEmpty;
      Advance();
      return empty;
    }
    // Text between script blocks becomes an echo statement that holds the token's Value.
    case tkPageText: {
      TEchoStmt* echo = NewNode<TEchoStmt>(FTok.Pos);
      echo->Kind = skEcho;
      echo->Text = FTok.Value;
      Advance();
      return echo;
    }
    case tkClass:
      if (!topLevel) Fail(ecMisplaced, "classes are declared at the top level, not inside a block", FTok.Pos);
      return ParseClass();
    case tkInclude:
      // Fail throws, so this case never falls into default.
      Fail(ecMisplaced, "include is allowed only at the top level, not inside a block", FTok.Pos);
    default:
      // A declaration is chosen only by the AtTypeStart lookahead; everything else is parsed as an
      // expression statement.
      if (AtTypeStart()) return ParseDeclOrFunction();
      return ParseExprStatement();
  }
}

// block := '{' { statement } '}'
TBlockStmt* TParser::ParseBlock() {
  // Statements are gathered above the current scratch mark, so an enclosing block's pending
  // statements are left untouched.
  TToken open = Expect(tkLBrace);
  size_t mark = FCtx.Scratch.size();
  while (FTok.Kind != tkRBrace && FTok.Kind != tkEof) FCtx.Scratch.push_back(ParseStatement(false));
  ExpectMatch(tkRBrace, open);
  TBlockStmt* block = NewNode<TBlockStmt>(open.Pos);
  block->Kind = skBlock;
  block->Body = TakeList<TStmt>(mark);
  return block;
}

// condition := '(' expression ')'
TExpr* TParser::ParseCondition() {
  TToken open = Expect(tkLParen);
  TExpr* cond = ParseExpression();
  ExpectMatch(tkRParen, open);
  return cond;
}

// if := 'if' condition statement { 'else' 'if' condition statement } [ 'else' statement ]
TStmt* TParser::ParseIf() {
  // An else-if chain is flattened: "if (a) x; else if (b) y; else z;" gives two arms, (a, x) and
  // (b, y), with z as Else.
  TIfStmt* node = NewNode<TIfStmt>(FTok.Pos);
  node->Kind = skIf;
  node->Else = nullptr;
  std::vector<TIfArm> arms;
  Advance();
  for (;;) {
    TIfArm arm;
    arm.Cond = ParseCondition();
    arm.Body = ParseStatement(false);
    arms.push_back(arm);
    if (!Accept(tkElse)) break;
    if (!Accept(tkIf)) {
      node->Else = ParseStatement(false);
      break;
    }
  }
  node->Arms = CopySpan(FArena, arms);
  return node;
}

// for := 'for' '(' [ declaration | expression ] ';' [ expression ] ';' [ expression ] ')' statement
//      | 'for' '(' [ type ] name 'in' expression ')' statement
TStmt* TParser::ParseFor() {
  // Accepted forms: "for (x in s)", "for (int x in s)", "for (int i = 0; ...)", "for (i = 0; ...)"
  // and "for (; ...)". Each form of initializer consumes its own ';'.
  TLoopStmt* loop = NewNode<TLoopStmt>(FTok.Pos);
  loop->Kind = skFor;
  Advance();
  TToken open = Expect(tkLParen);
  // A single name followed by 'in' is a for-in with an untyped loop variable.
  if (FTok.Kind == tkName && Peek().Kind == tkIn) {
    loop->VarPos = FTok.Pos;
    loop->VarName = ExpectName("loop variable");
  } else if (AtTypeStart()) {
    loop->VarType = ParseType();
    loop->VarPos = FTok.Pos;
    loop->VarName = ExpectName("loop variable");
    if (FTok.Kind != tkIn) {
      if (loop->VarType.Kind == tyVoid) Fail(ecMisplaced, "a variable cannot be void", loop->VarType.Pos);
      // A declared variable that is not followed by 'in' starts a classic loop. VarName is cleared
      // so that the check below picks the three-part form.
      loop->Init = ParseDeclRest(loop->VarType, false, loop->VarName, loop->VarPos);
      loop->VarName = {};
    }
  } else if (FTok.Kind != tkSemicolon) {
    loop->Init = ParseExprStatement();
  } else {
    Advance();
  }
  // In a for-in loop, Cond holds the sequence expression and Step stays unset.
  if (!loop->VarName.empty()) {
    Expect(tkIn);
    loop->Kind = skForIn;
    loop->Cond = ParseExpression();
  } else {
    // The condition and the step may each be empty, as in "for (;;)".
    if (FTok.Kind != tkSemicolon) loop->Cond = ParseExpression();
    Expect(tkSemicolon);
    if (FTok.Kind != tkRParen) loop->Step = ParseExpression();
  }
  ExpectMatch(tkRParen, open);
  loop->Body = ParseStatement(false);
  return loop;
}

// while := 'while' condition statement
TStmt* TParser::ParseWhile() {
  TLoopStmt* loop = NewNode<TLoopStmt>(FTok.Pos);
  loop->Kind = skWhile;
  Advance();
  loop->Cond = ParseCondition();
  loop->Body = ParseStatement(false);
  return loop;
}

// do := 'do' statement 'while' condition statement-end
TStmt* TParser::ParseDo() {
  // The loop after 'do' ends with the condition, which needs its own statement end.
  TLoopStmt* loop = NewNode<TLoopStmt>(FTok.Pos);
  loop->Kind = skDo;
  Advance();
  loop->Body = ParseStatement(false);
  Expect(tkWhile);
  loop->Cond = ParseCondition();
  ExpectStatementEnd();
  return loop;
}

// switch := 'switch' condition '{' { ( 'case' expression | 'default' ) ':' { statement } } '}'
TStmt* TParser::ParseSwitch() {
  // Each clause owns the statements up to the next 'case', 'default' or '}'. The default clause
  // keeps a null Value, and a second default is refused.
  TSwitchStmt* node = NewNode<TSwitchStmt>(FTok.Pos);
  node->Kind = skSwitch;
  Advance();
  node->Value = ParseCondition();
  TToken open = Expect(tkLBrace);
  std::vector<TCaseClause> cases;
  bool hasDefault = false;
  while (FTok.Kind != tkRBrace && FTok.Kind != tkEof) {
    // Only blank page text before the first label is dropped. Text after a label becomes an echo
    // statement in that clause's body.
    if (cases.empty() && FTok.Kind == tkPageText && IsBlank(FTok.Value)) {
      Advance();  // blanks between script blocks before the first label
      continue;
    }
    TCaseClause clause{nullptr, FTok.Pos, {}};
    if (Accept(tkCase)) {
      clause.Value = ParseExpression();
    } else if (FTok.Kind == tkDefault) {
      if (hasDefault) Fail(ecMisplaced, "switch has a second 'default' label", FTok.Pos);
      hasDefault = true;
      Advance();
    } else {
      FailExpected("'case' or 'default'");
    }
    Expect(tkColon);
    size_t mark = FCtx.Scratch.size();
    while (FTok.Kind != tkCase && FTok.Kind != tkDefault && FTok.Kind != tkRBrace && FTok.Kind != tkEof)
      FCtx.Scratch.push_back(ParseStatement(false));
    clause.Body = TakeList<TStmt>(mark);
    cases.push_back(clause);
  }
  ExpectMatch(tkRBrace, open);
  node->Cases = CopySpan(FArena, cases);
  return node;
}

// try := 'try' block [ 'catch' '(' name ')' block ] [ 'finally' block ]
TStmt* TParser::ParseTry() {
  // The catch variable is given in parentheses, "catch (e)". A try with neither catch nor finally
  // is refused after both have been looked for.
  TTryStmt* node = NewNode<TTryStmt>(FTok.Pos);
  node->Kind = skTry;
  node->Catch = node->Finally = nullptr;
  Advance();
  node->Body = ParseBlock();
  if (Accept(tkCatch)) {
    TToken open = Expect(tkLParen);
    node->CatchPos = FTok.Pos;
    node->CatchName = ExpectName("name for the caught value");
    ExpectMatch(tkRParen, open);
    node->Catch = ParseBlock();
  }
  if (Accept(tkFinally)) node->Finally = ParseBlock();
  if (!node->Catch && !node->Finally) FailExpected("'catch' or 'finally'");
  return node;
}

// break := 'break' statement-end   continue := 'continue' statement-end
// return := 'return' [ expression ] statement-end   throw := 'throw' expression statement-end
TStmt* TParser::ParseSimple(TStmtKind kind) {
  // break and continue never take a value. return takes one unless ';' or the end of the text
  // follows. throw always needs one.
  TExprStmt* node = NewNode<TExprStmt>(FTok.Pos);
  node->Kind = kind;
  node->Value = nullptr;
  Advance();
  if (kind == skThrow || (kind == skReturn && FTok.Kind != tkSemicolon && FTok.Kind != tkEof)) node->Value = ParseExpression();
  ExpectStatementEnd();
  return node;
}

// expression-statement := expression statement-end
TStmt* TParser::ParseExprStatement() {
  TExprStmt* node = NewNode<TExprStmt>(FTok.Pos);
  node->Kind = skExpr;
  node->Value = ParseExpression();
  ExpectStatementEnd();
  return node;
}

// ---- expressions

TExpr* TParser::ParseExpression() { return ParseAssignment(); }

TExpr* TParser::MakeBinary(TExprKind kind, TBinaryOp op, TExpr* left, TExpr* right, TSourcePos Pos) {
  TBinaryExpr* node = NewNode<TBinaryExpr>(Pos);
  node->Kind = kind;
  node->Op = op;
  node->Left = left;
  node->Right = right;
  return node;
}

// assignment := binary [ ( '=' | '+=' | '-=' | '*=' | '/=' | '%=' ) assignment ]
TExpr* TParser::ParseAssignment() {
  // The right side is parsed by recursion, so assignment groups to the right: "a = b = c" is a =
  // (b = c). Op stays boNone for '=' and holds the arithmetic operator for '+=' and the other
  // compound forms.
  TExpr* target = ParseBinary(prNone);
  TBinaryOp op;
  switch (FTok.Kind) {
    case tkAssign: op = boNone; break;
    case tkPlusAssign: op = boAdd; break;
    case tkMinusAssign: op = boSub; break;
    case tkStarAssign: op = boMul; break;
    case tkSlashAssign: op = boDiv; break;
    case tkPercentAssign: op = boMod; break;
    default: return target;
  }
  TNestGuard nest(*this);
  TSourcePos pos = FTok.Pos;
  // Only an unscoped name, an index or a member can be assigned. "sys::x = 1" and "f() = 1" are
  // refused at the left side's position.
  bool assignable = (target->Kind == ekName && static_cast<TNameExpr*>(target)->Scope.empty()) ||
                    target->Kind == ekIndex || target->Kind == ekMember;
  if (!assignable) Fail(ecBadTarget, "the left side of " + TokenText(FTok) + " cannot be assigned to", target->Pos);
  Advance();
  TExpr* value = ParseAssignment();
  return MakeBinary(ekAssign, op, target, value, pos);
}

namespace {

// What a binary operator token builds: the node kind, the arithmetic or comparison operator, and
// its TPriority.
struct TBinaryInfo {
  TExprKind Kind;
  TBinaryOp Op;
  int Priority;
};

// Tokens that are not binary operators get prNone. Every limit is at least prNone, so such a token
// ends the loop in ParseBinary.
TBinaryInfo BinaryAt(TTokKind kind) {
  switch (kind) {
    case tkOr: case tkOrOr: return {ekOr, boNone, prOr};
    case tkAnd: case tkAndAnd: return {ekAnd, boNone, prAnd};
    case tkEq: return {ekBinary, boEq, prCompare};
    case tkNe: return {ekBinary, boNe, prCompare};
    case tkLt: return {ekBinary, boLt, prCompare};
    case tkLe: return {ekBinary, boLe, prCompare};
    case tkGt: return {ekBinary, boGt, prCompare};
    case tkGe: return {ekBinary, boGe, prCompare};
    case tkIs: return {ekIs, boNone, prIs};
    // 'in' binds like the comparisons, so "a + b in s" is (a + b) in s.
    case tkIn: return {ekBinary, boIn, prCompare};
    case tkPlus: return {ekBinary, boAdd, prAdd};
    case tkMinus: return {ekBinary, boSub, prAdd};
    case tkStar: return {ekBinary, boMul, prMul};
    case tkSlash: return {ekBinary, boDiv, prMul};
    case tkPercent: return {ekBinary, boMod, prMul};
    default: return {ekNil, boNone, prNone};
  }
}

}  // namespace

// binary := ( 'not' | '!' ) binary | unary { binop binary | 'is' ( type | 'nil' ) }
// Operators bind by priority, and those of one priority from the left.
TExpr* TParser::ParseBinary(int limit) {
  // Precedence climbing. Each right operand is parsed with the operator's own priority as the
  // limit, so only tighter operators join it. In "a - b - c", the inner call returns b at the
  // second '-', which gives (a - b) - c. For "a + b * c", the inner call takes b * c.
  TExpr* left;
  // Prefix 'not' is taken here only when the limit is looser than prNot. Its operand then extends
  // over comparisons: "not a == b" is not (a == b). Under a comparison or tighter operator, as in
  // "a == not b", it falls to ParseUnary and binds only its operand.
  if ((FTok.Kind == tkNot || FTok.Kind == tkBang) && limit < prNot) {
    TNestGuard nest(*this);
    TUnaryExpr* node = NewNode<TUnaryExpr>(FTok.Pos);
    node->Kind = ekNot;
    Advance();
    node->Operand = ParseBinary(prNot);
    left = node;
  } else {
    left = ParseUnary();
  }
  TNestChain chain(*this);  // x is int is bool: the compiler walks the chain by recursion
  for (TBinaryInfo op = BinaryAt(FTok.Kind); op.Priority > limit; op = BinaryAt(FTok.Kind)) {
    TSourcePos pos = FTok.Pos;
    if (op.Kind == ekIs) chain.Enter();
    Advance();
    if (op.Kind == ekIs)
      left = ParseIsRest(left, pos);
    else
      left = MakeBinary(op.Kind, op.Op, left, ParseBinary(op.Priority), pos);
  }
  return left;
}

// The type after 'is'.
TExpr* TParser::ParseIsRest(TExpr* left, TSourcePos Pos) {
  // "x is nil" sets IsNil and leaves Type unset; otherwise a type keyword or class name follows.
  TUnaryExpr* node = NewNode<TUnaryExpr>(Pos);
  node->Kind = ekIs;
  node->Operand = left;
  if (Accept(tkNil))
    node->IsNil = true;
  else
    node->Type = ParseType();
  return node;
}

// unary := '-' unary | ( 'not' | '!' ) unary | postfix
TExpr* TParser::ParseUnary() {
  // A minus applied directly to a number literal is folded into the literal, and the literal's
  // position moves to the '-'. So "--5" yields the literal 5 and "-0x10" yields -16.
  if (FTok.Kind != tkMinus && FTok.Kind != tkNot && FTok.Kind != tkBang) return ParsePostfix();
  TNestGuard nest(*this);
  TSourcePos pos = FTok.Pos;
  TExprKind kind = FTok.Kind == tkMinus ? ekNeg : ekNot;
  Advance();
  TExpr* operand = ParseUnary();
  if (kind == ekNeg && operand->Kind == ekInt) {
    auto* literal = static_cast<TLiteralExpr*>(operand);
    // The negation is done in unsigned arithmetic, so the most negative 64-bit value, reachable as
    // 0x8000000000000000, wraps to itself instead of overflowing a signed value.
    literal->Int = static_cast<int64_t>(0 - static_cast<uint64_t>(literal->Int));
    literal->Pos = pos;
    return literal;
  }
  if (kind == ekNeg && operand->Kind == ekFloat) {
    auto* literal = static_cast<TLiteralExpr*>(operand);
    literal->Float = -literal->Float;
    literal->Pos = pos;
    return literal;
  }
  TUnaryExpr* node = NewNode<TUnaryExpr>(pos);
  node->Kind = kind;
  node->Operand = operand;
  return node;
}

// postfix := primary { '(' args ')' | '[' expression ']' | '.' name }
TExpr* TParser::ParsePostfix() {
  // Calls, indexes and member accesses chain from the left: a.b(c)[d] is ((a.b)(c))[d].
  TExpr* expr = ParsePrimary();
  TNestChain chain(*this);
  for (;;) {
    if (FTok.Kind == tkLParen) {
      TToken open = FTok;
      Advance();
      chain.Enter();
      // A call on a name, member or scoped name is placed at its callee, while a call on another
      // expression, such as f()(), is placed at its '('.
      TCallExpr* call = NewNode<TCallExpr>(expr->Kind == ekName || expr->Kind == ekMember || expr->Kind == ekScoped
                                               ? expr->Pos
                                               : open.Pos);
      call->Kind = ekCall;
      call->Callee = expr;
      call->Args = ParseArgs(open);
      expr = call;
    } else if (FTok.Kind == tkLBracket) {
      chain.Enter();
      TToken open = FTok;
      Advance();
      TExpr* index = ParseExpression();
      ExpectMatch(tkRBracket, open);
      expr = MakeBinary(ekIndex, boNone, expr, index, open.Pos);
    } else if (FTok.Kind == tkDot) {
      Advance();
      chain.Enter();
      TMemberExpr* member = NewNode<TMemberExpr>(FTok.Pos);
      member->Kind = ekMember;
      member->Object = expr;
      member->Name = ExpectMemberName();
      expr = member;
    } else {
      return expr;
    }
  }
}

// args := [ expression { ',' expression } ] ')'
// Arguments nest like brackets: f(f(f(...))) counts one level per call, entered by the caller.
TSpan<TExpr*> TParser::ParseArgs(const TToken& open) {
  // Arguments are gathered above the scratch mark. A trailing comma is not accepted here, because
  // after a ',' another expression is required.
  size_t mark = FCtx.Scratch.size();
  if (FTok.Kind != tkRParen) {
    do FCtx.Scratch.push_back(ParseExpression());
    while (Accept(tkComma));
  }
  ExpectMatch(tkRParen, open);
  return TakeList<TExpr>(mark);
}

// primary := literal | name [ '::' name ] | ( 'sys' | type ) '::' name | type '(' expression ')'
//          | 'this' | '(' expression ')' | list | hash | new | 'sizeof' '(' expression ')'
//          | '__file__' | '__line__' | '__func__' | 'eol' | super | function-value
TExpr* TParser::ParsePrimary() {
  // 'super' and 'function' are ordinary names unless followed by '(' or '.' for super, or '(' for
  // function.
  TSourcePos pos = FTok.Pos;
  switch (FTok.Kind) {
    case tkInt: case tkFloat: case tkString: case tkRawString: case tkChar:
    case tkTrue: case tkFalse: case tkNil:
      return ParseLiteral();
    case tkName: {
      std::string_view name = FTok.Text;
      Advance();
      if (FTok.Kind == tkDoubleColon) return ParseScoped(name, pos);
      if (name == "super" && (FTok.Kind == tkLParen || FTok.Kind == tkDot)) return ParseSuper(pos);
      if (name == "function" && FTok.Kind == tkLParen) return ParseFunctionValue(pos);
      TNameExpr* node = NewNode<TNameExpr>(pos);
      node->Kind = ekName;
      node->Name = name;
      return node;
    }
    case tkThis: case tkFuncMacro: {
      TExpr* node = NewNode<TExpr>(pos);
      node->Kind = FTok.Kind == tkThis ? ekThis : ekFuncName;
      Advance();
      return node;
    }
    case tkFileMacro:
      Advance();
      // __file__ becomes a string literal of the loader's name for this source.
      return MakeString(FCtx.Loader.FileName(FSource), pos);
    case tkEol:
      Advance();
      return MakeString("\r\n", pos);
    case tkLineMacro: {
      TLiteralExpr* node = NewNode<TLiteralExpr>(pos);
      node->Kind = ekInt;
      // __line__ is the one-based row of the token itself.
      node->Int = pos.Row + 1;
      Advance();
      return node;
    }
    case tkLParen: {
      TNestGuard nest(*this);
      TToken open = FTok;
      Advance();
      TExpr* inner = ParseExpression();
      ExpectMatch(tkRParen, open);
      // Parentheses leave no node: the inner expression is returned as it is.
      return inner;
    }
    case tkLBracket: return ParseListLiteral();
    case tkLBrace: return ParseHashLiteral();
    case tkNew: return ParseNew();
    case tkSizeof: {
      TNestGuard nest(*this);
      TUnaryExpr* node = NewNode<TUnaryExpr>(pos);
      node->Kind = ekSizeof;
      Advance();
      TToken open = Expect(tkLParen);
      node->Operand = ParseExpression();
      ExpectMatch(tkRParen, open);
      return node;
    }
    case tkReserved:
      Fail(ecReservedWord, "'" + std::string(FTok.Text) + "' is a reserved word and cannot be used as a name", pos);
    default:
      if (FTok.Kind == tkSys || IsTypeKeyword(FTok.Kind)) {
        std::string_view scope = FTok.Text;
        // A type keyword followed by '(' is a conversion, but not for sys or void. These, like any
        // other type keyword, must be followed by '::'.
        if (Peek().Kind == tkLParen && FTok.Kind != tkSys && FTok.Kind != tkVoid) return ParseConversion();
        Advance();
        if (FTok.Kind == tkDoubleColon) return ParseScoped(scope, pos);
        Fail(ecUnexpectedToken, "expected '::' after '" + std::string(scope) + "', found " + TokenText(FTok), FTok.Pos);
      }
      FailExpected("expression");
  }
}

// function-value := 'function' params block
TExpr* TParser::ParseFunctionValue(TSourcePos Pos) {
  // An anonymous function has no result type and no owning class, and is named "<function>".
  TNestGuard nest(*this);
  TFuncExpr* node = NewNode<TFuncExpr>(Pos);
  node->Kind = ekFunction;
  node->Decl = ParseFunctionRest(TTypeRef{}, "<function>", Pos, nullptr);
  return node;
}

// super := 'super' '(' args ')' | 'super' '.' name '(' args ')'
TExpr* TParser::ParseSuper(TSourcePos Pos) {
  // The name in "super.name(...)" is stored in ClassName. A 'super.name' not followed by '(' is
  // refused, since a base method is only reachable by a call.
  TCallExpr* node = NewNode<TCallExpr>(Pos);
  node->Kind = ekSuper;
  node->Callee = nullptr;
  if (Accept(tkDot)) {
    node->ClassName = ExpectMemberName();
    if (FTok.Kind != tkLParen)
      Fail(ecMisplaced, "a method of the base class is called: super." + std::string(node->ClassName) + "(...)", Pos);
  }
  TToken open = Expect(tkLParen);
  TNestGuard nest(*this);
  node->Args = ParseArgs(open);
  return node;
}

// scoped := scope '::' name
TExpr* TParser::ParseScoped(std::string_view scope, TSourcePos Pos) {
  // Skips '::'. The name after it may be a keyword, as ExpectMemberName allows.
  Advance();
  TNameExpr* node = NewNode<TNameExpr>(Pos);
  node->Kind = ekScoped;
  node->Scope = scope;
  node->Name = ExpectMemberName();
  return node;
}

// conversion := type '(' expression ')'
TExpr* TParser::ParseConversion() {
  // ParseType consumes the keyword that ParsePrimary only looked at, and then the parenthesized
  // operand follows.
  TNestGuard nest(*this);
  TUnaryExpr* node = NewNode<TUnaryExpr>(FTok.Pos);
  node->Kind = ekConvert;
  node->Type = ParseType();
  TToken open = Expect(tkLParen);
  node->Operand = ParseExpression();
  ExpectMatch(tkRParen, open);
  return node;
}

// The text is copied into the arena, and the node keeps that copy.
TExpr* TParser::MakeString(std::string_view Text, TSourcePos Pos) {
  TLiteralExpr* node = NewNode<TLiteralExpr>(Pos);
  node->Kind = ekString;
  node->Text = FArena.Copy(Text);
  return node;
}

// literal := int | float | string | char | 'true' | 'false' | 'nil'
TExpr* TParser::ParseLiteral() {
  // A bool is stored as 1 or 0 in Int. A raw string is used without escape decoding.
  TLiteralExpr* node = NewNode<TLiteralExpr>(FTok.Pos);
  switch (FTok.Kind) {
    case tkInt: node->Kind = ekInt; node->Int = IntValue(FTok); break;
    case tkFloat: node->Kind = ekFloat; node->Float = FloatValue(FTok); break;
    case tkString: node->Kind = ekString; node->Text = DecodeEscapes(FTok); break;
    case tkRawString: node->Kind = ekString; node->Text = FTok.Value; break;
    case tkTrue: node->Kind = ekBool; node->Int = 1; break;
    case tkFalse: node->Kind = ekBool; node->Int = 0; break;
    case tkNil: node->Kind = ekNil; break;
    default: {  // tkChar
      std::string_view bytes = DecodeEscapes(FTok);
      // The decoded bytes must form exactly one GBK character. An empty literal, or one holding
      // two characters, is refused. The literal's value is that character's code.
      if (bytes.empty() || GbkCharLength(bytes) != bytes.size())
        Fail(ecBadLiteral, "a character literal holds exactly one character, found " + Printable(FTok.Text),
             FTok.Pos);
      node->Kind = ekChar;
      node->Int = GbkCharCode(bytes);
    }
  }
  Advance();
  return node;
}

// list := '[' [ expression { ',' expression } [ ',' ] ] ']'
TExpr* TParser::ParseListLiteral() {
  // A trailing comma is allowed: in "[1, 2,]" the loop sees ']' after the comma and stops.
  TNestGuard nest(*this);
  TToken open = FTok;
  Advance();
  size_t mark = FCtx.Scratch.size();
  while (FTok.Kind != tkRBracket) {
    TExpr* item = ParseExpression();
    FCtx.Scratch.push_back(item);
    if (!Accept(tkComma)) break;
  }
  ExpectMatch(tkRBracket, open);
  TListExpr* node = NewNode<TListExpr>(open.Pos);
  node->Kind = ekList;
  node->Items = TakeList<TExpr>(mark);
  return node;
}

// hash := '{' [ expression ':' expression { ',' expression ':' expression } [ ',' ] ] '}'
TExpr* TParser::ParseHashLiteral() {
  TNestGuard nest(*this);
  TToken open = FTok;
  Advance();
  size_t mark = FCtx.Scratch.size();
  // Keys and values are pushed alternately, so Items holds key, value, key, value, with an even
  // count.
  while (FTok.Kind != tkRBrace) {
    TExpr* key = ParseExpression();
    Expect(tkColon);
    TExpr* value = ParseExpression();
    FCtx.Scratch.push_back(key);
    FCtx.Scratch.push_back(value);
    if (!Accept(tkComma)) break;
  }
  ExpectMatch(tkRBrace, open);
  TListExpr* node = NewNode<TListExpr>(open.Pos);
  node->Kind = ekHash;
  node->Items = TakeList<TExpr>(mark);
  return node;
}

// new := 'new' name '(' args ')'
TExpr* TParser::ParseNew() {
  // The node is created at 'new' and then moved to the class name. The constructor arguments
  // follow directly after the name.
  TCallExpr* node = NewNode<TCallExpr>(FTok.Pos);
  node->Kind = ekNew;
  node->Callee = nullptr;
  Advance();
  node->Pos = FTok.Pos;
  node->ClassName = ExpectName("class name");
  TToken open = Expect(tkLParen);
  TNestGuard nest(*this);
  node->Args = ParseArgs(open);
  return node;
}

// ---- literals

TSourcePos TParser::PosWithin(const TToken& token, size_t offset) const {
  // Walks the token's source text up to offset bytes. A CR LF pair counts as one line break, and a
  // lone CR or LF counts as one as well.
  TSourcePos pos = token.Pos;
  for (size_t i = 0; i < offset && i < token.Text.size(); ++i) {
    char c = token.Text[i];
    if (c == '\r' && i + 1 < token.Text.size() && token.Text[i + 1] == '\n') continue;
    if (c == '\r' || c == '\n') {
      ++pos.Row;
      pos.Col = 0;
    } else {
      ++pos.Col;
    }
  }
  return pos;
}

// Escapes: \n \r \t \0 \\ \" \' and \xH or \xHH; a backslash before a line break joins the lines.
std::string_view TParser::DecodeEscapes(const TToken& token) {
  // Text without a backslash is returned as the token's own view, with no copy. base is the offset
  // of Value within Text, so error positions land on the offending backslash.
  std::string_view raw = token.Value;
  if (raw.find('\\') == std::string_view::npos) return raw;
  size_t base = static_cast<size_t>(raw.data() - token.Text.data());
  std::string out;
  out.reserve(raw.size());
  for (size_t i = 0; i < raw.size(); ++i) {
    if (raw[i] != '\\') {
      out += raw[i];
      continue;
    }
    char e = i + 1 < raw.size() ? raw[i + 1] : 0;
    size_t at = i++;
    switch (e) {
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case '0': out += '\0'; break;
      case '\\': case '"': case '\'': out += e; break;
      case '\r':
        // A backslash before CR LF skips both bytes, joining the lines.
        if (i + 1 < raw.size() && raw[i + 1] == '\n') ++i;
        break;
      case '\n': break;
      case 'x': {
        int value = 0, digits = 0;
        // At most two hex digits are read, so "\x41B" gives 'A' followed by 'B'. OR-ing with 0x20
        // lowercases A to F before the subtraction.
        while (digits < 2 && i + 1 < raw.size() && std::isxdigit(static_cast<unsigned char>(raw[i + 1]))) {
          char h = raw[++i];
          value = value * 16 + (h <= '9' ? h - '0' : (h | 0x20) - 'a' + 10);
          ++digits;
        }
        if (digits == 0) Fail(ecBadLiteral, "escape '\\x' needs one or two hexadecimal digits", PosWithin(token, base + at));
        out += static_cast<char>(value);
        break;
      }
      default:
        Fail(ecBadLiteral, "unknown escape '\\" + Printable(raw.substr(at + 1, 1)) + "'", PosWithin(token, base + at));
    }
  }
  // A decoded copy is stored in the arena, so the returned view stays valid as long as the AST
  // does.
  return FArena.Copy(out);
}

int64_t TParser::IntValue(const TToken& token) {
  std::string_view text = token.Text;
  // A hex literal is recognized by its second character. Leading zeros are dropped first, so
  // "0x00000000000000FF" still fits.
  if (text.size() > 2 && (text[1] == 'x' || text[1] == 'X')) {
    text.remove_prefix(2);
    while (text.size() > 1 && text[0] == '0') text.remove_prefix(1);
    uint64_t value = 0;
    // After the zeros are dropped, more than 16 digits cannot fit. Values from 0x8000000000000000
    // upward keep their bit pattern, so 0xFFFFFFFFFFFFFFFF reads as -1.
    if (text.size() > 16 || std::from_chars(text.data(), text.data() + text.size(), value, 16).ec != std::errc())
      Fail(ecBadNumber, "number " + Printable(token.Text) + " does not fit in 64 bits", token.Pos);
    return static_cast<int64_t>(value);
  }
  int64_t value = 0;
  // Decimal text is read as a signed value, so anything above 9223372036854775807 is refused. A
  // negative value is reached only through the '-' folding in ParseUnary.
  if (std::from_chars(text.data(), text.data() + text.size(), value).ec != std::errc())
    Fail(ecBadNumber, "number " + Printable(token.Text) + " is too large for an int", token.Pos);
  return value;
}

double TParser::FloatValue(const TToken& token) {
  double value = 0;
  // ReadFloat turns a value too small for a double into 0.0 or a subnormal, but refuses one too
  // large, and that refusal is reported here.
  if (!ReadFloat(token.Text, value)) Fail(ecBadNumber, "number " + Printable(token.Text) + " is out of range", token.Pos);
  return value;
}

}  // namespace Ovrel
