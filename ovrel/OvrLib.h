#pragma once
// The registry of built-in classes and their members. Every built-in the language knows is an
// entry here, with its signature and a one-line description: the compiler finds built-ins here,
// the interpreter calls them from here, and the list of built-ins (sys::builtins()) and the
// manual are made from it.
//
// A class is either a namespace (SelfType vtNil: "math", "sys"), or the class of a value type
// ("string", "list", ...), whose members are methods of values of that type (s.upper()) and may
// also hold functions and properties of the class's namespace (int::parse("7"), int::max).
// The class "builtins" describes the object that sys::builtins() answers.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "OvrValue.h"

namespace Ovrel {

class TVm;
struct TClass;

// A built-in: Args holds the arguments (for a method, the receiver first); the result is returned.
using TNativeFn = TValue (*)(TVm& vm, TValue* Args, int argc);

// How a member is reached.
enum TMemberKind : uint8_t {
  mkCall,      // a method of the class's values (value.name(...)); in a namespace, a function
  mkStatic,    // a function of a value class's namespace: Class::name(...)
  mkProperty,  // a value read as Class::name, without parentheses; MinArgs and MaxArgs are 0
};

struct TBuiltinMember {
  const char* Name;
  // "rettype name(params)" for methods and functions ("void" when nothing is returned), "type
  // name" for properties; optional parameters stand in brackets, "..." marks any number.
  const char* Signature;
  const char* Description;  // one line, UTF-8, Simplified Chinese
  TNativeFn Fn;
  int MinArgs;
  int MaxArgs;  // -1: any number; the receiver of a method is not counted
  TMemberKind Kind = mkCall;
};

struct TBuiltinClass {
  const char* Name;
  const char* Description;  // one line, UTF-8, Simplified Chinese
  TValueType SelfType;      // members are methods of values of this type; vtNil for a namespace
  bool Global;              // members can be called without "Name::"
  const TBuiltinMember* Members;
  size_t Count;
};

const TBuiltinClass* BuiltinClasses(size_t& Count);
// True when argc arguments suit the member.
inline bool ArityFits(const TBuiltinMember& member, int argc) {
  return argc >= member.MinArgs && (member.MaxArgs < 0 || argc <= member.MaxArgs);
}
// Empty when argc arguments suit the member, else the message "'name' takes 1 to 2 arguments, got 3".
std::string ArityError(const TBuiltinMember& member, int argc);
// A function or property reached as scope::Name, or a function of the global classes when scope
// is empty.
const TBuiltinMember* FindBuiltin(std::string_view scope, std::string_view Name);
// A method of values of the type.
const TBuiltinMember* FindBuiltinMethod(TValueType type, std::string_view Name);
bool IsBuiltinScope(std::string_view scope);
// The class of the objects that sys::builtins() answers; its methods are built-ins.
const TClass* BuiltinListClass();

}  // namespace Ovrel
