// The window of the interpreter program ovrel, driven on the offscreen platform with the built
// console interpreter behind it.

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>

#include "RunnerTestSupport.h"
#include "frmRun.h"

namespace {

constexpr int WaitMs = 30000;

class RunForm : public ::testing::Test {
protected:
  static void SetUpTestSuite() {
    static int Argc = 1;
    static char Name[] = "ovrel_window_test";
    static char* Argv[] = {Name, nullptr};
    if (!QApplication::instance()) new QApplication(Argc, Argv);
  }

  void SetUp() override {
    if (!std::filesystem::exists(KernelLibrary())) GTEST_SKIP() << "the kernel library is not built: " << KernelLibrary();
  }

  // A window running the script Name with the text Bytes; Options go before the script.
  std::unique_ptr<TRunForm> StartScript(const std::string& Name, const std::string& Bytes,
                                        std::vector<std::string> Options = {}) {
    Options.push_back(Dir.WriteFile(Name, Bytes));
    auto Form = std::make_unique<TRunForm>(ConsoleProgram(), Options);
    Form->show();
    Form->Start();
    return Form;
  }

  static bool WaitForEnd(const TRunForm& Form) {
    return QTest::qWaitFor([&] { return Form.StatusText().startsWith(QString::fromUtf8("已结束")); }, WaitMs);
  }

  static bool WaitForOutput(const TRunForm& Form, const QString& Text) {
    return QTest::qWaitFor([&] { return Form.OutputText().contains(Text); }, WaitMs);
  }

  // The colour in which the view shows the first character of Text.
  static QColor ColourOf(const TRunForm& Form, const QString& Text) {
    QTextDocument* Document = Form.findChild<QPlainTextEdit*>()->document();
    QTextCursor Found = Document->find(Text);
    if (Found.isNull()) return QColor();
    QTextCursor At(Document);
    At.setPosition(Found.selectionStart() + 1);
    return At.charFormat().foreground().color();
  }

