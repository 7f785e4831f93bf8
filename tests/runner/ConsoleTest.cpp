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

  TProcessResult Run(const std::string& Script, std::vector<std::string> Args = {}, std::string_view Input = "") {
    std::vector<std::string> Command{ConsoleProgram(), Script};
    Command.insert(Command.end(), Args.begin(), Args.end());
    return RunProcess(Command, Input);
  }

  TScratchDir Dir;
};

TEST_F(OvrelCon, PlainScriptWritesToStandardOutput) {
  const std::string Script = Dir.WriteFile("hello.ov", "println(\"a\", 1);\r\nprint(6 * 7);\r\nprintln();\r\n");
  const TProcessResult R = Run(Script);
  EXPECT_EQ(R.Output, "a1\n42\n");
  EXPECT_EQ(R.Errors, "");
  EXPECT_EQ(R.ExitCode, 0);
}

// The script's bytes reach the kernel and the output unchanged: no code-page conversion.
TEST_F(OvrelCon, ScriptBytesPassUnchanged) {
  const std::string Script = Dir.WriteFile("gbk.ov", "println(\"\xC4\xE3\xBA\xC3\");");
  const TProcessResult R = Run(Script);
  EXPECT_EQ(R.Output, "\xC4\xE3\xBA\xC3\n");
  EXPECT_EQ(R.ExitCode, 0);
}

// The same text is a script only in a file named ".ov"; every other name is a server page.
TEST_F(OvrelCon, ServerPageByFileName) {
  struct TCase {
    const char* Name;
    const char* Output;
  } const Cases[] = {
      {"s.ov", "1"},
      {"S.OV", "1"},
      {"p.ovp", "<i>print(1);</i>2"},
      {"p.html", "<i>print(1);</i>2"},
      {"p.htm", "<i>print(1);</i>2"},
      {"page", "<i>print(1);</i>2"},
      {"p.ov.txt", "<i>print(1);</i>2"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const bool Page = std::string_view(C.Output) != "1";
    const std::string Script = Dir.WriteFile(C.Name, Page ? "<i>print(1);</i><% print(2); %>" : "print(1);");
    const TProcessResult R = Run(Script);
    EXPECT_EQ(R.Output, C.Output);
    EXPECT_EQ(R.Errors, "");
    EXPECT_EQ(R.ExitCode, 0);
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
  } const Cases[] = {
      {"syntax", "println(\"before\");\nvariant x = ;\n", "",
       "\\[SyntaxError\\]: \\(page=\\.\\.main\\.\\. row=2 col=13 errno=1001\\) [^\n]*;[^\n]*\n"},
      {"throw", "println(\"before\");\nthrow \"boom\";\n", "before\n",
       "\\[UncaughtException\\]: \\(page=\\.\\.main\\.\\. row=2 col=[0-9]+ errno=2009\\) [^\n]*boom[^\n]*\n"},
      {"included", "include \"lib.ov\";\nprintln(\"never\");\n", "",
       "\\[NameError\\]: \\(page=lib\\.ov file=/[^ ]*/lib\\.ov row=2 col=5 errno=1101\\) [^\n]*nosuch[^\n]*\n"},
  };
  Dir.WriteFile("lib.ov", "int f() {\n    nosuch();\n}\n");
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    const TProcessResult R = Run(Dir.WriteFile(std::string(C.Name) + ".ov", C.Script));
    EXPECT_EQ(R.Output, C.Output);
    EXPECT_THAT(R.Errors, ::testing::MatchesRegex(C.Report));
    EXPECT_EQ(R.ExitCode, 1);
  }
}

// eprint and eprintln write to standard error at once, after the output written before them, so
// that both keep the script's order where they meet.
TEST_F(OvrelCon, EprintWritesToStandardErrorInOrder) {
  const std::string Script =
      Dir.WriteFile("err.ov", "print(\"out \");\neprint(\"err \", 1);\nsys::eprintln(\"!\");\nprintln(\"done\");\n");
  const TProcessResult Apart = Run(Script);
  EXPECT_EQ(Apart.Output, "out done\n");
  EXPECT_EQ(Apart.Errors, "err 1!\n");
  EXPECT_EQ(Apart.ExitCode, 0);
  const TProcessResult Together = RunProcess({"/bin/sh", "-c", "\"$0\" \"$1\" 2>&1", ConsoleProgram(), Script}, "");
  EXPECT_EQ(Together.Output, "out err 1!\ndone\n");
  EXPECT_EQ(Together.ExitCode, 0);
}

