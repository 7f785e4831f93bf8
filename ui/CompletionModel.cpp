#include "CompletionModel.h"

#include <algorithm>
#include <set>

namespace {

constexpr size_t MostCallTips = 4;
constexpr const char* NewKeyword = "new";
constexpr const char* ThisKeyword = "this";

bool IsWordByte(char C) { return (C >= 'a' && C <= 'z') || (C >= 'A' && C <= 'Z') || (C >= '0' && C <= '9') || C == '_'; }
char Lower(char C) { return C >= 'A' && C <= 'Z' ? static_cast<char>(C - 'A' + 'a') : C; }

bool StartsWithNoCase(std::string_view Word, std::string_view Prefix) {
  if (Prefix.size() > Word.size()) return false;
  for (size_t I = 0; I < Prefix.size(); ++I)
    if (Lower(Word[I]) != Lower(Prefix[I])) return false;
  return true;
}

bool LessNoCase(const std::string& A, const std::string& B) {
  size_t N = std::min(A.size(), B.size());
  for (size_t I = 0; I < N; ++I)
    if (Lower(A[I]) != Lower(B[I])) return Lower(A[I]) < Lower(B[I]);
  return A.size() != B.size() ? A.size() < B.size() : A < B;
}

std::string_view TrimRight(std::string_view Text) {
  while (!Text.empty() && (Text.back() == ' ' || Text.back() == '\t')) Text.remove_suffix(1);
  return Text;
}

// The word that Text ends with, and Text before it.
std::string_view TrailingWord(std::string_view Text, std::string_view& Before) {
  size_t Start = Text.size();
  while (Start > 0 && IsWordByte(Text[Start - 1])) --Start;
  Before = Text.substr(0, Start);
  return Text.substr(Start);
}

bool IsNumber(std::string_view Word) { return !Word.empty() && Word.front() >= '0' && Word.front() <= '9'; }

// Where the bracket that closes Text (its last byte) opens; npos when it does not. Brackets in
// strings are not told apart: the line is short and this is a guess.
size_t OpeningBracket(std::string_view Text) {
  char Close = Text.back(), Open = Close == ')' ? '(' : '[';
  int Depth = 0;
  for (size_t I = Text.size(); I-- > 0;) {
    if (Text[I] == Close) ++Depth;
    if (Text[I] == Open && --Depth == 0) return I;
  }
  return std::string_view::npos;
}

TCompletionItem ItemOf(const TDeclaration& D) {
  TCompletionItem Item;
  Item.Word = D.Name;
  Item.Kind = D.Kind == dkClass ? ckClass : D.Kind == dkFunction ? ckFunction : ckVariable;
  Item.Owner = D.Owner;
  Item.Signature = D.Kind == dkFunction ? D.Signature : D.Type.empty() ? D.Name : D.Type + " " + D.Name;
  Item.Description = D.Description;
  return Item;
}

TCompletionItem ItemOf(const TBuiltinsClass& Class, const TBuiltinsMember& Member) {
  TCompletionKind Kind = Member.Usage == muConstant ? ckConstant : ckFunction;
  return {Member.Name, Kind, Class.Name, Member.Signature, Member.Description};
}

std::string TipOf(std::string_view Signature, std::string_view Description) {
  std::string Tip(Signature);
  if (!Description.empty()) Tip.append("\n").append(Description);
  return Tip;
}

}  // namespace

void TCompletionModel::SetKeywords(std::string_view CommaList) {
  FKeywords.clear();
  while (!CommaList.empty()) {
    size_t Comma = CommaList.find(',');
    std::string_view Word = CommaList.substr(0, Comma);
    while (!Word.empty() && Word.front() == ' ') Word.remove_prefix(1);
    Word = TrimRight(Word);
    if (!Word.empty()) FKeywords.emplace_back(Word);
    CommaList = Comma == std::string_view::npos ? std::string_view() : CommaList.substr(Comma + 1);
  }
  FKeywordSet = std::set<std::string, std::less<>>(FKeywords.begin(), FKeywords.end());
}

bool TCompletionModel::IsKeyword(std::string_view Word) const { return FKeywordSet.find(Word) != FKeywordSet.end(); }

bool TCompletionModel::IsClass(std::string_view Name) const {
  if (FBuiltins.FindClass(Name)) return true;
  return std::any_of(FDeclarations.Names.begin(), FDeclarations.Names.end(),
                     [&](const TDeclaration& D) { return D.Kind == dkClass && D.Name == Name; });
}

// ---- the context ----

