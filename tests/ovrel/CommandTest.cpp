// The kernel's commands, driven through its entry point as the binding sends them.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "KernelHost.h"

namespace {

// Reads a fixed-size field up to its first NUL, or the whole field if it has none, so a field
// filled to the end is never read past.
std::string Field(const char* Text, size_t Size) { return std::string(Text, strnlen(Text, Size)); }
std::string NameOf(const KernelError& e) { return Field(e.Name, sizeof e.Name); }
std::string MessageOf(const KernelError& e) { return Field(e.Message, sizeof e.Message); }
std::string PageOf(const KernelError& e) { return Field(e.Page, sizeof e.Page); }
// The block is packed, so its fields are read by value.
uint32_t YesNo(const KernelBlock& Block) { return Block.Result.YesNo; }
uint16_t Tag(const KernelBlock& Block) { return Block.Result.Tag; }

// Two hosts get distinct nonzero handles. Their records already hold an error record, an
// allocator, an empty result and error number 0.
TEST(KernelCommand, RegisterWritesTheRecordBeforeReturning) {
  TKernelHost first, second;
  EXPECT_NE(first.Handle(), 0u);
  EXPECT_NE(first.Handle(), second.Handle());
  ASSERT_NE(first.Record().ErrorRecord, nullptr);
  EXPECT_NE(first.Record().KernelAlloc, nullptr);
  EXPECT_EQ(first.Result(), "");
  EXPECT_EQ(first.Error().ErrorNo, 0);
}

TEST(KernelCommand, RegisterRefusesANullRecord) {
  // A register block with no engine record attached.
  KernelBlock block = MakeBlock(kcRegisterEngine);
  EXPECT_EQ(ErrorText(Send(block)), "engine record address is null");
}

// The number of a released handle is unknown from then on, and the message repeats it.
TEST(KernelCommand, ReleasedHandleIsUnknown) {
  TKernelHost host;
  uint32_t handle = host.Handle();
  host.Release();
  for (uint32_t command : {kcReleaseEngine, kcClear}) {
    KernelBlock block = MakeBlock(command, handle);
    EXPECT_EQ(ErrorText(Send(block)), "unknown engine handle " + std::to_string(handle));
  }
}

// Bad command numbers are reported in decimal (0x10100 shows as 65792), and 0 is no valid handle.
TEST(KernelCommand, UnknownCommandsAndHandlesSetTheErrorFlag) {
  struct TRow {
    uint32_t Command;
    uint32_t Engine;
    std::string Message;
  };
  const std::vector<TRow> rows = {
      {1234, 0, "unknown command 1234"},
      {0x10100, 0, "unknown command 65792"},
      {0, 0, "unknown command 0"},
      {kcClear, 999999, "unknown engine handle 999999"},
      {kcCompileScript, 999999, "unknown engine handle 999999"},
      {kcCompilePage, 0, "unknown engine handle 0"},
      {kcExecuteScript, 999999, "unknown engine handle 999999"},
      {kcExecutePage, 999999, "unknown engine handle 999999"},
      {kcReleaseEngine, 999999, "unknown engine handle 999999"},
  };
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Command);
    KernelBlock block = MakeBlock(row.Command, row.Engine);
    // The text argument is a valid empty text, so only the command or the handle can be at fault.
    block.Args[1].Text.Address = "";
    Send(block);
    EXPECT_NE(block.ErrorFlag, 0);
    EXPECT_EQ(ErrorText(block), row.Message);
  }
}

// A null address with a positive length, and a negative length, are refused alike by all four text
// commands.
TEST(KernelCommand, TextArgumentsAreChecked) {
  TKernelHost host;
  struct TRow {
    const char* Address;
    int32_t Length;
    std::string Message;
  };
  const std::vector<TRow> rows = {
      {nullptr, 5, "text address is null but its length is 5"},
      {"abc", -1, "text length -1 is negative"},
  };
  for (uint32_t command : {kcCompileScript, kcCompilePage, kcExecuteScript, kcExecutePage}) {
    for (const TRow& row : rows) {
      SCOPED_TRACE(std::to_string(command) + " " + row.Message);
      KernelBlock block = MakeBlock(command, host.Handle());
      block.Args[1].Text.Address = row.Address;
      block.Args[1].Text.Length = row.Length;
      EXPECT_EQ(ErrorText(Send(block)), row.Message);
    }
  }
  // A block left as MakeBlock makes it runs as a script and answers yes with no error.
  KernelBlock empty = MakeBlock(kcExecuteScript, host.Handle());
  Send(empty);
  EXPECT_EQ(empty.ErrorFlag, 0);
  EXPECT_EQ(YesNo(empty), 1u);
}

