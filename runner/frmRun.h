#pragma once
// The window of the interpreter program ovrel: it runs the console interpreter on one script,
// shows the script's output and errors as they arrive, sends the lines the user types to the
// script's input and shows the exit status when the script ends. Closing the window stops the
// script at once.
//
// The view takes the output in batches a few times a second and keeps only the newest lines; a
// line without end is broken into lines of the view's own. While the view has a batch waiting,
// the script's output is not read, so the script waits instead of the window: the window answers
// and closes at once however much the script prints.

#include <QMainWindow>
#include <QString>
#include <string>
#include <vector>

#include "GbkStreamDecoder.h"

class QCloseEvent;
class QColor;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QTimer;
class TScriptProcess;

class TRunForm : public QMainWindow {
public:
  // ConsoleProgram: the console interpreter's path; Arguments: what it is given (an optional
  // "--document=PATH", the script, then the script's arguments), as bytes passed unchanged.
  TRunForm(std::string ConsoleProgram, std::vector<std::string> Arguments, QWidget* Parent = nullptr);
  ~TRunForm() override;

  // Starts the script; the status line tells when it could not be started.
  void Start();

  // What the window shows, for those who look on (tests).
  QString OutputText() const;
  QString StatusText() const;
  // The running script's process id, 0 when none runs.
  qint64 ProcessId() const;

  // Handlers.
  void prScriptOutput(std::string_view Bytes, bool Error);
  void prScriptFinished(int Code, bool Signalled);
  void tmFlushTimer();
  void edInputReturnPressed();
  void edInputEndOfInput();

protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  // Output that waits for the view, in runs of one colour.
  struct TPendingRun {
    QString Text;
    bool Error;
  };

  void CreateWidgets();
  bool SendInput(const char* LineEnd);
  void AppendText(const QString& Text, const QColor& Color);
  void Queue(const QString& Text, bool Error);
  void FlushOutput(qsizetype Limit);
  QString BrokenIntoLines(const QString& Text);
  void FlushDecoders();
  void StopScript();
  void SetStatus(const QString& Text);

  std::string FConsoleProgram;
  std::vector<std::string> FArguments;
  TGbkStreamDecoder FOutputDecoder;
  TGbkStreamDecoder FErrorDecoder;
  std::vector<TPendingRun> FPending;
  qsizetype FPendingChars = 0;
  qsizetype FColumn = 0;  // characters in the view's last line

  QPlainTextEdit* mmOutput = nullptr;
  QLineEdit* edInput = nullptr;
  QLabel* lbStatus = nullptr;
  QTimer* tmFlush = nullptr;
  TScriptProcess* prScript = nullptr;
};

// The window's caption: the name of the document the script is (from "--document=PATH", or
// "未命名" when that is empty), else of the script file, and the program's purpose.
QString RunFormCaption(const std::vector<std::string>& Arguments);
