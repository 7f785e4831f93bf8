// What the completion list offers and which call tip a "(" shows: the model on a small list of
// built-ins and the names a light scan finds in a script.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "CompletionModel.h"
#include "Declarations.h"
#include "CodePage.h"

namespace {

// A few classes in the kernel's list format: methods, class functions, functions callable
// without the class name, and constants.
const std::string BuiltinsZml =
    "builtins=ovrel\n"
    "  class=string\n"
    "    .description=字符串\n"_gbk
    "    member=int length()\n"
    "      .description=长度\n"_gbk
    "      .usage=method\n"
    "    member=string trim()\n"
    "      .description=去掉两端的空白\n"_gbk
    "      .usage=method\n"
    "    member=string repeat(string s, int n)\n"
    "      .usage=function\n"
    "  class=list\n"
    "    member=int count()\n"
    "      .usage=method\n"
    "    member=string join(string separator)\n"
    "      .usage=method\n"
    "  class=math\n"
    "    member=float sqrt(float x)\n"
    "      .description=平方根\n"_gbk
    "      .usage=function\n"
    "    member=float PI\n"
    "      .usage=constant\n"
    "  class=sys\n"
    "    member=void println(variant v)\n"
    "      .description=输出一行\n"_gbk
    "      .usage=global\n"
    "    member=string trace(string s)\n"
    "      .usage=global\n";

// Contains the type names int, float, string, bool, variant and void, which the scan checks
// through IsKeyword to recognize declarations such as "int n"; "while" counts only as a keyword,
// so it gets a keyword item and no call tip.
constexpr const char* Keywords = "class,extend,new,this,return,if,else,for,in,while,try,catch,throw,int,float,string,bool,variant,void,true";

// A script with classes, a base class, functions with comments above them and variables.
const std::string Script =
    "// 面积\n"_gbk
    "class Shape {\n"
    "  string name;\n"
    "  float Area() { return 0; }\n"
    "}\n"
    "class Rect extend Shape {\n"
    "  float width, height = 2;\n"
    "  Rect(float w) { this.width = w; }\n"
    "  // 周长\n"_gbk
    "  float Perimeter(int times) { return this. }\n"
    "}\n"
    "// 斐波那契数\n"_gbk
    "int Fib(int n) { return n; }\n"
    "string text = \"int nope;\";\n"
    "Rect r = new Rect(1);\n"
    "for (item in [1]) { trace(item); }\n"
    "/* int hidden; */ variant v;\n";

// Keeps the words in the model's order, so the rows check both order and content.
std::vector<std::string> Words(const std::vector<TCompletionItem>& items) {
  std::vector<std::string> result;
  for (const TCompletionItem& item : items) result.push_back(item.Word);
  return result;
}

class CompletionModelTest : public testing::Test {
protected:
  void SetUp() override {
    // The keywords come first because the scan's keyword test reads them from Model.
    Model.SetKeywords(Keywords);
    Model.SetBuiltins(TBuiltins::FromZml(BuiltinsZml));
    Model.SetDeclarations(ScanDeclarations(Script, false, [this](std::string_view w) { return Model.IsKeyword(w); }));
  }

  // The context of a caret after Line, which stands at the end of the script.
  TCompletionContext At(std::string_view Line) const { return Model.ContextAt(Line, std::string_view(Script).size()); }
  // The context of a caret in the script, just before the first occurrence of mark.
  TCompletionContext Inside(std::string_view mark) const {
    // When mark is on the first line, rfind gives npos and the +1 wraps to 0. The model gets only
    // the text from the line's start to mark, with the caret offset measured in the whole script.
    std::string_view text = Script;
    size_t offset = text.find(mark);
    size_t lineStart = text.rfind('\n', offset) + 1;
    return Model.ContextAt(text.substr(lineStart, offset - lineStart), offset);
  }