// The list comes as one comma-separated text on the host's heap, tagged as text, with a NUL one
// byte past its length; the test frees it itself.
TEST(KernelCommand, KeywordsComeAsOneTextFromTheHostHeap) {
  KernelBlock block = MakeBlock(kcKeywords);
  Send(block);
  ASSERT_EQ(block.ErrorFlag, 0);
  ASSERT_EQ(Tag(block), ktText);
  const char* text = block.Result.Text.Address;
  int32_t length = block.Result.Text.Length;
  EXPECT_TRUE(HostOwns(text));
  std::string words(text, static_cast<size_t>(length));
  // The byte just after the counted text must be the terminator.
  EXPECT_EQ(text[words.size()], '\0');
  TestHostFree(const_cast<char*>(text), 0);

  std::set<std::string> kernel;
  std::istringstream list(words);
  for (std::string word; std::getline(list, word, ',');) {
    EXPECT_TRUE(kernel.insert(word).second) << word << " twice";
  }
  // "object" appears twice here, so the editor's list holds 63 distinct words, and with the count
  // check below the kernel's set is exactly that set.
  const std::string builtIn =
      "__here__,and,bool,break,case,catch,char,class,const,continue,default,do,else,eol,false,finally,float,for,if,"
      "import,int,ovrel,main,new,nil,not,object,or,private,property,public,return,sizeof,string,switch,sys,this,throw,"
      "time,true,try,type,variant,void,while,__file__,__ifile__,__xcode__,__func__,__line__,__error__,__events__,"
      "interface,delete,object,in,include,as,is,begin,end,then,syntax,extend";
  std::istringstream editor(builtIn);
  for (std::string word; std::getline(editor, word, ',');) EXPECT_TRUE(kernel.count(word)) << word;
  EXPECT_EQ(kernel.size(), 63u);
}

// The list is allocated on the host's heap, so a block without HostAlloc is refused.
TEST(KernelCommand, KeywordsNeedTheHostsAllocator) {
  KernelBlock block = MakeBlock(kcKeywords);
  block.HostAlloc = nullptr;
  EXPECT_EQ(ErrorText(Send(block)), "the block has no allocate routine for the keyword list");
}

// Compile answers 0 on an error and 1 on success. error is a reference into the host's record, so
// it shows what Clear does. Rows and columns count from 0: ';' is column 7 of "x = x +;" on row 1.
TEST(KernelCommand, CompileFillsTheErrorRecordAndClearEmptiesIt) {
  TKernelHost host;
  EXPECT_EQ(host.Compile("int x = 1;\r\nx = x +;\r\n"), 0);
  const KernelError& error = host.Error();
  EXPECT_EQ(error.ErrorNo, 1001);
  EXPECT_EQ(NameOf(error), "SyntaxError");
  EXPECT_EQ(MessageOf(error), "expected expression, found ';'");
  EXPECT_EQ(PageOf(error), "..main..");
  EXPECT_EQ(Field(error.File, sizeof error.File), "");
  EXPECT_EQ(error.Row, 1);
  EXPECT_EQ(error.Col, 7);
  host.Command(kcClear);
  EXPECT_EQ(error.ErrorNo, 0);
  EXPECT_EQ(NameOf(error), "");
  EXPECT_EQ(host.Compile("int x = 1;"), 1);
  EXPECT_EQ(error.ErrorNo, 0);
}

TEST(KernelCommand, RowsCountEveryKindOfLineBreak) {
  struct TRow {
    std::string Text;
    int Row, Col;
  };
  const std::vector<TRow> rows = {
      {"a;\nb;\n  @", 2, 2},     {"a;\r\nb;\r\n  @", 2, 2}, {"a;\rb;\r  @", 2, 2},
      {"/* x\r\n\r\n */ @", 2, 4}, {"s = \"a\nb\" @", 1, 3},  {"\t@", 0, 1},
  };
  TKernelHost host;
  for (const TRow& row : rows) {
    SCOPED_TRACE(row.Text);
    EXPECT_EQ(host.Compile(row.Text), 0);
    EXPECT_EQ(host.Error().ErrorNo, 1003);
    EXPECT_EQ(host.Error().Row, row.Row);
    EXPECT_EQ(host.Error().Col, row.Col);
  }
}

