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

std::string CodeLine(TBenchRandom& r) {
  std::string name = r.Pick(Names);
  switch (r.Below(6)) {
    case 0: return std::string("    // ") + r.Pick(Chinese) + r.Pick(Chinese) + " " + name + " of the page";
    case 1: return std::string("    ") + r.Pick(Types) + " " + name + " = " + std::to_string(r.Below(100000)) + ";";
    case 2: return "    " + name + " = \"" + r.Pick(Chinese) + r.Pick(Chinese) + "\\n\" + " + r.Pick(Names) + ";";
    case 3: return "    if (" + name + " > " + std::to_string(r.Below(1000)) + ") { println(" + name + "); }";
    case 4: return "    for (int i = 0; i < sizeof(" + name + "); i += 1) total += i * 0x1F;";
    default: return "    return " + name + " + " + r.Pick(Names) + ";";
  }
}

// UTF-8 text of about bytes bytes once in GBK, lines ended by CR LF. The first line begins with
// "*", so a "/" typed before it opens a block comment; no "*/" follows anywhere.
std::string GenerateUtf8(size_t bytes) {
  TBenchRandom r(0x2545F4914F6CDD1Dull);
  std::string text = "* generated script for the editor benchmark\r\n";
  size_t gbk = text.size();
  for (int function = 0; gbk < bytes; ++function) {
    std::string block = "function f" + std::to_string(function) + "(variant value) {\r\n";
    for (size_t i = 0, n = 4 + r.Below(12); i < n; ++i) block += CodeLine(r) + "\r\n";
    block += "}\r\n";
    text += block;
    gbk += Utf8ToAnsi(block).size();
  }
  return text;
}

void WriteFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

double Milliseconds(const std::function<void()>& work) {
  auto start = TClock::now();
  work();
  return std::chrono::duration<double, std::milli>(TClock::now() - start).count();
}

// Paints the widget's viewport now, as the first paint after a change would.
void PaintNow(QsciScintillaBase* widget) { widget->viewport()->repaint(); }

void TypeKey(QWidget* widget, Qt::Key key, const QString& Text) {
  QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, Text);
  QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, Text);
  QApplication::sendEvent(widget, &press);
  QApplication::sendEvent(widget, &release);
}

void TypeSlash(QWidget* widget) { TypeKey(widget, Qt::Key_Slash, QStringLiteral("/")); }

// The slowest of the keys of a word typed at the caret, each until the screen is painted.
double SlowestKeyOfWord(QsciScintillaBase* widget, const char* word) {
  double slowest = 0;
  for (const char* c = word; *c; ++c)
    slowest = std::max(slowest, Milliseconds([&] {
                         TypeKey(widget, static_cast<Qt::Key>(Qt::Key_A + (*c - 'a')), QString(QChar(*c)));
                         PaintNow(widget);
                       }));
  return slowest;
}

struct TFigures {
  double Open = 1e300, LastScreen = 1e300, Keystroke = 1e300, Word = 1e300;
  void Keep(const TFigures& round) {
    Open = std::min(Open, round.Open);
    LastScreen = std::min(LastScreen, round.LastScreen);
    Keystroke = std::min(Keystroke, round.Keystroke);
    Word = std::min(Word, round.Word);
  }
};

// The aids as the main window switches them on by default.
void SwitchAidsOn(TSynEdit& edit, TEditorCompletion& completion) {
  edit.SetTabWidth(4);
  edit.SetTabsToSpaces(true);
  edit.SetActiveLineColor(RgbColor(232, 242, 254));
  edit.SetBracketHighlight(true);
  edit.SetAutoIndent(true);
  edit.SetCodeFolding(true);
  completion.Model().SetKeywords("if,else,for,while,return,int,string,float,variant,bool,class,new,this");
  edit.SetOnCharAdded([&completion](TComponent*, int ch) { completion.CharAdded(ch); });
}

// The editor as the main window sets it up: font, line-number gutter, the Ovrel highlighter.
TFigures MeasureEditor(const std::string& gbkFile) {
  TFigures f;
  auto edit = std::make_unique<TSynEdit>(nullptr);
  TSynOvrel highlighter(nullptr);
  TEditorCompletion completion(nullptr, edit.get());
  SwitchAidsOn(*edit, completion);
  auto* widget = static_cast<QsciScintillaBase*>(edit->Handle());
  edit->SetBorder(false);
  edit->SetFont(QStringLiteral("Courier New"), 13);
  edit->SetScrollBars(false, true);
  edit->Gutter().SetColor(RgbColor(239, 239, 239));
  edit->Gutter().SetFont(QStringLiteral("Courier New"), 11);
  edit->Gutter().SetLeftOffset(0);
  edit->Gutter().SetWidth(24);
  edit->Gutter().SetShowLineNumbers(true);
  edit->Gutter().SetAutoSize(true);
  widget->resize(EditorWidth, EditorHeight);
  widget->show();
  QApplication::processEvents();
  f.Open = Milliseconds([&] {
    edit->LoadFromFile(gbkFile);
    edit->SetHighlighter(&highlighter);
    PaintNow(widget);
  });
  f.LastScreen = Milliseconds([&] {
    edit->SetCaretXY(1, edit->LineCount());
    PaintNow(widget);
  });
  edit->SetCaretXY(1, 1);
  PaintNow(widget);
  f.Keystroke = Milliseconds([&] {
    TypeSlash(widget);
    PaintNow(widget);
  });
  if (edit->Lines(0).rfind("/*", 0) != 0) std::fprintf(stderr, "the key did not reach the editor\n");
  edit->Undo();
  edit->SetCaretXY(1, 2);
  PaintNow(widget);
  f.Word = SlowestKeyOfWord(widget, "retur");
  if (!edit->CompletionShowing()) std::fprintf(stderr, "no completion list came\n");
  edit->SetOnCharAdded(nullptr);
  edit->SetHighlighter(nullptr);
  return f;
}

