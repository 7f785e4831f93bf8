// The console interpreter on scripts that must end in an error and never in a crash: endless
// recursion of every kind, and binary files given as scripts or as server pages.

#include <filesystem>
#include <fstream>
#include <iterator>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "ChildProcess.h"
#include "RunnerTestSupport.h"

namespace {

class OvrelConBadInput : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::filesystem::exists(KernelLibrary())) GTEST_SKIP() << "the kernel library is not built: " << KernelLibrary();
  }

  TProcessResult Run(const std::string& Name, const std::string& bytes) {
    return RunProcess({ConsoleProgram(), Dir.WriteFile(Name, bytes)});
  }

  TScratchDir Dir;
};

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Every byte value in order, many times over. It holds no "<%" or "{%", so as a server page it
// is page text from its first byte to its last.
std::string EveryByte() {
  std::string bytes;
  for (int round = 0; round < 64; ++round)
    for (int b = 0; b < 256; ++b) bytes += static_cast<char>(b);
  return bytes;
}

// The script's own recursion, through a method, through two functions, inside try and finally,
// and through a built-in that calls back into the script: each ends at the kernel's limit with
// the one-line report on standard error and exit code 1.
TEST_F(OvrelConBadInput, EndlessRecursionIsAnErrorWithExitCodeOne) {
  struct TCase {
    const char* Name;
    const char* Script;
    const char* Report;
  } const cases[] = {
      {"function", "int Down(int n) {\n    return Down(n + 1);\n}\nDown(0);\n",
       "[LimitError]: (page=..main.. row=2 col=12 errno=2007) call depth limit of 20000 nested calls exceeded "
       "(endless recursion?)\n"},
      {"two functions", "int Ping(int n) { return Pong(n + 1); }\nint Pong(int n) { return Ping(n + 1); }\nPing(0);\n",
       "[LimitError]: (page=..main.. row=2 col=26 errno=2007) call depth limit of 20000 nested calls exceeded "
       "(endless recursion?)\n"},
      {"method", "class Node {\n    int depth() { return this.depth() + 1; }\n}\nvariant n = new Node();\nn.depth();\n",
       "[LimitError]: (page=..main.. row=2 col=31 errno=2007) call depth limit of 20000 nested calls exceeded "
       "(endless recursion?)\n"},
      {"finally", "variant Deep(int n) { try { return Deep(n + 1); } finally { n = 0; } }\nDeep(0);\n",
       "[LimitError]: (page=..main.. row=1 col=36 errno=2007) call depth limit of 20000 nested calls exceeded "
       "(endless recursion?)\n"},
      {"built-in", "variant items = [2, 1];\nint Compare(variant a, variant b) {\n    items.sort(Compare);\n"
                   "    return 0;\n}\nitems.sort(Compare);\n",
       "[LimitError]: (page=..main.. row=3 col=11 errno=2007) built-ins call back into the script too deeply\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TProcessResult r = Run("endless.ov", c.Script);
    EXPECT_EQ(r.Output, "");
    EXPECT_EQ(r.Errors, c.Report);
    EXPECT_EQ(r.ExitCode, 1);
  }
}

// A binary file run as a script stops at its first byte that is no part of the language; as a
// server page it is page text and comes out unchanged, unless it holds a script block, which is
// then compiled like any other.
TEST_F(OvrelConBadInput, BinaryFilesEndInAnErrorOrComeOutAsPageText) {
  const std::string program = ReadBytes(ConsoleProgram());
  static constexpr char block[] = "page\0text<% \x01\xFF\0 %>";
  ASSERT_GT(program.size(), 1000u);
  struct TCase {
    const char* Name;
    std::string Bytes;
    std::string Output;
    const char* Report;  // an extended regular expression for the whole of standard error
    int ExitCode;
  } const cases[] = {
      {"program.ov", program, "",
       "\\[SyntaxError\\]: \\(page=\\.\\.main\\.\\. row=1 col=1 errno=1003\\) unexpected character '\\\\x7F'\n", 1},
      {"bytes.ov", EveryByte(), "",
       "\\[SyntaxError\\]: \\(page=\\.\\.main\\.\\. row=1 col=1 errno=1003\\) unexpected character '\\\\x00'\n", 1},
      {"bytes.bin", EveryByte(), EveryByte(), "", 0},
      {"block.bin", std::string(block, sizeof block - 1), "",
       "\\[SyntaxError\\]: \\(page=\\.\\.main\\.\\. row=1 col=[0-9]+ errno=1003\\) [^\n]*\n", 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TProcessResult r = Run(c.Name, c.Bytes);
    EXPECT_TRUE(r.Output == c.Output) << r.Output.size() << " bytes of output";
    EXPECT_THAT(r.Errors, ::testing::MatchesRegex(c.Report));
    EXPECT_EQ(r.ExitCode, c.ExitCode);
  }
}

}  // namespace