// The result stays in kernel memory, not on the host's heap. A run that returns nothing, or fails,
// leaves it empty, and so does Clear.
TEST(KernelCommand, ExecuteLeavesTheResultInTheRecordUntilTheNextCommand) {
  TKernelHost host;
  EXPECT_EQ(host.Execute("return 6 * 7;"), 1);
  const char* result = host.Record().ResultText;
  EXPECT_STREQ(result, "42");
  EXPECT_FALSE(HostOwns(result));
  EXPECT_EQ(host.Execute("return [1, \"a\"];"), 1);
  EXPECT_EQ(host.Result(), "[1, \"a\"]");
  EXPECT_EQ(host.Execute("println(1);"), 1);
  EXPECT_EQ(host.Result(), "");
  EXPECT_EQ(host.Execute("return 1 / 0;"), 0);
  EXPECT_EQ(host.Result(), "");
  EXPECT_EQ(NameOf(host.Error()), "ArithmeticError");
  EXPECT_EQ(host.Execute("return \"again\";"), 1);
  host.Command(kcClear);
  EXPECT_EQ(host.Result(), "");
}

TEST(KernelCommand, OutputGoesThroughWriteRequests) {
  TKernelHost host;
  // With the page flag, text outside <% %> is output as written, and all output arrives as write
  // requests.
  EXPECT_EQ(host.Execute("page <% print(1, 2); %> end", true), 1);
  EXPECT_EQ(host.Output, "page 12 end");
  for (uint32_t code : host.Requests) EXPECT_EQ(code, static_cast<uint32_t>(hrWrite));
  host.Output.clear();
  // Compiling alone runs nothing, so nothing is written.
  EXPECT_EQ(host.Compile("println(\"not run\");"), 1);
  EXPECT_EQ(host.Output, "");
}

// Each readln makes one request. A trailing "\n" or "\r\n" is dropped, so "\r\n" reads as an empty
// line, and once the input runs out readln gives nil.
TEST(KernelCommand, ReadlnAnswersComeFromTheKernelsAllocator) {
  TKernelHost host;
  host.Input = {"first\n", "\r\n", "last"};
  EXPECT_EQ(host.Execute("println(readln(), \"|\", readln(), \"|\", readln(), \"|\", readln());"), 1);
  EXPECT_EQ(host.Output, "first||last|nil\n");
  EXPECT_EQ(std::count(host.Requests.begin(), host.Requests.end(), static_cast<uint32_t>(hrReadText1)), 4);
}

TEST(KernelCommand, ArgumentsComeAsZeroEndedTexts) {
  TKernelHost host;
  // Texts laid end to end, each ending in NUL: 4 + 1 + 10 = 15 bytes, giving "one", "" and "two
  // words"; the explicit length keeps the inner NULs.
  host.Arguments = std::string("one\0\0two words\0", 15);
  EXPECT_EQ(host.Execute("return sys::args();"), 1);
  EXPECT_EQ(host.Result(), "[\"one\", \"\", \"two words\"]");
  host.Arguments.clear();
  // With no arguments, args() is empty, and it is found without "sys::".
  EXPECT_EQ(host.Execute("return sizeof(args());"), 1);
  EXPECT_EQ(host.Result(), "0");
}

// exit(3) ends the run at once: the finally block never prints "b", "return 1" is never reached,
// and no error is set. The exit code reaches the host as one query request.
TEST(KernelCommand, ExitEndsTheRunWithoutAnError) {
  TKernelHost host;
  std::vector<std::pair<uintptr_t, uintptr_t>> queries;
  host.OnRequest = [&](HostRequest& Request) {
    if ((Request.Code & HostRequestKindMask) == hrQuery) queries.emplace_back(Request.Arg1, Request.Arg2);
  };
  EXPECT_EQ(host.Execute("try { print(\"a\"); sys::exit(3); } finally { print(\"b\"); }\nreturn 1;"), 1);
  EXPECT_EQ(host.Output, "a");
  EXPECT_EQ(host.Result(), "");
  EXPECT_EQ(host.Error().ErrorNo, 0);
  ASSERT_EQ(queries.size(), 1u);
  EXPECT_EQ(queries[0].first, static_cast<uintptr_t>(qcExit));
  EXPECT_EQ(queries[0].second, 3u);
}

// Shutdown answers with no error while engines are still registered, and those engines still run
// and release.
TEST(KernelCommand, ReleaseStillWorksAfterShutdown) {
  TKernelHost first, second;
  EXPECT_EQ(first.Compile("int x = 1;"), 1);
  KernelBlock shutdown = MakeBlock(kcShutdown);
  EXPECT_EQ(ErrorText(Send(shutdown)), "");
  EXPECT_EQ(second.Execute("return 5;"), 1);
  EXPECT_EQ(second.Result(), "5");
  EXPECT_EQ(first.Release(), "");
  EXPECT_EQ(second.Release(), "");
}

