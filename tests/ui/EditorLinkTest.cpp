// The way back from a run window to its editor: the request's text, and a request answered over
// the editor's socket.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <atomic>
#include <thread>

#include "EditorLink.h"

namespace {

TEST(EditorLink, RequestTextRoundTrips) {
  const TGotoRequest Rows[] = {{"", 3, 7}, {"/home/u/lib dir/util.ov", 12, 1}, {"/\xE4\xB8\xAD.ov", 1, 200}};
  for (const TGotoRequest& Row : Rows) {
    SCOPED_TRACE(Row.File);
    TGotoRequest Back;
    ASSERT_TRUE(ParseGotoRequest(FormatGotoRequest(Row), Back));
    EXPECT_EQ(Back.File, Row.File);
    EXPECT_EQ(Back.Row, Row.Row);
    EXPECT_EQ(Back.Col, Row.Col);
  }
}

TEST(EditorLink, MalformedRequestsAreRefused) {
  for (const char* Line : {"", "goto\t1\t2", "open\t1\t2\t", "goto\t0\t2\t", "goto\t1\t-2\t", "goto\tx\t2\t",
                           "goto\t1\t2\ta\tb", "goto\t1\t2\t\n\n", "goto\t1234567890\t2\t"}) {
    SCOPED_TRACE(Line);
    TGotoRequest Request;
    EXPECT_FALSE(ParseGotoRequest(Line, Request));
  }
}

// The client asks from a thread of its own while the editor's event loop answers.
class EditorLinkServer : public ::testing::Test {
protected:
  bool Ask(const TGotoRequest& Request) {
    std::atomic<bool> Done{false};
    bool Answer = false;
    std::thread Client([&] {
      Answer = AskEditorToGoto(Request, 10000);
      Done = true;
    });
    QElapsedTimer Timer;
    Timer.start();
    while (!Done && Timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    Client.join();
    return Answer;
  }
};

TEST_F(EditorLinkServer, EditorAnswersAndNamesItselfInTheEnvironment) {
  std::vector<TGotoRequest> Seen;
  bool Show = true;
  TEditorLinkServer Server([&](const TGotoRequest& Request) {
    Seen.push_back(Request);
    return Show;
  });
  ASSERT_TRUE(Server.Listen());
  EXPECT_EQ(QString::fromLocal8Bit(qgetenv(EditorLinkVariable)), Server.Name());
  EXPECT_TRUE(QFileInfo(Server.Name()).exists());
  EXPECT_TRUE(Ask({"", 3, 7}));
  Show = false;
  EXPECT_FALSE(Ask({"/tmp/lib.ov", 2, 5}));
  ASSERT_EQ(Seen.size(), 2u);
  EXPECT_EQ(Seen[0].File, "");
  EXPECT_EQ(Seen[0].Row, 3);
  EXPECT_EQ(Seen[0].Col, 7);
  EXPECT_EQ(Seen[1].File, "/tmp/lib.ov");
}

TEST_F(EditorLinkServer, WithoutAnEditorNobodyIsAsked) {
  qunsetenv(EditorLinkVariable);
  EXPECT_FALSE(Ask({"", 1, 1}));
  qputenv(EditorLinkVariable, "/nonexistent/ovrelpad-socket");
  EXPECT_FALSE(Ask({"", 1, 1}));
  qunsetenv(EditorLinkVariable);
}

}  // namespace
