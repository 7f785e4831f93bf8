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
    static int argc = 1;
    static char name[] = "ovrel_window_test";
    static char* argv[] = {name, nullptr};
    if (!QApplication::instance()) new QApplication(argc, argv);
  }

  void SetUp() override {
    if (!std::filesystem::exists(KernelLibrary())) GTEST_SKIP() << "the kernel library is not built: " << KernelLibrary();
  }

  // A window running the script Name with the text Bytes; Options go before the script.
  std::unique_ptr<TRunForm> StartScript(const std::string& Name, const std::string& bytes,
                                        std::vector<std::string> options = {}) {
    options.push_back(Dir.WriteFile(Name, bytes));
    auto form = std::make_unique<TRunForm>(ConsoleProgram(), options);
    form->show();
    form->Start();
    return form;
  }

  static bool WaitForEnd(const TRunForm& form) {
    return QTest::qWaitFor([&] { return form.StatusText().startsWith(QString::fromUtf8("已结束")); }, WaitMs);
  }

  static bool WaitForOutput(const TRunForm& form, const QString& Text) {
    return QTest::qWaitFor([&] { return form.OutputText().contains(Text); }, WaitMs);
  }

  // The colour in which the view shows the first character of Text.
  static QColor ColourOf(const TRunForm& form, const QString& Text) {
    QTextDocument* document = form.findChild<QPlainTextEdit*>()->document();
    QTextCursor found = document->find(Text);
    if (found.isNull()) return QColor();
    QTextCursor at(document);
    at.setPosition(found.selectionStart() + 1);
    return at.charFormat().foreground().color();
  }

  // Where the view shows the second character of Text, scrolled into sight; null when absent.
  static std::optional<QPoint> PointOf(const TRunForm& form, const QString& Text) {
    TRunOutputView* view = form.findChild<TRunOutputView*>();
    QTextCursor found = view->document()->find(Text);
    if (found.isNull()) return std::nullopt;
    found.setPosition(found.selectionStart() + 1);
    view->setTextCursor(found);
    view->ensureCursorVisible();
    return view->cursorRect(found).center();
  }

  // The place that the view's line holding Text links to; null when that line is no link.
  static const TErrorPlace* LinkOfLine(const TRunForm& form, const QString& Text) {
    const std::optional<QPoint> at = PointOf(form, Text);
    return at ? form.findChild<TRunOutputView*>()->LinkAt(*at) : nullptr;
  }

  // Clicks the line holding Text as a person would, with press and release at one point.
  static void ClickLine(TRunForm& form, const QString& Text) {
    const std::optional<QPoint> at = PointOf(form, Text);
    ASSERT_TRUE(at) << Text.toStdString();
    QTest::mouseClick(form.findChild<TRunOutputView*>()->viewport(), Qt::LeftButton, {}, *at);
  }

  static QPushButton* Button(const TRunForm& form, const char* caption) {
    for (QPushButton* b : form.findChildren<QPushButton*>())
      if (b->text() == QString::fromUtf8(caption)) return b;
    return nullptr;
  }

  TScratchDir Dir;
};

// An editor's socket in a thread of its own, answering as the editor process that started a run
// would while the run window waits for the answer. It names itself in the environment as long as
// it lives.
class TEditorStandIn : public QThread {
public:
  explicit TEditorStandIn(bool answer) : FAnswer(answer) {
    start();
    while (!FReady) QThread::msleep(5);
  }
  ~TEditorStandIn() override {
    quit();
    wait();
    qunsetenv(EditorLinkVariable);
  }
  std::vector<TGotoRequest> Requests() {
    std::lock_guard<std::mutex> hold(FLock);
    return FRequests;
  }

protected:
  void run() override {
    TEditorLinkServer server([this](const TGotoRequest& Request) {
      std::lock_guard<std::mutex> hold(FLock);
      FRequests.push_back(Request);
      return FAnswer;
    });
    server.Listen();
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
    SetStartProcessHook([this](const std::vector<std::string>& arguments, const std::string&) {
      Started.push_back(arguments);
      return true;
    });
  }
  ~TStartRecorder() { SetStartProcessHook(nullptr); }
  std::vector<std::vector<std::string>> Started;
};

TEST_F(RunForm, ShowsOutputAndExitStatus) {
  auto form = StartScript("hello.ov", "println(\"\xC4\xE3\xBA\xC3\");\r\nprint(\"second\");\r\n");
  EXPECT_EQ(form->windowTitle(), QString::fromUtf8("hello.ov - Ovrel 运行"));
  ASSERT_TRUE(WaitForEnd(*form)) << form->StatusText().toStdString();
  EXPECT_EQ(form->StatusText(), QString::fromUtf8("已结束，退出代码 0"));
  EXPECT_EQ(form->OutputText(), QString::fromUtf8("你好\nsecond"));
  EXPECT_FALSE(form->findChild<QLineEdit*>()->isEnabled());
}

