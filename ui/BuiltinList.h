#pragma once
// The script language's built-in classes and their members as the kernel lists them
// (sys::builtins()), read once and shared by the insert-code dialog and the completion list.
// Texts are GBK.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class TComponent;

// How a script writes a member: value.name(...), Class::name(...), name(...) without the class
// (the functions of sys), Class::name.
enum TMemberUsage : uint8_t { muMethod, muFunction, muGlobal, muConstant };

struct TBuiltinsMember {
  std::string Name;         // "find"
  std::string Signature;    // "int find(string what[, int from])"
  std::string Description;
  TMemberUsage Usage = muMethod;
};

struct TBuiltinsClass {
  std::string Name;
  std::string Description;
  std::vector<TBuiltinsMember> Members;
};

class TBuiltins {
public:
  // Runs the kernel's list script in an engine made for it (owned by owner while it runs) and
  // reads the answer. A kernel failure passes on as TOvrException.
  static TBuiltins Load(TComponent* owner);
  // Reads the list's ZML text: under the root one node per class, valued with the class name,
  // and under each class one node per member, valued with its signature and carrying its
  // description and usage as attributes. Node names do not matter.
  static TBuiltins FromZml(std::string_view Text);

  const std::vector<TBuiltinsClass>& Classes() const { return FClasses; }
  // The class of that name (letter case counts), or null.
  const TBuiltinsClass* FindClass(std::string_view Name) const;
  bool Empty() const { return FClasses.empty(); }

private:
  std::vector<TBuiltinsClass> FClasses;
};

// A member's signature in its two parts: the result type before the first blank, and the member
// text after it ("int", "find(string what[, int from])"); a signature without a blank is all
// member text.
void SplitSignature(std::string_view signature, std::string& result, std::string& member);
// The member's name: its member text up to the opening parenthesis, trimmed.
std::string MemberNameOf(std::string_view signature);
