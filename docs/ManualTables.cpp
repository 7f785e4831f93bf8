/*
 * Builds the three generated HTML parts of the manual (keywords, errors and builtins) from the
 * kernel's own tables, and supplies the escaping and anchor helpers they share. GeneratedPart
 * dispatches by name to a part builder. GeneratedPartNames lists the same three names, so the
 * manual writer can check that each one is placed. Every builder escapes table text through
 * HtmlEscape and wraps it with Cell and Code. Builtin index links and section ids both come from
 * AnchorId with the same prefix, so they match.
 */
#include "ManualTables.h"

#include <algorithm>
#include <vector>

#include "OvrError.h"
#include "OvrLex.h"
#include "OvrLib.h"
#include "OvrOps.h"

namespace {

using namespace Ovrel;

// Html is inserted as it is, so plain text must be escaped first; Code does that for its text.
std::string Cell(std::string_view Tag, std::string_view Html) {
  std::string cell = "<";
  cell.append(Tag).append(">").append(Html).append("</").append(Tag).append(">");
  return cell;
}

std::string Code(std::string_view Text) { return Cell("code", HtmlEscape(Text)); }

// The words in byte order, which puts the __ words first; the kernel's own list keeps the fixed
// order that the editor's keyword list has always had.
std::string KeywordsPart() {
  size_t count = 0;
  const TKeywordInfo* table = KeywordTable(count);
  std::vector<const TKeywordInfo*> words;
  for (size_t i = 0; i < count; ++i) words.push_back(&table[i]);
  // stable_sort keeps the table's own order among equal words.
  std::stable_sort(words.begin(), words.end(),
                   [](const TKeywordInfo* A, const TKeywordInfo* B) { return std::string_view(A->Word) < B->Word; });
  std::string html = "<table class=\"ref\" id=\"keyword-table\">\n"
                     "<thead><tr><th>单词</th><th>状态</th><th>含义</th></tr></thead>\n<tbody>\n";
  for (const TKeywordInfo* word : words) {
    // Only tkReserved words get the reserved row class and label; every other kind counts as used.
    bool used = word->Kind != tkReserved;
    html += "<tr" + std::string(used ? "" : " class=\"reserved\"") + ">" + Cell("td", Code(word->Word)) +
            Cell("td", used ? "使用" : "仅保留") + Cell("td", HtmlEscape(word->Description)) + "</tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

// A negative MaxArgs means no upper limit. MinArgs 0 then reads as any count, and MinArgs 2 as at
// least 2. Otherwise min 1, max 1 gives "1", and min 1, max 3 gives a range.
std::string ArgumentCount(const TBuiltinMember& Member) {
  if (Member.MaxArgs < 0)
    return Member.MinArgs == 0 ? "任意个" : "至少 " + std::to_string(Member.MinArgs) + " 个";
  if (Member.MinArgs == Member.MaxArgs) return std::to_string(Member.MinArgs);
  return std::to_string(Member.MinArgs) + " 到 " + std::to_string(Member.MaxArgs);
}

// True when any member is not a plain call, that is, when something is reached through the class
// name.
bool HasClassMembers(const TBuiltinClass& Class) {
  for (size_t i = 0; i < Class.Count; ++i)
    if (Class.Members[i].Kind != mkCall) return true;
  return false;
}

// How a script reaches the members of the class: as methods of a value, or through the name.
std::string UsageText(const TBuiltinClass& Class) {
  std::string name = HtmlEscape(Class.Name);
  std::string statics = HasClassMembers(Class) ? "类的函数和常量写作 <code>" + name + "::名字</code>。" : "";
  // vtObject is tested before the other self types. vtNil means there is no self value, and then
  // Global decides whether the class prefix may be dropped.
  if (Class.SelfType == vtObject) return "方法作用于这种对象，写作 <code>值.方法(参数)</code>。" + statics;
  if (Class.SelfType != vtNil)
    return "方法作用于 " + Code(TypeName(Class.SelfType)) + " 类型的值，写作 <code>值.方法(参数)</code>。" + statics;
  if (Class.Global)
    return "写作 <code>" + name + "::名字(参数)</code>，也可以省略 <code>" + name + "::</code> 直接调用。";
  return "写作 <code>" + name + "::名字(参数)</code>，常量写作 <code>" + name + "::名字</code>。";
}

// The member as a script writes it: "值.upper()", "int::parse(...)", "int::max", "println(...)".
std::string MemberUsage(const TBuiltinClass& Class, const TBuiltinMember& Member) {
  // MaxArgs 0 shows "()"; every other count shows "(...)", even when all arguments are optional.
  std::string call = std::string(Member.Name) + (Member.MaxArgs == 0 ? "()" : "(...)");
  if (Member.Kind == mkProperty) return std::string(Class.Name) + "::" + Member.Name;
  if (Member.Kind == mkStatic) return std::string(Class.Name) + "::" + call;
  // Plain calls on a class with a self type are written on a value; only a Global class without
  // one drops the prefix.
  if (Class.SelfType != vtNil) return "值." + call;
  return Class.Global ? call : std::string(Class.Name) + "::" + call;
}

std::string ClassIndex(const TBuiltinClass* Classes, size_t Count) {
  std::string html = "<ul class=\"index\" id=\"builtin-index\">\n";
  for (size_t i = 0; i < Count; ++i)
    html += "<li><a href=\"#" + AnchorId("builtin-", Classes[i].Name) + "\">" + Code(Classes[i].Name) + "</a> " +
            HtmlEscape(Classes[i].Description) + "（" + std::to_string(Classes[i].Count) + " 个成员）</li>\n";
  return html + "</ul>\n";
}

std::string ClassSection(const TBuiltinClass& Class) {
  std::string html = "<section class=\"builtin\" id=\"" + AnchorId("builtin-", Class.Name) + "\">\n" +
                     Cell("h3", Code(Class.Name) + " " + HtmlEscape(Class.Description)) + "\n" +
                     Cell("p", UsageText(Class)) + "\n";
  html += "<table class=\"ref\">\n<thead><tr><th>签名</th><th>写法</th><th>参数个数</th><th>说明</th></tr></thead>\n"
          "<tbody>\n";
  for (size_t i = 0; i < Class.Count; ++i) {
    const TBuiltinMember& member = Class.Members[i];
    html += "<tr>" + Cell("td", Code(member.Signature)) + Cell("td", Code(MemberUsage(Class, member))) +
            Cell("td", member.Kind == mkProperty ? "" : HtmlEscape(ArgumentCount(member))) +
            Cell("td", HtmlEscape(member.Description)) + "</tr>\n";
  }
  return html + "</tbody>\n</table>\n</section>\n";
}

std::string BuiltinsPart() {
  size_t count = 0;
  const TBuiltinClass* classes = BuiltinClasses(count);
  size_t members = 0;
  for (size_t i = 0; i < count; ++i) members += classes[i].Count;
  std::string html = "<p>内置库共有 " + std::to_string(count) + " 个类、" + std::to_string(members) + " 个成员：</p>\n";
  html += ClassIndex(classes, count);
  for (size_t i = 0; i < count; ++i) html += ClassSection(classes[i]);
  return html;
}

std::string ErrorsPart() {
  size_t count = 0;
  const TErrorInfo* table = ErrorTable(count);
  std::string html = "<table class=\"ref\" id=\"error-table\">\n"
                     "<thead><tr><th>编号</th><th>名称</th><th>阶段</th><th>说明</th></tr></thead>\n<tbody>\n";
  for (size_t i = 0; i < count; ++i) {
    const TErrorInfo& info = table[i];
    // The ecNone entry is not a real error, so it gets no row.
    if (info.Code == ecNone) continue;
    html += "<tr id=\"error-" + std::to_string(info.Code) + "\">" + Cell("td", std::to_string(info.Code)) +
            Cell("td", Code(info.Name)) + Cell("td", info.Code < 2000 ? "编译" : "运行") +
            Cell("td", HtmlEscape(info.Description)) + "</tr>\n";
  }
  return html + "</tbody>\n</table>\n";
}

}  // namespace

// Bytes above 0x7F pass through unchanged, so UTF-8 text stays intact. The five escapes let the
// text sit in element content and in quoted attributes.
std::string HtmlEscape(std::string_view Text) {
  std::string html;
  html.reserve(Text.size());
  for (char c : Text) {
    switch (c) {
      case '&': html += "&amp;"; break;
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      case '"': html += "&quot;"; break;
      case '\'': html += "&#39;"; break;
      default: html += c;
    }
  }
  return html;
}

// Letters, digits and '-' are kept, and every other byte becomes '_' plus two uppercase hex
// digits. For example, "a.b" becomes the prefix plus "a_2Eb". '_' itself is encoded too, so
// different names never give the same id.
std::string AnchorId(std::string_view Prefix, std::string_view Name) {
  static const char Hex[] = "0123456789ABCDEF";
  std::string id(Prefix);
  for (char c : Name) {
    unsigned char b = static_cast<unsigned char>(c);
    bool plain = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z') || (b >= '0' && b <= '9') || b == '-';
    if (plain) {
      id += c;
    } else {
      id += '_';
      id += Hex[b >> 4];
      id += Hex[b & 15];
    }
  }
  return id;
}

const std::vector<std::string>& GeneratedPartNames() {
  // These names must match the branches of GeneratedPart; Finish checks them in this order.
  static const std::vector<std::string> Names = {"keywords", "errors", "builtins"};
  return Names;
}

// An unknown name returns false and leaves Html untouched.
bool GeneratedPart(std::string_view Name, std::string& Html) {
  if (Name == "keywords") Html = KeywordsPart();
  else if (Name == "errors") Html = ErrorsPart();
  else if (Name == "builtins") Html = BuiltinsPart();
  else return false;
  return true;
}