TEST_F(RunForm, ErrorsShowInTheirOwnColour) {
  auto form = StartScript("fail.ov", "println(\"before\");\nthrow \"boom\";\n");
  ASSERT_TRUE(WaitForEnd(*form));
  EXPECT_EQ(form->StatusText(), QString::fromUtf8("已结束，退出代码 1"));
  ASSERT_TRUE(form->OutputText().startsWith("before\n[UncaughtException]: (page=..main.. row=2 "))
      << form->OutputText().toStdString();
  const QColor output = ColourOf(*form, "before");
  const QColor error = ColourOf(*form, "[UncaughtException]");
  EXPECT_TRUE(output.isValid() && error.isValid());
  EXPECT_NE(output, error);
}

// The typed line goes to the script in GBK with a line end, and shows in the output as typed.
TEST_F(RunForm, SendsTypedLineToTheScript) {
  auto form = StartScript("ask.ov", "print(\"? \");\nstring s = readln();\nprintln(\"got \" + s);\n");
  ASSERT_TRUE(WaitForOutput(*form, "? "));
  QLineEdit* input = form->findChild<QLineEdit*>();
  EXPECT_EQ(form->focusWidget(), input);
  QTest::keyClicks(input, "abc ");
  // Chinese comes from the input method as a committed string.
  QInputMethodEvent commit;
  commit.setCommitString(QString::fromUtf8("你好"));
  QApplication::sendEvent(input, &commit);
  QTest::keyClick(input, Qt::Key_Return);
  EXPECT_EQ(input->text(), QString());
  ASSERT_TRUE(WaitForEnd(*form));
  EXPECT_EQ(form->OutputText(), QString::fromUtf8("? abc 你好\ngot abc 你好\n"));
  EXPECT_EQ(form->StatusText(), QString::fromUtf8("已结束，退出代码 0"));
}

// What was typed before Ctrl+D goes to the script without a line end; then the input ends.
TEST_F(RunForm, CtrlDEndsTheScriptsInput) {
  auto form = StartScript("eof.ov", "print(\"? \");\nprint(\"[\", readln(), \"]\");\nprintln(\"[\", readln(), \"]\");\n");
  ASSERT_TRUE(WaitForOutput(*form, "? "));
  QLineEdit* input = form->findChild<QLineEdit*>();
  QTest::keyClicks(input, "ab");
  QTest::keyClick(input, Qt::Key_D, Qt::ControlModifier);
  ASSERT_TRUE(WaitForEnd(*form));
  EXPECT_EQ(form->OutputText(), "? ab[ab][nil]\n");
  EXPECT_EQ(input->text(), QString());
  EXPECT_FALSE(input->isEnabled());
}

// Closing the window ends the script, whether it computes or waits for input.
TEST_F(RunForm, CloseStopsTheScript) {
  struct TCase {
    const char* Name;
    const char* Script;
  } const cases[] = {
      {"loop.ov", "while (true) {}\n"},
      {"wait.ov", "println(\"waiting\");\nreadln();\n"},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto form = StartScript(c.Name, c.Script);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->ProcessId() != 0; }, WaitMs));
    const auto pid = static_cast<pid_t>(form->ProcessId());
    QTest::qWait(200);
    EXPECT_TRUE(form->close());
    EXPECT_EQ(form->ProcessId(), 0);
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
  }
}

// A script whose file name is GBK, not UTF-8, reaches the interpreter unchanged.
TEST_F(RunForm, AScriptWithAGbkNameRuns) {
  auto form = StartScript("\xC4\xE3\xBA\xC3.ov", "print(\"ok\");\n");
  ASSERT_TRUE(WaitForEnd(*form)) << form->StatusText().toStdString() << form->OutputText().toStdString();
  EXPECT_EQ(form->StatusText(), QString::fromUtf8("已结束，退出代码 0"));
  EXPECT_EQ(form->OutputText(), "ok");
}

