#pragma once
// The window of the interpreter program ovrel: it runs the console interpreter on one script,
// shows the script's output and errors as they arrive, sends the lines the user types to the
// script's input and shows the exit status when the script ends. Closing the window stops the
// script.

#include <QMainWindow>
#include <QProcess>
#include <QString>
#include <QStringList>

#include "GbkStreamDecoder.h"

class QCloseEvent;
class QColor;
class QLabel;
class QLineEdit;
class QPlainTextEdit;

class TRunForm : public QMainWindow {
public:
  // ConsoleProgram: the console interpreter's path; Arguments: the script, then its arguments.
  TRunForm(QString ConsoleProgram, QStringList Arguments, QWidget* Parent = nullptr);
  ~TRunForm() override;

  // Starts the script; the status line tells when it could not be started.
  void Start();

  // What the window shows, for those who look on (tests).
  QString OutputText() const;
  QString StatusText() const;
  // The running script's process id, 0 when none runs.
  qint64 ProcessId() const;

  // Handlers.
  void prScriptReadyReadStandardOutput();
  void prScriptReadyReadStandardError();
  void prScriptFinished(int ExitCode, QProcess::ExitStatus Status);
  void prScriptErrorOccurred(QProcess::ProcessError Error);
  void edInputReturnPressed();
  void edInputEndOfInput();

protected:
  void closeEvent(QCloseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void CreateWidgets();
  void ConnectProcess();
  bool SendInput(const char* LineEnd);
  void AppendText(const QString& Text, const QColor& Color);
  void AppendBytes(TGbkStreamDecoder& Decoder, const QByteArray& Bytes, const QColor& Color);
  void FlushDecoders();
  void StopScript();
  void SetStatus(const QString& Text);

  QString FConsoleProgram;
  QStringList FArguments;
  TGbkStreamDecoder FOutputDecoder;
  TGbkStreamDecoder FErrorDecoder;

  QPlainTextEdit* mmOutput = nullptr;
  QLineEdit* edInput = nullptr;
  QLabel* lbStatus = nullptr;
  QProcess* prScript = nullptr;
};

// The window's caption for a script: its file name and the program's purpose.
QString RunFormCaption(const QString& ScriptFile);
