#include "frmRun.h"

#include <QAction>
#include <QCloseEvent>
#include <QColor>
#include <QFile>
#include <QFileInfo>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTimer>
#include <QVBoxLayout>
#include <filesystem>

#include "CodePage.h"
#include "EditorLink.h"
#include "ProgramIcon.h"
#include "RunOutputView.h"
#include "ScriptProcess.h"
#include "SysUtils.h"
#include "WinApi.h"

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

// The elapsed time shown while the script runs is brought up to date this often.
constexpr int ClockMs = 100;
// An error report is one short line: a longer line of the error output is no report.
constexpr size_t ReportLineLimit = 8192;
// How long a note about a link that could not be followed stays in the status bar.
constexpr int NoteMs = 8000;

constexpr std::string_view DocumentOption = "--document=";

const QColor OutputColor(0, 0, 0);
const QColor ErrorColor(192, 0, 0);
const QColor InputColor(0, 0, 160);

}  // namespace

namespace {

// The document the script is: the one named by "--document=PATH" ("" when untitled), else the
// script file itself.
std::string DocumentName(const std::vector<std::string>& Arguments) {
  if (Arguments.empty()) return std::string();
  if (Arguments[0].rfind(DocumentOption, 0) == 0) return Arguments[0].substr(DocumentOption.size());
  return Arguments[0] == "--" && Arguments.size() > 1 ? Arguments[1] : Arguments[0];
}

}  // namespace

QString RunFormCaption(const std::vector<std::string>& Arguments) {
  const std::string Name = DocumentName(Arguments);
  QString Shown = Name.empty() ? QString::fromUtf8("未命名") : QFileInfo(QFile::decodeName(QByteArray::fromStdString(Name))).fileName();
  return Shown + QString::fromUtf8(" - Ovrel 运行");
}

// Counted as a stopwatch counts: what has not fully passed is not shown.
QString ElapsedTimeText(qint64 Milliseconds) {
  const qint64 Ms = std::max<qint64>(Milliseconds, 0);
  const qint64 Seconds = Ms / 1000;
  auto TwoDigits = [](qint64 Value) { return QString("%1").arg(Value, 2, 10, QChar('0')); };
  if (Seconds < 10) return QString("%1.%2 秒").arg(Seconds).arg(TwoDigits(Ms % 1000 / 10));
  if (Seconds < 60) return QString("%1.%2 秒").arg(Seconds).arg(Ms % 1000 / 100);
  if (Seconds < 3600) return QString("%1 分 %2 秒").arg(Seconds / 60).arg(TwoDigits(Seconds % 60));
  return QString("%1 小时 %2 分 %3 秒").arg(Seconds / 3600).arg(TwoDigits(Seconds / 60 % 60)).arg(TwoDigits(Seconds % 60));
}

TRunForm::TRunForm(std::string ConsoleProgram, std::vector<std::string> Arguments, QWidget* Parent)
    : QMainWindow(Parent), FConsoleProgram(std::move(ConsoleProgram)), FArguments(std::move(Arguments)) {
  setWindowTitle(RunFormCaption(FArguments));
  setWindowIcon(ProgramIcon());
  CreateWidgets();
  prScript = new TScriptProcess(this);
  ConnectScript();
  resize(720, 480);
}

TRunForm::~TRunForm() { StopScript(); }

void TRunForm::CreateWidgets() {
  auto* Panel = new QWidget(this);
  auto* Layout = new QVBoxLayout(Panel);
  mmOutput = new TRunOutputView(Panel);
  mmOutput->setMaximumBlockCount(OutputLineLimit);
  mmOutput->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  mmOutput->SetOnLinkClicked([this](const TErrorPlace& Place) { mmOutputLinkClicked(Place); });
  edInput = new QLineEdit(Panel);
  edInput->setPlaceholderText(QString::fromUtf8("输入一行，按回车发送给脚本；Ctrl+D 结束输入"));
  auto* Row = new QHBoxLayout();
  Row->addWidget(edInput, 1);
  CreateCommands(Panel, Row);
  Layout->addWidget(mmOutput);
  Layout->addLayout(Row);
  setCentralWidget(Panel);
  // The user types answers to the script; the output view is for reading.
  edInput->setFocus();
  lbStatus = new QLabel(this);
  statusBar()->addWidget(lbStatus, 1);
  lbTime = new QLabel(this);
  statusBar()->addPermanentWidget(lbTime);
  tmFlush = new QTimer(this);
  tmFlush->setInterval(FlushMs);
  tmClock = new QTimer(this);
  tmClock->setInterval(ClockMs);
  connect(tmFlush, &QTimer::timeout, this, &TRunForm::tmFlushTimer);
  connect(tmClock, &QTimer::timeout, this, &TRunForm::tmClockTimer);
  connect(edInput, &QLineEdit::returnPressed, this, &TRunForm::edInputReturnPressed);
  // The line edit would take Ctrl+D as a key of its own; the window sees it first.
  edInput->installEventFilter(this);
}

