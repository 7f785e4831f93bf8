#include "Declarations.h"

#include <algorithm>
#include <array>

namespace {

constexpr std::array<std::string_view, 9> TypeWords = {"int", "float", "string", "char", "bool", "time", "object", "variant", "void"};

bool IsWordStart(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || C == '_'; }
bool IsWordByte(char C) { return IsWordStart(C) || (C >= '0' && C <= '9'); }

enum TTokenKind : uint8_t { tkWord, tkPunct, tkEnd };

struct TToken {
  TTokenKind Kind = tkEnd;
  std::string_view Text;
  size_t Offset = 0;
  int Line = 0;
};

// The comment lines that end right above a line: what a declaration on that line is about.
struct TComment {
  std::string Text;
  int LastLine = -2;
};

// Words and punctuation of the script text; "::" is one token. Comments are kept for the
// declarations below them.
class TTokenizer {
public:
  TTokenizer(std::string_view Text, bool IsPage) : FText(Text), FInPage(IsPage), FIsPage(IsPage) {}

  std::vector<TToken> Tokens(std::vector<TComment>& Comments) {
    std::vector<TToken> Result;
    for (TToken T; (T = Next(Comments)).Kind != tkEnd;) Result.push_back(T);
    return Result;
  }

private:
  char At(size_t I) const { return I < FText.size() ? FText[I] : '\0'; }
  void Advance(size_t N = 1) {
    for (size_t End = std::min(FPos + N, FText.size()); FPos < End; ++FPos)
      if (FText[FPos] == '\n') ++FLine;
  }

  TToken Next(std::vector<TComment>& Comments) {
    for (;;) {
      if (FInPage && !SkipPageText()) return {};
      if (FPos >= FText.size()) return {};
      char C = FText[FPos];
      if (C == ' ' || C == '\t' || C == '\r' || C == '\n' || static_cast<unsigned char>(C) < ' ') {
        Advance();
      } else if (C == '#' || (C == '/' && At(FPos + 1) == '/')) {
        LineComment(Comments);
      } else if (C == '/' && At(FPos + 1) == '*') {
        size_t End = FText.find("*/", FPos + 2);
        Advance(End == std::string_view::npos ? FText.size() : End + 2 - FPos);
      } else if (C == '"' || (C == 'R' && At(FPos + 1) == '"')) {
        String();
      } else if (C == '\'') {
        Quoted('\'');
      } else if (C >= '0' && C <= '9') {
        while (IsWordByte(At(FPos)) || At(FPos) == '.') Advance();
      } else if (IsWordStart(C)) {
        size_t Start = FPos;
        while (IsWordByte(At(FPos))) Advance();
        return {tkWord, FText.substr(Start, FPos - Start), Start, FLine};
      } else if (C == '%' && At(FPos + 1) == '>' && FIsPage) {
        Advance(2);
        FInPage = true;
      } else {
        size_t Start = FPos;
        Advance(C == ':' && At(FPos + 1) == ':' ? 2 : 1);
        return {tkPunct, FText.substr(Start, FPos - Start), Start, FLine};
      }
    }
  }

  // Server pages: page text up to "<%" (and its "=", if any) is passed over.
  bool SkipPageText() {
    size_t Open = FText.find("<%", FPos);
    if (Open == std::string_view::npos) {
      Advance(FText.size() - FPos);
      return false;
    }
    Advance(Open + 2 - FPos);
    if (At(FPos) == '=') Advance();
    FInPage = false;
    return true;
  }

  void LineComment(std::vector<TComment>& Comments) {
    size_t Start = FPos + (FText[FPos] == '#' ? 1 : 2);
    size_t End = FText.find_first_of("\r\n", Start);
    if (End == std::string_view::npos) End = FText.size();
    std::string_view Body = FText.substr(Start, End - Start);
    while (!Body.empty() && (Body.front() == ' ' || Body.front() == '\t')) Body.remove_prefix(1);
    while (!Body.empty() && (Body.back() == ' ' || Body.back() == '\t')) Body.remove_suffix(1);
    if (!Comments.empty() && Comments.back().LastLine == FLine - 1) {
      Comments.back().Text += Comments.back().Text.empty() ? "" : " ";
      Comments.back().Text += Body;
      Comments.back().LastLine = FLine;
    } else {
      Comments.push_back({std::string(Body), FLine});
    }
    Advance(End - FPos);
  }

  // A string: one quote with escapes, R" without, or a run of three to eight quotes closed by as
  // many.
  void String() {
    if (FText[FPos] == 'R') Advance();
    size_t Quotes = 0;
    while (At(FPos + Quotes) == '"' && Quotes < 8) ++Quotes;
    if (Quotes == 2) return Advance(2);
    if (Quotes >= 3) {
      size_t End = FText.find(std::string(Quotes, '"'), FPos + Quotes);
      return Advance(End == std::string_view::npos ? FText.size() - FPos : End + Quotes - FPos);
    }
    Quoted('"');
  }

