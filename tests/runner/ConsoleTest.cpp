// The console interpreter ovrel_con, run as a process on scripts that the tests write.

#include <cstdlib>
#include <filesystem>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "ChildProcess.h"
#include "CodePage.h"
#include "RunnerTestSupport.h"

namespace {

class OvrelCon : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::filesystem::exists(KernelLibrary())) GTEST_SKIP() << "the kernel library is not built: " << KernelLibrary();
  }

  TProcessResult Run(const std::string& script, std::vector<std::string> Args = {}, std::string_view input = "") {
    std::vector<std::string> command{ConsoleProgram(), script};
    command.insert(command.end(), Args.begin(), Args.end());
    return RunProcess(command, input);
  }

  TScratchDir Dir;
};

TEST_F(OvrelCon, PlainScriptWritesToStandardOutput) {
  const std::string script = Dir.WriteFile("hello.ov", "println(\"a\", 1);\r\nprint(6 * 7);\r\nprintln();\r\n");
  const TProcessResult r = Run(script);
  EXPECT_EQ(r.Output, "a1\n42\n");
  EXPECT_EQ(r.Errors, "");
  EXPECT_EQ(r.ExitCode, 0);
}

// The script's bytes reach the kernel and the output unchanged: no code-page conversion.
TEST_F(OvrelCon, ScriptBytesPassUnchanged) {
  const std::string script = Dir.WriteFile("gbk.ov", "println(\"\xC4\xE3\xBA\xC3\");");
  const TProcessResult r = Run(script);
  EXPECT_EQ(r.Output, "\xC4\xE3\xBA\xC3\n");
  EXPECT_EQ(r.ExitCode, 0);
}

// The same text is a script only in a file named ".ov"; every other name is a server page.
TEST_F(OvrelCon, ServerPageByFileName) {
  struct TCase {
    const char* Name;
    const char* Output;
  } const cases[] = {
      {"s.ov", "1"},
      {"S.OV", "1"},
      {"p.ovp", "<i>print(1);</i>2"},
      {"p.html", "<i>print(1);</i>2"},
      {"p.htm", "<i>print(1);</i>2"},
      {"page", "<i>print(1);</i>2"},
      {"p.ov.txt", "<i>print(1);</i>2"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const bool page = std::string_view(c.Output) != "1";
    const std::string script = Dir.WriteFile(c.Name, page ? "<i>print(1);</i><% print(2); %>" : "print(1);");
    const TProcessResult r = Run(script);
    EXPECT_EQ(r.Output, c.Output);
    EXPECT_EQ(r.Errors, "");
    EXPECT_EQ(r.ExitCode, 0);
  }
}

// A script error is the one-line report on standard error and exit code 1; what ran before it
// has been written.
TEST_F(OvrelCon, ScriptErrorIsReportedOnStandardError) {
  struct TCase {
    const char* Name;
    const char* Script;
    const char* Output;
    const char* Report;  // an extended regular expression for the whole of standard error
  } const cases[] = {
      {"syntax", "println(\"before\");\nvariant x = ;\n", "",
       "\\[SyntaxError\\]: \\(page=\\.\\.main\\.\\. row=2 col=13 errno=1001\\) [^\n]*;[^\n]*\n"},
      {"throw", "println(\"before\");\nthrow \"boom\";\n", "before\n",
       "\\[UncaughtException\\]: \\(page=\\.\\.main\\.\\. row=2 col=[0-9]+ errno=2009\\) [^\n]*boom[^\n]*\n"},
      {"included", "include \"lib.ov\";\nprintln(\"never\");\n", "",
       "\\[NameError\\]: \\(page=lib\\.ov file=/[^ ]*/lib\\.ov row=2 col=5 errno=1101\\) [^\n]*nosuch[^\n]*\n"},
  };
  Dir.WriteFile("lib.ov", "int f() {\n    nosuch();\n}\n");
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const TProcessResult r = Run(Dir.WriteFile(std::string(c.Name) + ".ov", c.Script));
    EXPECT_EQ(r.Output, c.Output);
    EXPECT_THAT(r.Errors, ::testing::MatchesRegex(c.Report));
    EXPECT_EQ(r.ExitCode, 1);
  }
}

// eprint and eprintln write to standard error at once, after the output written before them, so
// that both keep the script's order where they meet.
TEST_F(OvrelCon, EprintWritesToStandardErrorInOrder) {
  const std::string script =
      Dir.WriteFile("err.ov", "print(\"out \");\neprint(\"err \", 1);\nsys::eprintln(\"!\");\nprintln(\"done\");\n");
  const TProcessResult apart = Run(script);
  EXPECT_EQ(apart.Output, "out done\n");
  EXPECT_EQ(apart.Errors, "err 1!\n");
  EXPECT_EQ(apart.ExitCode, 0);
  const TProcessResult together = RunProcess({"/bin/sh", "-c", "\"$0\" \"$1\" 2>&1", ConsoleProgram(), script}, "");
  EXPECT_EQ(together.Output, "out err 1!\ndone\n");
  EXPECT_EQ(together.ExitCode, 0);
}

