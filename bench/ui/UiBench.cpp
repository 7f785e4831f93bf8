// The editor with a large script, beside a plain QScintilla editor, on the offscreen platform.
//
// A generated script of the given size in GBK (code, line comments, Chinese strings, numbers;
// no block comment anywhere) is opened the way the editor opens a file from its command line:
// read, decoded to the editor's UTF-8, handed to the editor, highlighter attached, first screen
// painted. The peer is a plain QsciScintilla with QScintilla's own C++ lexer reading the same
// text as a UTF-8 file with QsciScintilla::read. Both then paint the last screen of the file
// (which makes each lexer style the whole text once), and both take one key at the top of the
// file, "/" before a line that begins with "*", which opens a block comment that runs to the end
// of the file, timed until the screen is painted again. The editor has every aid on as the main
// window sets them (caret line, brackets, auto-indent, folding, completion that comes by itself),
// and also types a word at the top letter by letter, each key timed until repainted (the slowest
// key counts). Rounds alternate; the best of each is reported.
//   ui_bench [megabytes] [rounds]   (default 50 and 3)

#include <QApplication>
#include <QFile>
#include <QFont>
#include <QKeyEvent>
#include <Qsci/qsciscintilla.h>
#include <Qsci/qscilexercpp.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>

#include "BenchRandom.h"
#include "CodePage.h"
#include "EditorCompletion.h"
#include "SynEdit.h"
#include "synOvrel.h"