TCompletionContext TCompletionModel::ContextAt(std::string_view LineBefore, size_t Offset) const {
  TCompletionContext Context;
  std::string_view Before;
  Context.Prefix = std::string(TrailingWord(LineBefore, Before));
  if (Before.ends_with("::")) {
    std::string_view Ignored;
    Context.Place = cpScope;
    Context.Receiver = std::string(TrailingWord(TrimRight(Before.substr(0, Before.size() - 2)), Ignored));
  } else if (Before.ends_with('.') && !Before.ends_with("..")) {
    std::string_view Value = Before.substr(0, Before.size() - 1), Ignored;
    if (IsNumber(TrailingWord(Value, Ignored))) return Context;  // a decimal point
    Context.Place = cpMember;
    Context.Receiver = TypeOfExpression(Value, Offset);
  }
  return Context;
}

std::string TCompletionModel::TypeOfExpression(std::string_view Text, size_t Offset) const {
  Text = TrimRight(Text);
  if (Text.empty()) return std::string();
  char Last = Text.back();
  if (Last == '"') return IsClass("string") ? "string" : "";
  if (Last == '\'') return IsClass("char") ? "char" : "";
  if (Last == ']') {
    size_t Open = OpeningBracket(Text);
    if (Open == std::string_view::npos) return std::string();
    std::string_view Before = TrimRight(Text.substr(0, Open));
    bool Indexing = !Before.empty() && (IsWordByte(Before.back()) || Before.back() == ')' || Before.back() == ']' || Before.back() == '"');
    return !Indexing && IsClass("list") ? "list" : "";
  }
  if (Last == ')') {
    size_t Open = OpeningBracket(Text);
    if (Open == std::string_view::npos) return std::string();
    std::string_view Before;
    std::string_view Name = TrailingWord(TrimRight(Text.substr(0, Open)), Before);
    if (Name.empty()) return std::string();
    Before = TrimRight(Before);
    if (Before.ends_with("::")) {
      std::string_view Ignored;
      return MemberResult(std::string(TrailingWord(TrimRight(Before.substr(0, Before.size() - 2)), Ignored)), Name, true);
    }
    if (Before.ends_with('.')) return MemberResult(TypeOfExpression(Before.substr(0, Before.size() - 1), Offset), Name, false);
    std::string_view Ignored;
    if (TrailingWord(Before, Ignored) == NewKeyword) return IsClass(Name) ? std::string(Name) : "";
    return CallResult(Name);
  }
  std::string_view Before;
  std::string_view Word = TrailingWord(Text, Before);
  if (Word.empty() || IsNumber(Word)) return std::string();
  if (Word == ThisKeyword) return FDeclarations.ClassAt(Offset);
  std::string Type = FDeclarations.TypeOf(Word, Offset);
  return IsClass(Type) ? Type : "";
}

// A signature's result type when it is a class ("string trim()" gives string).
std::string TCompletionModel::ResultClass(std::string_view Signature) const {
  std::string Result, Member;
  SplitSignature(Signature, Result, Member);
  return IsClass(Result) ? Result : "";
}

// What Class's member Name gives: a method of a value (Scope false) or a class function.
std::string TCompletionModel::MemberResult(const std::string& Class, std::string_view Name, bool Scope) const {
  if (const TBuiltinsClass* Builtin = FBuiltins.FindClass(Class)) {
    for (const TBuiltinsMember& M : Builtin->Members)
      if (M.Name == Name && (M.Usage == muMethod) != Scope) return ResultClass(M.Signature);
    return std::string();
  }
  for (const TDeclaration* D : DocumentMembers(Class))
    if (D->Kind == dkFunction && D->Name == Name) return IsClass(D->Type) ? D->Type : "";
  return std::string();
}

std::string TCompletionModel::CallResult(std::string_view Name) const {
  for (const TBuiltinsClass& Class : FBuiltins.Classes())
    for (const TBuiltinsMember& M : Class.Members)
      if (M.Usage == muGlobal && M.Name == Name) return ResultClass(M.Signature);
  for (const TDeclaration& D : FDeclarations.Names)
    if (D.Kind == dkFunction && D.Owner.empty() && D.Name == Name) return IsClass(D.Type) ? D.Type : "";
  return std::string();
}

// The fields and methods of a class the document declares, with those of its base classes.
std::vector<const TDeclaration*> TCompletionModel::DocumentMembers(const std::string& Class) const {
  std::vector<const TDeclaration*> Members;
  std::set<std::string> Seen;
  for (std::string Name = Class; !Name.empty() && Seen.insert(Name).second;) {
    std::string Base;
    for (const TDeclaration& D : FDeclarations.Names) {
      if (D.Owner == Name && D.Name != Name) Members.push_back(&D);
      if (D.Kind == dkClass && D.Name == Name) Base = D.Type;
    }
    Name = Base;
  }
  return Members;
}

