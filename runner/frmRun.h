#pragma once
// The window of the interpreter program ovrel: it runs the console interpreter on one script,
// shows the script's output and errors as they arrive, sends the lines the user types to the
// script's input and shows the exit status and the time the script took when it ends. Stop ends
// the script and keeps the window; Ctrl+R runs the script again (stopping it first when it still
// runs). Closing the window stops the script at once.
//
// An error report line in the script's error output is a link: a click asks the editor that
// started the run (see EditorLink.h) to show the place, its own text or an included file; when
// no editor answers, a new editor window opens the file at the place.
//
// The view takes the output in batches a few times a second and keeps only the newest lines; a
// line without end is broken into lines of the view's own. While the view has a batch waiting,
// the script's output is not read, so the script waits instead of the window: the window answers
// and closes at once however much the script prints.

#include <QElapsedTimer>
#include <QMainWindow>
#include <QString>
#include <optional>
#include <string>
#include <vector>

#include "ErrorReportLine.h"
#include "GbkStreamDecoder.h"

class QCloseEvent;
class QColor;
class QLabel;
class QAction;
class QHBoxLayout;
class QLineEdit;
class QPushButton;
class QTimer;
class TRunOutputView;
class TScriptProcess;

class TRunForm : public QMainWindow {
public:
  // ConsoleProgram: the console interpreter's path; arguments: what it is given (an optional
  // "--document=PATH", the script, then the script's arguments), as bytes passed unchanged.
  TRunForm(std::string consoleProgram, std::vector<std::string> arguments, QWidget* Parent = nullptr);
  ~TRunForm() override;

  // Starts the script; the status line tells when it could not be started.
  void Start();
  // The editor program that opens a file at a place when no editor answers ("" for none).
  void SetEditorProgram(std::string program) { FEditorProgram = std::move(program); }

  // What the window shows, for those who look on (tests).
  QString OutputText() const;
  QString StatusText() const;
  QString ElapsedText() const;
  // The running script's process id, 0 when none runs.
  qint64 ProcessId() const;

  // Handlers.
  void prScriptOutput(std::string_view bytes, bool error);
  void prScriptFinished(int Code, bool signalled);
  void tmFlushTimer();
  void edInputReturnPressed();
  void edInputEndOfInput();
  void tmClockTimer();
  void btStopClick();
  void acRunAgainExecute();
  void mmOutputLinkClicked(const TErrorPlace& place);

protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

private:
  // Output that waits for the view, in runs of one colour. A run that ends an error report line
  // links that line to the report's place.
  struct TPendingRun {
    QString Text;
    bool Error;
    std::optional<TErrorPlace> Place;
  };

  void CreateWidgets();
  void CreateCommands(QWidget* panel, QHBoxLayout* row);
  void ConnectScript();
  void ClearRun();
  void QueueErrors(std::string_view bytes);
  std::optional<TErrorPlace> EndErrorLine(std::string_view piece);
  bool SendInput(const char* lineEnd);
  void AppendText(const QString& Text, const QColor& color);
  void Queue(const QString& Text, bool error, std::optional<TErrorPlace> place = std::nullopt);
  void FlushOutput(qsizetype limit);
  QString BrokenIntoLines(const QString& Text);
  void FlushDecoders();
  void StopScript();
  void SetStatus(const QString& Text);
  void ShowElapsed();
  void SetRunning(bool running);
  std::string DocumentFile() const;

  std::string FConsoleProgram;
  std::vector<std::string> FArguments;
  std::string FEditorProgram;
  TGbkStreamDecoder FOutputDecoder;
  TGbkStreamDecoder FErrorDecoder;
  std::vector<TPendingRun> FPending;
  qsizetype FPendingChars = 0;
  qsizetype FColumn = 0;  // characters in the view's last line
  std::string FErrorLine;   // the bytes of the error output's open line, as far as a report goes
  bool FErrorLineTooLong = false;
  QElapsedTimer FClock;     // since the script started
  qint64 FElapsedMs = -1;   // what the last run took; -1 while it runs or before any run
  unsigned FRunNumber = 0;  // counts the starts, so that a late stop leaves a new run alone

  TRunOutputView* mmOutput = nullptr;
  QLineEdit* edInput = nullptr;
  QPushButton* btStop = nullptr;
  QPushButton* btRunAgain = nullptr;
  QAction* acRunAgain = nullptr;
  QLabel* lbStatus = nullptr;
  QLabel* lbTime = nullptr;
  QTimer* tmFlush = nullptr;
  QTimer* tmClock = nullptr;
  TScriptProcess* prScript = nullptr;
};

// The window's caption: the name of the document the script is (from "--document=PATH", or
// "未命名" when that is empty), else of the script file, and the program's purpose.
QString RunFormCaption(const std::vector<std::string>& arguments);

// The time a script took, as the window shows it: "0.25 秒", "12.5 秒", "2 分 05 秒", "1 小时 02 分 05 秒".
QString ElapsedTimeText(qint64 milliseconds);
