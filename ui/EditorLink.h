#pragma once
// The way back from a run to the editor window that started it. Each editor window (a process of
// its own) listens on a local socket that only its user can reach, and names the socket in its
// environment, which every program it starts inherits. The run window ovrel, when the user
// clicks an error line, asks that editor to show the place: its own text (brought to the front
// with the caret there), or an included file (opened in a new window at the place).
//
// A request is one line of UTF-8: "goto", the row, the column and the file (empty for the
// editor's own text), separated by tabs; the editor answers "ok" or "no", also as one line.

#include <QObject>
#include <QString>
#include <functional>
#include <string>

class QLocalServer;
class QLocalSocket;

// The environment variable that names the editor's socket.
inline constexpr const char* EditorLinkVariable = "OVRELPAD_EDITOR";

struct TGotoRequest {
  std::string File;  // empty: the text of the editor that started the run
  int Row = 0;       // counted from 1
  int Col = 0;
};

// The editor's end. OnGoto answers whether the editor could show the place.
class TEditorLinkServer : public QObject {
public:
  using TGotoHandler = std::function<bool(const TGotoRequest& Request)>;

  explicit TEditorLinkServer(TGotoHandler onGoto, QObject* Parent = nullptr);
  ~TEditorLinkServer() override;
  // Listens on a fresh socket in the user's runtime folder and puts its name into this
  // process's environment. False when no socket could be made.
  bool Listen();
  QString Name() const;

private:
  void AcceptConnections();
  void ReadRequest(QLocalSocket* socket);

  TGotoHandler FOnGoto;
  QLocalServer* FServer;
};

// The run window's end: asks the editor named in the environment to show the place. False when
// no editor is named, none answers within timeoutMs, or it could not show the place.
bool AskEditorToGoto(const TGotoRequest& Request, int timeoutMs = 3000);

// The request as sent, and read back; ParseGotoRequest answers false for anything else.
std::string FormatGotoRequest(const TGotoRequest& Request);
bool ParseGotoRequest(std::string_view Line, TGotoRequest& Request);
