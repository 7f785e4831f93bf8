/*
 * Scans script text lightly for classes, functions, variables and parameters with their offsets,
 * so that completion can find names and types near the caret. TTokenizer turns the text into word
 * and punctuation tokens; it skips numbers, strings and block comments, gathers line comments into
 * runs, and in page mode skips the text outside "<% ... %>". TScanner then walks the tokens
 * statement by statement, keeping a stack of brace scopes to know the current class and recording
 * a class's extent when its brace closes. The names are sorted by offset at the end, which TypeOf
 * relies on.
 */
#include "Declarations.h"

#include <algorithm>
#include <array>

namespace {

// These count as types even when the keyword test also accepts them.
constexpr std::array<std::string_view, 9> TypeWords = {"int", "float", "string", "char", "bool", "time", "object", "variant", "void"};

// A byte of 128 or more starts no word, so it becomes a one-byte punctuation token.
bool IsWordStart(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; }
bool IsWordByte(char c) { return IsWordStart(c) || (c >= '0' && c <= '9'); }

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
  // A page starts outside code, so it is skipped up to its first "<%".
  TTokenizer(std::string_view Text, bool isPage) : FText(Text), FInPage(isPage), FIsPage(isPage) {}

  std::vector<TToken> Tokens(std::vector<TComment>& comments) {
    std::vector<TToken> result;
    // Next returns a default token, whose kind is tkEnd, at the end of the text.
    for (TToken t; (t = Next(comments)).Kind != tkEnd;) result.push_back(t);
    return result;
  }

private:
  char At(size_t i) const { return i < FText.size() ? FText[i] : '\0'; }
  // Counts each "\n" passed, so FLine is the 0-based line of FPos; n is clamped at the end of the
  // text.
  void Advance(size_t n = 1) {
    for (size_t end = std::min(FPos + n, FText.size()); FPos < end; ++FPos)
      if (FText[FPos] == '\n') ++FLine;
  }