  // gtest builds a fresh fixture for each test, so a test that changes the model leaves the others
  // unaffected.
  TCompletionModel Model;
};

// Names come in source order and include parameters (w, times, n) and the loop variable item; only
// names declared directly in a class body get an Owner. Both width and height become float fields,
// despite the "= 2".
TEST(Declarations, ScanFindsClassesFunctionsAndVariablesOutsideCommentsAndStrings) {
  TCompletionModel keywordish;
  keywordish.SetKeywords(Keywords);
  TDeclarations found = ScanDeclarations(Script, false, [&](std::string_view w) { return keywordish.IsKeyword(w); });
  struct Row {
    std::string Name;
    TDeclarationKind Kind;
    std::string Type, Owner, Signature, Description;
  };
  // Rect appears twice: once as a class whose Type is its base Shape, and once as its constructor,
  // a function with no return type owned by Rect. nope and hidden are absent because they sit
  // inside a string and a block comment.
  const Row expected[] = {
      {"Shape", dkClass, "", "", "", "面积"_gbk},
      {"name", dkVariable, "string", "Shape", "", ""},
      {"Area", dkFunction, "float", "Shape", "float Area()", ""},
      {"Rect", dkClass, "Shape", "", "", ""},
      {"width", dkVariable, "float", "Rect", "", ""},
      {"height", dkVariable, "float", "Rect", "", ""},
      {"Rect", dkFunction, "", "Rect", "Rect(float w)", ""},
      {"w", dkVariable, "float", "", "", ""},
      {"Perimeter", dkFunction, "float", "Rect", "float Perimeter(int times)", "周长"_gbk},
      {"times", dkVariable, "int", "", "", ""},
      {"Fib", dkFunction, "int", "", "int Fib(int n)", "斐波那契数"_gbk},
      {"n", dkVariable, "int", "", "", ""},
      {"text", dkVariable, "string", "", "", ""},
      {"r", dkVariable, "Rect", "", "", ""},
      {"item", dkVariable, "", "", "", ""},
      {"v", dkVariable, "variant", "", "", ""},
  };
  ASSERT_EQ(found.Names.size(), std::size(expected));
  for (size_t i = 0; i < found.Names.size(); ++i) {
    const TDeclaration& d = found.Names[i];
    SCOPED_TRACE(d.Name);
    EXPECT_EQ(d.Name, expected[i].Name);
    EXPECT_EQ(d.Kind, expected[i].Kind);
    EXPECT_EQ(d.Type, expected[i].Type);
    EXPECT_EQ(d.Owner, expected[i].Owner);
    if (d.Kind == dkFunction) EXPECT_EQ(d.Signature, expected[i].Signature);
    if (d.Kind != dkVariable) EXPECT_EQ(d.Description, expected[i].Description);
  }
  // ClassAt gives the class whose body holds an offset, and "" outside every class body, as at
  // Fib.
  ASSERT_EQ(found.Classes.size(), 2u);
  EXPECT_EQ(found.ClassAt(std::string_view(Script).find("this.width")), "Rect");
  EXPECT_EQ(found.ClassAt(std::string_view(Script).find("Fib")), "");
}

TEST(Declarations, ServerPagesDeclareOnlyInScriptBlocks) {
  // With the page flag set, only <% %> blocks are scanned: a and c lie in HTML, d is no
  // declaration, and e counts even though its block is never closed.
  TDeclarations found = ScanDeclarations("<p>int a;</p><% int b; %> string c; <%= d %><% bool e; ",
                                         true, [](std::string_view w) { return w == "int" || w == "bool" || w == "string"; });
  std::vector<std::string> names;
  for (const TDeclaration& d : found.Names) names.push_back(d.Name);
  EXPECT_EQ(names, (std::vector<std::string>{"b", "e"}));
}

TEST(Declarations, BrokenTextNeverFails) {
  // Each truncated or unbalanced text must scan without failing, and every name found must be
  // non-empty.
  const char* rows[] = {"", "class", "class {", "int (", "int f(", "\"open", "/* open", "}}}} int x;", "a b c d(", "for (", "Rect r = ("};
  for (const char* text : rows) {
    SCOPED_TRACE(text);
    TDeclarations found = ScanDeclarations(text, false, [](std::string_view w) { return w == "int" || w == "class" || w == "for"; });
    for (const TDeclaration& d : found.Names) EXPECT_FALSE(d.Name.empty());
  }
}

TEST_F(CompletionModelTest, WordsComeFromKeywordsBuiltinsAndTheDocument) {
  struct Row {
    std::string Line;
    std::vector<std::string> Words;
  };
  const Row rows[] = {
      // Keywords, built-in class names, global functions and the document's own names, sorted
      // without regard to case, each once; members of classes are not words of their own.
      {"tr", {"trace", "true", "try"}},
      {"  x = TR", {"trace", "true", "try"}},
      {"Re", {"Rect", "return"}},  // not repeat: a class function
      {"fi", {"Fib"}},
      {"wi", {}},  // width is a field of Rect, no word of its own
      {"it", {"item"}},
      {"hidden", {}},
      {"nope", {}},
  };
  // Each line is the text before a caret at the end of the script, and its last word is the
  // prefix; as "TR" shows, prefixes match without regard to case.
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Line);
    TCompletionContext context = At(r.Line);
    EXPECT_EQ(context.Place, cpWord);
    EXPECT_EQ(Words(Model.Items(context)), r.Words);
  }
}

