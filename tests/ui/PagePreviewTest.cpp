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
    QDir().mkpath(QFileInfo(Path(Name)).path());
    QFile File(Path(Name));
    ASSERT_TRUE(File.open(QIODevice::WriteOnly));
    File.write(Text);
  }
  // Shows the page and waits for its URL; empty after a failure, whose message is kept.
  QString Show(TPagePreview& Preview, const char* Page) {
    QString Url, Failure;
    bool Done = false;
    Preview.Show(Path("site"), Path(Page), Path("scratch"),
                 [&](const QString& U) { Url = U, Done = true; },
                 [&](const QString& M) { Failure = M, Done = true; });
    QElapsedTimer Timer;
    Timer.start();
    while (!Done && Timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    LastFailure = Failure;
    return Url;
  }
  static std::string Get(const QString& Url) {
    const QUrl Parsed(Url);
    httplib::Client Client(Parsed.host().toStdString(), Parsed.port());
    Client.set_read_timeout(30, 0);
    Client.set_url_encode(false);
    const httplib::Result Res = Client.Get(Parsed.toEncoded(QUrl::RemoveScheme | QUrl::RemoveAuthority).toStdString());
    return Res ? std::to_string(Res->status) + " " + Res->body : "no answer";
  }

  QTemporaryDir Dir;
  QString LastFailure;
};

TEST_F(PagePreview, PageRunsTheEditorsTextWithIncludesBesideIt) {
  TPagePreview Preview(QString::fromUtf8(OVR_OUT_DIR "/ovrel_con"));
  const QString Url = Show(Preview, "site/page.ovp");
  ASSERT_FALSE(Url.isEmpty()) << LastFailure.toStdString();
  EXPECT_TRUE(Url.startsWith("http://127.0.0.1:")) << Url.toStdString();
  EXPECT_TRUE(Url.endsWith("/page.ovp")) << Url.toStdString();
  EXPECT_EQ(Get(Url), "200 unsaved beside");
  // The next preview of the same page uses the same server, and sees the text as it is now.
  const qint64 Server = Preview.ServerProcessId();
  Write("scratch", "<% print(\"edited\"); %>");
  EXPECT_EQ(Show(Preview, "site/page.ovp"), Url);
  EXPECT_EQ(Preview.ServerProcessId(), Server);
  EXPECT_EQ(Get(Url), "200 edited");
  // The rest of the folder is served as the development server serves it.
  EXPECT_EQ(Get(Preview.BaseUrl() + "part.ov").substr(0, 4), "403 ");
  Preview.Stop();
  EXPECT_EQ(Preview.ServerProcessId(), 0);
  EXPECT_EQ(Get(Url), "no answer");
}

TEST_F(PagePreview, AnotherPageGetsItsOwnServerAndAnEncodedUrl) {
  TPagePreview Preview(QString::fromUtf8(OVR_OUT_DIR "/ovrel_con"));
  ASSERT_FALSE(Show(Preview, "site/page.ovp").isEmpty()) << LastFailure.toStdString();
  const qint64 First = Preview.ServerProcessId();
  Write("scratch", "<% print(\"named page\"); %>");
  const QString Url = Show(Preview, "site/\xE9\xA1\xB5 1.ovp");
  ASSERT_FALSE(Url.isEmpty()) << LastFailure.toStdString();
  EXPECT_TRUE(Url.endsWith("/%E9%A1%B5%201.ovp")) << Url.toStdString();
  EXPECT_NE(Preview.ServerProcessId(), First);
  EXPECT_EQ(Get(Url), "200 named page");
}

TEST_F(PagePreview, AServerThatCannotStartIsReported) {
  TPagePreview Missing(Path("no-such-program"));
  EXPECT_TRUE(Show(Missing, "site/page.ovp").isEmpty());
  EXPECT_TRUE(LastFailure.startsWith(QString::fromUtf8("预览服务器没有运行："))) << LastFailure.toStdString();
  TPagePreview Preview(QString::fromUtf8(OVR_OUT_DIR "/ovrel_con"));
  Preview.Show(Path("gone"), Path("gone/page.ovp"), Path("scratch"), nullptr, nullptr);
  QString Failure;
  Preview.Show(Path("gone"), Path("gone/page.ovp"), Path("scratch"), [](const QString&) {},
               [&](const QString& M) { Failure = M; });
  QElapsedTimer Timer;
  Timer.start();
  while (Failure.isEmpty() && Timer.elapsed() < 30000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
  EXPECT_TRUE(Failure.contains("does not exist")) << Failure.toStdString();
}

TEST(PreviewPageUrl, PathBelowTheFolderIsEncoded) {
  EXPECT_EQ(PreviewPageUrl("http://127.0.0.1:9/", "/a/site", "/a/site/sub/p q.ovp"), "http://127.0.0.1:9/sub/p%20q.ovp");
  EXPECT_EQ(PreviewPageUrl("http://127.0.0.1:9/", "/a/site/", "/a/site/x%y#.ovp"), "http://127.0.0.1:9/x%25y%23.ovp");
}

}  // namespace