// A scratch copy standing for a document is shown under the document's name.
TEST_F(RunForm, TheCaptionNamesTheDocument) {
  struct TCase {
    std::vector<std::string> Arguments;
    const char* Caption;
  } const cases[] = {
      {{"--document=/work/a.ovp", "/tmp/x"}, "a.ovp - Ovrel 运行"},
      {{"--document=", "/tmp/x.ov"}, "未命名 - Ovrel 运行"},
      {{"/tmp/s.ov", "one"}, "s.ov - Ovrel 运行"},
      {{"--", "/tmp/t.ov"}, "t.ov - Ovrel 运行"},
  };
  for (const TCase& c : cases) EXPECT_EQ(RunFormCaption(c.Arguments), QString::fromUtf8(c.Caption));
  TRunForm form(ConsoleProgram(), {"x.ov"});
  EXPECT_FALSE(form.windowIcon().isNull());
}

// A script that prints without end, and without line ends: the window goes on answering, the
// view keeps a bounded amount in lines of bounded length, and closing ends the script at once.
TEST_F(RunForm, AScriptPrintingWithoutEndNeitherFloodsNorHoldsTheWindow) {
  auto form = StartScript("flood.ov", "string s = \"0123456789abcdefghijklmnopqrstuvwxyz\";\nwhile (true) print(s);\n");
  QPlainTextEdit* view = form->findChild<QPlainTextEdit*>();
  ASSERT_TRUE(QTest::qWaitFor([&] { return view->document()->characterCount() > 3000000; }, WaitMs));
  // An event posted now is handled while the script goes on printing.
  bool handled = false;
  QElapsedTimer clock;
  clock.start();
  QTimer::singleShot(0, [&] { handled = true; });
  EXPECT_TRUE(QTest::qWaitFor([&] { return handled; }, 5000));
  EXPECT_LT(clock.elapsed(), 2000) << "the window answered late";
  EXPECT_LE(view->document()->blockCount(), 20000);
  EXPECT_LE(view->document()->lastBlock().previous().length(), 2001);
  const auto pid = static_cast<pid_t>(form->ProcessId());
  ASSERT_GT(pid, 0);
  clock.restart();
  EXPECT_TRUE(form->close());
  EXPECT_LT(clock.elapsed(), 1500) << "closing took long";
  errno = 0;
  EXPECT_EQ(kill(pid, 0), -1);
  EXPECT_EQ(errno, ESRCH);
}

TEST_F(RunForm, MissingConsoleProgramIsShown) {
  TRunForm form("/nonexistent/ovrel_con", {"x.ov"});
  form.show();
  form.Start();
  const QString expected = QString::fromUtf8("无法启动 /nonexistent/ovrel_con：");
  ASSERT_TRUE(QTest::qWaitFor([&] { return form.StatusText().startsWith(expected); }, WaitMs))
      << form.StatusText().toStdString();
  EXPECT_TRUE(form.OutputText().startsWith(expected));
  EXPECT_FALSE(form.findChild<QLineEdit*>()->isEnabled());
}

// Only error output is read for reports, in whatever pieces it comes: a report cut between two
// reads, one whose line ends in CR LF and one with a GBK message are links; the same text on the
// standard output, a report too long to be one, and other error lines are not.
TEST_F(RunForm, ErrorReportLinesBecomeLinks) {
  TRunForm form(ConsoleProgram(), {"x.ov"});
  form.show();
  const std::string longMessage(9000, 'm');
  const struct {
    const char* Bytes;
    bool Error;
  } pieces[] = {
      {"[NameError]: (page=..main.. ro", true},
      {"w=2 col=9 errno=1101) unknown name 'nosuch'\nplain error line\n", true},
      {"[X]: (page=..main.. row=5 col=5 errno=1) on the standard output\n", false},
      {"[SyntaxError]: (page=lib.ov file=/tmp/l b.ov ", true},
      {"row=3 col=1 errno=1001) \xB4\xED\xCE\xF3\r\n", true},
      {"[X]: (page=lib.ov row=7 col=7 errno=1) no file to show\n", true},
  };
  for (const auto& piece : pieces) form.prScriptOutput(piece.Bytes, piece.Error);
  const std::string longLine = "[Long]: (page=..main.. row=4 col=4 errno=1) " + longMessage + "\n";
  form.prScriptOutput(longLine, true);
  // The view breaks the long line into lines of its own.
  const QTextDocument* shown = form.findChild<TRunOutputView*>()->document();
  ASSERT_TRUE(QTest::qWaitFor([&] { return shown->toPlainText().remove('\n').endsWith(QString::fromStdString(longMessage)); }, WaitMs));

  const struct {
    const char* Line;
    const char* File;  // null: no link
    int Row, Col;
  } rows[] = {
      {"[NameError]", "", 2, 9},
      {"plain error line", nullptr, 0, 0},
      {"[SyntaxError]", "/tmp/l b.ov", 3, 1},
      {"[X]: (page=..main.. row=5", nullptr, 0, 0},
      {"no file to show", nullptr, 0, 0},
      {"[Long]", nullptr, 0, 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Line);
    const TErrorPlace* place = LinkOfLine(form, QString::fromUtf8(row.Line));
    if (!row.File) {
      EXPECT_EQ(place, nullptr);
      continue;
    }
    ASSERT_NE(place, nullptr);
    EXPECT_EQ(place->File, row.File);
    EXPECT_EQ(place->Row, row.Row);
    EXPECT_EQ(place->Col, row.Col);
  }
  EXPECT_TRUE(form.OutputText().contains(QString::fromUtf8("errno=1001) 错误\n")));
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
  } const cases[] = {
      {"main.ov", "println(\"a\");\r\nint y = nosuch;\r\n", "[NameError]", false, 2, 9},
      {"calls.ov", "include \"lib.ov\";\r\nF();\r\n", "[ArithmeticError]", true, 2, 13},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEditorStandIn editor(true);
    TStartRecorder starts;
    auto form = StartScript(c.Name, c.Script);
    ASSERT_TRUE(WaitForEnd(*form));
    ASSERT_TRUE(WaitForOutput(*form, c.Line)) << form->OutputText().toStdString();
    ClickLine(*form, c.Line);
    const std::vector<TGotoRequest> asked = editor.Requests();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(asked[0].File, c.Included ? Dir.Path() + "/lib.ov" : "");
    EXPECT_EQ(asked[0].Row, c.Row);
    EXPECT_EQ(asked[0].Col, c.Col);
    EXPECT_TRUE(starts.Started.empty());
    EXPECT_EQ(form->StatusText(), QString::fromUtf8("已结束，退出代码 1"));
  }
}