TEST_F(CompletionModelTest, AfterADotOnlyTheValuesMembers) {
  struct Row {
    std::string Line;
    std::string Receiver;
    std::vector<std::string> Words;
  };
  // The receiver class is taken from string and list literals, declared variable types, method
  // return types (trim and join give string) and new.
  const Row rows[] = {
      {"\"abc\".", "string", {"length", "trim"}},
      {"x = \"abc\".TR", "string", {"trim"}},
      {"text.", "string", {"length", "trim"}},
      {"text.trim().", "string", {"length", "trim"}},
      {"[1, 2].", "list", {"count", "join"}},
      {"[1, 2].join(\",\").le", "string", {"length"}},
      {"r.", "Rect", {"Area", "height", "name", "Perimeter", "width"}},
      {"new Rect(2).wi", "Rect", {"width"}},
      {"r.Perimeter(1).", "", {}},  // a float: no class of its own, so every method fits
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Line);
    TCompletionContext context = At(r.Line);
    EXPECT_EQ(context.Place, cpMember);
    EXPECT_EQ(context.Receiver, r.Receiver);
    // Items are compared only when the receiver is known; for the float row, only Place and
    // Receiver are checked.
    if (!r.Receiver.empty()) EXPECT_EQ(Words(Model.Items(context)), r.Words);
  }
  // A value whose class cannot be told may have any class's methods, not class functions.
  std::vector<std::string> any = Words(Model.Items(At("v.")));
  for (const char* word : {"length", "trim", "count", "join", "Area", "Perimeter", "width"})
    EXPECT_NE(std::find(any.begin(), any.end(), word), any.end()) << word;
  for (const char* word : {"repeat", "sqrt", "PI", "println", "if"})
    EXPECT_EQ(std::find(any.begin(), any.end(), word), any.end()) << word;
  // "this" inside a class body is that class.
  TCompletionContext inside = Inside(" }\n}\n// 斐"_gbk);
  EXPECT_EQ(inside.Receiver, "Rect");
  // A decimal point is no member access.
  EXPECT_EQ(At("x = 1.").Place, cpWord);
}

TEST_F(CompletionModelTest, AfterAClassNameAndScopeOnlyItsFunctionsAndConstants) {
  struct Row {
    std::string Line;
    std::vector<std::string> Words;
  };
  const Row rows[] = {
      {"math::", {"PI", "sqrt"}},
      {"math::s", {"sqrt"}},
      {"string::", {"repeat"}},
      {"sys::pr", {"println"}},
      {"nothing::", {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Line);
    TCompletionContext context = At(r.Line);
    EXPECT_EQ(context.Place, cpScope);
    EXPECT_EQ(Words(Model.Items(context)), r.Words);
  }
}

TEST_F(CompletionModelTest, ItemsCarryTheirKindSignatureAndDescription) {
  // Sorted without regard to case, so the constant PI comes before the function sqrt.
  std::vector<TCompletionItem> items = Model.Items(At("math::"));
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(items[0].Kind, ckConstant);
  EXPECT_EQ(items[1].Kind, ckFunction);
  EXPECT_EQ(items[1].Owner, "math");
  EXPECT_EQ(items[1].Signature, "float sqrt(float x)");
  EXPECT_EQ(items[1].Description, "平方根"_gbk);
  struct Row {
    std::string Line;
    TCompletionKind Kind;
  };
  // Each prefix matches exactly one word (for example, "Fi" only Fib and "tex" only text), so the
  // kind can be read from the single item.
  const Row rows[] = {{"whi", ckKeyword}, {"Sha", ckClass}, {"pri", ckFunction}, {"Fi", ckFunction}, {"tex", ckVariable}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Line);
    items = Model.Items(At(r.Line));
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].Kind, r.Kind);
  }
}

TEST_F(CompletionModelTest, CallTipsShowSignatureAndDescription) {
  struct Row {
    std::string Line;  // the text before the "("
    std::string Tip;
  };
  // A tip is the signature, followed by a newline and the description when there is one. trace and
  // the constructor have no description, so they show the signature alone; a method of another
  // class, a keyword or an unknown name gives an empty tip.
  const Row rows[] = {
      {"println", "void println(variant v)\n输出一行"_gbk},
      {"sys::println", "void println(variant v)\n输出一行"_gbk},
      {"math::sqrt", "float sqrt(float x)\n平方根"_gbk},
      {"\"a\".trim", "string trim()\n去掉两端的空白"_gbk},
      {"Fib", "int Fib(int n)\n斐波那契数"_gbk},
      {"r.Perimeter", "float Perimeter(int times)\n周长"_gbk},
      {"new Rect", "Rect(float w)"},
      {"trace", "string trace(string s)"},
      {"\"a\".count", ""},  // not a string method
      {"while", ""},
      {"nothing", ""},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Line);
    EXPECT_EQ(Model.CallTip(At(r.Line)), r.Tip);
  }
}

TEST_F(CompletionModelTest, WithoutBuiltinsTheKeywordsAndTheDocumentStillCome) {
  // An empty TBuiltins removes only the built-in words; keywords, document names, and the members
  // of document classes after a dot still come.
  Model.SetBuiltins(TBuiltins());
  EXPECT_EQ(Words(Model.Items(At("re"))), (std::vector<std::string>{"Rect", "return"}));
  EXPECT_EQ(Words(Model.Items(At("r.wi"))), std::vector<std::string>{"width"});
}

}  // namespace