  TScratchDir Dir;
};

TEST_F(RunForm, ShowsOutputAndExitStatus) {
  auto Form = StartScript("hello.ov", "println(\"\xC4\xE3\xBA\xC3\");\r\nprint(\"second\");\r\n");
  EXPECT_EQ(Form->windowTitle(), QString::fromUtf8("hello.ov - Ovrel 运行"));
  ASSERT_TRUE(WaitForEnd(*Form)) << Form->StatusText().toStdString();
  EXPECT_EQ(Form->StatusText(), QString::fromUtf8("已结束，退出代码 0"));
  EXPECT_EQ(Form->OutputText(), QString::fromUtf8("你好\nsecond"));
  EXPECT_FALSE(Form->findChild<QLineEdit*>()->isEnabled());
}

TEST_F(RunForm, ErrorsShowInTheirOwnColour) {
  auto Form = StartScript("fail.ov", "println(\"before\");\nthrow \"boom\";\n");
  ASSERT_TRUE(WaitForEnd(*Form));
  EXPECT_EQ(Form->StatusText(), QString::fromUtf8("已结束，退出代码 1"));
  ASSERT_TRUE(Form->OutputText().startsWith("before\n[UncaughtException]: (page=..main.. row=2 "))
      << Form->OutputText().toStdString();
  const QColor Output = ColourOf(*Form, "before");
  const QColor Error = ColourOf(*Form, "[UncaughtException]");
  EXPECT_TRUE(Output.isValid() && Error.isValid());
  EXPECT_NE(Output, Error);
}

// The typed line goes to the script in GBK with a line end, and shows in the output as typed.
TEST_F(RunForm, SendsTypedLineToTheScript) {
  auto Form = StartScript("ask.ov", "print(\"? \");\nstring s = readln();\nprintln(\"got \" + s);\n");
  ASSERT_TRUE(WaitForOutput(*Form, "? "));
  QLineEdit* Input = Form->findChild<QLineEdit*>();
  EXPECT_EQ(Form->focusWidget(), Input);
  QTest::keyClicks(Input, "abc ");
  // Chinese comes from the input method as a committed string.
  QInputMethodEvent Commit;
  Commit.setCommitString(QString::fromUtf8("你好"));
  QApplication::sendEvent(Input, &Commit);
  QTest::keyClick(Input, Qt::Key_Return);
  EXPECT_EQ(Input->text(), QString());
  ASSERT_TRUE(WaitForEnd(*Form));
  EXPECT_EQ(Form->OutputText(), QString::fromUtf8("? abc 你好\ngot abc 你好\n"));
  EXPECT_EQ(Form->StatusText(), QString::fromUtf8("已结束，退出代码 0"));
}

// What was typed before Ctrl+D goes to the script without a line end; then the input ends.
TEST_F(RunForm, CtrlDEndsTheScriptsInput) {
  auto Form = StartScript("eof.ov", "print(\"? \");\nprint(\"[\", readln(), \"]\");\nprintln(\"[\", readln(), \"]\");\n");
  ASSERT_TRUE(WaitForOutput(*Form, "? "));
  QLineEdit* Input = Form->findChild<QLineEdit*>();
  QTest::keyClicks(Input, "ab");
  QTest::keyClick(Input, Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(WaitForEnd(*Form));
  EXPECT_EQ(Form->OutputText(), "? ab[ab][nil]\n");
  EXPECT_EQ(Input->text(), QString());
  EXPECT_FALSE(Input->isEnabled());
}

// Closing the window ends the script, whether it computes or waits for input.
TEST_F(RunForm, CloseStopsTheScript) {
  struct TCase {
    const char* Name;
    const char* Script;
  } const Cases[] = {
      {"loop.ov", "while (true) {}\n"},
      {"wait.ov", "println(\"waiting\");\nreadln();\n"},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Form = StartScript(C.Name, C.Script);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->ProcessId() != 0; }, WaitMs));
    const auto Pid = static_cast<pid_t>(Form->ProcessId());
    QTest::qWait(200);
    EXPECT_TRUE(Form->close());
    EXPECT_EQ(Form->ProcessId(), 0);
    errno = 0;
    EXPECT_EQ(kill(Pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

// A script whose file name is GBK, not UTF-8, reaches the interpreter unchanged.
TEST_F(RunForm, AScriptWithAGbkNameRuns) {
  auto Form = StartScript("\xC4\xE3\xBA\xC3.ov", "print(\"ok\");\n");
  ASSERT_TRUE(WaitForEnd(*Form)) << Form->StatusText().toStdString() << Form->OutputText().toStdString();
  EXPECT_EQ(Form->StatusText(), QString::fromUtf8("已结束，退出代码 0"));
  EXPECT_EQ(Form->OutputText(), "ok");
}

// A scratch copy standing for a document is shown under the document's name.
TEST_F(RunForm, TheCaptionNamesTheDocument) {
  struct TCase {
    std::vector<std::string> Arguments;
    const char* Caption;
  } const Cases[] = {
      {{"--document=/work/a.ovp", "/tmp/x"}, "a.ovp - Ovrel 运行"},
      {{"--document=", "/tmp/x.ov"}, "未命名 - Ovrel 运行"},
      {{"/tmp/s.ov", "one"}, "s.ov - Ovrel 运行"},
      {{"--", "/tmp/t.ov"}, "t.ov - Ovrel 运行"},
  };
  for (const TCase& C : Cases) EXPECT_EQ(RunFormCaption(C.Arguments), QString::fromUtf8(C.Caption));
  TRunForm Form(ConsoleProgram(), {"x.ov"});
  EXPECT_FALSE(Form.windowIcon().isNull());
}

// A script that prints without end, and without line ends: the window goes on answering, the
// view keeps a bounded amount in lines of bounded length, and closing ends the script at once.
TEST_F(RunForm, AScriptPrintingWithoutEndNeitherFloodsNorHoldsTheWindow) {
  auto Form = StartScript("flood.ov", "string s = \"0123456789abcdefghijklmnopqrstuvwxyz\";\nwhile (true) print(s);\n");
  QPlainTextEdit* View = Form->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return View->document()->characterCount() > 3000000; }, WaitMs));
  // An event posted now is handled while the script goes on printing.
  bool Handled = false;
  QElapsedTimer Clock;
  Clock.start();
  QTimer::singleShot(0, [&] { Handled = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return Handled; }, 5000));
  EXPECT_LT(Clock.elapsed(), 2000) << "the window answered late";
  EXPECT_LE(View->document()->blockCount(), 20000);
  EXPECT_LE(View->document()->lastBlock().previous().length(), 2001);
  const auto Pid = static_cast<pid_t>(Form->ProcessId());
  ASSERT_GT(Pid, 0);
  Clock.restart();
  EXPECT_TRUE(Form->close());
  EXPECT_LT(Clock.elapsed(), 1500) << "closing took long";
  errno = 0;
  EXPECT_EQ(kill(Pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(RunForm, MissingConsoleProgramIsShown) {
  TRunForm Form("/nonexistent/ovrel_con", {"x.ov"});
  Form.show();
  Form.Start();
  const QString Expected = QString::fromUtf8("无法启动 /nonexistent/ovrel_con：");
  ASSERT_TRUE(QTest::qWaitFor([&] { return Form.StatusText().startsWith(Expected); }, WaitMs))
      << Form.StatusText().toStdString();
  EXPECT_TRUE(Form.OutputText().startsWith(Expected));
  EXPECT_FALSE(Form.findChild<QLineEdit*>()->isEnabled());
}

}  // namespace
