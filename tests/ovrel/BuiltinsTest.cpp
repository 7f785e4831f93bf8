// The registry of built-ins and the list that sys::builtins().content() answers: the list is
// read back with the editor's own ZML document, as the insert-code dialog reads it, and every
// class, signature and description must come back byte for byte.
#include <gtest/gtest.h>

#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
#include <string>

#include "CodePage.h"
#include "OvrLib.h"
#include "OvrLibBuiltins.h"
#include "zo/ZoZmlDocument.h"
#include "ovru.h"

namespace fs = std::filesystem;
using namespace Ovrel;

namespace {

// Fixture whose SetUpTestSuite runs once before the first test of each suite built on it,
// SysFileTest included, so the kernel library is loaded before any engine is made.
class KernelTest : public ::testing::Test {
protected:
  static void SetUpTestSuite() { LoadKernel(std::string(OVR_OUT_DIR) + "/libovrel.so"); }

  // Runs a script in a fresh engine, as the editor runs its two fixed scripts.
  static std::string Run(const std::string& script) {
    // A new engine for each call, so nothing from one script is left for the next.
    TOvrEngine engine(nullptr);
    // EXPECT rather than ASSERT, so a failing script prints its error report and still returns
    // whatever result text the engine holds.
    EXPECT_TRUE(engine.Execute(script, false)) << engine.ErrorReport();
    return engine.ResultText();
  }
};

// Flattens the registry in class order, then member order; the pointers point into the arrays
// BuiltinClasses returns, with their length given back through count.
std::vector<const TBuiltinMember*> AllMembers() {
  std::vector<const TBuiltinMember*> members;
  size_t count = 0;
  const TBuiltinClass* classes = BuiltinClasses(count);
  for (size_t c = 0; c < count; ++c)
    for (size_t m = 0; m < classes[c].Count; ++m) members.push_back(&classes[c].Members[m]);
  return members;
}

// What the insert-code dialog makes of a signature: the part before the first blank is the
// return value, the rest the text it inserts.
std::pair<std::string, std::string> SplitSignature(const std::string& signature) {
  // Example: "int max(a, b)" gives {"int", "max(a, b)"}; a signature with no blank gives an empty
  // type, which the type check below then rejects.
  size_t blank = signature.find(' ');
  if (blank == std::string::npos) return {"", signature};
  return {signature.substr(0, blank), signature.substr(blank + 1)};
}

// Checks each member of every class: a unique name within its class, a known return type, the
// shape of its signature, and a one-line description that converts to the ANSI code page.
TEST(BuiltinRegistry, EveryMemberHasATypedSignatureAndOneDescriptionLine) {
  // A lower bound only, so adding members never breaks this line.
  EXPECT_GE(AllMembers().size(), 80u);
  const std::set<std::string> types = {"void", "int", "float", "string", "char", "bool", "time",
                                       "list", "hash", "variant", "builtins"};
  size_t count = 0;
  const TBuiltinClass* classes = BuiltinClasses(count);
  for (size_t c = 0; c < count; ++c) {
    std::set<std::string> names;
    for (size_t m = 0; m < classes[c].Count; ++m) {
      const TBuiltinMember& member = classes[c].Members[m];
      SCOPED_TRACE(std::string(classes[c].Name) + "::" + member.Signature);
      // The set is rebuilt per class, so the same name may appear in two classes but not twice in
      // one.
      EXPECT_TRUE(names.insert(member.Name).second) << "twice in its class";
      auto [type, text] = SplitSignature(member.Signature);
      EXPECT_TRUE(types.count(type)) << "return type '" << type << "'";
      // A property's signature is its bare name after the type, and it takes no arguments.
      if (member.Kind == mkProperty) {
        EXPECT_EQ(text, member.Name);
        EXPECT_EQ(member.MinArgs, 0);
        EXPECT_EQ(member.MaxArgs, 0);
      } else {
        // The text before the first parenthesis must be the name; with no parenthesis, find gives
        // npos and the whole text is compared.
        EXPECT_EQ(text.substr(0, text.find('(')), member.Name);
        EXPECT_EQ(text.back(), ')');
      }
      std::string description = member.Description;
      EXPECT_FALSE(description.empty());
      EXPECT_EQ(description.find_first_of("\r\n"), std::string::npos);
      std::string gbk;
      EXPECT_TRUE(TryUtf8ToAnsi(description, gbk));
    }
  }
}

// Each row says whether FindBuiltin finds the name under that scope. Globals such as println are
// found with or without "sys". Scoped members such as math::sqrt are found only with their scope.
// Members called on a value (string upper, time year, builtins content) are not found by scope at
// all.
TEST(BuiltinRegistry, LookupFollowsTheKindOfMember) {
  struct TRow {
    std::string Scope, Name;
    bool Found;
  } rows[] = {
      {"", "println", true},          {"sys", "println", true},  {"", "scriptToHTML", true},
      {"math", "sqrt", true},         {"", "sqrt", false},       {"math", "pi", true},
      {"int", "parse", true},         {"int", "max", true},      {"time", "now", true},
      {"string", "upper", false},     {"time", "year", false},   {"builtins", "content", false},
      {"nosuch", "x", false},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Scope + "::" + row.Name);
    EXPECT_EQ(FindBuiltin(row.Scope, row.Name) != nullptr, row.Found);
  }
  // FindBuiltinMethod looks up by the type of the value: upper is found on strings, while the
  // static int::parse and the global println are not methods of any type.
  EXPECT_NE(FindBuiltinMethod(vtString, "upper"), nullptr);
  EXPECT_EQ(FindBuiltinMethod(vtInt, "parse"), nullptr);
  EXPECT_EQ(FindBuiltinMethod(vtObject, "content"), nullptr);
  EXPECT_EQ(FindBuiltinMethod(vtNil, "println"), nullptr);
}

