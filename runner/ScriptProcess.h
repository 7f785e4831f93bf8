#pragma once
// The interpreter window's child process: the console interpreter started from byte strings
// exactly as given, so that a script whose name is not UTF-8 (a GBK name) reaches it unchanged;
// its output read, and its input written, without ever blocking the window; its end collected
// at once.
//
// The output can be held back (SetReading) while the window catches up with what it has: the
// child then waits at its next write, so a script that prints without end never floods the
// window. When the child ends, what is left in the pipes is delivered before OnFinished.

#include <QObject>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

class QSocketNotifier;
class QTimer;

class TScriptProcess : public QObject {
public:
  explicit TScriptProcess(QObject* Parent = nullptr);
  // A child still running is killed and collected.
  ~TScriptProcess() override;

  // Bytes the child wrote to its standard output (error false) or standard error (true).
  using TOutputEvent = std::function<void(std::string_view bytes, bool error)>;
  // The child's end: its exit code, or the number of the signal that ended it (signalled).
  using TFinishedEvent = std::function<void(int Code, bool signalled)>;
  void SetOnOutput(TOutputEvent handler) { FOnOutput = std::move(handler); }
  void SetOnFinished(TFinishedEvent handler) { FOnFinished = std::move(handler); }

  // Starts arguments[0] (a path) with arguments as its argument vector. The child ends when this
  // program dies. False when it could not be started; ErrorText then tells why.
  bool Start(const std::vector<std::string>& arguments);
  const std::string& ErrorText() const { return FErrorText; }
  bool Running() const { return FPid > 0; }
  // The running child's process id, 0 when none runs.
  pid_t ProcessId() const { return FPid; }

  // Queues bytes for the child's input; they are written as the child takes them.
  void Write(std::string_view bytes);
  // Ends the child's input once the queued bytes are written.
  void CloseWrite();
  // Holds back reading the child's output (false) or goes on (true).
  void SetReading(bool Value);

  void Terminate();
  void Kill();
  // Waits at most milliseconds (-1: without limit) for the child to end; true when it has ended
  // (OnFinished has run).
  bool WaitForFinished(int milliseconds);

private:
  struct TPipe;
  void ReadFrom(TPipe& pipe, size_t limit);
  void WriteInput();
  void CloseInput();
  bool Collect(bool wait);
  void Finish(int status);
  void StopWatching();

  pid_t FPid = 0;
  int FExitWatch = -1;  // a pidfd that becomes readable when the child ends, or -1
  std::unique_ptr<TPipe> FOutput;
  std::unique_ptr<TPipe> FErrors;
  int FInput = -1;
  std::string FPendingInput;
  bool FCloseInputWhenWritten = false;
  bool FReading = true;
  QSocketNotifier* FInputNotifier = nullptr;
  QSocketNotifier* FExitNotifier = nullptr;
  QTimer* FExitPoll = nullptr;  // where pidfds are missing, the child's end is polled for
  std::string FErrorText;
  TOutputEvent FOnOutput;
  TFinishedEvent FOnFinished;
};