namespace {

using TClock = std::chrono::steady_clock;

constexpr int EditorWidth = 800;
constexpr int EditorHeight = 600;

const char* const Types[] = {"int", "string", "float", "variant", "bool"};
const char* const Names[] = {"count", "total", "index", "result", "buffer", "name", "value", "items", "request"};
const char* const Chinese[] = {"中文", "测试", "数据", "页面", "用户", "名称", "结果"};

std::string CodeLine(TBenchRandom& R) {
  std::string Name = R.Pick(Names);
  switch (R.Below(6)) {
    case 0: return std::string("    // ") + R.Pick(Chinese) + R.Pick(Chinese) + " " + Name + " of the page";
    case 1: return std::string("    ") + R.Pick(Types) + " " + Name + " = " + std::to_string(R.Below(100000)) + ";";
    case 2: return "    " + Name + " = \"" + R.Pick(Chinese) + R.Pick(Chinese) + "\\n\" + " + R.Pick(Names) + ";";
    case 3: return "    if (" + Name + " > " + std::to_string(R.Below(1000)) + ") { println(" + Name + "); }";
    case 4: return "    for (int i = 0; i < sizeof(" + Name + "); i += 1) total += i * 0x1F;";
    default: return "    return " + Name + " + " + R.Pick(Names) + ";";
  }
}

// UTF-8 text of about Bytes bytes once in GBK, lines ended by CR LF. The first line begins with
// "*", so a "/" typed before it opens a block comment; no "*/" follows anywhere.
std::string GenerateUtf8(size_t Bytes) {
  TBenchRandom R(0x2545F4914F6CDD1Dull);
  std::string Text = "* generated script for the editor benchmark\r\n";
  size_t Gbk = Text.size();
  for (int Function = 0; Gbk < Bytes; ++Function) {
    std::string Block = "function f" + std::to_string(Function) + "(variant value) {\r\n";
    for (size_t I = 0, N = 4 + R.Below(12); I < N; ++I) Block += CodeLine(R) + "\r\n";
    Block += "}\r\n";
    Text += Block;
    Gbk += Utf8ToAnsi(Block).size();
  }
  return Text;
}

void WriteFile(const std::string& Path, const std::string& Bytes) {
  std::ofstream Out(Path, std::ios::binary);
  Out.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

double Milliseconds(const std::function<void()>& Work) {
  auto Start = TClock::now();
  Work();
  return std::chrono::duration<double, std::milli>(TClock::now() - Start).count();
}

// Paints the widget's viewport now, as the first paint after a change would.
void PaintNow(QsciScintillaBase* Widget) { Widget->viewport()->repaint(); }

void TypeKey(QWidget* Widget, Qt::Key Key, const QString& Text) {
  QKeyEvent Press(QEvent::KeyPress, Key, Qt::NoModifier, Text);
  QKeyEvent Release(QEvent::KeyRelease, Key, Qt::NoModifier, Text);
  QApplication::sendEvent(Widget, &Press);
  QApplication::sendEvent(Widget, &Release);
}

void TypeSlash(QWidget* Widget) { TypeKey(Widget, Qt::Key_Slash, QStringLiteral("/")); }

// The slowest of the keys of a word typed at the caret, each until the screen is painted.
double SlowestKeyOfWord(QsciScintillaBase* Widget, const char* Word) {
  double Slowest = 0;
  for (const char* C = Word; *C; ++C)
    Slowest = std::max(Slowest, Milliseconds([&] {
                         TypeKey(Widget, static_cast<Qt::Key>(Qt::Key_A + (*C - 'a')), QString(QChar(*C)));
                         PaintNow(Widget);
                       }));
  return Slowest;
}

struct TFigures {
  double Open = 1e300, LastScreen = 1e300, Keystroke = 1e300, Word = 1e300;
  void Keep(const TFigures& Round) {
    Open = std::min(Open, Round.Open);
    LastScreen = std::min(LastScreen, Round.LastScreen);
    Keystroke = std::min(Keystroke, Round.Keystroke);
    Word = std::min(Word, Round.Word);
  }
};

// The aids as the main window switches them on by default.
void SwitchAidsOn(TSynEdit& Edit, TEditorCompletion& Completion) {
  Edit.SetTabWidth(4);
  Edit.SetTabsToSpaces(true);
  Edit.SetActiveLineColor(RgbColor(232, 242, 254));
  Edit.SetBracketHighlight(true);
  Edit.SetAutoIndent(true);
  Edit.SetCodeFolding(true);
  Completion.Model().SetKeywords("if,else,for,while,return,int,string,float,variant,bool,class,new,this");
  Edit.SetOnCharAdded([&Completion](TComponent*, int Char) { Completion.CharAdded(Char); });
}

// The editor as the main window sets it up: font, line-number gutter, the Ovrel highlighter.
TFigures MeasureEditor(const std::string& GbkFile) {
  TFigures F;
  auto Edit = std::make_unique<TSynEdit>(nullptr);
  TSynOvrel Highlighter(nullptr);
  TEditorCompletion Completion(nullptr, Edit.get());
  SwitchAidsOn(*Edit, Completion);
  auto* Widget = static_cast<QsciScintillaBase*>(Edit->Handle());
  Edit->SetBorder(false);
  Edit->SetFont(QStringLiteral("Courier New"), 13);
  Edit->SetScrollBars(false, true);
  Edit->Gutter().SetColor(RgbColor(239, 239, 239));
  Edit->Gutter().SetFont(QStringLiteral("Courier New"), 11);
  Edit->Gutter().SetLeftOffset(0);
  Edit->Gutter().SetWidth(24);
  Edit->Gutter().SetShowLineNumbers(true);
  Edit->Gutter().SetAutoSize(true);
  Widget->resize(EditorWidth, EditorHeight);
  Widget->show();
  QApplication::processEvents();
  F.Open = Milliseconds([&] {
    Edit->LoadFromFile(GbkFile);
    Edit->SetHighlighter(&Highlighter);
    PaintNow(Widget);
  });
  F.LastScreen = Milliseconds([&] {
    Edit->SetCaretXY(1, Edit->LineCount());
    PaintNow(Widget);
  });
  Edit->SetCaretXY(1, 1);
  PaintNow(Widget);
  F.Keystroke = Milliseconds([&] {
    TypeSlash(Widget);
    PaintNow(Widget);
  });
  if (Edit->Lines(0).rfind("/*", 0) != 0) std::fprintf(stderr, "the key did not reach the editor\n");
  Edit->Undo();
  Edit->SetCaretXY(1, 2);
  PaintNow(Widget);
  F.Word = SlowestKeyOfWord(Widget, "retur");
  if (!Edit->CompletionShowing()) std::fprintf(stderr, "no completion list came\n");
  Edit->SetOnCharAdded(nullptr);
  Edit->SetHighlighter(nullptr);
  return F;
}

TFigures MeasurePeer(const std::string& Utf8File) {
  TFigures F;
  auto Peer = std::make_unique<QsciScintilla>();
  auto* Lexer = new QsciLexerCPP(Peer.get());
  QFont Font(QStringLiteral("Courier New"));
  Font.setPixelSize(13);
  Lexer->setDefaultFont(Font);
  Lexer->setFont(Font);
  Peer->setLexer(Lexer);
  Peer->setUtf8(true);
  Peer->setMarginType(0, QsciScintilla::NumberMargin);
  Peer->setMarginWidth(0, QStringLiteral("9999999"));
  Peer->setFrameStyle(QFrame::NoFrame);
  Peer->resize(EditorWidth, EditorHeight);
  Peer->show();
  QApplication::processEvents();
  F.Open = Milliseconds([&] {
    QFile File(QString::fromStdString(Utf8File));
    File.open(QIODevice::ReadOnly);
    Peer->read(&File);
    PaintNow(Peer.get());
  });
  F.LastScreen = Milliseconds([&] {
    Peer->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    PaintNow(Peer.get());
  });
  Peer->SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
  PaintNow(Peer.get());
  F.Keystroke = Milliseconds([&] {
    TypeSlash(Peer.get());
    PaintNow(Peer.get());
  });
  return F;
}

void PrintRow(const char* What, double Ours, double Peer, const char* Target) {
  std::printf("%-34s %10.1f ms %12.1f ms %8.2f   %s\n", What, Ours, Peer, Ours / Peer, Target);
}

}  // namespace

int main(int Argc, char** Argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  double Megabytes = Argc > 1 ? std::atof(Argv[1]) : 50;
  int Rounds = Argc > 2 ? std::max(1, std::atoi(Argv[2])) : 3;
  QApplication App(Argc, Argv);

  std::string Utf8 = GenerateUtf8(static_cast<size_t>(Megabytes * 1024 * 1024));
  std::string Gbk = Utf8ToAnsi(Utf8);
  std::filesystem::path Folder = std::filesystem::temp_directory_path() / ("ovr-ui-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(Folder);
  std::string GbkFile = (Folder / "large.ov").string();
  std::string Utf8File = (Folder / "large-utf8.cpp").string();
  WriteFile(GbkFile, Gbk);
  WriteFile(Utf8File, Utf8);
  size_t Lines = static_cast<size_t>(std::count(Gbk.begin(), Gbk.end(), '\n'));
  std::printf("text: %.1f MB GBK (%.1f MB as UTF-8), %zu lines; editor %dx%d; best of %d rounds\n",
              static_cast<double>(Gbk.size()) / (1024 * 1024), static_cast<double>(Utf8.size()) / (1024 * 1024),
              Lines, EditorWidth, EditorHeight, Rounds);
  Utf8.clear();
  Utf8.shrink_to_fit();
  Gbk.clear();
  Gbk.shrink_to_fit();

  TFigures Ours, Peer;
  for (int Round = 0; Round < Rounds; ++Round) {
    Ours.Keep(MeasureEditor(GbkFile));
    Peer.Keep(MeasurePeer(Utf8File));
  }
  std::printf("%-34s %13s %15s %8s   %s\n", "", "ovrelpad", "QScintilla+C++", "ratio", "target");
  PrintRow("open and first paint", Ours.Open, Peer.Open, "ratio <= 1.5");
  PrintRow("last screen (whole text styled)", Ours.LastScreen, Peer.LastScreen, "");
  PrintRow("'/' at the top, until repainted", Ours.Keystroke, Peer.Keystroke, "ovrelpad <= 50 ms");
  std::printf("%-34s %10.1f ms %12s %8s   %s\n", "a word at the top, slowest key", Ours.Word, "-", "", "ovrelpad <= 50 ms");
  bool Met = Ours.Open <= 1.5 * Peer.Open && Ours.Keystroke <= 50 && Ours.Word <= 50;
  std::printf("targets %s\n", Met ? "met" : "NOT met");
  std::filesystem::remove_all(Folder);
  return Met ? 0 : 1;
}