// A ZML text of the root and one node whose value is the escaped Value.
std::string ReadBack(const std::string& Value) {
  // The second node "m=next" catches an escape that swallows the line break after the value,
  // because the two nodes would then merge and the child count would differ from 2.
  TZmlDocument document;
  document.LoadFromText("r\r\n  n=" + ZmlValue(Value) + "\r\n  m=next\r\n");
  // The marker has 13 bytes, longer than any random value below, so it can never pass for a real
  // read-back.
  if (document.Root()->ChildCount() != 2) return "(lost a node)";
  return document.Root()->GetChild(0)->Value();
}

// The rows aim at what escaping must keep: backslashes at the end, line breaks, trailing and
// leading blanks, semicolons, '=', and high bytes next to a backslash byte. The NUL row is built
// with an explicit length of 6, because a plain literal would stop at the NUL.
TEST(ZmlValue, ReadsBackEveryByte) {
  const std::string rows[] = {
      "",          "plain",       "a\\b",          "\\",        "ends\\",      "line\r\nbreak", "\r",
      "\n\n",      "trailing  ",  "tab\t",         "semi;",     "semi;;",      "x ;",           " lead",
      "a=b=c",     "\\n literal", "\xCA\x5C\xB1",  "\xB1\x5C",  std::string("nul\0in", 6),     ";",
  };
  for (const std::string& value : rows) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ReadBack(value), value);
  }
}

TEST(ZmlValue, ReadsBackRandomBytes) {
  // A fixed seed makes a failure repeat. Lengths run from 0 to 11 and bytes over all 256 values.
  // ASSERT stops at the first mismatch, and PrintToString escapes unprintable bytes in the trace.
  std::mt19937 random(7);
  for (int round = 0; round < 2000; ++round) {
    std::string value(random() % 12, ' ');
    for (char& c : value) c = static_cast<char>(random() % 256);
    SCOPED_TRACE(::testing::PrintToString(value));
    ASSERT_EQ(ReadBack(value), value);
  }
}

