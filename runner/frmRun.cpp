#include "frmRun.h"

#include <QCloseEvent>
#include <QColor>
#include <QFileInfo>
#include <QFontDatabase>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStatusBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QVBoxLayout>
#include <csignal>
#include <sys/prctl.h>

#include "CodePage.h"

namespace {

// How long a script may take to end after it was asked to, before it is killed.
constexpr int StopGraceMs = 1500;
// Output beyond this many lines drops the oldest, so a script printing without end cannot
// exhaust memory.
constexpr int OutputLineLimit = 100000;

const QColor OutputColor(0, 0, 0);
const QColor ErrorColor(192, 0, 0);
const QColor InputColor(0, 0, 160);

}  // namespace

QString RunFormCaption(const QString& ScriptFile) {
  return QFileInfo(ScriptFile).fileName() + QString::fromUtf8(" - Ovrel 运行");
}

TRunForm::TRunForm(QString ConsoleProgram, QStringList Arguments, QWidget* Parent)
    : QMainWindow(Parent), FConsoleProgram(std::move(ConsoleProgram)), FArguments(std::move(Arguments)) {
  setWindowTitle(RunFormCaption(FArguments.value(0)));
  CreateWidgets();
  prScript = new QProcess(this);
  // Should this program end without closing its window (killed, or crashed), the script ends too.
  prScript->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  ConnectProcess();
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
  connect(edInput, &QLineEdit::returnPressed, this, &TRunForm::edInputReturnPressed);
  // The line edit would take Ctrl+D as a key of its own; the window sees it first.
  edInput->installEventFilter(this);
}

void TRunForm::ConnectProcess() {
  connect(prScript, &QProcess::readyReadStandardOutput, this, &TRunForm::prScriptReadyReadStandardOutput);
  connect(prScript, &QProcess::readyReadStandardError, this, &TRunForm::prScriptReadyReadStandardError);
  connect(prScript, &QProcess::finished, this, &TRunForm::prScriptFinished);
  connect(prScript, &QProcess::errorOccurred, this, &TRunForm::prScriptErrorOccurred);
}

// The program and its arguments go to the system as a vector: no shell sees them.
void TRunForm::Start() {
  SetStatus(QString::fromUtf8("正在运行 ..."));
  prScript->start(FConsoleProgram, FArguments);
}

QString TRunForm::OutputText() const { return mmOutput->toPlainText(); }

QString TRunForm::StatusText() const { return lbStatus->text(); }

qint64 TRunForm::ProcessId() const { return prScript->processId(); }

void TRunForm::prScriptReadyReadStandardOutput() {
  AppendBytes(FOutputDecoder, prScript->readAllStandardOutput(), OutputColor);
}

void TRunForm::prScriptReadyReadStandardError() {
  AppendBytes(FErrorDecoder, prScript->readAllStandardError(), ErrorColor);
}

void TRunForm::prScriptFinished(int ExitCode, QProcess::ExitStatus Status) {
  prScriptReadyReadStandardOutput();
  prScriptReadyReadStandardError();
  FlushDecoders();
  edInput->setEnabled(false);
  if (Status == QProcess::NormalExit)
    SetStatus(QString::fromUtf8("已结束，退出代码 %1").arg(ExitCode));
  else
    SetStatus(QString::fromUtf8("已被终止"));
}

void TRunForm::prScriptErrorOccurred(QProcess::ProcessError Error) {
  if (Error != QProcess::FailedToStart) return;
  edInput->setEnabled(false);
  const QString Message = QString::fromUtf8("无法启动 %1：%2").arg(FConsoleProgram, prScript->errorString());
  AppendText(Message + '\n', ErrorColor);
  SetStatus(Message);
}

void TRunForm::edInputReturnPressed() {
  if (prScript->state() == QProcess::Running) SendInput("\n");
}

// As at a terminal, Ctrl+D ends the input; what was typed goes first, without a line end.
void TRunForm::edInputEndOfInput() {
  if (prScript->state() != QProcess::Running) return;
  if (!edInput->text().isEmpty() && !SendInput("")) return;
  prScript->closeWriteChannel();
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
  prScript->write(Bytes.data(), static_cast<qint64>(Bytes.size()));
  AppendText(Line + QString::fromLatin1(LineEnd), InputColor);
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

// Line ends come as CR LF from scripts written for the editor; the view wants LF alone.
void TRunForm::AppendBytes(TGbkStreamDecoder& Decoder, const QByteArray& Bytes, const QColor& Color) {
  const std::string Text = Decoder.Decode(std::string_view(Bytes.constData(), static_cast<size_t>(Bytes.size())));
  AppendText(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())).remove('\r'), Color);
}

void TRunForm::FlushDecoders() {
  AppendText(QString::fromStdString(FOutputDecoder.Finish()), OutputColor);
  AppendText(QString::fromStdString(FErrorDecoder.Finish()), ErrorColor);
}

void TRunForm::StopScript() {
  if (prScript->state() == QProcess::NotRunning) return;
  prScript->terminate();
  if (prScript->waitForFinished(StopGraceMs)) return;
  prScript->kill();
  prScript->waitForFinished(-1);
}

void TRunForm::SetStatus(const QString& Text) { lbStatus->setText(Text); }