  TToken Next(std::vector<TComment>& comments) {
    for (;;) {
      // Page text that has no further "<%" ends the tokens.
      if (FInPage && !SkipPageText()) return {};
      if (FPos >= FText.size()) return {};
      char c = FText[FPos];
      // Control bytes are skipped like blanks.
      if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || static_cast<unsigned char>(c) < ' ') {
        Advance();
      } else if (c == '#' || (c == '/' && At(FPos + 1) == '/')) {
        LineComment(comments);
      } else if (c == '/' && At(FPos + 1) == '*') {
        // An unclosed block comment swallows the rest of the text.
        size_t end = FText.find("*/", FPos + 2);
        Advance(end == std::string_view::npos ? FText.size() : end + 2 - FPos);
      } else if (c == '"' || (c == 'R' && At(FPos + 1) == '"')) {
        String();
      } else if (c == '\'') {
        Quoted('\'');
      } else if (c >= '0' && c <= '9') {
        while (IsWordByte(At(FPos)) || At(FPos) == '.') Advance();
      } else if (IsWordStart(c)) {
        size_t start = FPos;
        while (IsWordByte(At(FPos))) Advance();
        return {tkWord, FText.substr(start, FPos - start), start, FLine};
      } else if (c == '%' && At(FPos + 1) == '>' && FIsPage) {
        Advance(2);
        FInPage = true;
      } else {
        size_t start = FPos;
        // "::" is the only two-byte token, so "==" comes out as two "=" tokens.
        Advance(c == ':' && At(FPos + 1) == ':' ? 2 : 1);
        return {tkPunct, FText.substr(start, FPos - start), start, FLine};
      }
    }
  }

  // Server pages: page text up to "<%" (and its "=", if any) is passed over.
  bool SkipPageText() {
    // The "=" of "<%=" is passed over as well, so the expression after it is scanned as code.
    size_t open = FText.find("<%", FPos);
    if (open == std::string_view::npos) {
      Advance(FText.size() - FPos);
      return false;
    }
    Advance(open + 2 - FPos);
    if (At(FPos) == '=') Advance();
    FInPage = false;
    return true;
  }

  void LineComment(std::vector<TComment>& comments) {
    size_t start = FPos + (FText[FPos] == '#' ? 1 : 2);
    size_t end = FText.find_first_of("\r\n", start);
    if (end == std::string_view::npos) end = FText.size();
    std::string_view body = FText.substr(start, end - start);
    while (!body.empty() && (body.front() == ' ' || body.front() == '\t')) body.remove_prefix(1);
    while (!body.empty() && (body.back() == ' ' || body.back() == '\t')) body.remove_suffix(1);
    if (!comments.empty() && comments.back().LastLine == FLine - 1) {
      // The blank separator is left out when the text so far is empty.
      comments.back().Text += comments.back().Text.empty() ? "" : " ";
      comments.back().Text += body;
      comments.back().LastLine = FLine;
    } else {
      comments.push_back({std::string(body), FLine});
    }
    Advance(end - FPos);
  }

  // A string: one quote with escapes, R" without, or a run of three to eight quotes closed by as
  // many.
  void String() {
    if (FText[FPos] == 'R') Advance();
    size_t quotes = 0;
    while (At(FPos + quotes) == '"' && quotes < 8) ++quotes;
    if (quotes == 2) return Advance(2);
    if (quotes >= 3) {
      // An unclosed run swallows the rest of the text.
      size_t end = FText.find(std::string(quotes, '"'), FPos + quotes);
      return Advance(end == std::string_view::npos ? FText.size() - FPos : end + quotes - FPos);
    }
    Quoted('"');
  }

  void Quoted(char quote) {
    Advance();
    while (FPos < FText.size() && FText[FPos] != quote) Advance(FText[FPos] == '\\' ? 2 : 1);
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
  TScanner(std::string_view Text, std::vector<TToken> tokens, std::vector<TComment> comments, const TKeywordTest& isKeyword)
      : FText(Text), FTokens(std::move(tokens)), FComments(std::move(comments)), FIsKeyword(isKeyword) {}

  TDeclarations Scan() {
    while (FIndex < FTokens.size()) Statement();
    while (!FScopes.empty()) CloseScope(FText.size());
    std::sort(FResult.Names.begin(), FResult.Names.end(), [](const TDeclaration& a, const TDeclaration& b) { return a.Offset < b.Offset; });
    return std::move(FResult);
  }

private:
  const TToken& Peek(size_t ahead = 0) const {
    // Looking past the last token gives this static token of kind tkEnd.
    static const TToken end;
    return FIndex + ahead < FTokens.size() ? FTokens[FIndex + ahead] : end;
  }
  bool IsPunct(const TToken& t, std::string_view p) const { return t.Kind == tkPunct && t.Text == p; }
  bool IsName(const TToken& t) const { return t.Kind == tkWord && !FIsKeyword(t.Text); }
  bool IsType(const TToken& t) const {
    if (t.Kind != tkWord) return false;
    // Any word that is not a keyword may be a type, which lets declared class names act as types.
    return std::find(TypeWords.begin(), TypeWords.end(), t.Text) != TypeWords.end() || !FIsKeyword(t.Text);
  }
  std::string CurrentClass() const { return !FScopes.empty() && FScopes.back().Kind == skClass ? FScopes.back().Class : std::string(); }

  // Takes the latest comment run that ends on the line right above Line, or empty when there is
  // none.
  std::string CommentAbove(int Line) const {
    for (auto it = FComments.rbegin(); it != FComments.rend(); ++it)
      if (it->LastLine == Line - 1) return it->Text;
    return std::string();
  }

  void Add(TDeclarationKind kind, const TToken& Name, std::string type, std::string owner = std::string()) {
    TDeclaration& d = FResult.Names.emplace_back();
    d.Name = std::string(Name.Text);
    d.Kind = kind;
    d.Type = std::move(type);
    d.Owner = std::move(owner);
    d.Offset = Name.Offset;
  }

  void Statement() {
    const TToken& t = Peek();
    if (t.Kind == tkWord && t.Text == "class") return ClassHead();
    if (t.Kind == tkWord && (t.Text == "for" || t.Text == "catch")) return LoopOrCatch();
    // "const" is skipped, so "const int n" is read as "int n".
    if (t.Kind == tkWord && t.Text == "const") return void(++FIndex);
    if (IsPunct(t, "{")) return OpenScope(skBlock, std::string());
    if (IsPunct(t, "}")) {
      CloseScope(t.Offset);
      return void(++FIndex);
    }
    // A constructor is a name equal to the current class followed by "(".
    if (IsName(t) && t.Text == CurrentClass() && IsPunct(Peek(1), "(")) return Function(nullptr);
    // "int f(" is a function and "int a" starts variables; "Foo x" also counts because any
    // non-keyword word may be a type.
    if (IsType(t) && IsName(Peek(1))) {
      if (IsPunct(Peek(2), "(")) return Function(&t);
      return Variables();
    }
    // Anything else is passed over one token at a time.
    ++FIndex;
  }

  // class Name [extend base] {
  void ClassHead() {
    int line = Peek().Line;
    ++FIndex;
    if (!IsName(Peek())) return;
    const TToken& name = Peek();
    std::string base;
    // The base is recorded only when "extend" is followed by a name, and it is stored in Type.
    if (Peek(1).Kind == tkWord && Peek(1).Text == "extend" && IsName(Peek(2))) base = std::string(Peek(2).Text);
    Add(dkClass, name, base);
    FResult.Names.back().Description = CommentAbove(line);
    // Moves past the name, or past "name extend base"; an "extend" without a name is left for
    // Statement.
    FIndex += base.empty() ? 1 : 3;
    // A class without a body opens no scope and so gets no extent.
    if (IsPunct(Peek(), "{")) OpenScope(skClass, std::string(name.Text));
  }

  // Type Name(params) { ...: a function, or a method in a class body; a constructor has no type.
  void Function(const TToken* type) {
    const TToken& first = Peek();
    const TToken& name = type ? Peek(1) : Peek();
    Add(dkFunction, name, type ? std::string(type->Text) : std::string(), CurrentClass());
    // The "(" comes after type and name, or right after the name for a constructor.
    size_t open = FIndex + (type ? 2 : 1);
    size_t close = MatchingParen(open);
    TDeclaration& d = FResult.Names.back();
    // With no ")" found, the signature runs to the end of the text.
    size_t end = close < FTokens.size() ? FTokens[close].Offset + 1 : FText.size();
    // "int  find(string what,\n int from)" becomes "int find(string what, int from)".
    d.Signature = SingleBlanks(FText.substr(first.Offset, end - first.Offset));
    d.Description = CommentAbove(first.Line);
    // Parameters are recorded with no owner.
    Parameters(open + 1, close);
    FIndex = std::min(close + 1, FTokens.size());
    // A declaration without a body opens no scope.
    if (IsPunct(Peek(), "{")) OpenScope(skFunction, std::string());
  }

  size_t MatchingParen(size_t open) const {
    int depth = 0;
    for (size_t i = open; i < FTokens.size(); ++i) {
      if (IsPunct(FTokens[i], "(")) ++depth;
      if (IsPunct(FTokens[i], ")") && --depth == 0) return i;
      // An unbalanced list ends at the first "{" or ";", whose index is returned in place of the
      // ")".
      if (IsPunct(FTokens[i], "{") || IsPunct(FTokens[i], ";")) return i;
    }
    return FTokens.size();
  }

  // "Type name" or "name" between commas.
  void Parameters(size_t from, size_t to) {
    for (size_t i = from; i < to && i < FTokens.size(); ++i) {
      const TToken& t = FTokens[i];
      // Only the first token after each comma is looked at, so default values are passed over.
      bool start = i == from || IsPunct(FTokens[i - 1], ",");
      if (!start) continue;
      if (IsType(t) && i + 1 < to && IsName(FTokens[i + 1])) {
        Add(dkVariable, FTokens[i + 1], std::string(t.Text));
      } else if (IsName(t)) {
        Add(dkVariable, t, std::string());
      }
    }
  }

  // Type a [= ...], b [= ...];
  void Variables() {
    std::string type(Peek().Text);
    std::string owner = CurrentClass();
    ++FIndex;
    // "int a = f(x, y), b;" records a and b: the comma inside the parentheses is passed over at
    // depth 1.
    while (IsName(Peek())) {
      Add(dkVariable, Peek(), type, owner);
      ++FIndex;
      if (!SkipToComma()) return;
    }
  }

  // Past an initializer to the "," before the next name (true) or to the ";" (false).
  bool SkipToComma() {
    int depth = 0;
    for (; FIndex < FTokens.size(); ++FIndex) {
      const TToken& t = Peek();
      if (t.Kind != tkPunct) continue;
      if (t.Text == "(" || t.Text == "[") ++depth;
      if (t.Text == ")" || t.Text == "]") --depth;
      // A brace or an unbalanced ")" or "]" ends the declaration without being consumed, so
      // Statement still handles it.
      if (depth < 0 || t.Text == "{" || t.Text == "}") return false;
      // The ";" is consumed.
      if (depth == 0 && t.Text == ";") return void(++FIndex), false;
      if (depth == 0 && t.Text == ",") return ++FIndex, true;
    }
    return false;
  }

  // for (name in ...), catch (name)
  void LoopOrCatch() {
    ++FIndex;
    // "for (x in list)" or "catch (e)" records an untyped variable; scanning goes on from the "(".
    if (IsPunct(Peek(), "(") && IsName(Peek(1)) && (Peek(2).Text == "in" || IsPunct(Peek(2), ")"))) Add(dkVariable, Peek(1), std::string());
  }

  void OpenScope(TScopeKind kind, std::string cls) {
    // Start is the offset of the "{".
    FScopes.push_back({kind, std::move(cls), Peek().Offset});
    ++FIndex;
  }

  void CloseScope(size_t at) {
    if (FScopes.empty()) return;
    // Only class scopes make extents; End is the offset of the "}", or the text length for a class
    // left open when Scan ends.
    if (FScopes.back().Kind == skClass) FResult.Classes.push_back({FScopes.back().Class, FScopes.back().Start, at});
    FScopes.pop_back();
  }

  static std::string SingleBlanks(std::string_view Text) {
    std::string result;
    for (char c : Text) {
      bool blank = c == ' ' || c == '\t' || c == '\r' || c == '\n';
      // Runs of blanks become one blank, and blanks at the start are dropped.
      if (blank && (result.empty() || result.back() == ' ')) continue;
      result += blank ? ' ' : c;
    }
    return result;
  }

  std::string_view FText;
  std::vector<TToken> FTokens;
  std::vector<TComment> FComments;
  // A reference: the keyword test must outlive the scanner, as it does within ScanDeclarations.
  const TKeywordTest& FIsKeyword;
  size_t FIndex = 0;
  std::vector<TScope> FScopes;
  TDeclarations FResult;
};

}  // namespace