// ---- the list ----

void TCompletionModel::AddWords(std::vector<TCompletionItem>& Items) const {
  for (const std::string& Word : FKeywords) Items.push_back({Word, ckKeyword, "", "", ""});
  for (const TDeclaration& D : FDeclarations.Names)
    if (D.Owner.empty()) Items.push_back(ItemOf(D));
  for (const TBuiltinsClass& Class : FBuiltins.Classes()) {
    Items.push_back({Class.Name, ckClass, "", "", Class.Description});
    for (const TBuiltinsMember& M : Class.Members)
      if (M.Usage == muGlobal) Items.push_back(ItemOf(Class, M));
  }
}

void TCompletionModel::AddBuiltinMembers(const TCompletionContext& Context, std::vector<TCompletionItem>& Items) const {
  bool Scope = Context.Place == cpScope;
  for (const TBuiltinsClass& Class : FBuiltins.Classes()) {
    if (!Context.Receiver.empty() && Class.Name != Context.Receiver) continue;
    for (const TBuiltinsMember& M : Class.Members)
      if ((M.Usage == muMethod) != Scope) Items.push_back(ItemOf(Class, M));
  }
}

std::vector<TCompletionItem> TCompletionModel::Items(const TCompletionContext& Context) const {
  std::vector<TCompletionItem> All;
  if (Context.Place == cpWord) {
    AddWords(All);
  } else if (Context.Place == cpScope) {
    if (FBuiltins.FindClass(Context.Receiver)) AddBuiltinMembers(Context, All);
  } else if (Context.Receiver.empty()) {
    AddBuiltinMembers(Context, All);
    for (const TDeclaration& D : FDeclarations.Names)
      if (!D.Owner.empty() && D.Name != D.Owner) All.push_back(ItemOf(D));
  } else if (FBuiltins.FindClass(Context.Receiver)) {
    AddBuiltinMembers(Context, All);
  } else {
    for (const TDeclaration* D : DocumentMembers(Context.Receiver)) All.push_back(ItemOf(*D));
  }
  std::vector<TCompletionItem> Result;
  std::set<std::string> Seen;
  for (TCompletionItem& Item : All)
    if (StartsWithNoCase(Item.Word, Context.Prefix) && Seen.insert(Item.Word).second) Result.push_back(std::move(Item));
  std::stable_sort(Result.begin(), Result.end(), [](const TCompletionItem& A, const TCompletionItem& B) { return LessNoCase(A.Word, B.Word); });
  return Result;
}

// ---- call tips ----

std::string TCompletionModel::CallTip(const TCompletionContext& Context) const {
  std::vector<std::string> Tips;
  auto Add = [&Tips](std::string Tip) {
    if (Tips.size() < MostCallTips && std::find(Tips.begin(), Tips.end(), Tip) == Tips.end()) Tips.push_back(std::move(Tip));
  };
  const std::string& Name = Context.Prefix;
  bool Builtin = Context.Receiver.empty() || FBuiltins.FindClass(Context.Receiver);
  if (Context.Place == cpWord) {
    for (const TDeclaration& D : FDeclarations.Names)
      if (D.Kind == dkFunction && D.Name == Name && (D.Owner.empty() || D.Owner == Name)) Add(TipOf(D.Signature, D.Description));
    for (const TBuiltinsClass& Class : FBuiltins.Classes())
      for (const TBuiltinsMember& M : Class.Members)
        if (M.Usage == muGlobal && M.Name == Name) Add(TipOf(M.Signature, M.Description));
  } else if (Builtin) {
    for (const TBuiltinsClass& Class : FBuiltins.Classes()) {
      if (!Context.Receiver.empty() && Class.Name != Context.Receiver) continue;
      for (const TBuiltinsMember& M : Class.Members)
        if (M.Name == Name && (M.Usage == muMethod) == (Context.Place == cpMember)) Add(TipOf(M.Signature, M.Description));
    }
  }
  if (Context.Place == cpMember) {
    std::vector<const TDeclaration*> Members;
    if (!Context.Receiver.empty()) Members = DocumentMembers(Context.Receiver);
    else
      for (const TDeclaration& D : FDeclarations.Names) Members.push_back(&D);
    for (const TDeclaration* D : Members)
      if (D->Kind == dkFunction && !D->Owner.empty() && D->Name == Name) Add(TipOf(D->Signature, D->Description));
  }
  std::string Tip;
  for (const std::string& T : Tips) Tip += (Tip.empty() ? "" : "\n") + T;
  return Tip;
}
