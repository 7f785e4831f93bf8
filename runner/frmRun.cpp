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
std::string DocumentName(const std::vector<std::string>& arguments) {
  if (arguments.empty()) return std::string();
  if (arguments[0].rfind(DocumentOption, 0) == 0) return arguments[0].substr(DocumentOption.size());
  return arguments[0] == "--" && arguments.size() > 1 ? arguments[1] : arguments[0];
}

}  // namespace

QString RunFormCaption(const std::vector<std::string>& arguments) {
  const std::string name = DocumentName(arguments);
  QString shown = name.empty() ? QString::fromUtf8("未命名") : QFileInfo(QFile::decodeName(QByteArray::fromStdString(name))).fileName();
  return shown + QString::fromUtf8(" - Ovrel 运行");
}

// Counted as a stopwatch counts: what has not fully passed is not shown.
QString ElapsedTimeText(qint64 milliseconds) {
  const qint64 ms = std::max<qint64>(milliseconds, 0);
  const qint64 seconds = ms / 1000;
  auto twoDigits = [](qint64 Value) { return QString("%1").arg(Value, 2, 10, QChar('0')); };
  if (seconds < 10) return QString("%1.%2 秒").arg(seconds).arg(twoDigits(ms % 1000 / 10));
  if (seconds < 60) return QString("%1.%2 秒").arg(seconds).arg(ms % 1000 / 100);
  if (seconds < 3600) return QString("%1 分 %2 秒").arg(seconds / 60).arg(twoDigits(seconds % 60));
  return QString("%1 小时 %2 分 %3 秒").arg(seconds / 3600).arg(twoDigits(seconds / 60 % 60)).arg(twoDigits(seconds % 60));
}

TRunForm::TRunForm(std::string consoleProgram, std::vector<std::string> arguments, QWidget* Parent)
    : QMainWindow(Parent), FConsoleProgram(std::move(consoleProgram)), FArguments(std::move(arguments)) {
  setWindowTitle(RunFormCaption(FArguments));
  setWindowIcon(ProgramIcon());
  CreateWidgets();
  prScript = new TScriptProcess(this);
  ConnectScript();
  resize(720, 480);
}

TRunForm::~TRunForm() { StopScript(); }

void TRunForm::CreateWidgets() {
  auto* panel = new QWidget(this);
  auto* layout = new QVBoxLayout(panel);
  mmOutput = new TRunOutputView(panel);
  mmOutput->setMaximumBlockCount(OutputLineLimit);
  mmOutput->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
  mmOutput->SetOnLinkClicked([this](const TErrorPlace& place) { mmOutputLinkClicked(place); });
  edInput = new QLineEdit(panel);
  edInput->setPlaceholderText(QString::fromUtf8("输入一行，按回车发送给脚本；Ctrl+D 结束输入"));
  auto* row = new QHBoxLayout();
  row->addWidget(edInput, 1);
  CreateCommands(panel, row);
  layout->addWidget(mmOutput);
  layout->addLayout(row);
  setCentralWidget(panel);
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
void TRunForm::CreateCommands(QWidget* panel, QHBoxLayout* row) {
  btStop = new QPushButton(QString::fromUtf8("停止"), panel);
  btStop->setToolTip(QString::fromUtf8("停止正在运行的脚本"));
  btStop->setEnabled(false);
  btRunAgain = new QPushButton(QString::fromUtf8("重新运行"), panel);
  btRunAgain->setToolTip(QString::fromUtf8("再运行一次脚本 (Ctrl+R)"));
  row->addWidget(btStop);
  row->addWidget(btRunAgain);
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
  std::vector<std::string> command{FConsoleProgram};
  command.insert(command.end(), FArguments.begin(), FArguments.end());
  if (prScript->Start(command)) {
    FClock.start();
    FElapsedMs = -1;
    SetRunning(true);
    ShowElapsed();
    return;
  }
  SetRunning(false);
  const QString message = QString::fromUtf8("无法启动 %1：%2")
                              .arg(QFile::decodeName(QByteArray::fromStdString(FConsoleProgram)),
                                   QString::fromLocal8Bit(prScript->ErrorText().c_str()));
  AppendText(message + '\n', ErrorColor);
  SetStatus(message);
}

QString TRunForm::OutputText() const {
  QString shown = mmOutput->toPlainText();
  for (const TPendingRun& run : FPending) shown += run.Text;
  return shown;
}

QString TRunForm::StatusText() const { return lbStatus->text(); }

QString TRunForm::ElapsedText() const { return lbTime->text(); }

qint64 TRunForm::ProcessId() const { return prScript->ProcessId(); }

// Line ends come as CR LF from scripts written for the editor; the view wants LF alone.
void TRunForm::prScriptOutput(std::string_view bytes, bool error) {
  if (error) return QueueErrors(bytes);
  const std::string text = FOutputDecoder.Decode(bytes);
  Queue(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).remove('\r'), false);
}