// Stop, and run again by button or by Ctrl+R anywhere in the window.
void TRunForm::CreateCommands(QWidget* Panel, QHBoxLayout* Row) {
  btStop = new QPushButton(QString::fromUtf8("停止"), Panel);
  btStop->setToolTip(QString::fromUtf8("停止正在运行的脚本"));
  btStop->setEnabled(false);
  btRunAgain = new QPushButton(QString::fromUtf8("重新运行"), Panel);
  btRunAgain->setToolTip(QString::fromUtf8("再运行一次脚本 (Ctrl+R)"));
  Row->addWidget(btStop);
  Row->addWidget(btRunAgain);
  acRunAgain = new QAction(QString::fromUtf8("重新运行"), this);
  acRunAgain->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_R));
  acRunAgain->setShortcutContext(Qt::WindowShortcut);
  addAction(acRunAgain);
  connect(btStop, &QPushButton::clicked, this, &TRunForm::btStopClick);
  connect(btRunAgain, &QPushButton::clicked, this, &TRunForm::acRunAgainExecute);
  connect(acRunAgain, &QAction::triggered, this, &TRunForm::acRunAgainExecute);
}

// The program and its arguments go to the system as they are: no shell sees them, and no
// conversion touches a file name.
void TRunForm::Start() {
  ++FRunNumber;
  SetStatus(QString::fromUtf8("正在运行 ..."));
  std::vector<std::string> Command{FConsoleProgram};
  Command.insert(Command.end(), FArguments.begin(), FArguments.end());
  if (prScript->Start(Command)) {
    FClock.start();
    FElapsedMs = -1;
    SetRunning(true);
    ShowElapsed();
    return;
  }
  SetRunning(false);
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

QString TRunForm::ElapsedText() const { return lbTime->text(); }

qint64 TRunForm::ProcessId() const { return prScript->ProcessId(); }

// Line ends come as CR LF from scripts written for the editor; the view wants LF alone.
void TRunForm::prScriptOutput(std::string_view Bytes, bool Error) {
  if (Error) return QueueErrors(Bytes);
  const std::string Text = FOutputDecoder.Decode(Bytes);
  Queue(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size())).remove('\r'), false);
}

// Each line end in the bytes is one in the decoded text (a line end is never part of a GBK
// character), so the text of an error report line is cut out of the text at its line end.
void TRunForm::QueueErrors(std::string_view Bytes) {
  const std::string Decoded = FErrorDecoder.Decode(Bytes);
  const QString Text = QString::fromUtf8(Decoded.data(), static_cast<qsizetype>(Decoded.size())).remove('\r');
  qsizetype Queued = 0, Searched = 0;
  for (size_t Start = 0; Start < Bytes.size();) {
    const size_t End = Bytes.find('\n', Start);
    const std::string_view Piece = Bytes.substr(Start, End == std::string_view::npos ? End : End + 1 - Start);
    Start += Piece.size();
    std::optional<TErrorPlace> Place = EndErrorLine(Piece);
    if (End == std::string_view::npos) break;
    const qsizetype LineEnd = Text.indexOf('\n', Searched) + 1;
    if (LineEnd == 0) break;
    Searched = LineEnd;
    if (!Place) continue;
    Queue(Text.mid(Queued, LineEnd - Queued), true, std::move(Place));
    Queued = LineEnd;
  }
  Queue(Text.mid(Queued), true);
}