  void Quoted(char Quote) {
    Advance();
    while (FPos < FText.size() && FText[FPos] != Quote) Advance(FText[FPos] == '\\' ? 2 : 1);
    Advance();
  }

  std::string_view FText;
  size_t FPos = 0;
  int FLine = 0;
  bool FInPage;
  bool FIsPage;
};

// What a "{" opens.
enum TScopeKind : uint8_t { skBlock, skClass, skFunction };
struct TScope {
  TScopeKind Kind;
  std::string Class;  // skClass: its name
  size_t Start;
};

class TScanner {
public:
  TScanner(std::string_view Text, std::vector<TToken> Tokens, std::vector<TComment> Comments, const TKeywordTest& IsKeyword)
      : FText(Text), FTokens(std::move(Tokens)), FComments(std::move(Comments)), FIsKeyword(IsKeyword) {}

  TDeclarations Scan() {
    while (FIndex < FTokens.size()) Statement();
    while (!FScopes.empty()) CloseScope(FText.size());
    std::sort(FResult.Names.begin(), FResult.Names.end(), [](const TDeclaration& A, const TDeclaration& B) { return A.Offset < B.Offset; });
    return std::move(FResult);
  }

private:
  const TToken& Peek(size_t Ahead = 0) const {
    static const TToken End;
    return FIndex + Ahead < FTokens.size() ? FTokens[FIndex + Ahead] : End;
  }
  bool IsPunct(const TToken& T, std::string_view P) const { return T.Kind == tkPunct && T.Text == P; }
  bool IsName(const TToken& T) const { return T.Kind == tkWord && !FIsKeyword(T.Text); }
  bool IsType(const TToken& T) const {
    if (T.Kind != tkWord) return false;
    return std::find(TypeWords.begin(), TypeWords.end(), T.Text) != TypeWords.end() || !FIsKeyword(T.Text);
  }
  std::string CurrentClass() const { return !FScopes.empty() && FScopes.back().Kind == skClass ? FScopes.back().Class : std::string(); }

  std::string CommentAbove(int Line) const {
    for (auto It = FComments.rbegin(); It != FComments.rend(); ++It)
      if (It->LastLine == Line - 1) return It->Text;
    return std::string();
  }

  void Add(TDeclarationKind Kind, const TToken& Name, std::string Type, std::string Owner = std::string()) {
    TDeclaration& D = FResult.Names.emplace_back();
    D.Name = std::string(Name.Text);
    D.Kind = Kind;
    D.Type = std::move(Type);
    D.Owner = std::move(Owner);
    D.Offset = Name.Offset;
  }

  void Statement() {
    const TToken& T = Peek();
    if (T.Kind == tkWord && T.Text == "class") return ClassHead();
    if (T.Kind == tkWord && (T.Text == "for" || T.Text == "catch")) return LoopOrCatch();
    if (T.Kind == tkWord && T.Text == "const") return void(++FIndex);
    if (IsPunct(T, "{")) return OpenScope(skBlock, std::string());
    if (IsPunct(T, "}")) {
      CloseScope(T.Offset);
      return void(++FIndex);
    }
    if (IsName(T) && T.Text == CurrentClass() && IsPunct(Peek(1), "(")) return Function(nullptr);
    if (IsType(T) && IsName(Peek(1))) {
      if (IsPunct(Peek(2), "(")) return Function(&T);
      return Variables();
    }
    ++FIndex;
  }

  // class Name [extend Base] {
  void ClassHead() {
    int Line = Peek().Line;
    ++FIndex;
    if (!IsName(Peek())) return;
    const TToken& Name = Peek();
    std::string Base;
    if (Peek(1).Kind == tkWord && Peek(1).Text == "extend" && IsName(Peek(2))) Base = std::string(Peek(2).Text);
    Add(dkClass, Name, Base);
    FResult.Names.back().Description = CommentAbove(Line);
    FIndex += Base.empty() ? 1 : 3;
    if (IsPunct(Peek(), "{")) OpenScope(skClass, std::string(Name.Text));
  }

  // Type Name(params) { ...: a function, or a method in a class body; a constructor has no type.
  void Function(const TToken* Type) {
    const TToken& First = Peek();
    const TToken& Name = Type ? Peek(1) : Peek();
    Add(dkFunction, Name, Type ? std::string(Type->Text) : std::string(), CurrentClass());
    size_t Open = FIndex + (Type ? 2 : 1);
    size_t Close = MatchingParen(Open);
    TDeclaration& D = FResult.Names.back();
    size_t End = Close < FTokens.size() ? FTokens[Close].Offset + 1 : FText.size();
    D.Signature = SingleBlanks(FText.substr(First.Offset, End - First.Offset));
    D.Description = CommentAbove(First.Line);
    Parameters(Open + 1, Close);
    FIndex = std::min(Close + 1, FTokens.size());
    if (IsPunct(Peek(), "{")) OpenScope(skFunction, std::string());
  }