// Only a regular file is read: a folder, a device or a pipe is refused at once, without waiting
// on the pipe or reading the device.
TEST_F(OvrelCon, UnreadableScriptExitsWith2) {
  const std::string missing = Dir.Path() + "/missing.ov";
  const std::string folder = Dir.Path() + "/folder.ov";
  std::filesystem::create_directory(folder);
  const std::string fifo = Dir.Path() + "/fifo.ov";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0644), 0);
  const std::string locked = Dir.WriteFile("locked.ov", "println(1);");
  chmod(locked.c_str(), 0);
  auto notAFile = [](const std::string& path, const char* kind) {
    return "ovrel_con: " + Utf8ToAnsi("“" + path + "”是" + kind + "，不是普通文件，不能打开。") + "\n";
  };
  struct TCase {
    std::string Script;
    std::string Message;
  } const cases[] = {
      {missing, "ovrel_con: Cannot open file \"" + missing + "\". No such file or directory\n"},
      {folder, notAFile(folder, "文件夹")},
      {fifo, notAFile(fifo, "管道")},
      {"/dev/zero", notAFile("/dev/zero", "设备")},
      {locked, "ovrel_con: Cannot open file \"" + locked + "\". Permission denied\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Script);
    // The superuser reads every file.
    if (c.Script == locked && geteuid() == 0) continue;
    const TProcessResult r = Run(c.Script);
    EXPECT_EQ(r.Output, "");
    EXPECT_EQ(r.Errors, c.Message);
    EXPECT_EQ(r.ExitCode, 2);
  }
}

TEST_F(OvrelCon, NoScriptShowsUsage) {
  const TProcessResult r = RunProcess({ConsoleProgram()});
  EXPECT_EQ(r.Output, "");
  EXPECT_EQ(r.Errors.rfind("usage: ovrel_con [--document=PATH] SCRIPT [ARGS...]\n", 0), 0u) << r.Errors;
  EXPECT_EQ(r.ExitCode, 2);
}

// A copy of the program in a folder without the kernel library finds none.
TEST_F(OvrelCon, MissingKernelIsReported) {
  const std::string copy = Dir.Path() + "/ovrel_con";
  std::filesystem::copy_file(ConsoleProgram(), copy);
  const std::string script = Dir.WriteFile("s.ov", "println(1);");
  const TProcessResult r = RunProcess({copy, script});
  EXPECT_EQ(r.Output, "");
  EXPECT_EQ(r.Errors.rfind("ovrel_con: failed load ovrel kernel: libovrel.so (", 0), 0u) << r.Errors;
  EXPECT_NE(r.Errors.find("No such file or directory"), std::string::npos) << r.Errors;
  EXPECT_EQ(r.ExitCode, 1);
}

// Lines come one at a time whatever their end; an empty line is a line, and reading past the
// end of the input gives nil rather than an error or a wait.
TEST_F(OvrelCon, ReadlnReadsStandardInput) {
  const std::string script = Dir.WriteFile(
      "read.ov",
      "for (int i = 0; i < 5; i = i + 1) print(\"[\", readln(), \"]\");\n"
      "println();\n");
  const TProcessResult r = Run(script, {}, "one\n\r\ntwo \xC4\xE3\r\nlast");
  EXPECT_EQ(r.Output, "[one][][two \xC4\xE3][last][nil]\n");
  EXPECT_EQ(r.Errors, "");
  EXPECT_EQ(r.ExitCode, 0);
}

// An interactive script's prompt is out before the script waits for the answer.
TEST_F(OvrelCon, PromptIsWrittenBeforeReading) {
  const std::string script = Dir.WriteFile("ask.ov", "print(\"name? \");\nstring n = readln();\nprintln(\"hi \" + n);\n");
  TChildProcess child({ConsoleProgram(), script});
  ASSERT_TRUE(child.WaitForOutput("name? ", 30000)) << child.Output();
  EXPECT_EQ(child.Output(), "name? ");
  child.Write("bob\n");
  child.CloseInput();
  EXPECT_EQ(child.Wait(30000), 0);
  EXPECT_EQ(child.Output(), "name? hi bob\n");
}

// Includes are found beside the script, wherever the interpreter was started from, also when
// the script is named relative to the current folder.
TEST_F(OvrelCon, IncludeIsFoundBesideScript) {
  Dir.WriteFile("sub/lib.ov", "int twice(int n) { return n * 2; }\n");
  const std::string script = Dir.WriteFile("sub/main.ov", "include \"lib.ov\";\nprintln(twice(21));\n");
  for (const std::string& named : {script, std::string("sub/main.ov")}) {
    SCOPED_TRACE(named);
    const TProcessResult r = RunProcess({ConsoleProgram(), named}, "", Dir.Path());
    EXPECT_EQ(r.Output, "42\n");
    EXPECT_EQ(r.Errors, "");
    EXPECT_EQ(r.ExitCode, 0);
  }
}