TFigures MeasurePeer(const std::string& utf8File) {
  TFigures f;
  auto peer = std::make_unique<QsciScintilla>();
  auto* lexer = new QsciLexerCPP(peer.get());
  QFont font(QStringLiteral("Courier New"));
  font.setPixelSize(13);
  lexer->setDefaultFont(font);
  lexer->setFont(font);
  peer->setLexer(lexer);
  peer->setUtf8(true);
  peer->setMarginType(0, QsciScintilla::NumberMargin);
  peer->setMarginWidth(0, QStringLiteral("9999999"));
  peer->setFrameStyle(QFrame::NoFrame);
  peer->resize(EditorWidth, EditorHeight);
  peer->show();
  QApplication::processEvents();
  f.Open = Milliseconds([&] {
    QFile file(QString::fromStdString(utf8File));
    file.open(QIODevice::ReadOnly);
    peer->read(&file);
    PaintNow(peer.get());
  });
  f.LastScreen = Milliseconds([&] {
    peer->SendScintilla(QsciScintillaBase::SCI_DOCUMENTEND);
    PaintNow(peer.get());
  });
  peer->SendScintilla(QsciScintillaBase::SCI_DOCUMENTSTART);
  PaintNow(peer.get());
  f.Keystroke = Milliseconds([&] {
    TypeSlash(peer.get());
    PaintNow(peer.get());
  });
  return f;
}

void PrintRow(const char* what, double ours, double peer, const char* target) {
  std::printf("%-34s %10.1f ms %12.1f ms %8.2f   %s\n", what, ours, peer, ours / peer, target);
}

}  // namespace

int main(int Argc, char** Argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  double megabytes = Argc > 1 ? std::atof(Argv[1]) : 50;
  int rounds = Argc > 2 ? std::max(1, std::atoi(Argv[2])) : 3;
  QApplication app(Argc, Argv);

  std::string utf8 = GenerateUtf8(static_cast<size_t>(megabytes * 1024 * 1024));
  std::string gbk = Utf8ToAnsi(utf8);
  std::filesystem::path folder = std::filesystem::temp_directory_path() / ("ovr-ui-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(folder);
  std::string gbkFile = (folder / "large.ov").string();
  std::string utf8File = (folder / "large-utf8.cpp").string();
  WriteFile(gbkFile, gbk);
  WriteFile(utf8File, utf8);
  size_t lines = static_cast<size_t>(std::count(gbk.begin(), gbk.end(), '\n'));
  std::printf("text: %.1f MB GBK (%.1f MB as UTF-8), %zu lines; editor %dx%d; best of %d rounds\n",
              static_cast<double>(gbk.size()) / (1024 * 1024), static_cast<double>(utf8.size()) / (1024 * 1024),
              lines, EditorWidth, EditorHeight, rounds);
  utf8.clear();
  utf8.shrink_to_fit();
  gbk.clear();
  gbk.shrink_to_fit();

  TFigures ours, peer;
  for (int round = 0; round < rounds; ++round) {
    ours.Keep(MeasureEditor(gbkFile));
    peer.Keep(MeasurePeer(utf8File));
  }
  std::printf("%-34s %13s %15s %8s   %s\n", "", "ovrelpad", "QScintilla+C++", "ratio", "target");
  PrintRow("open and first paint", ours.Open, peer.Open, "ratio <= 1.5");
  PrintRow("last screen (whole text styled)", ours.LastScreen, peer.LastScreen, "");
  PrintRow("'/' at the top, until repainted", ours.Keystroke, peer.Keystroke, "ovrelpad <= 50 ms");
  std::printf("%-34s %10.1f ms %12s %8s   %s\n", "a word at the top, slowest key", ours.Word, "-", "", "ovrelpad <= 50 ms");
  bool met = ours.Open <= 1.5 * peer.Open && ours.Keystroke <= 50 && ours.Word <= 50;
  std::printf("targets %s\n", met ? "met" : "NOT met");
  std::filesystem::remove_all(folder);
  return met ? 0 : 1;
}