// How the list tells a script writes the member.
std::string ExpectedUsage(const TBuiltinClass& cls, const TBuiltinMember& member) {
  // Properties are constants and statics are functions. Any other member is a method when its
  // class has a self type, a global when the class is Global, and otherwise a function.
  switch (member.Kind) {
    case mkProperty: return "constant";
    case mkStatic: return "function";
    default: return cls.SelfType != vtNil ? "method" : cls.Global ? "global" : "function";
  }
}

TEST_F(KernelTest, BuiltinsListReadsBackAsTheRegistry) {
  TZmlDocument document;
  document.LoadFromText(Run("return sys::builtins().content();"));
  TZmlNode* root = document.Root();
  EXPECT_EQ(root->Name(), "builtins");
  size_t count = 0;
  const TBuiltinClass* classes = BuiltinClasses(count);
  // One child per class, in registry order; ASSERT, because the loop below indexes children by
  // class number.
  ASSERT_EQ(root->ChildCount(), static_cast<int>(count));
  int rows = 0;
  for (size_t c = 0; c < count; ++c) {
    TZmlNode* node = root->GetChild(static_cast<int>(c));
    EXPECT_EQ(node->Value(), classes[c].Name);
    // Descriptions are compared after Utf8ToAnsi, while class names and signatures are compared as
    // they are.
    EXPECT_EQ(node->Attributes().GetValue("description", ""), Utf8ToAnsi(classes[c].Description));
    // ASSERT before the member loop indexes this node's children.
    ASSERT_EQ(node->ChildCount(), static_cast<int>(classes[c].Count)) << classes[c].Name;
    for (size_t m = 0; m < classes[c].Count; ++m) {
      TZmlNode* member = node->GetChild(static_cast<int>(m));
      SCOPED_TRACE(classes[c].Members[m].Signature);
      EXPECT_EQ(member->Value(), classes[c].Members[m].Signature);
      EXPECT_EQ(member->Attributes().GetValue("description", ""), Utf8ToAnsi(classes[c].Members[m].Description));
      EXPECT_EQ(member->Attributes().GetValue("usage", ""), ExpectedUsage(classes[c], classes[c].Members[m]));
      EXPECT_EQ(member->ChildCount(), 0);
      ++rows;
    }
  }
  EXPECT_GE(rows, 80);
}

// ---- whole files

class SysFileTest : public KernelTest {
protected:
  void SetUp() override {
    // The process id in the name keeps test processes running side by side out of each other's
    // directories.
    FDir = fs::path(OVR_TEST_BINARY_DIR) / ("sys_files_" + std::to_string(::getpid()));
    // Clears anything left by an earlier run with the same id.
    fs::remove_all(FDir);
    fs::create_directories(FDir);
  }
  void TearDown() override { fs::remove_all(FDir); }

  // Binary mode keeps line endings as they are on disk; a file that cannot be opened reads as an
  // empty string.
  static std::string Slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
  }

  fs::path FDir;
};

TEST_F(SysFileTest, WriteReplacesTheFileBehindALinkAndKeepsItsPermissions) {
  fs::path file = FDir / "data.txt";
  // The temporary stream closes at the end of the statement, so the text is on disk before chmod.
  std::ofstream(file) << "old content";
  ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
  fs::create_symlink("data.txt", FDir / "link.txt");
  Run("writeFile(\"" + (FDir / "link.txt").string() + "\", \"new\");");
  EXPECT_TRUE(fs::is_symlink(FDir / "link.txt"));
  EXPECT_EQ(Slurp(file), "new");
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The mask keeps the permission and special bits and drops the file-type bits.
  EXPECT_EQ(info.st_mode & 07777, 0640u);
  // Only data.txt and link.txt may remain.
  EXPECT_EQ(std::distance(fs::directory_iterator(FDir), fs::directory_iterator()), 2) << "no scratch file is left";
}

