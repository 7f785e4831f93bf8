/*
 * Works out completion lists, call tips and the class of an expression from three sources that the
 * model holds: the keyword list, the built-in class list and the document's declarations.
 * ContextAt sorts the text before the caret into a word, member or scope place and uses
 * TypeOfExpression to guess the receiver's class; Items and CallTip then filter the sources by
 * that context. TypeOfExpression works backwards from the end of an expression over literals,
 * brackets, calls, "this" and declared variables, and it uses member and function signatures whose
 * result type is a class. In member lookups a built-in class hides a declared class of the same
 * name.
 */
#include "CompletionModel.h"

#include <algorithm>
#include <set>

namespace {

// Call tips beyond this many distinct ones are dropped.
constexpr size_t MostCallTips = 4;
constexpr const char* NewKeyword = "new";
constexpr const char* ThisKeyword = "this";

// Only ASCII letters, digits and "_" count, so any byte of 128 or more ends a word.
bool IsWordByte(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_'; }
// Lowers ASCII only; other bytes compare as they are.
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

bool StartsWithNoCase(std::string_view word, std::string_view prefix) {
  if (prefix.size() > word.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i)
    if (Lower(word[i]) != Lower(prefix[i])) return false;
  return true;
}

bool LessNoCase(const std::string& a, const std::string& b) {
  size_t n = std::min(a.size(), b.size());
  for (size_t i = 0; i < n; ++i)
    if (Lower(a[i]) != Lower(b[i])) return Lower(a[i]) < Lower(b[i]);
  // Words equal without regard to case over the shorter length put the shorter first, then fall
  // back to plain byte order ("Abc" before "abc"), so words that differ only in case still have a
  // fixed order.
  return a.size() != b.size() ? a.size() < b.size() : a < b;
}

std::string_view TrimRight(std::string_view Text) {
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
  return Text;
}

// The word that Text ends with, and Text before it.
std::string_view TrailingWord(std::string_view Text, std::string_view& before) {
  // Walks back over word bytes: "x = s.tr" gives "tr" with "x = s." before it, and text ending in
  // a non-word byte gives an empty word.
  size_t start = Text.size();
  while (start > 0 && IsWordByte(Text[start - 1])) --start;
  before = Text.substr(0, start);
  return Text.substr(start);
}

// Only the first byte is checked, so "1st" counts as a number.
bool IsNumber(std::string_view word) { return !word.empty() && word.front() >= '0' && word.front() <= '9'; }

// Where the bracket that closes Text (its last byte) opens; npos when it does not. Brackets in
// strings are not told apart: the line is short and this is a guess.
size_t OpeningBracket(std::string_view Text) {
  // Expects Text to end in ")" or "]"; any other last byte is matched against "[". In "f(a(b))"
  // the count goes 1, 2, then back to 0 at the "(" after f, which is returned.
  char close = Text.back(), open = close == ')' ? '(' : '[';
  int depth = 0;
  // i-- > 0 counts down to index 0 without wrapping the unsigned index.
  for (size_t i = Text.size(); i-- > 0;) {
    if (Text[i] == close) ++depth;
    if (Text[i] == open && --depth == 0) return i;
  }
  return std::string_view::npos;
}

TCompletionItem ItemOf(const TDeclaration& d) {
  TCompletionItem item;
  item.Word = d.Name;
  // Every declaration that is neither a class nor a function is shown as a variable.
  item.Kind = d.Kind == dkClass ? ckClass : d.Kind == dkFunction ? ckFunction : ckVariable;
  item.Owner = d.Owner;
  // A variable shows as "int n", or as its bare name when it was declared without a type.
  item.Signature = d.Kind == dkFunction ? d.Signature : d.Type.empty() ? d.Name : d.Type + " " + d.Name;
  item.Description = d.Description;
  return item;
}

TCompletionItem ItemOf(const TBuiltinsClass& cls, const TBuiltinsMember& member) {
  // Constants are told apart; methods and globals are all shown as functions.
  TCompletionKind kind = member.Usage == muConstant ? ckConstant : ckFunction;
  return {member.Name, kind, cls.Name, member.Signature, member.Description};
}

std::string TipOf(std::string_view signature, std::string_view description) {
  std::string tip(signature);
  if (!description.empty()) tip.append("\n").append(description);
  return tip;
}

}  // namespace

// "if, else ,, for" gives if, else and for: blanks around each word are trimmed and empty entries
// dropped.
void TCompletionModel::SetKeywords(std::string_view commaList) {
  FKeywords.clear();
  while (!commaList.empty()) {
    size_t comma = commaList.find(',');
    std::string_view word = commaList.substr(0, comma);
    while (!word.empty() && word.front() == ' ') word.remove_prefix(1);
    word = TrimRight(word);
    if (!word.empty()) FKeywords.emplace_back(word);
    commaList = comma == std::string_view::npos ? std::string_view() : commaList.substr(comma + 1);
  }
  // Rebuilt from FKeywords on every call, so the two never differ.
  FKeywordSet = std::set<std::string, std::less<>>(FKeywords.begin(), FKeywords.end());
}

bool TCompletionModel::IsKeyword(std::string_view word) const { return FKeywordSet.find(word) != FKeywordSet.end(); }

// Names are compared with letter case, and built-in classes are checked first.
bool TCompletionModel::IsClass(std::string_view Name) const {
  if (FBuiltins.FindClass(Name)) return true;
  return std::any_of(FDeclarations.Names.begin(), FDeclarations.Names.end(),
                     [&](const TDeclaration& d) { return d.Kind == dkClass && d.Name == Name; });
}

// ---- the context ----

TCompletionContext TCompletionModel::ContextAt(std::string_view lineBefore, size_t offset) const {
  TCompletionContext context;
  std::string_view before;
  context.Prefix = std::string(TrailingWord(lineBefore, before));
  // "x = list::ap" gives prefix "ap", place cpScope and receiver "list".
  if (before.ends_with("::")) {
    std::string_view ignored;
    context.Place = cpScope;
    context.Receiver = std::string(TrailingWord(TrimRight(before.substr(0, before.size() - 2)), ignored));
  } else if (before.ends_with('.') && !before.ends_with("..")) {
    std::string_view value = before.substr(0, before.size() - 1), ignored;
    // "x = 3.1" leaves the place cpWord with prefix "1", since "3" before the dot is a number.
    if (IsNumber(TrailingWord(value, ignored))) return context;  // a decimal point
    context.Place = cpMember;
    // The receiver stays empty when the class cannot be told, and Items then offers the members of
    // every class.
    context.Receiver = TypeOfExpression(value, offset);
  }
  return context;
}

std::string TCompletionModel::TypeOfExpression(std::string_view Text, size_t offset) const {
  Text = TrimRight(Text);
  if (Text.empty()) return std::string();
  char last = Text.back();
  // Literals give their class only when the built-in list has it.
  if (last == '"') return IsClass("string") ? "string" : "";
  if (last == '\'') return IsClass("char") ? "char" : "";
  if (last == ']') {
    size_t open = OpeningBracket(Text);
    if (open == std::string_view::npos) return std::string();
    std::string_view before = TrimRight(Text.substr(0, open));
    // A "]" after a word, ")", "]" or string is indexing, and the element's class is unknown;
    // otherwise the bracket is a list literal such as "[1, 2]", which gives "list".
    bool indexing = !before.empty() && (IsWordByte(before.back()) || before.back() == ')' || before.back() == ']' || before.back() == '"');
    return !indexing && IsClass("list") ? "list" : "";
  }
  if (last == ')') {
    size_t open = OpeningBracket(Text);
    if (open == std::string_view::npos) return std::string();
    std::string_view before;
    // "s.trim()" gives the name "trim" with "s." before it.
    std::string_view name = TrailingWord(TrimRight(Text.substr(0, open)), before);
    if (name.empty()) return std::string();
    before = TrimRight(before);
    // "Name::f()" looks up a class function of Name (scope true).
    if (before.ends_with("::")) {
      std::string_view ignored;
      return MemberResult(std::string(TrailingWord(TrimRight(before.substr(0, before.size() - 2)), ignored)), name, true);
    }
    // The value before the "." is typed first, so a chain such as "a.b().c()" is resolved from
    // left to right.
    if (before.ends_with('.')) return MemberResult(TypeOfExpression(before.substr(0, before.size() - 1), offset), name, false);
    std::string_view ignored;
    // "new Foo()" gives Foo when Foo is a class.
    if (TrailingWord(before, ignored) == NewKeyword) return IsClass(name) ? std::string(name) : "";
    return CallResult(name);
  }
  std::string_view before;
  std::string_view word = TrailingWord(Text, before);
  if (word.empty() || IsNumber(word)) return std::string();
  // "this" is the class whose body holds the caret, the innermost one when classes nest.
  if (word == ThisKeyword) return FDeclarations.ClassAt(offset);
  // TypeOf takes the declaration of the word nearest to the caret; a type that is not a class
  // gives empty.
  std::string type = FDeclarations.TypeOf(word, offset);
  return IsClass(type) ? type : "";
}

// A signature's result type when it is a class ("string trim()" gives string).
std::string TCompletionModel::ResultClass(std::string_view signature) const {
  std::string result, member;
  SplitSignature(signature, result, member);
  // "string trim()" gives "string" only when string is a class.
  return IsClass(result) ? result : "";
}

// What cls's member Name gives: a method of a value (scope false) or a class function.
std::string TCompletionModel::MemberResult(const std::string& cls, std::string_view Name, bool scope) const {
  // Once a built-in class matches, declared classes are not searched even when the document
  // declares one of the same name.
  if (const TBuiltinsClass* builtin = FBuiltins.FindClass(cls)) {
    for (const TBuiltinsMember& m : builtin->Members)
      if (m.Name == Name && (m.Usage == muMethod) != scope) return ResultClass(m.Signature);
    return std::string();
  }
  for (const TDeclaration* d : DocumentMembers(cls))
    if (d->Kind == dkFunction && d->Name == Name) return IsClass(d->Type) ? d->Type : "";
  return std::string();
}

// Built-in globals are searched before the document's free functions.
std::string TCompletionModel::CallResult(std::string_view Name) const {
  for (const TBuiltinsClass& cls : FBuiltins.Classes())
    for (const TBuiltinsMember& m : cls.Members)
      if (m.Usage == muGlobal && m.Name == Name) return ResultClass(m.Signature);
  for (const TDeclaration& d : FDeclarations.Names)
    if (d.Kind == dkFunction && d.Owner.empty() && d.Name == Name) return IsClass(d.Type) ? d.Type : "";
  return std::string();
}

// The fields and methods of a class the document declares, with those of its base classes.
std::vector<const TDeclaration*> TCompletionModel::DocumentMembers(const std::string& cls) const {
  std::vector<const TDeclaration*> members;
  std::set<std::string> seen;
  // Follows the chain of bases. The seen set ends a loop such as A extend B, B extend A, and a
  // class with no base leaves the name empty, which ends the walk.
  for (std::string name = cls; !name.empty() && seen.insert(name).second;) {
    std::string base;
    for (const TDeclaration& d : FDeclarations.Names) {
      // The constructor, named like its class, is left out.
      if (d.Owner == name && d.Name != name) members.push_back(&d);
      // ClassHead stores a class's base in Type; when a class is declared more than once, the last
      // declaration's base wins.
      if (d.Kind == dkClass && d.Name == name) base = d.Type;
    }
    name = base;
  }
  return members;
}

// ---- the list ----

void TCompletionModel::AddWords(std::vector<TCompletionItem>& items) const {
  for (const std::string& word : FKeywords) items.push_back({word, ckKeyword, "", "", ""});
  for (const TDeclaration& d : FDeclarations.Names)
    if (d.Owner.empty()) items.push_back(ItemOf(d));
  for (const TBuiltinsClass& cls : FBuiltins.Classes()) {
    // Built-in class names are listed with no owner, followed by their members that can be called
    // without the class name.
    items.push_back({cls.Name, ckClass, "", "", cls.Description});
    for (const TBuiltinsMember& m : cls.Members)
      if (m.Usage == muGlobal) items.push_back(ItemOf(cls, m));
  }
}

void TCompletionModel::AddBuiltinMembers(const TCompletionContext& context, std::vector<TCompletionItem>& items) const {
  bool scope = context.Place == cpScope;
  for (const TBuiltinsClass& cls : FBuiltins.Classes()) {
    // An empty receiver takes the members of every built-in class.
    if (!context.Receiver.empty() && cls.Name != context.Receiver) continue;
    for (const TBuiltinsMember& m : cls.Members)
      if ((m.Usage == muMethod) != scope) items.push_back(ItemOf(cls, m));
  }
}

std::vector<TCompletionItem> TCompletionModel::Items(const TCompletionContext& context) const {
  std::vector<TCompletionItem> all;
  if (context.Place == cpWord) {
    AddWords(all);
  } else if (context.Place == cpScope) {
    // A scope on a declared class offers nothing.
    if (FBuiltins.FindClass(context.Receiver)) AddBuiltinMembers(context, all);
  } else if (context.Receiver.empty()) {
    AddBuiltinMembers(context, all);
    for (const TDeclaration& d : FDeclarations.Names)
      if (!d.Owner.empty() && d.Name != d.Owner) all.push_back(ItemOf(d));
  } else if (FBuiltins.FindClass(context.Receiver)) {
    AddBuiltinMembers(context, all);
  } else {
    for (const TDeclaration* d : DocumentMembers(context.Receiver)) all.push_back(ItemOf(*d));
  }
  std::vector<TCompletionItem> result;
  std::set<std::string> seen;
  for (TCompletionItem& item : all)
    if (StartsWithNoCase(item.Word, context.Prefix) && seen.insert(item.Word).second) result.push_back(std::move(item));
  std::stable_sort(result.begin(), result.end(), [](const TCompletionItem& a, const TCompletionItem& b) { return LessNoCase(a.Word, b.Word); });
  return result;
}

// ---- call tips ----

std::string TCompletionModel::CallTip(const TCompletionContext& context) const {
  std::vector<std::string> tips;
  // Keeps the first MostCallTips distinct tips and ignores the rest.
  auto add = [&tips](std::string tip) {
    if (tips.size() < MostCallTips && std::find(tips.begin(), tips.end(), tip) == tips.end()) tips.push_back(std::move(tip));
  };
  const std::string& name = context.Prefix;
  // True for an empty receiver or a built-in class, false for a declared one.
  bool builtin = context.Receiver.empty() || FBuiltins.FindClass(context.Receiver);
  if (context.Place == cpWord) {
    for (const TDeclaration& d : FDeclarations.Names)
      if (d.Kind == dkFunction && d.Name == name && (d.Owner.empty() || d.Owner == name)) add(TipOf(d.Signature, d.Description));
    for (const TBuiltinsClass& cls : FBuiltins.Classes())
      for (const TBuiltinsMember& m : cls.Members)
        if (m.Usage == muGlobal && m.Name == name) add(TipOf(m.Signature, m.Description));
  } else if (builtin) {
    for (const TBuiltinsClass& cls : FBuiltins.Classes()) {
      if (!context.Receiver.empty() && cls.Name != context.Receiver) continue;
      for (const TBuiltinsMember& m : cls.Members)
        if (m.Name == name && (m.Usage == muMethod) == (context.Place == cpMember)) add(TipOf(m.Signature, m.Description));
    }
  }
  // Member calls also look at the document's methods, and with an unknown receiver at the methods
  // of every declared class.
  if (context.Place == cpMember) {
    std::vector<const TDeclaration*> members;
    if (!context.Receiver.empty()) members = DocumentMembers(context.Receiver);
    else
      for (const TDeclaration& d : FDeclarations.Names) members.push_back(&d);
    for (const TDeclaration* d : members)
      if (d->Kind == dkFunction && !d->Owner.empty() && d->Name == name) add(TipOf(d->Signature, d->Description));
  }
  std::string tip;
  // Tips are joined with newlines, and each tip may itself hold two lines.
  for (const std::string& t : tips) tip += (tip.empty() ? "" : "\n") + t;
  return tip;
}
