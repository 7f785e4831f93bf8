#pragma once
// The registry of built-in classes and their members. Every built-in the language knows is an
// entry here, with its signature and a one-line description: the compiler finds built-ins here,
// the interpreter calls them from here, and the list of built-ins and the manual are made from it.

#include <cstddef>
#include <string_view>

#include "OvrValue.h"

namespace Ovrel {

class TVm;

// A built-in: Args holds the arguments (for a method, the receiver first); the result is returned.
using TNativeFn = TValue (*)(TVm& Vm, TValue* Args, int Argc);

struct TBuiltinMember {
  const char* Name;
  const char* Signature;    // "void println(variant... values)"; a property: "type name"
  const char* Description;  // one line, UTF-8, Simplified Chinese
  TNativeFn Fn;
  int MinArgs;
  int MaxArgs;  // -1: any number; the receiver of a method is not counted
};

struct TBuiltinClass {
  const char* Name;
  const char* Description;
  TValueType SelfType;  // members are methods of values of this type; vtNil for a namespace
  bool Global;          // members can be called without "Name::"
  const TBuiltinMember* Members;
  size_t Count;
};

const TBuiltinClass* BuiltinClasses(size_t& Count);
// A function of a namespace ("sys", "println"), or of the global ones when Scope is empty.
const TBuiltinMember* FindBuiltin(std::string_view Scope, std::string_view Name);
const TBuiltinMember* FindBuiltinMethod(TValueType Type, std::string_view Name);
bool IsBuiltinScope(std::string_view Scope);

}  // namespace Ovrel
