/*
 * Carries goto requests between a run and its editor over a local socket. AskEditorToGoto formats
 * a request, checks that it parses back, then sends it and waits for a one-line answer.
 * TEditorLinkServer accepts each connection and drops peers of another user. It then reads one
 * line, parses it, passes it to the goto handler and answers "ok" or "no" before disconnecting.
 * Programs learn the socket's name only from the environment they inherit, so Listen has to
 * succeed before they are started.
 */
#include "EditorLink.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocalServer>
#include <QLocalSocket>
#include <QRandomGenerator>
#include <sys/socket.h>
#include <unistd.h>

namespace {

// A request longer than this is no request of ours.
constexpr qint64 MaxRequestBytes = 16384;

// Only programs of the user who runs the editor may steer it.
bool PeerIsThisUser(const QLocalSocket& socket) {
  // SO_PEERCRED reports the connecting process's credentials; a failed getsockopt counts as
  // another user.
  ucred peer{};
  socklen_t length = sizeof peer;
  return getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &peer, &length) == 0 &&
         peer.uid == geteuid();
}

QString SocketFolder() {
  const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  // Without a usable runtime folder the socket goes into the temporary folder.
  if (!runtime.isEmpty() && QFileInfo(runtime).isDir() && QFileInfo(runtime).isWritable()) return runtime;
  return QDir::tempPath();
}

bool ParseNumber(std::string_view Text, int& Value) {
  // At most nine digits, so 999999999 still fits an int; leading zeros pass ("007" is 7), while
  // zero fails the final test.
  if (Text.empty() || Text.size() > 9) return false;
  Value = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    Value = Value * 10 + (c - '0');
  }
  return Value > 0;
}

}  // namespace

std::string FormatGotoRequest(const TGotoRequest& Request) {
  // Row 12, column 5 of "lib.inc" gives "goto\t12\t5\tlib.inc\n".
  return "goto\t" + std::to_string(Request.Row) + "\t" + std::to_string(Request.Col) + "\t" + Request.File + "\n";
}

bool ParseGotoRequest(std::string_view Line, TGotoRequest& Request) {
  if (!Line.empty() && Line.back() == '\n') Line.remove_suffix(1);
  std::string_view parts[4];
  for (int i = 0; i < 3; ++i) {
    const size_t tab = Line.find('\t');
    if (tab == std::string_view::npos) return false;
    parts[i] = Line.substr(0, tab);
    Line.remove_prefix(tab + 1);
  }
  parts[3] = Line;
  // The file part may be empty, but it must hold no tab, newline or NUL; the view is given length
  // 3 so the NUL is searched for too.
  if (parts[0] != "goto" || parts[3].find_first_of(std::string_view("\t\n\0", 3)) != std::string_view::npos) return false;
  TGotoRequest parsed;
  if (!ParseNumber(parts[1], parsed.Row) || !ParseNumber(parts[2], parsed.Col)) return false;
  parsed.File = std::string(parts[3]);
  // Request changes only when every part parsed.
  Request = std::move(parsed);
  return true;
}

TEditorLinkServer::TEditorLinkServer(TGotoHandler onGoto, QObject* Parent)
    : QObject(Parent), FOnGoto(std::move(onGoto)), FServer(new QLocalServer(this)) {
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer, &QLocalServer::newConnection, this, &TEditorLinkServer::AcceptConnections);
}

TEditorLinkServer::~TEditorLinkServer() { FServer->close(); }

bool TEditorLinkServer::Listen() {
  // The pid and 16 zero-padded hex digits of a random 64-bit number make the name hard to predict
  // and distinct per process.
  const QString name = SocketFolder() + QString("/ovrelpad-%1-%2")
                                            .arg(QCoreApplication::applicationPid())
                                            .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar('0'));
  if (!FServer->listen(name)) return false;
  qputenv(EditorLinkVariable, QFile::encodeName(FServer->fullServerName()));
  return true;
}

QString TEditorLinkServer::Name() const { return FServer->fullServerName(); }

void TEditorLinkServer::AcceptConnections() {
  while (QLocalSocket* socket = FServer->nextPendingConnection()) {
    // Each socket deletes itself once disconnected, including sockets aborted just below.
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!PeerIsThisUser(*socket)) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] { ReadRequest(socket); });
    // Bytes already buffered before readyRead was connected are read at once.
    if (socket->bytesAvailable() > 0) ReadRequest(socket);
  }
}

void TEditorLinkServer::ReadRequest(QLocalSocket* socket) {
  if (!socket->canReadLine()) {
    // Without a whole line the request waits for more data, unless the buffer already exceeds the
    // limit.
    if (socket->bytesAvailable() > MaxRequestBytes) socket->abort();
    return;
  }
  const QByteArray line = socket->readLine(MaxRequestBytes);
  TGotoRequest request;
  const bool shown = ParseGotoRequest(std::string_view(line.constData(), static_cast<size_t>(line.size())), request) &&
                     FOnGoto && FOnGoto(request);
  socket->write(shown ? "ok\n" : "no\n");
  socket->flush();
  // One request per connection: the socket is closed after each answer.
  socket->disconnectFromServer();
}

bool AskEditorToGoto(const TGotoRequest& Request, int timeoutMs) {
  const QByteArray name = qgetenv(EditorLinkVariable);
  if (name.isEmpty()) return false;
  const std::string text = FormatGotoRequest(Request);
  TGotoRequest check;
  // A request that would not parse back, such as a file name with a tab or a row below 1, is
  // refused without connecting.
  if (!ParseGotoRequest(text, check)) return false;
  QLocalSocket socket;
  socket.connectToServer(QFile::decodeName(name));
  if (!socket.waitForConnected(timeoutMs)) return false;
  socket.write(text.data(), static_cast<qint64>(text.size()));
  if (!socket.waitForBytesWritten(timeoutMs)) return false;
  // Each wait may take up to timeoutMs, so a slow editor can take several timeouts in all.
  while (!socket.canReadLine())
    if (!socket.waitForReadyRead(timeoutMs)) return false;
  return socket.readLine().trimmed() == "ok";
}