// A script that stands for a document elsewhere (the editor's scratch copy of an unsaved
// document) finds its includes beside the document and runs as the document's name says, plain
// script or server page; an untitled document (an empty name) is a plain script whose includes
// are looked for in the current folder. Its own name, which has no extension, would make it a
// server page.
TEST_F(OvrelCon, AScriptRunsAsTheDocumentItStandsFor) {
  Dir.WriteFile("doc/lib.ov", "int twice(int n) { return n * 2; }\n");
  Dir.WriteFile("cwd/lib.ov", "int twice(int n) { return n * 3; }\n");
  const std::string scratch = Dir.WriteFile("scratch/copy", "include \"lib.ov\";\nprint(twice(7));\n");
  const std::string pageScratch = Dir.WriteFile("scratch/page", "<b><% include \"lib.ov\"; print(twice(1)); %></b>");
  struct TCase {
    std::string Script;
    std::string Document;
    const char* Output;
  } const cases[] = {
      {scratch, Dir.Path() + "/doc/main.ov", "14"},
      {scratch, "", "21"},
      {pageScratch, Dir.Path() + "/doc/page.ovp", "<b>2</b>"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Document);
    const TProcessResult r = RunProcess({ConsoleProgram(), "--document=" + c.Document, c.Script}, "", Dir.Path() + "/cwd");
    EXPECT_EQ(r.Output, c.Output);
    EXPECT_EQ(r.Errors, "");
    EXPECT_EQ(r.ExitCode, 0);
  }
  // "--" ends the options: a script may be named like one.
  const std::string odd = Dir.WriteFile("--document=odd.ov", "print(1);");
  const TProcessResult r = RunProcess({ConsoleProgram(), "--", "--document=odd.ov"}, "", Dir.Path());
  EXPECT_EQ(r.Output, "1");
  EXPECT_EQ(RunProcess({ConsoleProgram(), "--document=x.ov"}).ExitCode, 2);
}

// A script whose file name is GBK, not UTF-8, runs: the name reaches the system unchanged.
TEST_F(OvrelCon, AScriptWithAGbkNameRuns) {
  const std::string script = Dir.WriteFile("\xC4\xE3\xBA\xC3.ov", "print(\"ok\");");
  const TProcessResult r = Run(script);
  EXPECT_EQ(r.Output, "ok");
  EXPECT_EQ(r.ExitCode, 0);
}

// Every argument after the script, empty ones and ones with blanks included, reaches the script.
TEST_F(OvrelCon, ArgumentsReachTheScript) {
  const std::string script =
      Dir.WriteFile("args.ov", "variant a = sys::args();\nprintln(sizeof(a));\nfor (x in a) println(\"<\", x, \">\");\n");
  struct TCase {
    std::vector<std::string> Args;
    const char* Output;
  } const cases[] = {
      {{}, "0\n"},
      {{"one"}, "1\n<one>\n"},
      {{"one", "", "two words", "\xC4\xE3", "-x"}, "5\n<one>\n<>\n<two words>\n<\xC4\xE3>\n<-x>\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Output);
    const TProcessResult r = Run(script, c.Args);
    EXPECT_EQ(r.Output, c.Output);
    EXPECT_EQ(r.Errors, "");
    EXPECT_EQ(r.ExitCode, 0);
  }
}

// sys::exit ends the run at once, without an error, with the given exit code.
TEST_F(OvrelCon, ExitGivesTheExitCode) {
  for (int code : {0, 3, 255}) {
    SCOPED_TRACE(code);
    const std::string script = Dir.WriteFile(
        "exit.ov", "println(\"a\");\nsys::exit(" + std::to_string(code) + ");\nprintln(\"b\");\n");
    const TProcessResult r = Run(script);
    EXPECT_EQ(r.Output, "a\n");
    EXPECT_EQ(r.Errors, "");
    EXPECT_EQ(r.ExitCode, code);
  }
}

// An exit code is one byte: any other is an error, never a code the shell reads as success.
TEST_F(OvrelCon, ExitCodeOutsideAByteIsAnError) {
  for (const char* code : {"256", "-1", "512"}) {
    SCOPED_TRACE(code);
    const std::string script = Dir.WriteFile("exit.ov", std::string("sys::exit(") + code + ");\n");
    const TProcessResult r = Run(script);
    EXPECT_EQ(r.Output, "");
    EXPECT_THAT(r.Errors, ::testing::HasSubstr("[ValueError]: (page=..main.. row=1 col=1 errno=2011) exit(): code"));
    EXPECT_EQ(r.ExitCode, 1);
  }
}

// A line without end is read no further than the memory the run may use: readln() then fails
// with a LimitError the script can catch, and the program never holds more than that.
TEST_F(OvrelCon, ReadlnOfALineWithoutEndStopsAtTheMemoryLimit) {
  const std::string script = Dir.WriteFile(
      "long.ov", "try { readln(); println(\"read\"); } catch (e) { println(e.number, \" \", e.line, \":\", e.column); }\n");
  ::setenv("OVREL_MEMORY_LIMIT", "1M", 1);
  const TProcessResult r = Run(script, {}, std::string(8u << 20, 'x'));
  ::unsetenv("OVREL_MEMORY_LIMIT");
  EXPECT_EQ(r.Output, "2008 1:7\n");
  EXPECT_EQ(r.Errors, "");
  EXPECT_EQ(r.ExitCode, 0);
}

}  // namespace
