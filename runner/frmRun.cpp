#include "frmRun.h"

#include <QCloseEvent>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>

#include "CodePage.h"
#include "ProgramIcon.h"
#include "ScriptProcess.h"

namespace {

// How long a script may take to end after it was asked to, before it is killed.
constexpr int StopGraceMs = 300;
// The view keeps the newest lines only, and breaks a line longer than this, so that no amount of
// output can exhaust memory or make the view slow.
constexpr int OutputLineLimit = 20000;
constexpr qsizetype OutputLineWidth = 2000;
// The view takes waiting output this often, at most this much at a time; beyond the most that
// may wait, the script's output is not read until the view caught up.
constexpr int FlushMs = 50;
constexpr qsizetype FlushChars = 100000;
constexpr qsizetype PendingLimit = 1000000;

constexpr std::string_view DocumentOption = "--document=";

const QColor OutputColor(0, 0, 0);
const QColor ErrorColor(192, 0, 0);
const QColor InputColor(0, 0, 160);

}  // namespace

QString RunFormCaption(const std::vector<std::string>& Arguments) {
  std::string Name;
  if (!Arguments.empty() && Arguments[0].rfind(DocumentOption, 0) == 0)
    Name = Arguments[0].substr(DocumentOption.size());
  else if (!Arguments.empty())
    Name = Arguments[0] == "--" && Arguments.size() > 1 ? Arguments[1] : Arguments[0];
  QString Shown = Name.empty() ? QString::fromUtf8("未命名") : QFileInfo(QFile::decodeName(QByteArray::fromStdString(Name))).fileName();
  return Shown + QString::fromUtf8(" - Ovrel 运行");
}

TRunForm::TRunForm(std::string ConsoleProgram, std::vector<std::string> Arguments, QWidget* Parent)
    : QMainWindow(Parent), FConsoleProgram(std::move(ConsoleProgram)), FArguments(std::move(Arguments)) {
  setWindowTitle(RunFormCaption(FArguments));
  setWindowIcon(ProgramIcon());
  CreateWidgets();
  prScript = new TScriptProcess(this);
  prScript->SetOnOutput([this](std::string_view Bytes, bool Error) { prScriptOutput(Bytes, Error); });
  prScript->SetOnFinished([this](int Code, bool Signalled) { prScriptFinished(Code, Signalled); });
  resize(720, 480);
}

TRunForm::~TRunForm() { StopScript(); }

void TRunForm::CreateWidgets() {
  auto* Panel = new QWidget(this);
  auto* Layout = new QVBoxLayout(Panel);
  mmOutput = new QPlainTextEdit(Panel);
  mmOutput->setReadOnly(true);
  mmOutput->setMaximumBlockCount(OutputLineLimit);
  mmOutput->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  edInput = new QLineEdit(Panel);
  edInput->setPlaceholderText(QString::fromUtf8("输入一行，按回车发送给脚本；Ctrl+D 结束输入"));
  Layout->addWidget(mmOutput);
  Layout->addWidget(edInput);
  setCentralWidget(Panel);
  // The user types answers to the script; the output view is for reading.
  edInput->setFocus();
  lbStatus = new QLabel(this);
  statusBar()->addWidget(lbStatus, 1);
  tmFlush = new QTimer(this);
  tmFlush->setInterval(FlushMs);
  connect(tmFlush, &QTimer::timeout, this, &TRunForm::tmFlushTimer);
  connect(edInput, &QLineEdit::returnPressed, this, &TRunForm::edInputReturnPressed);
  // The line edit would take Ctrl+D as a key of its own; the window sees it first.
  edInput->installEventFilter(this);
}

// The program and its arguments go to the system as they are: no shell sees them, and no
// conversion touches a file name.
void TRunForm::Start() {
  SetStatus(QString::fromUtf8("正在运行 ..."));
  std::vector<std::string> Command{FConsoleProgram};
  Command.insert(Command.end(), FArguments.begin(), FArguments.end());
  if (prScript->Start(Command)) return;
  edInput->setEnabled(false);
  const QString Message = QString::fromUtf8("无法启动 %1：%2")
                              .arg(QFile::decodeName(QByteArray::fromStdString(FConsoleProgram)),
                                   QString::fromLocal8Bit(prScript->ErrorText().c_str()));
  AppendText(Message + '\n', ErrorColor);
  SetStatus(Message);
}

QString TRunForm::OutputText() const {
  QString Shown = mmOutput->toPlainText();
  for (const TPendingRun& Run : FPending) Shown += Run.Text;
  return Shown;
}

QString TRunForm::StatusText() const { return lbStatus->text(); }

qint64 TRunForm::ProcessId() const { return prScript->ProcessId(); }

// Line ends come as CR LF from scripts written for the editor; the view wants LF alone.
void TRunForm::prScriptOutput(std::string_view Bytes, bool Error) {
  TGbkStreamDecoder& Decoder = Error ? FErrorDecoder : FOutputDecoder;
  const std::string Text = Decoder.Decode(Bytes);
  Queue(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())).remove('\r'), Error);
}