// The process may write no file above 1000 bytes, so the new text fails half way.
TEST_F(SysFileTest, AFailedWriteLeavesTheOldFile) {
  fs::path file = FDir / "keep.txt";
  std::ofstream(file) << "kept";
  // The old limit is saved so it can be restored right after the run, because the limit applies to
  // every later write in this process.
  rlimit before{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &before), 0);
  rlimit small = before;
  small.rlim_cur = 1000;
  // SIGXFSZ is ignored before the limit is lowered; otherwise, going past the limit would end the
  // test process instead of failing the write.
  auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
  TOvrEngine engine(nullptr);
  // 5000 bytes against a limit of 1000.
  bool ok = engine.Execute("sys::writeFile(\"" + file.string() + "\", \"x\".repeat(5000));", false);
  ::setrlimit(RLIMIT_FSIZE, &before);
  std::signal(SIGXFSZ, oldHandler);
  EXPECT_FALSE(ok);
  EXPECT_EQ(engine.ErrorName(), "FileError");
  EXPECT_NE(engine.ErrorMessage().find("cannot write"), std::string::npos) << engine.ErrorMessage();
  // The failed write must leave the old content, and the directory must hold only keep.txt.
  EXPECT_EQ(Slurp(file), "kept");
  EXPECT_EQ(std::distance(fs::directory_iterator(FDir), fs::directory_iterator()), 1) << "no scratch file is left";
}

// A write never turns something that is not a regular file into one: a pipe or a device is
// refused and stays, a link that leads nowhere is refused, and a file with a second name (a hard
// link) is written where it stands, so both names see the new text.
TEST_F(SysFileTest, WriteKeepsWhatIsNotAPlainFile) {
  fs::path pipe = FDir / "pipe";
  // A named pipe and a symbolic link to a path that does not exist.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_symlink("missing/nowhere.txt", FDir / "dangling.txt");
  struct TCase {
    fs::path Path;
    const char* Message;
  } const cases[] = {
      {pipe, "it is not a regular file"},
      {FDir / "dangling.txt", "No such file or directory"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Path.string());
    TOvrEngine engine(nullptr);
    EXPECT_FALSE(engine.Execute("sys::writeFile(\"" + c.Path.string() + "\", \"x\");", false));
    EXPECT_EQ(engine.ErrorName(), "FileError");
    EXPECT_EQ(engine.ErrorRow(), 1);
    EXPECT_EQ(engine.ErrorCol(), 1);
    EXPECT_NE(engine.ErrorMessage().find(c.Message), std::string::npos) << engine.ErrorMessage();
  }
  struct stat info {};
  // lstat inspects the pipe itself, so the check sees that it is still a FIFO.
  ASSERT_EQ(::lstat(pipe.c_str(), &info), 0);
  EXPECT_TRUE(S_ISFIFO(info.st_mode));
  EXPECT_TRUE(fs::is_symlink(FDir / "dangling.txt"));
  // Writing through the dangling link must not create the directory it names.
  EXPECT_FALSE(fs::exists(FDir / "missing"));

  // Written through its second name, the file must change under both names and keep a link count
  // of 2. Replacing it with a new file would leave first.txt with the old text and a count of 1.
  fs::path first = FDir / "first.txt", second = FDir / "second.txt";
  std::ofstream(first) << "old";
  fs::create_hard_link(first, second);
  Run("writeFile(\"" + second.string() + "\", \"new text\");");
  EXPECT_EQ(Slurp(first), "new text");
  EXPECT_EQ(fs::hard_link_count(first), 2u);
  // pipe, dangling.txt, first.txt and second.txt.
  EXPECT_EQ(std::distance(fs::directory_iterator(FDir), fs::directory_iterator()), 4) << "no scratch file is left";
}

}  // namespace