std::string TDeclarations::ClassAt(size_t offset) const {
  const TClassExtent* best = nullptr;
  // The offset must lie after the "{" and no further than the "}". With a class at 10..50 and a
  // nested one at 20..30, offset 25 gives the nested class, whose start is later.
  for (const TClassExtent& c : Classes)
    if (offset > c.Start && offset <= c.End && (!best || c.Start > best->Start)) best = &c;
  return best ? best->Name : std::string();
}

std::string TDeclarations::TypeOf(std::string_view Name, size_t offset) const {
  const TDeclaration* found = nullptr;
  for (const TDeclaration& d : Names) {
    if (d.Kind != dkVariable || d.Name != Name) continue;
    // Takes the last declaration before offset, or the first one after it when none comes before.
    // With x declared at 5 and at 40, offset 30 gives the one at 5, offset 3 also gives 5, and
    // offset 50 gives 40.
    if (!found || d.Offset < offset) found = &d;
    if (d.Offset >= offset) break;
  }
  return found ? found->Type : std::string();
}

TDeclarations ScanDeclarations(std::string_view Text, bool isPage, const TKeywordTest& isKeyword) {
  std::vector<TComment> comments;
  // The tokens view Text; Scan copies the names it keeps into strings.
  std::vector<TToken> tokens = TTokenizer(Text, isPage).Tokens(comments);
  return TScanner(Text, std::move(tokens), std::move(comments), isKeyword).Scan();
}