// Takes the next piece of the error output's open line; when the piece ends the line, answers
// the place the line reports, if it is one that a click can lead to.
std::optional<TErrorPlace> TRunForm::EndErrorLine(std::string_view Piece) {
  if (FErrorLine.size() + Piece.size() > ReportLineLimit) {
    FErrorLineTooLong = true;
    FErrorLine.clear();
  } else if (!FErrorLineTooLong) {
    FErrorLine.append(Piece);
  }
  if (Piece.empty() || Piece.back() != '\n') return std::nullopt;
  std::string Line = std::move(FErrorLine);
  const bool TooLong = FErrorLineTooLong;
  FErrorLine.clear();
  FErrorLineTooLong = false;
  if (TooLong) return std::nullopt;
  Line.pop_back();
  if (!Line.empty() && Line.back() == '\r') Line.pop_back();
  TErrorPlace Place;
  if (!ParseErrorReport(Line, Place) || (!Place.InMainText() && Place.File.empty())) return std::nullopt;
  return Place;
}

void TRunForm::Queue(const QString& Text, bool Error, std::optional<TErrorPlace> Place) {
  if (Text.isEmpty()) return;
  if (!Place && !FPending.empty() && FPending.back().Error == Error && !FPending.back().Place)
    FPending.back().Text += Text;
  else
    FPending.push_back({Text, Error, std::move(Place)});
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
    if (Run.Place) mmOutput->MarkLastLineAsLink(*Run.Place);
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
  FElapsedMs = FClock.elapsed();
  FlushDecoders();
  FlushOutput(FPendingChars);
  tmFlush->stop();
  SetRunning(false);
  ShowElapsed();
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

void TRunForm::ConnectScript() {
  prScript->SetOnOutput([this](std::string_view Bytes, bool Error) { prScriptOutput(Bytes, Error); });
  prScript->SetOnFinished([this](int Code, bool Signalled) { prScriptFinished(Code, Signalled); });
}

void TRunForm::SetRunning(bool Running) {
  edInput->setEnabled(Running);
  btStop->setEnabled(Running);
  if (Running)
    tmClock->start();
  else
    tmClock->stop();
}

void TRunForm::tmClockTimer() {
  if (prScript->Running()) ShowElapsed();
}

void TRunForm::ShowElapsed() {
  lbTime->setText(QString::fromUtf8("用时 ") + ElapsedTimeText(FElapsedMs >= 0 ? FElapsedMs : FClock.elapsed()));
}

// The script is asked to end and killed when it does not; its end then shows as for any end,
// with what it printed until then. The window stays.
void TRunForm::btStopClick() {
  if (!prScript->Running()) return;
  btStop->setEnabled(false);
  prScript->Terminate();
  QTimer::singleShot(StopGraceMs, this, [this, Run = FRunNumber] {
    if (Run == FRunNumber && prScript->Running()) prScript->Kill();
  });
}

// A run still going is stopped first; the new run starts with an empty view.
void TRunForm::acRunAgainExecute() {
  StopScript();
  ClearRun();
  ConnectScript();
  Start();
  edInput->setFocus();
}

void TRunForm::ClearRun() {
  mmOutput->clear();
  edInput->clear();
  tmFlush->stop();
  prScript->SetReading(true);
  FColumn = 0;
  FOutputDecoder.Finish();
  FErrorDecoder.Finish();
  FErrorLine.clear();
  FErrorLineTooLong = false;
}

// The editor that started the run shows the place; when none answers (the script was started
// elsewhere, or its editor has closed), a new editor window opens the file there.
void TRunForm::mmOutputLinkClicked(const TErrorPlace& Place) {
  auto Absolute = [](const std::string& Path) {
    std::error_code Ec;
    const std::filesystem::path Full = std::filesystem::absolute(Path, Ec);
    return Ec ? Path : Full.string();
  };
  const std::string File = Place.InMainText() ? std::string() : Absolute(Place.File);
  if (AskEditorToGoto({File, Place.Row, Place.Col})) return;
  const std::string Shown = File.empty() && !DocumentFile().empty() ? Absolute(DocumentFile()) : File;
  const std::string At = std::to_string(Place.Row) + ":" + std::to_string(Place.Col);
  if (!Shown.empty() && !FEditorProgram.empty() && FileExists(Shown) && StartProcess({FEditorProgram, Shown, "--goto", At}))
    return;
  statusBar()->showMessage(QString::fromUtf8("无法在编辑器中显示第 %1 行第 %2 列").arg(Place.Row).arg(Place.Col), NoteMs);
}

std::string TRunForm::DocumentFile() const { return DocumentName(FArguments); }
