#include "BuiltinList.h"

#include <memory>

#include "SysUtils.h"
#include "ovru.h"
#include "zo/ZoZmlDocument.h"

namespace {

constexpr const char* BuiltinsScript = "return sys::builtins().content();";

TMemberUsage UsageOf(std::string_view Text) {
  if (Text == "function") return muFunction;
  if (Text == "global") return muGlobal;
  if (Text == "constant") return muConstant;
  return muMethod;
}

}  // namespace

TBuiltins TBuiltins::Load(TComponent* Owner) {
  auto Engine = std::make_unique<TOvrEngine>(Owner);
  Engine->Execute(BuiltinsScript, false);
  return FromZml(Engine->ResultText());
}

TBuiltins TBuiltins::FromZml(std::string_view Text) {
  auto Document = std::make_unique<TZmlDocument>(std::string());
  Document->LoadFromText(std::string(Text));
  TBuiltins List;
  TZmlNode* Root = Document->Root();
  for (int C = 0; C < Root->ChildCount(); ++C) {
    TZmlNode* Class = Root->GetChild(C);
    TBuiltinsClass& Entry = List.FClasses.emplace_back();
    Entry.Name = Class->Value();
    Entry.Description = Class->Attributes().GetValue("description", "");
    for (int M = 0; M < Class->ChildCount(); ++M) {
      TZmlNode* Member = Class->GetChild(M);
      TBuiltinsMember& Row = Entry.Members.emplace_back();
      Row.Signature = Trim(Member->Value());
      Row.Name = MemberNameOf(Row.Signature);
      Row.Description = Member->Attributes().GetValue("description", "");
      Row.Usage = UsageOf(Member->Attributes().GetValue("usage", ""));
    }
  }
  return List;
}

const TBuiltinsClass* TBuiltins::FindClass(std::string_view Name) const {
  for (const TBuiltinsClass& Class : FClasses)
    if (Class.Name == Name) return &Class;
  return nullptr;
}

void SplitSignature(std::string_view Signature, std::string& Result, std::string& Member) {
  std::string Text = Trim(Signature);
  size_t Blank = Text.find(' ');
  if (Blank == std::string::npos) {
    Result.clear();
    Member = Text;
    return;
  }
  Result = Trim(std::string_view(Text).substr(0, Blank));
  Member = Trim(std::string_view(Text).substr(Blank + 1));
}

std::string MemberNameOf(std::string_view Signature) {
  std::string Result, Member;
  SplitSignature(Signature, Result, Member);
  return Trim(std::string_view(Member).substr(0, Member.find('(')));
}
