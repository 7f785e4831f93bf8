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
bool PeerIsThisUser(const QLocalSocket& Socket) {
  ucred Peer{};
  socklen_t Length = sizeof Peer;
  return getsockopt(static_cast<int>(Socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &Peer, &Length) == 0 &&
         Peer.uid == geteuid();
}

QString SocketFolder() {
  const QString Runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
  if (!Runtime.isEmpty() && QFileInfo(Runtime).isDir() && QFileInfo(Runtime).isWritable()) return Runtime;
  return QDir::tempPath();
}

bool ParseNumber(std::string_view Text, int& Value) {
  if (Text.empty() || Text.size() > 9) return false;
  Value = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return false;
    Value = Value * 10 + (C - '0');
  }
  return Value > 0;
}

}  // namespace

std::string FormatGotoRequest(const TGotoRequest& Request) {
  return "goto\t" + std::to_string(Request.Row) + "\t" + std::to_string(Request.Col) + "\t" + Request.File + "\n";
}

bool ParseGotoRequest(std::string_view Line, TGotoRequest& Request) {
  if (!Line.empty() && Line.back() == '\n') Line.remove_suffix(1);
  std::string_view Parts[4];
  for (int I = 0; I < 3; ++I) {
    const size_t Tab = Line.find('\t');
    if (Tab == std::string_view::npos) return false;
    Parts[I] = Line.substr(0, Tab);
    Line.remove_prefix(Tab + 1);
  }
  Parts[3] = Line;
  if (Parts[0] != "goto" || Parts[3].find_first_of(std::string_view("\t\n\0", 3)) != std::string_view::npos) return false;
  TGotoRequest Parsed;
  if (!ParseNumber(Parts[1], Parsed.Row) || !ParseNumber(Parts[2], Parsed.Col)) return false;
  Parsed.File = std::string(Parts[3]);
  Request = std::move(Parsed);
  return true;
}

TEditorLinkServer::TEditorLinkServer(TGotoHandler OnGoto, QObject* Parent)
    : QObject(Parent), FOnGoto(std::move(OnGoto)), FServer(new QLocalServer(this)) {
  FServer->setSocketOptions(QLocalServer::UserAccessOption);
  connect(FServer, &QLocalServer::newConnection, this, &TEditorLinkServer::AcceptConnections);
}

TEditorLinkServer::~TEditorLinkServer() { FServer->close(); }

bool TEditorLinkServer::Listen() {
  const QString Name = SocketFolder() + QString("/ovrelpad-%1-%2")
                                            .arg(QCoreApplication::applicationPid())
                                            .arg(QRandomGenerator::global()->generate64(), 16, 16, QChar('0'));
  if (!FServer->listen(Name)) return false;
  qputenv(EditorLinkVariable, QFile::encodeName(FServer->fullServerName()));
  return true;
}

QString TEditorLinkServer::Name() const { return FServer->fullServerName(); }

void TEditorLinkServer::AcceptConnections() {
  while (QLocalSocket* Socket = FServer->nextPendingConnection()) {
    connect(Socket, &QLocalSocket::disconnected, Socket, &QObject::deleteLater);
    if (!PeerIsThisUser(*Socket)) {
      Socket->abort();
      continue;
    }
    connect(Socket, &QLocalSocket::readyRead, this, [this, Socket] { ReadRequest(Socket); });
    if (Socket->bytesAvailable() > 0) ReadRequest(Socket);
  }
}

void TEditorLinkServer::ReadRequest(QLocalSocket* Socket) {
  if (!Socket->canReadLine()) {
    if (Socket->bytesAvailable() > MaxRequestBytes) Socket->abort();
    return;
  }
  const QByteArray Line = Socket->readLine(MaxRequestBytes);
  TGotoRequest Request;
  const bool Shown = ParseGotoRequest(std::string_view(Line.constData(), static_cast<size_t>(Line.size())), Request) &&
                     FOnGoto && FOnGoto(Request);
  Socket->write(Shown ? "ok\n" : "no\n");
  Socket->flush();
  Socket->disconnectFromServer();
}

bool AskEditorToGoto(const TGotoRequest& Request, int TimeoutMs) {
  const QByteArray Name = qgetenv(EditorLinkVariable);
  if (Name.isEmpty()) return false;
  const std::string Text = FormatGotoRequest(Request);
  TGotoRequest Check;
  if (!ParseGotoRequest(Text, Check)) return false;
  QLocalSocket Socket;
  Socket.connectToServer(QFile::decodeName(Name));
  if (!Socket.waitForConnected(TimeoutMs)) return false;
  Socket.write(Text.data(), static_cast<qint64>(Text.size()));
  if (!Socket.waitForBytesWritten(TimeoutMs)) return false;
  while (!Socket.canReadLine())
    if (!Socket.waitForReadyRead(TimeoutMs)) return false;
  return Socket.readLine().trimmed() == "ok";
}