// One engine's compile error survives another's successful run, and each has its own error record.
TEST(KernelCommand, EnginesShareNoState) {
  TKernelHost a, b;
  EXPECT_EQ(a.Compile("int x = ;"), 0);
  EXPECT_EQ(b.Execute("int x = 2; return x;"), 1);
  EXPECT_EQ(a.Error().ErrorNo, 1001);
  EXPECT_EQ(b.Error().ErrorNo, 0);
  EXPECT_EQ(a.Execute("return \"a\";"), 1);
  EXPECT_EQ(b.Result(), "2");
  EXPECT_EQ(a.Result(), "a");
  EXPECT_EQ(b.Compile("int y = ;"), 0);
  EXPECT_EQ(a.Error().ErrorNo, 0);
  EXPECT_NE(a.Record().ErrorRecord, b.Record().ErrorRecord);
}

// The callback runs during the script's write request, while the engine is busy. Clear, release
// and execute sent to the same engine are each refused; three messages mean the script made
// exactly one request.
TEST(KernelCommand, AnEngineRefusesCommandsWhileItRuns) {
  TKernelHost host;
  std::vector<std::string> nested;
  host.OnRequest = [&](HostRequest&) {
    for (uint32_t command : {kcClear, kcReleaseEngine, kcExecuteScript}) {
      KernelBlock block = MakeBlock(command, host.Handle());
      block.Args[1].Text.Address = "";
      nested.push_back(ErrorText(Send(block)));
    }
  };
  EXPECT_EQ(host.Execute("println(\"x\"); return 3;"), 1);
  EXPECT_EQ(host.Result(), "3");
  ASSERT_EQ(nested.size(), 3u);
  for (const std::string& message : nested)
    EXPECT_EQ(message, "engine " + std::to_string(host.Handle()) + " is busy with another command");
}

// SetWindow needs no engine and answers yes for any window word.
TEST(KernelCommand, SetWindowAnswersYes) {
  KernelBlock block = MakeBlock(kcSetWindow);
  block.Args[0].Word = 0x1234;
  Send(block);
  EXPECT_EQ(block.ErrorFlag, 0);
  EXPECT_EQ(YesNo(block), 1u);
}

// A 400-character name makes a message longer than the field, which is cut to one byte less than
// its size to leave room for the terminator.
TEST(KernelCommand, LongMessagesStayInsideTheirFields) {
  TKernelHost host;
  std::string name(400, 'n');
  EXPECT_EQ(host.Compile("println(" + name + ");"), 0);
  std::string message = MessageOf(host.Error());
  EXPECT_EQ(message.size(), sizeof(host.Error().Message) - 1);
  EXPECT_EQ(message.substr(0, 15), "unknown name 'n");
}

// Any bytes at all give a result or an error with a place inside the text, never a crash.
TEST(KernelCommand, ArbitraryBytesCompileToAResultOrAnError) {
  TKernelHost host;
  // A fixed seed makes a failing round repeat; odd rounds compile the text as a page.
  std::mt19937 random(20240229);
  const std::string pieces[] = {"\"", "\"\"\"", "'", "(", ")", "{", "}", "[", "]", "<%", "%>", "/*", "*/", "#",
                                "\n", "\r\n", "\\", "R\"", "if", "for", "int x", "=", ";", "0x", "1.5", "class",
                                "\xD6\xD0", "\0", " ", "include", "try", "catch", "return", "+", ".", "::"};
  for (int round = 0; round < 400; ++round) {
    std::string text;
    int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      if (random() % 4 == 0)
        text += static_cast<char>(random() % 256);
      else
        text += pieces[random() % (sizeof pieces / sizeof pieces[0])];
    }
    SCOPED_TRACE(round);
    int answer = host.Compile(text, round % 2 == 1);
    // -1 stops the loop. A 0 answer must come with an error name and a row and column that are not
    // negative.
    ASSERT_NE(answer, -1);
    if (answer == 0) {
      EXPECT_NE(NameOf(host.Error()), "");
      EXPECT_GE(host.Error().Row, 0);
      EXPECT_GE(host.Error().Col, 0);
    }
  }
}

// 100000 declarations; the last, v99999, is 99999 * 2 = 199998.
TEST(KernelCommand, HugeTextsCompile) {
  TKernelHost host;
  std::string text;
  for (int i = 0; i < 100000; ++i) text += "int v" + std::to_string(i) + " = " + std::to_string(i) + " * 2;\n";
  EXPECT_EQ(host.Execute(text + "return v99999;"), 1);
  EXPECT_EQ(host.Result(), "199998");
}

}  // namespace