// When no editor answers (the script was started elsewhere, or its editor has closed), a new
// editor window opens the file at the place; an untitled document's text cannot be opened.
TEST_F(RunForm, WithoutAnEditorAClickOpensTheFileInANewOne) {
  const std::string document = Dir.WriteFile("doc.ov", "saved\r\n");
  struct TCase {
    const char* Name;
    std::vector<std::string> Options;
    bool EditorRefuses;  // an editor is named, and answers that it cannot show the place
    const char* Opened;  // "": nothing opens
  } const cases[] = {
      {"no editor", {}, false, "script"},
      {"editor refuses", {}, true, "script"},
      {"scratch copy of a document", {"--document=" + document}, false, "document"},
      {"scratch copy of an untitled document", {"--document="}, false, ""},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TEditorStandIn> editor;
    if (c.EditorRefuses) editor = std::make_unique<TEditorStandIn>(false);
    TStartRecorder starts;
    auto form = StartScript("bad.ov", "int y = nosuch;\r\n", c.Options);
    form->SetEditorProgram("/opt/ovrelpad/ovrelpad");
    ASSERT_TRUE(WaitForEnd(*form));
    ASSERT_TRUE(WaitForOutput(*form, "[NameError]"));
    ClickLine(*form, "[NameError]");
    const std::string opened = std::string(c.Opened) == "script" ? Dir.Path() + "/bad.ov" : document;
    if (*c.Opened) {
      ASSERT_EQ(starts.Started.size(), 1u);
      EXPECT_EQ(starts.Started[0], (std::vector<std::string>{"/opt/ovrelpad/ovrelpad", opened, "--goto", "1:9"}));
      EXPECT_EQ(form->statusBar()->currentMessage(), QString());
    } else {
      EXPECT_TRUE(starts.Started.empty());
      EXPECT_EQ(form->statusBar()->currentMessage(), QString::fromUtf8("无法在编辑器中显示第 1 行第 9 列"));
    }
    if (editor) {
      EXPECT_EQ(editor->Requests().size(), 1u);
    }
  }
}

// A drag that selects text on an error line is no click on its link.
TEST_F(RunForm, SelectingAnErrorLineFollowsNoLink) {
  TEditorStandIn editor(true);
  auto form = StartScript("sel.ov", "int y = nosuch;\r\n");
  ASSERT_TRUE(WaitForEnd(*form));
  ASSERT_TRUE(WaitForOutput(*form, "[NameError]"));
  TRunOutputView* view = form->findChild<TRunOutputView*>();
  QTextCursor line(view->document()->findBlockByNumber(0));
  const QPoint from = view->cursorRect(line).center() + QPoint(2, 0);
  line.movePosition(QTextCursor::EndOfBlock);
  const QPoint to = view->cursorRect(line).center() - QPoint(2, 0);
  QTest::mousePress(view->viewport(), Qt::LeftButton, {}, from);
  QTest::mouseMove(view->viewport(), to);
  QTest::mouseRelease(view->viewport(), Qt::LeftButton, {}, to);
  EXPECT_TRUE(view->textCursor().hasSelection());
  EXPECT_TRUE(editor.Requests().empty());
}

