/*
 * Runs the console interpreter as a child process that serves a folder on loopback, and hands one
 * page's browser URL to a callback once the server prints its address. Show reuses a server
 * already running for the same folder, page and text file; for any other request it stops the old
 * server and starts a new one. Start sends standard output to ReadOutput, collects standard error
 * in FErrors, and routes the process's end or a failed start to ServerEnded. Deliver and
 * ServerEnded each take their own handler and clear the other, so a single Show gets at most one
 * answer. Stop disconnects the process first, so a deliberate stop reports no failure.
 */
#include "PagePreview.h"

#include <QDir>
#include <QFile>
#include <csignal>
#include <sys/prctl.h>
#include <utility>

namespace {

// How long the server may take to end when asked, before it is killed.
constexpr int StopGraceMs = 3000;

}  // namespace

// The page path is made relative to folder, turned into local 8-bit bytes and percent-encoded with
// "/" kept. For example, folder /srv/site and page /srv/site/a b.ovp give "a%20b.ovp" after
// baseUrl.
QString PreviewPageUrl(const QString& baseUrl, const QString& folder, const QString& page) {
  const QByteArray path = QFile::encodeName(QDir(folder).relativeFilePath(page));
  return baseUrl + QString::fromLatin1(path.toPercentEncoding("/"));
}

TPagePreview::TPagePreview(QString consoleProgram, QObject* Parent)
    : QObject(Parent), FConsoleProgram(std::move(consoleProgram)) {}

TPagePreview::~TPagePreview() { Stop(); }

void TPagePreview::Show(const QString& folder, const QString& page, const QString& textFile, TUrlHandler onUrl,
                        TFailureHandler onFailure) {
  // The new handlers replace any pending ones, also when the running server is reused.
  FOnUrl = std::move(onUrl);
  FOnFailure = std::move(onFailure);
  const bool running = FServer && FServer->state() != QProcess::NotRunning;
  if (running && folder == FFolder && page == FPage && textFile == FTextFile) {
    // If the address is not known yet, ReadOutput delivers once the server prints it.
    if (!FBaseUrl.isEmpty()) Deliver();
    return;
  }
  Stop();
  Start(folder, page, textFile);
}

// The server listens on loopback only, on a port the system picks, and is given no shell.
void TPagePreview::Start(const QString& folder, const QString& page, const QString& textFile) {
  FFolder = folder;
  FPage = page;
  FTextFile = textFile;
  // The process is a child QObject of this object, and Stop deletes it.
  FServer = new QProcess(this);
  // Should the editor end without stopping it (killed, or crashed), the server ends too.
  FServer->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  connect(FServer, &QProcess::readyReadStandardOutput, this, &TPagePreview::ReadOutput);
  connect(FServer, &QProcess::readyReadStandardError, this, [this] { FErrors += FServer->readAllStandardError(); });
  connect(FServer, &QProcess::finished, this, &TPagePreview::ServerEnded);
  connect(FServer, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // A process that fails to start emits no finished signal, so that case is sent to ServerEnded
    // here. A crash is followed by finished, which is already connected.
    if (error == QProcess::FailedToStart) ServerEnded();
  });
  // Port 0 lets the system choose a free port; the real address is read from the server's output.
  FServer->start(FConsoleProgram, {"--serve", folder, "--host", "127.0.0.1", "--port", "0", "--preview", page, textFile});
}

void TPagePreview::ReadOutput() {
  // Output can arrive in pieces, so it is collected until a first whole line exists. Only that
  // first line is searched.
  FOutput += FServer->readAllStandardOutput();
  if (!FBaseUrl.isEmpty()) return;
  const int lineEnd = FOutput.indexOf('\n');
  const int at = FOutput.lastIndexOf(" at http://", lineEnd);
  if (lineEnd < 0 || at < 0) return;
  FBaseUrl = QString::fromUtf8(FOutput.mid(at + 4, lineEnd - at - 4)).trimmed();
  Deliver();
}

void TPagePreview::Deliver() {
  if (!FOnUrl) return;
  // The handler is taken out before it is called, so it runs only once even if the call leads to
  // another delivery.
  const TUrlHandler onUrl = std::exchange(FOnUrl, nullptr);
  FOnFailure = nullptr;
  onUrl(PreviewPageUrl(FBaseUrl, FFolder, FPage));
}

void TPagePreview::ServerEnded() {
  // With the address cleared, a later Show for the same page waits for new output instead of
  // delivering a stale URL.
  FBaseUrl.clear();
  if (!FOnFailure) return;
  const TFailureHandler onFailure = std::exchange(FOnFailure, nullptr);
  FOnUrl = nullptr;
  // A failed start reports Qt's error text; any other end reports the first line the server wrote
  // to standard error.
  const QString reason = FServer->error() == QProcess::FailedToStart
                             ? FServer->errorString()
                             : QString::fromUtf8(FErrors).section('\n', 0, 0).trimmed();
  onFailure(QString::fromUtf8("预览服务器没有运行：%1").arg(reason));
}

void TPagePreview::Stop() {
  if (!FServer) return;
  // Disconnecting first keeps the finished signal caused by the stop below from reaching
  // ServerEnded.
  FServer->disconnect(this);
  if (FServer->state() != QProcess::NotRunning) {
    FServer->terminate();
    // terminate sends SIGTERM. After StopGraceMs without an exit, kill is used and the wait has no
    // limit.
    if (!FServer->waitForFinished(StopGraceMs)) {
      FServer->kill();
      FServer->waitForFinished(-1);
    }
  }
  delete FServer;
  FServer = nullptr;
  // The buffers are cleared so that the next server's output is parsed from its first line.
  FBaseUrl.clear();
  FOutput.clear();
  FErrors.clear();
}
