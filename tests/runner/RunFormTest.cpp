// The window of the interpreter program ovrel, driven on the offscreen platform with the built
// console interpreter behind it.

#include <QApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QStatusBar>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <filesystem>
#include <gtest/gtest.h>
#include <mutex>
#include <optional>

#include "EditorLink.h"
#include "RunOutputView.h"
#include "RunnerTestSupport.h"
#include "WinApi.h"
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

  // Where the view shows the second character of Text, scrolled into sight; null when absent.
  static std::optional<QPoint> PointOf(const TRunForm& Form, const QString& Text) {
    TRunOutputView* View = Form.findChild<TRunOutputView*>();
    QTextCursor Found = View->document()->find(Text);
    if (Found.isNull()) return std::nullopt;
    Found.setPosition(Found.selectionStart() + 1);
    View->setTextCursor(Found);
    View->ensureCursorVisible();
    return View->cursorRect(Found).center();
  }

  // The place that the view's line holding Text links to; null when that line is no link.
  static const TErrorPlace* LinkOfLine(const TRunForm& Form, const QString& Text) {
    const std::optional<QPoint> At = PointOf(Form, Text);
    return At ? Form.findChild<TRunOutputView*>()->LinkAt(*At) : nullptr;
  }

  // Clicks the line holding Text as a person would, with press and release at one point.
  static void ClickLine(TRunForm& Form, const QString& Text) {
    const std::optional<QPoint> At = PointOf(Form, Text);
    ASSERT_TRUE(At) << Text.toStdString();
    QTest::mouseClick(Form.findChild<TRunOutputView*>()->viewport(), Qt::LeftButton, {}, *At);
  }

  static QPushButton* Button(const TRunForm& Form, const char* Caption) {
    for (QPushButton* B : Form.findChildren<QPushButton*>())
      if (B->text() == QString::fromUtf8(Caption)) return B;
    return nullptr;
  }

  TScratchDir Dir;
};

// An editor's socket in a thread of its own, answering as the editor process that started a run
// would while the run window waits for the answer. It names itself in the environment as long as
// it lives.
class TEditorStandIn : public QThread {
public:
  explicit TEditorStandIn(bool Answer) : FAnswer(Answer) {
    start();
    while (!FReady) QThread::msleep(5);
  }
  ~TEditorStandIn() override {
    quit();
    wait();
    qunsetenv(EditorLinkVariable);
  }
  std::vector<TGotoRequest> Requests() {
    std::lock_guard<std::mutex> Hold(FLock);
    return FRequests;
  }

protected:
  void run() override {
    TEditorLinkServer Server([this](const TGotoRequest& Request) {
      std::lock_guard<std::mutex> Hold(FLock);
      FRequests.push_back(Request);
      return FAnswer;
    });
    Server.Listen();
    FReady = true;
    exec();
  }

private:
  const bool FAnswer;
  std::atomic<bool> FReady{false};
  std::mutex FLock;
  std::vector<TGotoRequest> FRequests;
};

// Records the programs the window would start, in place of starting them.
class TStartRecorder {
public:
  TStartRecorder() {
    SetStartProcessHook([this](const std::vector<std::string>& Arguments, const std::string&) {
      Started.push_back(Arguments);
      return true;
    });
  }
  ~TStartRecorder() { SetStartProcessHook(nullptr); }
  std::vector<std::vector<std::string>> Started;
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

// Only error output is read for reports, in whatever pieces it comes: a report cut between two
// reads, one whose line ends in CR LF and one with a GBK message are links; the same text on the
// standard output, a report too long to be one, and other error lines are not.
TEST_F(RunForm, ErrorReportLinesBecomeLinks) {
  TRunForm Form(ConsoleProgram(), {"x.ov"});
  Form.show();
  const std::string LongMessage(9000, 'm');
  const struct {
    const char* Bytes;
    bool Error;
  } Pieces[] = {
      {"[NameError]: (page=..main.. ro", true},
      {"w=2 col=9 errno=1101) unknown name 'nosuch'\nplain error line\n", true},
      {"[X]: (page=..main.. row=5 col=5 errno=1) on the standard output\n", false},
      {"[SyntaxError]: (page=lib.ov file=/tmp/l b.ov ", true},
      {"row=3 col=1 errno=1001) \xB4\xED\xCE\xF3\r\n", true},
      {"[X]: (page=lib.ov row=7 col=7 errno=1) no file to show\n", true},
  };
  for (const auto& Piece : Pieces) Form.prScriptOutput(Piece.Bytes, Piece.Error);
  const std::string Long = "[Long]: (page=..main.. row=4 col=4 errno=1) " + LongMessage + "\n";
  Form.prScriptOutput(Long, true);
  // The view breaks the long line into lines of its own.
  const QTextDocument* Shown = Form.findChild<TRunOutputView*>()->document();
  ASSERT_TRUE(QTest::qWaitFor([&] { return Shown->toPlainText().remove('\n').endsWith(QString::fromStdString(LongMessage)); }, WaitMs));

  const struct {
    const char* Line;
    const char* File;  // null: no link
    int Row, Col;
  } Rows[] = {
      {"[NameError]", "", 2, 9},
      {"plain error line", nullptr, 0, 0},
      {"[SyntaxError]", "/tmp/l b.ov", 3, 1},
      {"[X]: (page=..main.. row=5", nullptr, 0, 0},
      {"no file to show", nullptr, 0, 0},
      {"[Long]", nullptr, 0, 0},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Line);
    const TErrorPlace* Place = LinkOfLine(Form, QString::fromUtf8(Row.Line));
    if (!Row.File) {
      EXPECT_EQ(Place, nullptr);
      continue;
    }
    ASSERT_NE(Place, nullptr);
    EXPECT_EQ(Place->File, Row.File);
    EXPECT_EQ(Place->Row, Row.Row);
    EXPECT_EQ(Place->Col, Row.Col);
  }
  EXPECT_TRUE(Form.OutputText().contains(QString::fromUtf8("errno=1001) 错误\n")));
}

