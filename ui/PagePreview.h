#pragma once
// The editor's preview of a server page in the browser: one development server (ovrel_con
// --serve) per editor process, for the document's folder on a free loopback port, started on
// the first preview and stopped when the editor ends. The page runs the editor's current text,
// which the editor writes to its scratch file before each preview, while its includes are still
// found beside the document.

#include <QObject>
#include <QProcess>
#include <QString>
#include <functional>

class TPagePreview : public QObject {
public:
  using TUrlHandler = std::function<void(const QString& url)>;
  using TFailureHandler = std::function<void(const QString& Message)>;

  explicit TPagePreview(QString consoleProgram, QObject* Parent = nullptr);
  ~TPagePreview() override;

  // Serves page (a file in folder) from the text of textFile and hands the page's URL to onUrl
  // once the server listens; a server already running for the same folder, page and text file is
  // used again. OnFailure hears why the server could not serve.
  void Show(const QString& folder, const QString& page, const QString& textFile, TUrlHandler onUrl,
            TFailureHandler onFailure);
  // The server's address ("http://127.0.0.1:PORT/"), empty while none listens.
  const QString& BaseUrl() const { return FBaseUrl; }
  qint64 ServerProcessId() const { return FServer ? FServer->processId() : 0; }
  void Stop();

private:
  void Start(const QString& folder, const QString& page, const QString& textFile);
  void ReadOutput();
  void ServerEnded();
  void Deliver();

  QString FConsoleProgram;
  QProcess* FServer = nullptr;
  QString FFolder, FPage, FTextFile;
  QString FBaseUrl;
  QByteArray FOutput;
  QByteArray FErrors;
  TUrlHandler FOnUrl;
  TFailureHandler FOnFailure;
};

// The URL of page under the server's BaseUrl: its path below folder, every byte outside the
// unreserved characters and "/" percent-encoded.
QString PreviewPageUrl(const QString& baseUrl, const QString& folder, const QString& page);