// Each line end in the bytes is one in the decoded text (a line end is never part of a GBK
// character), so the text of an error report line is cut out of the text at its line end.
void TRunForm::QueueErrors(std::string_view bytes) {
  const std::string decoded = FErrorDecoder.Decode(bytes);
  const QString text = QString::fromUtf8(decoded.data(), static_cast<qsizetype>(decoded.size())).remove('\r');
  qsizetype queued = 0, searched = 0;
  for (size_t start = 0; start < bytes.size();) {
    const size_t end = bytes.find('\n', start);
    const std::string_view piece = bytes.substr(start, end == std::string_view::npos ? end : end + 1 - start);
    start += piece.size();
    std::optional<TErrorPlace> place = EndErrorLine(piece);
    if (end == std::string_view::npos) break;
    const qsizetype lineEnd = text.indexOf('\n', searched) + 1;
    if (lineEnd == 0) break;
    searched = lineEnd;
    if (!place) continue;
    Queue(text.mid(queued, lineEnd - queued), true, std::move(place));
    queued = lineEnd;
  }
  Queue(text.mid(queued), true);
}

// Takes the next piece of the error output's open line; when the piece ends the line, answers
// the place the line reports, if it is one that a click can lead to.
std::optional<TErrorPlace> TRunForm::EndErrorLine(std::string_view piece) {
  if (FErrorLine.size() + piece.size() > ReportLineLimit) {
    FErrorLineTooLong = true;
    FErrorLine.clear();
  } else if (!FErrorLineTooLong) {
    FErrorLine.append(piece);
  }
  if (piece.empty() || piece.back() != '\n') return std::nullopt;
  std::string line = std::move(FErrorLine);
  const bool tooLong = FErrorLineTooLong;
  FErrorLine.clear();
  FErrorLineTooLong = false;
  if (tooLong) return std::nullopt;
  line.pop_back();
  if (!line.empty() && line.back() == '\r') line.pop_back();
  TErrorPlace place;
  if (!ParseErrorReport(line, place) || (!place.InMainText() && place.File.empty())) return std::nullopt;
  return place;
}

void TRunForm::Queue(const QString& Text, bool error, std::optional<TErrorPlace> place) {
  if (Text.isEmpty()) return;
  if (!place && !FPending.empty() && FPending.back().Error == error && !FPending.back().Place)
    FPending.back().Text += Text;
  else
    FPending.push_back({Text, error, std::move(place)});
  FPendingChars += Text.size();
  if (FPendingChars > PendingLimit) prScript->SetReading(false);
  if (!tmFlush->isActive()) tmFlush->start();
}

void TRunForm::tmFlushTimer() {
  FlushOutput(FlushChars);
  if (FPendingChars <= PendingLimit / 2) prScript->SetReading(true);
  if (FPending.empty()) tmFlush->stop();
}

void TRunForm::FlushOutput(qsizetype limit) {
  qsizetype taken = 0;
  size_t runs = 0;
  for (; runs < FPending.size() && taken < limit; ++runs) {
    TPendingRun& run = FPending[runs];
    qsizetype part = std::min(run.Text.size(), limit - taken);
    AppendText(BrokenIntoLines(run.Text.left(part)), run.Error ? ErrorColor : OutputColor);
    taken += part;
    if (part < run.Text.size()) {
      run.Text.remove(0, part);
      break;
    }
    if (run.Place) mmOutput->MarkLastLineAsLink(*run.Place);
  }
  FPending.erase(FPending.begin(), FPending.begin() + static_cast<std::ptrdiff_t>(std::min(runs, FPending.size())));
  FPendingChars -= taken;
}

