#pragma once
// A light scan of a script for the names it declares: classes, functions and methods, variables,
// fields and parameters, with their types where the script writes them. It reads words and
// punctuation only (comments, strings, characters and numbers are passed over) and never fails:
// text that is no declaration is skipped. For a server page only the script blocks count.
//
// This is not the kernel's compiler: it is quick enough to run on a keystroke over the part of a
// document around the caret, and good enough to offer names while typing.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

enum TDeclarationKind : uint8_t { dkClass, dkFunction, dkVariable };

struct TDeclaration {
  std::string Name;
  TDeclarationKind Kind = dkVariable;
  // Variables: the declared type, empty when none is written ("for (x in ...)"); functions: the
  // result type; classes: the base class, empty when there is none.
  std::string Type;
  std::string Owner;        // the class that declares a field or method, else empty
  std::string Signature;    // functions: "int Fib(int n)", blanks made single
  std::string Description;  // functions and classes: the line comments just above them
  size_t Offset = 0;        // where the name stands in the scanned text (bytes)
};

// A class body: from its "{" to its "}" (the end of the text when it is not closed there).
struct TClassExtent {
  std::string Name;
  size_t Start = 0;
  size_t End = 0;
};

struct TDeclarations {
  std::vector<TDeclaration> Names;  // in the order of the text
  std::vector<TClassExtent> Classes;

  // The innermost class whose body holds Offset, or empty.
  std::string ClassAt(size_t offset) const;
  // The type of the variable Name as declared nearest before Offset (else as declared first),
  // empty when no declaration of it gives one.
  std::string TypeOf(std::string_view Name, size_t offset) const;
};

// IsKeyword tells the language's reserved words: they are never names, and only the reserved
// words that are types (int, float, string, char, bool, time, object, variant, void) begin a
// declaration, besides class names.
using TKeywordTest = std::function<bool(std::string_view word)>;
TDeclarations ScanDeclarations(std::string_view Text, bool isPage, const TKeywordTest& isKeyword);
