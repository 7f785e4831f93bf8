/*
 * Produces the text behind sys::builtins().content() and the class whose objects carry that
 * method. BuiltinsZml walks the registry in its order and writes a node per class with its
 * description, then under it each member's signature, description and usage. Every value passes
 * through ZmlValue, and lines are indented two spaces per level. Descriptions are converted from
 * UTF-8 to GBK on the way; one that cannot be converted raises, and no text is returned.
 * BuiltinListClass builds a script class once, with one method per member of BuiltinsClass, each
 * pointing at its native member.
 */
#include "OvrLibBuiltins.h"

#include <memory>
#include <vector>

#include "CodePage.h"
#include "OvrLibCall.h"
#include "OvrProgram.h"

namespace Ovrel {

namespace {

std::string Gbk(const char* utf8) {
  std::string text;
  // The conversion fails as a whole; no partly converted description is ever written.
  if (!TryUtf8ToAnsi(utf8, text)) throw EOvrError(ecValue, "content(): a description cannot be written in GBK");
  return text;
}

void AddLine(std::string& out, int Level, std::string_view Name, std::string_view Value) {
  // Level 2 gives four spaces, as in "    .description=..."; every line ends in CR LF.
  out.append(static_cast<size_t>(2 * Level), ' ').append(Name).append("=").append(ZmlValue(Value)).append("\r\n");
}

TValue BuiltinsContent(TVm& vm, TValue* Args, int argc) {
  // A method call: the receiver is Args[0], and content takes no arguments of its own.
  TCall call(vm, Args, argc, "content", true);
  return call.String(BuiltinsZml());
}

const TBuiltinMember Members[] = {
    {"content", "string content()",
     "内置类及其成员的列表，ZML 格式：每个类一个节点，其下每个成员一个节点（值为签名，属性 description 为说明，属性 usage 为写法：method 值的方法、function 类::函数、global 可以省略类名的函数、constant 类::常量）",
     BuiltinsContent, 0, 0},
};

// The class of the objects sys::builtins() makes: one method for each member above.
struct TNativeClass {
  TClass Class;
  std::vector<std::unique_ptr<TFunction>> Methods;

  // The unique_ptrs in Methods own the functions, while Class.Methods holds raw pointers to them,
  // keyed by name.
  explicit TNativeClass(const TBuiltinClass& Source) {
    Class.Name = Source.Name;
    for (size_t i = 0; i < Source.Count; ++i) {
      auto method = std::make_unique<TFunction>();
      method->Name = Source.Members[i].Name;
      method->Owner = &Class;
      // Points into the static Members table, which lives as long as the program.
      method->Native = &Source.Members[i];
      Class.Methods[method->Name] = method.get();
      Methods.push_back(std::move(method));
    }
  }
};

}  // namespace

const TBuiltinClass BuiltinsClass = {"builtins", "sys::builtins() 返回的对象：内置类及其成员的列表", vtObject, false, Members, CountOf(Members)};

const TClass* BuiltinListClass() {
  // Built once, at the first call; every later call answers the same class.
  static const TNativeClass native(BuiltinsClass);
  return &native.Class;
}

std::string ZmlValue(std::string_view Value) {
  std::string out;
  // Two spare bytes cover the trailing ";"; each escape grows the string further.
  out.reserve(Value.size() + 2);
  for (char c : Value) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\r': out += "\\r"; break;
      case '\n': out += "\\n"; break;
      default: out += c;
    }
  }
  // The value "a " is written "a ;", and "x;" is written "x;;".
  if (!Value.empty() && (static_cast<unsigned char>(Value.back()) <= ' ' || Value.back() == ';')) out += ';';
  return out;
}

// How a script writes the member: value.name(...), Class::name(...), name(...), Class::name.
const char* MemberUsage(const TBuiltinClass& cls, const TBuiltinMember& member) {
  // The order of the tests matters: properties and statics are named by their kind first, and only
  // call members depend on the class, as methods of a value class or as functions of a namespace.
  if (member.Kind == mkProperty) return "constant";
  if (member.Kind == mkStatic) return "function";
  if (cls.SelfType != vtNil) return "method";
  return cls.Global ? "global" : "function";
}

std::string BuiltinsZml() {
  std::string out;
  AddLine(out, 0, "builtins", "ovrel");
  size_t count = 0;
  const TBuiltinClass* classes = BuiltinClasses(count);
  for (size_t c = 0; c < count; ++c) {
    const TBuiltinClass& cls = classes[c];
    AddLine(out, 1, "class", cls.Name);
    AddLine(out, 2, ".description", Gbk(cls.Description));
    for (size_t m = 0; m < cls.Count; ++m) {
      AddLine(out, 2, "member", cls.Members[m].Signature);
      AddLine(out, 3, ".description", Gbk(cls.Members[m].Description));
      AddLine(out, 3, ".usage", MemberUsage(cls, cls.Members[m]));
    }
  }
  return out;
}

}  // namespace Ovrel
