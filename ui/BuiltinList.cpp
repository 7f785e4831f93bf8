/*
 * Builds the list of built-in classes, either by running a fixed script in a script engine and
 * parsing the text it returns, or directly from ZML text. FromZml reads exactly two levels under
 * the root: each child is a class and each grandchild a member, whose trimmed value is its
 * signature and whose name comes from that signature through MemberNameOf and SplitSignature.
 */
#include "BuiltinList.h"

#include <memory>

#include "SysUtils.h"
#include "ovru.h"
#include "zo/ZoZmlDocument.h"

namespace {

constexpr const char* BuiltinsScript = "return sys::builtins().content();";

// Any other usage text counts as a method, and so does a member without the attribute, since it is
// read with the default "".
TMemberUsage UsageOf(std::string_view Text) {
  if (Text == "function") return muFunction;
  if (Text == "global") return muGlobal;
  if (Text == "constant") return muConstant;
  return muMethod;
}

}  // namespace

TBuiltins TBuiltins::Load(TComponent* owner) {
  // The engine is destroyed when Load returns, after its result text has been parsed.
  auto engine = std::make_unique<TOvrEngine>(owner);
  engine->Execute(BuiltinsScript, false);
  return FromZml(engine->ResultText());
}

TBuiltins TBuiltins::FromZml(std::string_view Text) {
  auto document = std::make_unique<TZmlDocument>(std::string());
  document->LoadFromText(std::string(Text));
  TBuiltins list;
  TZmlNode* root = document->Root();
  for (int c = 0; c < root->ChildCount(); ++c) {
    TZmlNode* cls = root->GetChild(c);
    // Classes keep their order in the text and duplicates are not merged, so FindClass finds the
    // first one of a name.
    TBuiltinsClass& entry = list.FClasses.emplace_back();
    entry.Name = cls->Value();
    entry.Description = cls->Attributes().GetValue("description", "");
    for (int m = 0; m < cls->ChildCount(); ++m) {
      TZmlNode* member = cls->GetChild(m);
      TBuiltinsMember& row = entry.Members.emplace_back();
      // "int find(string what[, int from])" gives the name "find".
      row.Signature = Trim(member->Value());
      row.Name = MemberNameOf(row.Signature);
      row.Description = member->Attributes().GetValue("description", "");
      row.Usage = UsageOf(member->Attributes().GetValue("usage", ""));
    }
  }
  return list;
}

const TBuiltinsClass* TBuiltins::FindClass(std::string_view Name) const {
  for (const TBuiltinsClass& cls : FClasses)
    if (cls.Name == Name) return &cls;
  return nullptr;
}

void SplitSignature(std::string_view signature, std::string& result, std::string& member) {
  std::string text = Trim(signature);
  size_t blank = text.find(' ');
  if (blank == std::string::npos) {
    result.clear();
    member = text;
    return;
  }
  // "string trim()" splits at its first blank into "string" and "trim()"; "trim()" alone gives an
  // empty result type.
  result = Trim(std::string_view(text).substr(0, blank));
  member = Trim(std::string_view(text).substr(blank + 1));
}

std::string MemberNameOf(std::string_view signature) {
  std::string result, member;
  SplitSignature(signature, result, member);
  // Without "(" the whole member text is the name, so a constant signature such as "int MAX" gives
  // "MAX".
  return Trim(std::string_view(member).substr(0, member.find('(')));
}