// Only a regular file is read: a folder, a device or a pipe is refused at once, without waiting
// on the pipe or reading the device.
TEST_F(OvrelCon, UnreadableScriptExitsWith2) {
  const std::string Missing = Dir.Path() + "/missing.ov";
  const std::string Folder = Dir.Path() + "/folder.ov";
  std::filesystem::create_directory(Folder);
  const std::string Fifo = Dir.Path() + "/fifo.ov";
  ASSERT_EQ(mkfifo(Fifo.c_str(), 0644), 0);
  const std::string Locked = Dir.WriteFile("locked.ov", "println(1);");
  chmod(Locked.c_str(), 0);
  auto NotAFile = [](const std::string& Path, const char* Kind) {
    return "ovrel_con: " + Utf8ToAnsi("“" + Path + "”是" + Kind + "，不是普通文件，不能打开。") + "\n";
  };
  struct TCase {
    std::string Script;
    std::string Message;
  } const Cases[] = {
      {Missing, "ovrel_con: Cannot open file \"" + Missing + "\". No such file or directory\n"},
      {Folder, NotAFile(Folder, "文件夹")},
      {Fifo, NotAFile(Fifo, "管道")},
      {"/dev/zero", NotAFile("/dev/zero", "设备")},
      {Locked, "ovrel_con: Cannot open file \"" + Locked + "\". Permission denied\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Script);
    // The superuser reads every file.
    if (C.Script == Locked && geteuid() == 0) continue;
    const TProcessResult R = Run(C.Script);
    EXPECT_EQ(R.Output, "");
    EXPECT_EQ(R.Errors, C.Message);
    EXPECT_EQ(R.ExitCode, 2);
  }
}

TEST_F(OvrelCon, NoScriptShowsUsage) {
  const TProcessResult R = RunProcess({ConsoleProgram()});
  EXPECT_EQ(R.Output, "");
  EXPECT_EQ(R.Errors.rfind("usage: ovrel_con [--document=PATH] SCRIPT [ARGS...]\n", 0), 0u) << R.Errors;
  EXPECT_EQ(R.ExitCode, 2);
}

// A copy of the program in a folder without the kernel library finds none.
TEST_F(OvrelCon, MissingKernelIsReported) {
  const std::string Copy = Dir.Path() + "/ovrel_con";
  std::filesystem::copy_file(ConsoleProgram(), Copy);
  const std::string Script = Dir.WriteFile("s.ov", "println(1);");
  const TProcessResult R = RunProcess({Copy, Script});
  EXPECT_EQ(R.Output, "");
  EXPECT_EQ(R.Errors.rfind("ovrel_con: failed load ovrel kernel: libovrel.so (", 0), 0u) << R.Errors;
  EXPECT_NE(R.Errors.find("No such file or directory"), std::string::npos) << R.Errors;
  EXPECT_EQ(R.ExitCode, 1);
}

// Lines come one at a time whatever their end; an empty line is a line, and reading past the
// end of the input gives nil rather than an error or a wait.
TEST_F(OvrelCon, ReadlnReadsStandardInput) {
  const std::string Script = Dir.WriteFile(
      "read.ov",
      "for (int i = 0; i < 5; i = i + 1) print(\"[\", readln(), \"]\");\n"
      "println();\n");
  const TProcessResult R = Run(Script, {}, "one\n\r\ntwo \xC4\xE3\r\nlast");
  EXPECT_EQ(R.Output, "[one][][two \xC4\xE3][last][nil]\n");
  EXPECT_EQ(R.Errors, "");
  EXPECT_EQ(R.ExitCode, 0);
}

// An interactive script's prompt is out before the script waits for the answer.
TEST_F(OvrelCon, PromptIsWrittenBeforeReading) {
  const std::string Script = Dir.WriteFile("ask.ov", "print(\"name? \");\nstring n = readln();\nprintln(\"hi \" + n);\n");
  TChildProcess Child({ConsoleProgram(), Script});
  ASSERT_TRUE(Child.WaitForOutput("name? ", 30000)) << Child.Output();
  EXPECT_EQ(Child.Output(), "name? ");
  Child.Write("bob\n");
  Child.CloseInput();
  EXPECT_EQ(Child.Wait(30000), 0);
  EXPECT_EQ(Child.Output(), "name? hi bob\n");
}

// Includes are found beside the script, wherever the interpreter was started from, also when
// the script is named relative to the current folder.
TEST_F(OvrelCon, IncludeIsFoundBesideScript) {
  Dir.WriteFile("sub/lib.ov", "int twice(int n) { return n * 2; }\n");
  const std::string Script = Dir.WriteFile("sub/main.ov", "include \"lib.ov\";\nprintln(twice(21));\n");
  for (const std::string& Named : {Script, std::string("sub/main.ov")}) {
    SCOPED_TRACE(Named);
    const TProcessResult R = RunProcess({ConsoleProgram(), Named}, "", Dir.Path());
    EXPECT_EQ(R.Output, "42\n");
    EXPECT_EQ(R.Errors, "");
    EXPECT_EQ(R.ExitCode, 0);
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
  const std::string Scratch = Dir.WriteFile("scratch/copy", "include \"lib.ov\";\nprint(twice(7));\n");
  const std::string PageScratch = Dir.WriteFile("scratch/page", "<b><% include \"lib.ov\"; print(twice(1)); %></b>");
  struct TCase {
    std::string Script;
    std::string Document;
    const char* Output;
  } const Cases[] = {
      {Scratch, Dir.Path() + "/doc/main.ov", "14"},
      {Scratch, "", "21"},
      {PageScratch, Dir.Path() + "/doc/page.ovp", "<b>2</b>"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Document);
    const TProcessResult R = RunProcess({ConsoleProgram(), "--document=" + C.Document, C.Script}, "", Dir.Path() + "/cwd");
    EXPECT_EQ(R.Output, C.Output);
    EXPECT_EQ(R.Errors, "");
    EXPECT_EQ(R.ExitCode, 0);
  }
  // "--" ends the options: a script may be named like one.
  const std::string Odd = Dir.WriteFile("--document=odd.ov", "print(1);");
  const TProcessResult R = RunProcess({ConsoleProgram(), "--", "--document=odd.ov"}, "", Dir.Path());
  EXPECT_EQ(R.Output, "1");
  EXPECT_EQ(RunProcess({ConsoleProgram(), "--document=x.ov"}).ExitCode, 2);
}

// A script whose file name is GBK, not UTF-8, runs: the name reaches the system unchanged.
TEST_F(OvrelCon, AScriptWithAGbkNameRuns) {
  const std::string Script = Dir.WriteFile("\xC4\xE3\xBA\xC3.ov", "print(\"ok\");");
  const TProcessResult R = Run(Script);
  EXPECT_EQ(R.Output, "ok");
  EXPECT_EQ(R.ExitCode, 0);
}

// Every argument after the script, empty ones and ones with blanks included, reaches the script.
TEST_F(OvrelCon, ArgumentsReachTheScript) {
  const std::string Script =
      Dir.WriteFile("args.ov", "variant a = sys::args();\nprintln(sizeof(a));\nfor (x in a) println(\"<\", x, \">\");\n");
  struct TCase {
    std::vector<std::string> Args;
    const char* Output;
  } const Cases[] = {
      {{}, "0\n"},
      {{"one"}, "1\n<one>\n"},
      {{"one", "", "two words", "\xC4\xE3", "-x"}, "5\n<one>\n<>\n<two words>\n<\xC4\xE3>\n<-x>\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Output);
    const TProcessResult R = Run(Script, C.Args);
    EXPECT_EQ(R.Output, C.Output);
    EXPECT_EQ(R.Errors, "");
    EXPECT_EQ(R.ExitCode, 0);
  }
}

// sys::exit ends the run at once, without an error, with the given exit code.
TEST_F(OvrelCon, ExitGivesTheExitCode) {
  for (int Code : {0, 3, 255}) {
    SCOPED_TRACE(Code);
    const std::string Script = Dir.WriteFile(
        "exit.ov", "println(\"a\");\nsys::exit(" + std::to_string(Code) + ");\nprintln(\"b\");\n");
    const TProcessResult R = Run(Script);
    EXPECT_EQ(R.Output, "a\n");
    EXPECT_EQ(R.Errors, "");
    EXPECT_EQ(R.ExitCode, Code);
  }
}

// An exit code is one byte: any other is an error, never a code the shell reads as success.
TEST_F(OvrelCon, ExitCodeOutsideAByteIsAnError) {
  for (const char* Code : {"256", "-1", "512"}) {
    SCOPED_TRACE(Code);
    const std::string Script = Dir.WriteFile("exit.ov", std::string("sys::exit(") + Code + ");\n");
    const TProcessResult R = Run(Script);
    EXPECT_EQ(R.Output, "");
    EXPECT_THAT(R.Errors, ::testing::HasSubstr("[ValueError]: (page=..main.. row=1 col=1 errno=2011) exit(): code"));
    EXPECT_EQ(R.ExitCode, 1);
  }
}

// A line without end is read no further than the memory the run may use: readln() then fails
// with a LimitError the script can catch, and the program never holds more than that.
TEST_F(OvrelCon, ReadlnOfALineWithoutEndStopsAtTheMemoryLimit) {
  const std::string Script = Dir.WriteFile(
      "long.ov", "try { readln(); println(\"read\"); } catch (e) { println(e.number, \" \", e.line, \":\", e.column); }\n");
  ::setenv("OVREL_MEMORY_LIMIT", "1M", 1);
  const TProcessResult R = Run(Script, {}, std::string(8u << 20, 'x'));
  ::unsetenv("OVREL_MEMORY_LIMIT");
  EXPECT_EQ(R.Output, "2008 1:7\n");
  EXPECT_EQ(R.Errors, "");
  EXPECT_EQ(R.ExitCode, 0);
}

}  // namespace