// A line longer than the view's width of OutputLineWidth characters goes on in a new line.
QString TRunForm::BrokenIntoLines(const QString& Text) {
  QString result;
  result.reserve(Text.size() + Text.size() / OutputLineWidth + 1);
  for (QChar c : Text) {
    if (c == '\n') {
      FColumn = 0;
    } else if (FColumn == OutputLineWidth) {
      result += '\n';
      FColumn = 1;
    } else {
      ++FColumn;
    }
    result += c;
  }
  return result;
}

void TRunForm::prScriptFinished(int Code, bool signalled) {
  FElapsedMs = FClock.elapsed();
  FlushDecoders();
  FlushOutput(FPendingChars);
  tmFlush->stop();
  SetRunning(false);
  ShowElapsed();
  if (!signalled)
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

bool TRunForm::eventFilter(QObject* watched, QEvent* event) {
  const bool keyEvent = event->type() == QEvent::KeyPress || event->type() == QEvent::ShortcutOverride;
  if (watched != edInput || !keyEvent) return QMainWindow::eventFilter(watched, event);
  const auto* key = static_cast<QKeyEvent*>(event);
  if (key->key() != Qt::Key_D || key->modifiers() != Qt::ControlModifier) return false;
  if (event->type() == QEvent::KeyPress) edInputEndOfInput();
  event->accept();
  return true;
}

// The typed line is shown in the output too, as a console shows what the user types.
bool TRunForm::SendInput(const char* lineEnd) {
  const QString line = edInput->text();
  std::string bytes;
  if (!TryUtf8ToAnsi(line.toStdString(), bytes)) {
    SetStatus(QString::fromUtf8("这一行无法转换为 GBK 编码，没有发送"));
    return false;
  }
  bytes += lineEnd;
  prScript->Write(bytes);
  FlushOutput(FPendingChars);
  AppendText(BrokenIntoLines(line + QString::fromLatin1(lineEnd)), InputColor);
  edInput->clear();
  return true;
}

void TRunForm::closeEvent(QCloseEvent* event) {
  StopScript();
  event->accept();
}

void TRunForm::AppendText(const QString& Text, const QColor& color) {
  if (Text.isEmpty()) return;
  QTextCharFormat format;
  format.setForeground(color);
  QTextCursor cursor(mmOutput->document());
  cursor.movePosition(QTextCursor::End);
  cursor.insertText(Text, format);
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
  prScript->SetOnOutput([this](std::string_view bytes, bool error) { prScriptOutput(bytes, error); });
  prScript->SetOnFinished([this](int Code, bool signalled) { prScriptFinished(Code, signalled); });
}

void TRunForm::SetRunning(bool running) {
  edInput->setEnabled(running);
  btStop->setEnabled(running);
  if (running)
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
  QTimer::singleShot(StopGraceMs, this, [this, run = FRunNumber] {
    if (run == FRunNumber && prScript->Running()) prScript->Kill();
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
void TRunForm::mmOutputLinkClicked(const TErrorPlace& place) {
  auto absolute = [](const std::string& path) {
    std::error_code ec;
    const std::filesystem::path full = std::filesystem::absolute(path, ec);
    return ec ? path : full.string();
  };
  const std::string file = place.InMainText() ? std::string() : absolute(place.File);
  if (AskEditorToGoto({file, place.Row, place.Col})) return;
  const std::string shown = file.empty() && !DocumentFile().empty() ? absolute(DocumentFile()) : file;
  const std::string at = std::to_string(place.Row) + ":" + std::to_string(place.Col);
  if (!shown.empty() && !FEditorProgram.empty() && FileExists(shown) && StartProcess({FEditorProgram, shown, "--goto", at}))
    return;
  statusBar()->showMessage(QString::fromUtf8("无法在编辑器中显示第 %1 行第 %2 列").arg(place.Row).arg(place.Col), NoteMs);
}

std::string TRunForm::DocumentFile() const { return DocumentName(FArguments); }