// A click on an error line asks the editor that started the run for the place: its own text for
// an error in the script, the included file (by its full path) for an error there.
TEST_F(RunForm, AClickedErrorLineAsksTheEditorForThePlace) {
  Dir.WriteFile("lib.ov", "void F() {\r\n  int x = 1 / 0;\r\n}\r\n");
  struct TCase {
    const char* Name;
    const char* Script;
    const char* Line;
    bool Included;
    int Row, Col;
  } const Cases[] = {
      {"main.ov", "println(\"a\");\r\nint y = nosuch;\r\n", "[NameError]", false, 2, 9},
      {"calls.ov", "include \"lib.ov\";\r\nF();\r\n", "[ArithmeticError]", true, 2, 13},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    TEditorStandIn Editor(true);
    TStartRecorder Starts;
    auto Form = StartScript(C.Name, C.Script);
    ASSERT_TRUE(WaitForEnd(*Form));
    ASSERT_TRUE(WaitForOutput(*Form, C.Line)) << Form->OutputText().toStdString();
    ClickLine(*Form, C.Line);
    const std::vector<TGotoRequest> Asked = Editor.Requests();
    ASSERT_EQ(Asked.size(), 1u);
    EXPECT_EQ(Asked[0].File, C.Included ? Dir.Path() + "/lib.ov" : "");
    EXPECT_EQ(Asked[0].Row, C.Row);
    EXPECT_EQ(Asked[0].Col, C.Col);
    EXPECT_TRUE(Starts.Started.empty());
    EXPECT_EQ(Form->StatusText(), QString::fromUtf8("已结束，退出代码 1"));
  }
}

// When no editor answers (the script was started elsewhere, or its editor has closed), a new
// editor window opens the file at the place; an untitled document's text cannot be opened.
TEST_F(RunForm, WithoutAnEditorAClickOpensTheFileInANewOne) {
  const std::string Document = Dir.WriteFile("doc.ov", "saved\r\n");
  struct TCase {
    const char* Name;
    std::vector<std::string> Options;
    bool EditorRefuses;  // an editor is named, and answers that it cannot show the place
    const char* Opened;  // "": nothing opens
  } const Cases[] = {
      {"no editor", {}, false, "script"},
      {"editor refuses", {}, true, "script"},
      {"scratch copy of a document", {"--document=" + Document}, false, "document"},
      {"scratch copy of an untitled document", {"--document="}, false, ""},
  };
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    std::unique_ptr<TEditorStandIn> Editor;
    if (C.EditorRefuses) Editor = std::make_unique<TEditorStandIn>(false);
    TStartRecorder Starts;
    auto Form = StartScript("bad.ov", "int y = nosuch;\r\n", C.Options);
    Form->SetEditorProgram("/opt/ovrelpad/ovrelpad");
    ASSERT_TRUE(WaitForEnd(*Form));
    ASSERT_TRUE(WaitForOutput(*Form, "[NameError]"));
    ClickLine(*Form, "[NameError]");
    const std::string Opened = std::string(C.Opened) == "script" ? Dir.Path() + "/bad.ov" : Document;
    if (*C.Opened) {
      ASSERT_EQ(Starts.Started.size(), 1u);
      EXPECT_EQ(Starts.Started[0], (std::vector<std::string>{"/opt/ovrelpad/ovrelpad", Opened, "--goto", "1:9"}));
      EXPECT_EQ(Form->statusBar()->currentMessage(), QString());
    } else {
      EXPECT_TRUE(Starts.Started.empty());
      EXPECT_EQ(Form->statusBar()->currentMessage(), QString::fromUtf8("无法在编辑器中显示第 1 行第 9 列"));
    }
    if (Editor) {
      EXPECT_EQ(Editor->Requests().size(), 1u);
    }
  }
}