void TRunForm::Queue(const QString& Text, bool Error) {
  if (Text.isEmpty()) return;
  if (!FPending.empty() && FPending.back().Error == Error)
    FPending.back().Text += Text;
  else
    FPending.push_back({Text, Error});
  FPendingChars += Text.size();
  if (FPendingChars > PendingLimit) prScript->SetReading(false);
  if (!tmFlush->isActive()) tmFlush->start();
}

void TRunForm::tmFlushTimer() {
  FlushOutput(FlushChars);
  if (FPendingChars <= PendingLimit / 2) prScript->SetReading(true);
  if (FPending.empty()) tmFlush->stop();
}

void TRunForm::FlushOutput(qsizetype Limit) {
  qsizetype Taken = 0;
  size_t Runs = 0;
  for (; Runs < FPending.size() && Taken < Limit; ++Runs) {
    TPendingRun& Run = FPending[Runs];
    qsizetype Part = std::min(Run.Text.size(), Limit - Taken);
    AppendText(BrokenIntoLines(Run.Text.left(Part)), Run.Error ? ErrorColor : OutputColor);
    Taken += Part;
    if (Part < Run.Text.size()) {
      Run.Text.remove(0, Part);
      break;
    }
  }
  FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(std::min(Runs, FPending.size())));
  FPendingChars -= Taken;
}

// A line longer than the view's width of OutputLineWidth characters goes on in a new line.
QString TRunForm::BrokenIntoLines(const QString& Text) {
  QString Result;
  Result.reserve(Text.size() + Text.size() / OutputLineWidth + 1);
  for (QChar C : Text) {
    if (C == '\n') {
      FColumn = 0;
    } else if (FColumn == OutputLineWidth) {
      Result += '\n';
      FColumn = 1;
    } else {
      ++FColumn;
    }
    Result += C;
  }
  return Result;
}

void TRunForm::prScriptFinished(int Code, bool Signalled) {
  FlushDecoders();
  FlushOutput(FPendingChars);
  tmFlush->stop();
  edInput->setEnabled(false);
  if (!Signalled)
    SetStatus(QString::fromUtf8("已结束，退出代码 %1").arg(Code));
  else
    SetStatus(QString::fromUtf8("已被终止"));
}

void TRunForm::edInputReturnPressed() {
  if (prScript->Running()) SendInput("\n");
}

// As at a terminal, Ctrl+D ends the input; what was typed goes first, without a line end.
void TRunForm::edInputEndOfInput() {
  if (!prScript->Running()) return;
  if (!edInput->text().isEmpty() && !SendInput("")) return;
  prScript->CloseWrite();
  edInput->setEnabled(false);
}

bool TRunForm::eventFilter(QObject* Watched, QEvent* Event) {
  const bool KeyEvent = Event->type() == QEvent::KeyPress || Event->type() == QEvent::ShortcutOverride;
  if (Watched != edInput || !KeyEvent) return QMainWindow::eventFilter(Watched, Event);
  const auto* Key = static_cast<QKeyEvent*>(Event);
  if (Key->key() != Qt::Key_D || Key->modifiers() != Qt::ControlModifier) return false;
  if (Event->type() == QEvent::KeyPress) edInputEndOfInput();
  Event->accept();
  return true;
}

// The typed line is shown in the output too, as a console shows what the user types.
bool TRunForm::SendInput(const char* LineEnd) {
  const QString Line = edInput->text();
  std::string Bytes;
  if (!TryUtf8ToAnsi(Line.toStdString(), Bytes)) {
    SetStatus(QString::fromUtf8("这一行无法转换为 GBK 编码，没有发送"));
    return false;
  }
  Bytes += LineEnd;
  prScript->Write(Bytes);
  FlushOutput(FPendingChars);
  AppendText(BrokenIntoLines(Line + QString::fromLatin1(LineEnd)), InputColor);
  edInput->clear();
  return true;
}

void TRunForm::closeEvent(QCloseEvent* Event) {
  StopScript();
  Event->accept();
}

void TRunForm::AppendText(const QString& Text, const QColor& Color) {
  if (Text.isEmpty()) return;
  QTextCharFormat Format;
  Format.setForeground(Color);
  QTextCursor Cursor(mmOutput->document());
  Cursor.movePosition(QTextCursor::End);
  Cursor.insertText(Text, Format);
  mmOutput->moveCursor(QTextCursor::End);
  mmOutput->ensureCursorVisible();
}

void TRunForm::FlushDecoders() {
  Queue(QString::fromStdString(FOutputDecoder.Finish()), false);
  Queue(QString::fromStdString(FErrorDecoder.Finish()), true);
}

// What the script printed but the view did not take yet is dropped with the window.
void TRunForm::StopScript() {
  prScript->SetOnOutput(nullptr);
  prScript->SetOnFinished(nullptr);
  if (prScript->Running()) {
    prScript->Terminate();
    if (!prScript->WaitForFinished(StopGraceMs)) {
      prScript->Kill();
      prScript->WaitForFinished(-1);
    }
  }
  FPending.clear();
  FPendingChars = 0;
}

void TRunForm::SetStatus(const QString& Text) { lbStatus->setText(Text); }