  size_t MatchingParen(size_t Open) const {
    int Depth = 0;
    for (size_t I = Open; I < FTokens.size(); ++I) {
      if (IsPunct(FTokens[I], "(")) ++Depth;
      if (IsPunct(FTokens[I], ")") && --Depth == 0) return I;
      if (IsPunct(FTokens[I], "{") || IsPunct(FTokens[I], ";")) return I;
    }
    return FTokens.size();
  }

  // "Type name" or "name" between commas.
  void Parameters(size_t From, size_t To) {
    for (size_t I = From; I < To && I < FTokens.size(); ++I) {
      const TToken& T = FTokens[I];
      bool Start = I == From || IsPunct(FTokens[I - 1], ",");
      if (!Start) continue;
      if (IsType(T) && I + 1 < To && IsName(FTokens[I + 1])) {
        Add(dkVariable, FTokens[I + 1], std::string(T.Text));
      } else if (IsName(T)) {
        Add(dkVariable, T, std::string());
      }
    }
  }

  // Type a [= ...], b [= ...];
  void Variables() {
    std::string Type(Peek().Text);
    std::string Owner = CurrentClass();
    ++FIndex;
    while (IsName(Peek())) {
      Add(dkVariable, Peek(), Type, Owner);
      ++FIndex;
      if (!SkipToComma()) return;
    }
  }

  // Past an initializer to the "," before the next name (true) or to the ";" (false).
  bool SkipToComma() {
    int Depth = 0;
    for (; FIndex < FTokens.size(); ++FIndex) {
      const TToken& T = Peek();
      if (T.Kind != tkPunct) continue;
      if (T.Text == "(" || T.Text == "[") ++Depth;
      if (T.Text == ")" || T.Text == "]") --Depth;
      if (Depth < 0 || T.Text == "{" || T.Text == "}") return false;
      if (Depth == 0 && T.Text == ";") return void(++FIndex), false;
      if (Depth == 0 && T.Text == ",") return ++FIndex, true;
    }
    return false;
  }

  // for (name in ...), catch (name)
  void LoopOrCatch() {
    ++FIndex;
    if (IsPunct(Peek(), "(") && IsName(Peek(1)) && (Peek(2).Text == "in" || IsPunct(Peek(2), ")"))) Add(dkVariable, Peek(1), std::string());
  }

  void OpenScope(TScopeKind Kind, std::string Class) {
    FScopes.push_back({Kind, std::move(Class), Peek().Offset});
    ++FIndex;
  }

  void CloseScope(size_t At) {
    if (FScopes.empty()) return;
    if (FScopes.back().Kind == skClass) FResult.Classes.push_back({FScopes.back().Class, FScopes.back().Start, At});
    FScopes.pop_back();
  }

  static std::string SingleBlanks(std::string_view Text) {
    std::string Result;
    for (char C : Text) {
      bool Blank = C == ' ' || C == '\t' || C == '\r' || C == '\n';
      if (Blank && (Result.empty() || Result.back() == ' ')) continue;
      Result += Blank ? ' ' : C;
    }
    return Result;
  }

  std::string_view FText;
  std::vector<TToken> FTokens;
  std::vector<TComment> FComments;
  const TKeywordTest& FIsKeyword;
  size_t FIndex = 0;
  std::vector<TScope> FScopes;
  TDeclarations FResult;
};

}  // namespace

std::string TDeclarations::ClassAt(size_t Offset) const {
  const TClassExtent* Best = nullptr;
  for (const TClassExtent& C : Classes)
    if (Offset > C.Start && Offset <= C.End && (!Best || C.Start > Best->Start)) Best = &C;
  return Best ? Best->Name : std::string();
}

std::string TDeclarations::TypeOf(std::string_view Name, size_t Offset) const {
  const TDeclaration* Found = nullptr;
  for (const TDeclaration& D : Names) {
    if (D.Kind != dkVariable || D.Name != Name) continue;
    if (!Found || D.Offset < Offset) Found = &D;
    if (D.Offset >= Offset) break;
  }
  return Found ? Found->Type : std::string();
}

TDeclarations ScanDeclarations(std::string_view Text, bool IsPage, const TKeywordTest& IsKeyword) {
  std::vector<TComment> Comments;
  std::vector<TToken> Tokens = TTokenizer(Text, IsPage).Tokens(Comments);
  return TScanner(Text, std::move(Tokens), std::move(Comments), IsKeyword).Scan();
}
