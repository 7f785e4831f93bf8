#pragma once
// What the completion list offers at the caret, and the call tip for a call being typed: the
// model behind the editor's completion, kept apart from the editor that shows it. It knows the
// kernel's keywords, the built-in classes and their members (the kernel's list, read once) and
// the names the document declares (a light scan, see Declarations.h). Texts are GBK.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "BuiltinList.h"
#include "Declarations.h"

enum TCompletionKind : uint8_t { ckKeyword, ckClass, ckFunction, ckConstant, ckVariable };

struct TCompletionItem {
  std::string Word;
  TCompletionKind Kind = ckKeyword;
  std::string Owner;        // the class of a member, else empty
  std::string Signature;    // functions and methods
  std::string Description;
};

// Where the caret stands: in a word, after "value." (a member of the value) or after
// "Name::" (a member of the class Name).
enum TCompletionPlace : uint8_t { cpWord, cpMember, cpScope };

struct TCompletionContext {
  TCompletionPlace Place = cpWord;
  // cpMember: the class of the value when it can be told (a built-in class or one the document
  // declares), else empty; cpScope: the name before "::".
  std::string Receiver;
  std::string Prefix;  // the part of the word typed before the caret
};

class TCompletionModel {
public:
  // The kernel's keyword list: comma-separated words.
  void SetKeywords(std::string_view commaList);
  void SetBuiltins(TBuiltins list) { FBuiltins = std::move(list); }
  const TBuiltins& Builtins() const { return FBuiltins; }
  void SetDeclarations(TDeclarations names) { FDeclarations = std::move(names); }
  const TDeclarations& Declarations() const { return FDeclarations; }
  bool IsKeyword(std::string_view word) const;

  // The context of a caret that follows lineBefore (its line up to the caret); offset is the
  // caret's place in the text whose declarations are set (for "this" and the nearest
  // declaration of a variable).
  TCompletionContext ContextAt(std::string_view lineBefore, size_t offset) const;
  // What fits the context: words that begin with its prefix (letter case ignored), each once,
  // sorted without regard to case.
  //   cpWord: keywords, built-in class names, the functions callable without a class name, and
  //     the document's classes, functions and variables (not the members of its classes);
  //   cpMember: the value's methods; a value of unknown class may have the methods of any
  //     class, built-in or declared;
  //   cpScope: the class's functions and constants, not its value methods.
  std::vector<TCompletionItem> Items(const TCompletionContext& context) const;
  // The call tip for a "(" typed after the context's prefix: each function that the name may
  // call, its signature and on the next line its description; empty when none is known.
  std::string CallTip(const TCompletionContext& context) const;
  // The class of the value an expression ends with ("s.trim()" is a string when s is one),
  // empty when it cannot be told.
  std::string TypeOfExpression(std::string_view Text, size_t offset) const;

private:
  bool IsClass(std::string_view Name) const;
  std::string ResultClass(std::string_view signature) const;
  std::string MemberResult(const std::string& cls, std::string_view Name, bool scope) const;
  std::string CallResult(std::string_view Name) const;
  std::vector<const TDeclaration*> DocumentMembers(const std::string& cls) const;
  void AddBuiltinMembers(const TCompletionContext& context, std::vector<TCompletionItem>& items) const;
  void AddWords(std::vector<TCompletionItem>& items) const;

  std::vector<std::string> FKeywords;
  std::set<std::string, std::less<>> FKeywordSet;  // the same, to look words up on every token
  TBuiltins FBuiltins;
  TDeclarations FDeclarations;
};
