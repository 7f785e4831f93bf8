// The editor's page preview: the real ovrel_con serves the document's folder, the page runs the
// editor's text from the scratch file, and the server is used again until the page changes.

#include <gtest/gtest.h>
#include <httplib.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QUrl>
#include <csignal>

#include "PagePreview.h"

namespace {

// Runs the real ovrel_con preview server against a small site built in a temporary folder. SetUp
// writes an include file, two pages (one with a non-ASCII name and a space) and a scratch file
// outside the site that includes part.ov. Show calls TPagePreview::Show and spins the event loop
// for up to 30 seconds, until its URL callback or its failure callback fires, and keeps any
// failure message in LastFailure. Get fetches a URL with httplib and returns the status and body,
// or "no answer".
class PagePreview : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(Dir.isValid());
    Write("site/part.ov", "string Part() { return \"beside\"; }");
    Write("site/page.ovp", "<% print(\"saved\"); %>");
    Write("site/\xE9\xA1\xB5 1.ovp", "<% print(\"named\"); %>");
    Write("scratch", "<% include \"part.ov\"; print(\"unsaved \", Part()); %>");
  }
  QString Path(const char* Name) const { return Dir.filePath(QString::fromUtf8(Name)); }
  void Write(const char* Name, const char* Text) const {
    // The parent folder is created first, since pages live in site/.
    QDir().mkpath(QFileInfo(Path(Name)).path());
    QFile file(Path(Name));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(Text);
  }
  // Shows the page and waits for its URL; empty after a failure, whose message is kept.
  QString Show(TPagePreview& preview, const char* page) {
    // The callbacks write to these locals by reference, and done stops the wait as soon as either
    // callback has run.
    QString url, failure;
    bool done = false;
    preview.Show(Path("site"), Path(page), Path("scratch"),
                 [&](const QString& u) { url = u, done = true; },
                 [&](const QString& m) { failure = m, done = true; });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    LastFailure = failure;
    return url;
  }
  static std::string Get(const QString& url) {
    const QUrl parsed(url);
    httplib::Client client(parsed.host().toStdString(), parsed.port());
    client.set_read_timeout(30, 0);
    // The path from QUrl is already percent-encoded, so httplib must not encode it a second time.
    client.set_url_encode(false);
    // Only the path and the query are sent, and the host and port go to the client instead.
    const httplib::Result res = client.Get(parsed.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString());
    return res ? std::to_string(res->status) + " " + res->body : "no answer";
  }

  QTemporaryDir Dir;
  QString LastFailure;
};

TEST_F(PagePreview, PageRunsTheEditorsTextWithIncludesBesideIt) {
  TPagePreview preview(QString::fromUtf8(OVR_OUT_DIR "/ovrel_con"));
  const QString url = Show(preview, "site/page.ovp");
  ASSERT_FALSE(url.isEmpty()) << LastFailure.toStdString();
  EXPECT_TRUE(url.startsWith("http://127.0.0.1:")) << url.toStdString();
  EXPECT_TRUE(url.endsWith("/page.ovp")) << url.toStdString();
  // The include resolves beside the page in site/, even though the scratch file lies outside that
  // folder.
  EXPECT_EQ(Get(url), "200 unsaved beside");
  // The next preview of the same page uses the same server, and sees the text as it is now.
  const qint64 server = preview.ServerProcessId();
  Write("scratch", "<% print(\"edited\"); %>");
  EXPECT_EQ(Show(preview, "site/page.ovp"), url);
  // A second preview of the same page reuses the running server and sees the new scratch text.
  EXPECT_EQ(preview.ServerProcessId(), server);
  EXPECT_EQ(Get(url), "200 edited");
  // The rest of the folder is served as the development server serves it.
  EXPECT_EQ(Get(preview.BaseUrl() + "part.ov").substr(0, 4), "403 ");
  preview.Stop();
  EXPECT_EQ(preview.ServerProcessId(), 0);
  // After Stop the process id is 0 and the old URL no longer answers.
  EXPECT_EQ(Get(url), "no answer");
}

TEST_F(PagePreview, AnotherPageGetsItsOwnServerAndAnEncodedUrl) {
  TPagePreview preview(QString::fromUtf8(OVR_OUT_DIR "/ovrel_con"));
  ASSERT_FALSE(Show(preview, "site/page.ovp").isEmpty()) << LastFailure.toStdString();
  const qint64 first = preview.ServerProcessId();
  Write("scratch", "<% print(\"named page\"); %>");
  const QString url = Show(preview, "site/\xE9\xA1\xB5 1.ovp");
  ASSERT_FALSE(url.isEmpty()) << LastFailure.toStdString();
  // The non-ASCII bytes and the space in the name come back percent-encoded in the URL.
  EXPECT_TRUE(url.endsWith("/%E9%A1%B5%201.ovp")) << url.toStdString();
  // A different page gets a new server process.
  EXPECT_NE(preview.ServerProcessId(), first);
  EXPECT_EQ(Get(url), "200 named page");
}

TEST_F(PagePreview, AServerThatCannotStartIsReported) {
  TPagePreview missing(Path("no-such-program"));
  EXPECT_TRUE(Show(missing, "site/page.ovp").isEmpty());
  // A program that cannot start ends in a failure message with the fixed prefix and no URL.
  EXPECT_TRUE(LastFailure.startsWith(QString::fromUtf8("预览服务器没有运行："))) << LastFailure.toStdString();
  TPagePreview preview(QString::fromUtf8(OVR_OUT_DIR "/ovrel_con"));
  // This first call passes no callbacks, and only the second call's failure callback is waited
  // for.
  preview.Show(Path("gone"), Path("gone/page.ovp"), Path("scratch"), nullptr, nullptr);
  QString failure;
  preview.Show(Path("gone"), Path("gone/page.ovp"), Path("scratch"), [](const QString&) {},
               [&](const QString& m) { failure = m; });
  QElapsedTimer timer;
  timer.start();
  while (failure.isEmpty() && timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  // A site folder that does not exist is reported with the server's own message.
  EXPECT_TRUE(failure.contains("does not exist")) << failure.toStdString();
}

TEST(PreviewPageUrl, PathBelowTheFolderIsEncoded) {
  // The page's path below the folder is encoded. For example, "sub/p q.ovp" becomes
  // "sub/p%20q.ovp".
  EXPECT_EQ(PreviewPageUrl("http://127.0.0.1:9/", "/a/site", "/a/site/sub/p q.ovp"), "http://127.0.0.1:9/sub/p%20q.ovp");
  // A trailing slash on the folder gives the same result, and % and # are encoded as %25 and %23.
  EXPECT_EQ(PreviewPageUrl("http://127.0.0.1:9/", "/a/site/", "/a/site/x%y#.ovp"), "http://127.0.0.1:9/x%25y%23.ovp");
}

}  // namespace