// Stop ends the script and keeps the window with what the script printed; the time it ran stays.
TEST_F(RunForm, StopEndsTheScriptAndKeepsTheWindow) {
  struct TCase {
    const char* Name;
    const char* Script;
  } const cases[] = {
      {"loop.ov", "println(\"started\");\nwhile (true) {}\n"},
      {"wait.ov", "println(\"started\");\nreadln();\n"},
  };
  const QRegularExpression elapsed(QString::fromUtf8("^用时 \\d+\\.\\d\\d 秒$"));
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    auto form = StartScript(c.Name, c.Script);
    QPushButton* stop = Button(*form, "停止");
    ASSERT_NE(stop, nullptr);
    ASSERT_TRUE(WaitForOutput(*form, "started"));
    EXPECT_TRUE(stop->isEnabled());
    EXPECT_TRUE(elapsed.match(form->ElapsedText()).hasMatch()) << form->ElapsedText().toStdString();
    const auto pid = static_cast<pid_t>(form->ProcessId());
    QTest::mouseClick(stop, Qt::LeftButton);
    ASSERT_TRUE(QTest::qWaitFor([&] { return form->StatusText() == QString::fromUtf8("已被终止"); }, WaitMs))
        << form->StatusText().toStdString();
    errno = 0;
    EXPECT_EQ(kill(pid, 0), -1);
    EXPECT_EQ(errno, ESRCH);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->OutputText(), "started\n");
    EXPECT_FALSE(stop->isEnabled());
    EXPECT_FALSE(form->findChild<QLineEdit*>()->isEnabled());
    const QString took = form->ElapsedText();
    EXPECT_TRUE(elapsed.match(took).hasMatch()) << took.toStdString();
    QTest::qWait(250);
    EXPECT_EQ(form->ElapsedText(), took);
  }
}

// Ctrl+R runs the script again in the same window with an empty view; a run still going is
// ended first.
TEST_F(RunForm, CtrlRRunsTheScriptAgain) {
  auto form = StartScript("again.ov", "print(\"? \");\nstring s = readln();\nprintln(\"got \" + s);\n");
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get()));
  QLineEdit* input = form->findChild<QLineEdit*>();
  ASSERT_TRUE(WaitForOutput(*form, "? "));
  const auto first = static_cast<pid_t>(form->ProcessId());
  QTest::keyClick(input, Qt::Key_R, Qt::ControlModifier);
  errno = 0;
  EXPECT_EQ(kill(first, 0), -1);
  EXPECT_EQ(errno, ESRCH);
  ASSERT_TRUE(WaitForOutput(*form, "? "));
  EXPECT_NE(form->ProcessId(), first);
  EXPECT_EQ(form->StatusText(), QString::fromUtf8("正在运行 ..."));
  QTest::keyClicks(input, "one");
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(WaitForEnd(*form));
  EXPECT_EQ(form->OutputText(), "? one\ngot one\n");
  // After the end, the script runs again and takes input again.
  QTest::keyClick(input, Qt::Key_R, Qt::ControlModifier);
  EXPECT_TRUE(input->isEnabled());
  EXPECT_EQ(form->focusWidget(), input);
  ASSERT_TRUE(WaitForOutput(*form, "? "));
  QTest::keyClicks(input, "two");
  QTest::keyClick(input, Qt::Key_Return);
  ASSERT_TRUE(WaitForEnd(*form));
  EXPECT_EQ(form->OutputText(), "? two\ngot two\n");
  EXPECT_EQ(form->StatusText(), QString::fromUtf8("已结束，退出代码 0"));
}

TEST(RunFormTime, ElapsedTimeReadsAsAStopwatch) {
  const struct {
    qint64 Ms;
    const char* Text;
  } rows[] = {
      {-5, "0.00 秒"},           {0, "0.00 秒"},          {1239, "1.23 秒"},
      {9999, "9.99 秒"},         {10000, "10.0 秒"},      {59999, "59.9 秒"},
      {60000, "1 分 00 秒"},     {3599999, "59 分 59 秒"}, {3600000, "1 小时 00 分 00 秒"},
      {90061000, "25 小时 01 分 01 秒"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Ms);
    EXPECT_EQ(ElapsedTimeText(row.Ms), QString::fromUtf8(row.Text));
  }
}

}  // namespace
