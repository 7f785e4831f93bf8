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

QString PreviewPageUrl(const QString& BaseUrl, const QString& Folder, const QString& Page) {
  const QByteArray Path = QFile::encodeName(QDir(Folder).relativeFilePath(Page));
  return BaseUrl + QString::fromLatin1(Path.toPercentEncoding("/"));
}

TPagePreview::TPagePreview(QString ConsoleProgram, QObject* Parent)
    : QObject(Parent), FConsoleProgram(std::move(ConsoleProgram)) {}

TPagePreview::~TPagePreview() { Stop(); }

void TPagePreview::Show(const QString& Folder, const QString& Page, const QString& TextFile, TUrlHandler OnUrl,
                        TFailureHandler OnFailure) {
  FOnUrl = std::move(OnUrl);
  FOnFailure = std::move(OnFailure);
  const bool Running = FServer && FServer->state() != QProcess::NotRunning;
  if (Running && Folder == FFolder && Page == FPage && TextFile == FTextFile) {
    if (!FBaseUrl.isEmpty()) Deliver();
    return;
  }
  Stop();
  Start(Folder, Page, TextFile);
}

// The server listens on loopback only, on a port the system picks, and is given no shell.
void TPagePreview::Start(const QString& Folder, const QString& Page, const QString& TextFile) {
  FFolder = Folder;
  FPage = Page;
  FTextFile = TextFile;
  FServer = new QProcess(this);
  // Should the editor end without stopping it (killed, or crashed), the server ends too.
  FServer->setChildProcessModifier([] { prctl(PR_SET_PDEATHSIG, SIGTERM); });
  connect(FServer, &QProcess::readyReadStandardOutput, this, &TPagePreview::ReadOutput);
  connect(FServer, &QProcess::readyReadStandardError, this, [this] { FErrors += FServer->readAllStandardError(); });
  connect(FServer, &QProcess::finished, this, &TPagePreview::ServerEnded);
  connect(FServer, &QProcess::errorOccurred, this, [this](QProcess::ProcessError Error) {
    if (Error == QProcess::FailedToStart) ServerEnded();
  });
  FServer->start(FConsoleProgram, {"--serve", Folder, "--host", "127.0.0.1", "--port", "0", "--preview", Page, TextFile});
}

void TPagePreview::ReadOutput() {
  FOutput += FServer->readAllStandardOutput();
  if (!FBaseUrl.isEmpty()) return;
  const int LineEnd = FOutput.indexOf('\n');
  const int At = FOutput.lastIndexOf(" at http://", LineEnd);
  if (LineEnd < 0 || At < 0) return;
  FBaseUrl = QString::fromUtf8(FOutput.mid(At + 4, LineEnd - At - 4)).trimmed();
  Deliver();
}

void TPagePreview::Deliver() {
  if (!FOnUrl) return;
  const TUrlHandler OnUrl = std::exchange(FOnUrl, nullptr);
  FOnFailure = nullptr;
  OnUrl(PreviewPageUrl(FBaseUrl, FFolder, FPage));
}

void TPagePreview::ServerEnded() {
  FBaseUrl.clear();
  if (!FOnFailure) return;
  const TFailureHandler OnFailure = std::exchange(FOnFailure, nullptr);
  FOnUrl = nullptr;
  const QString Reason = FServer->error() == QProcess::FailedToStart
                             ? FServer->errorString()
                             : QString::fromUtf8(FErrors).section('\n', 0, 0).trimmed();
  OnFailure(QString::fromUtf8("预览服务器没有运行：%1").arg(Reason));
}

void TPagePreview::Stop() {
  if (!FServer) return;
  FServer->disconnect(this);
  if (FServer->state() != QProcess::NotRunning) {
    FServer->terminate();
    if (!FServer->waitForFinished(StopGraceMs)) {
      FServer->kill();
      FServer->waitForFinished(-1);
    }
  }
  delete FServer;
  FServer = nullptr;
  FBaseUrl.clear();
  FOutput.clear();
  FErrors.clear();
}
