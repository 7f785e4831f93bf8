/*
 * Keeps one copy of every built-in class, in a fixed order, and answers the lookups made against
 * it: a function or property by scope and name, a method by the receiver's value type, and whether
 * a name is a built-in scope. The copy is made inside a function-local static, so the class tables
 * are read at the first lookup rather than while this unit is initialized. Every lookup walks the
 * classes in ClassOrder's order, and the first class that matches wins. ArityError turns a
 * member's MinArgs and MaxArgs into the message for a wrong argument count.
 */
#include "OvrLib.h"

#include "OvrLibBuiltins.h"
#include "OvrLibJson.h"
#include "OvrLibList.h"
#include "OvrLibMath.h"
#include "OvrLibNumber.h"
#include "OvrLibPage.h"
#include "OvrLibRegex.h"
#include "OvrLibString.h"
#include "OvrLibSys.h"
#include "OvrLibTime.h"

namespace Ovrel {

namespace {

// The classes in the order the list of built-ins and the manual show them.
const TBuiltinClass* const ClassOrder[] = {&SysClass, &StringClass, &ListClass, &HashClass, &CharClass, &IntClass,
                                           &FloatClass, &MathClass, &TimeClass, &RegexClass, &JsonClass, &RequestClass,
                                           &ResponseClass, &BuiltinsClass};

struct TRegistry {
  // One slot per entry of ClassOrder, so adding a class there sizes this array too.
  TBuiltinClass Classes[sizeof(ClassOrder) / sizeof(ClassOrder[0])];
  TRegistry() {
    // Copies each class by value; Members still points into the unit that defines the class.
    for (size_t i = 0; i < std::size(Classes); ++i) Classes[i] = *ClassOrder[i];
  }
};

// Built once, at the first call, and shared by every lookup after it.
const TRegistry& Registry() {
  static const TRegistry registry;
  return registry;
}

// A linear search through the class's own table; answers a pointer into that table, or null when
// no member has the name.
const TBuiltinMember* FindIn(const TBuiltinClass& cls, std::string_view Name) {
  for (size_t i = 0; i < cls.Count; ++i)
    if (Name == cls.Members[i].Name) return &cls.Members[i];
  return nullptr;
}

// What scope::Name reaches: every function and property of a namespace, the functions and
// properties of a value class's namespace, never a method of its values.
bool ReachedByName(const TBuiltinClass& cls, const TBuiltinMember& member) {
  // Properties and statics are always reached as Class::name; a call member only when its class is
  // a namespace. For example, a method of string values is not found as string::name.
  if (member.Kind != mkCall) return true;
  return cls.SelfType == vtNil;
}

// Gives "1 argument" for one and "0 arguments" or "2 arguments" otherwise.
std::string ArgumentText(int Count) { return std::to_string(Count) + (Count == 1 ? " argument" : " arguments"); }

}  // namespace

std::string ArityError(const TBuiltinMember& member, int argc) {
  if (ArityFits(member, argc)) return std::string();
  // With MinArgs 1 and MaxArgs -1, a call with 0 arguments reads "'name' takes at least 1
  // argument, got 0".
  std::string takes = member.MinArgs == member.MaxArgs ? ArgumentText(member.MinArgs)
                      : member.MaxArgs < 0             ? std::string("at least ").append(ArgumentText(member.MinArgs))
                                                       : std::to_string(member.MinArgs) + " to " + ArgumentText(member.MaxArgs);
  std::string message(1, '\'');
  message.append(member.Name).append("' takes ").append(takes).append(", got ").append(std::to_string(argc));
  return message;
}

const TBuiltinClass* BuiltinClasses(size_t& Count) {
  Count = std::size(Registry().Classes);
  return Registry().Classes;
}

const TBuiltinMember* FindBuiltin(std::string_view scope, std::string_view Name) {
  for (const TBuiltinClass& cls : Registry().Classes) {
    // An empty scope searches only the Global classes; any other scope searches only the class of
    // that name. A member that ReachedByName refuses does not stop the search, so a later class
    // may still supply the name.
    if (scope.empty() ? !cls.Global : scope != cls.Name) continue;
    const TBuiltinMember* member = FindIn(cls, Name);
    if (member && ReachedByName(cls, *member)) return member;
  }
  return nullptr;
}

const TBuiltinMember* FindBuiltinMethod(TValueType type, std::string_view Name) {
  // The builtins class has SelfType vtObject, so without this early return its members would be
  // found as methods of every object.
  if (type == vtNil || type == vtObject) return nullptr;  // objects find methods in their class
  for (const TBuiltinClass& cls : Registry().Classes) {
    if (cls.SelfType != type) continue;
    const TBuiltinMember* member = FindIn(cls, Name);
    // Statics and properties of a value class are skipped, so a function such as int::parse is not
    // callable as a method of an int.
    if (member && member->Kind == mkCall) return member;
  }
  return nullptr;
}

bool IsBuiltinScope(std::string_view scope) {
  // Matches namespaces, value classes and the builtins class alike.
  for (const TBuiltinClass& cls : Registry().Classes)
    if (scope == cls.Name) return true;
  return false;
}

}  // namespace Ovrel