// A drag that selects text on an error line is no click on its link.
TEST_F(RunForm, SelectingAnErrorLineFollowsNoLink) {
  TEditorStandIn Editor(true);
  auto Form = StartScript("sel.ov", "int y = nosuch;\r\n");
  ASSERT_TRUE(WaitForEnd(*Form));
  ASSERT_TRUE(WaitForOutput(*Form, "[NameError]"));
  TRunOutputView* View = Form->findChild<TRunOutputView*>();
  QTextCursor Line(View->document()->findBlockByNumber(0));
  const QPoint From = View->cursorRect(Line).center() + QPoint(2, 0);
  Line.movePosition(QTextCursor::EndOfBlock);
  const QPoint To = View->cursorRect(Line).center() - QPoint(2, 0);
  QTest::mousePress(View->viewport(), Qt::LeftButton, {}, From);
  QTest::mouseMove(View->viewport(), To);
  QTest::mouseRelease(View->viewport(), Qt::LeftButton, {}, To);
  EXPECT_TRUE(View->textCursor().hasSelection());
  EXPECT_TRUE(Editor.Requests().empty());
}

// Stop ends the script and keeps the window with what the script printed; the time it ran stays.
TEST_F(RunForm, StopEndsTheScriptAndKeepsTheWindow) {
  struct TCase {
    const char* Name;
    const char* Script;
  } const Cases[] = {
      {"loop.ov", "println(\"started\");\nwhile (true) {}\n"},
      {"wait.ov", "println(\"started\");\nreadln();\n"},
  };
  const QRegularExpression Elapsed(QString::fromUtf8("^用时 \\d+\\.\\d\\d 秒$"));
  for (const TCase& C : Cases) {
    SCOPED_TRACE(C.Name);
    auto Form = StartScript(C.Name, C.Script);
    QPushButton* Stop = Button(*Form, "停止");
    ASSERT_NE(Stop, nullptr);
    ASSERT_TRUE(WaitForOutput(*Form, "started"));
    EXPECT_TRUE(Stop->isEnabled());
    EXPECT_TRUE(Elapsed.match(Form->ElapsedText()).hasMatch()) << Form->ElapsedText().toStdString();
    const auto Pid = static_cast<pid_t>(Form->ProcessId());
    QTest::mouseClick(Stop, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return Form->StatusText() == QString::fromUtf8("已被终止"); }, WaitMs))
        << Form->StatusText().toStdString();
    errno = 0;
    EXPECT_EQ(kill(Pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(Form->isVisible());
    EXPECT_EQ(Form->OutputText(), "started\n");
    EXPECT_FALSE(Stop->isEnabled());
    EXPECT_FALSE(Form->findChild<QLineEdit*>()->isEnabled());
    const QString Took = Form->ElapsedText();
    EXPECT_TRUE(Elapsed.match(Took).hasMatch()) << Took.toStdString();
    QTest::qWait(250);
    EXPECT_EQ(Form->ElapsedText(), Took);
  }
}

// Ctrl+R runs the script again in the same window with an empty view; a run still going is
// ended first.
TEST_F(RunForm, CtrlRRunsTheScriptAgain) {
  auto Form = StartScript("again.ov", "print(\"? \");\nstring s = readln();\nprintln(\"got \" + s);\n");
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  QLineEdit* Input = Form->findChild<QLineEdit*>();
  ASSERT_TRUE(WaitForOutput(*Form, "? "));
  const auto First = static_cast<pid_t>(Form->ProcessId());
  QTest::keyClick(Input, Qt::Key_R, Qt::ControlModifier);
  errno = 0;
  EXPECT_EQ(kill(First, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  ASSERT_TRUE(WaitForOutput(*Form, "? "));
  EXPECT_NE(Form->ProcessId(), First);
  EXPECT_EQ(Form->StatusText(), QString::fromUtf8("正在运行 ..."));
  QTest::keyClicks(Input, "one");
  QTest::keyClick(Input, Qt::Key_Return);
  ASSERT_TRUE(WaitForEnd(*Form));
  EXPECT_EQ(Form->OutputText(), "? one\ngot one\n");
  // After the end, the script runs again and takes input again.
  QTest::keyClick(Input, Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(Input->isEnabled());
  EXPECT_EQ(Form->focusWidget(), Input);
  ASSERT_TRUE(WaitForOutput(*Form, "? "));
  QTest::keyClicks(Input, "two");
  QTest::keyClick(Input, Qt::Key_Return);
  ASSERT_TRUE(WaitForEnd(*Form));
  EXPECT_EQ(Form->OutputText(), "? two\ngot two\n");
  EXPECT_EQ(Form->StatusText(), QString::fromUtf8("已结束，退出代码 0"));
}

TEST(RunFormTime, ElapsedTimeReadsAsAStopwatch) {
  const struct {
    qint64 Ms;
    const char* Text;
  } Rows[] = {
      {-5, "0.00 秒"},           {0, "0.00 秒"},          {1239, "1.23 秒"},
      {9999, "9.99 秒"},         {10000, "10.0 秒"},      {59999, "59.9 秒"},
      {60000, "1 分 00 秒"},     {3599999, "59 分 59 秒"}, {3600000, "1 小时 00 分 00 秒"},
      {90061000, "25 小时 01 分 01 秒"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Ms);
    EXPECT_EQ(ElapsedTimeText(Row.Ms), QString::fromUtf8(Row.Text));
  }
}

}  // namespace
