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

// Each row is formatted and parsed back, and every field must come back unchanged: an empty file,
// a path with a blank in it, and a path holding non-ASCII bytes.
TEST(EditorLink, RequestTextRoundTrips) {
  const TGotoRequest rows[] = {{"", 3, 7}, {"/home/u/lib dir/util.ov", 12, 1}, {"/\xE4\xB8\xAD.ov", 1, 200}};
  for (const TGotoRequest& row : rows) {
    SCOPED_TRACE(row.File);
    TGotoRequest back;
    ASSERT_TRUE(ParseGotoRequest(FormatGotoRequest(row), back));
    EXPECT_EQ(back.File, row.File);
    EXPECT_EQ(back.Row, row.Row);
    EXPECT_EQ(back.Col, row.Col);
  }
}

// Each line breaks the request in one way: no line at all, no final field, a wrong keyword, row
// zero, a negative column, a non-number, an extra field, trailing line breaks, or a ten-digit row.
TEST(EditorLink, MalformedRequestsAreRefused) {
  for (const char* line : {"", "goto\t1\t2", "open\t1\t2\t", "goto\t0\t2\t", "goto\t1\t-2\t", "goto\tx\t2\t",
                           "goto\t1\t2\ta\tb", "goto\t1\t2\t\n\n", "goto\t1234567890\t2\t"}) {
    SCOPED_TRACE(line);
    TGotoRequest request;
    EXPECT_FALSE(ParseGotoRequest(line, request));
  }
}

// The client asks from a thread of its own while the editor's event loop answers.
class EditorLinkServer : public ::testing::Test {
protected:
  // AskEditorToGoto blocks for up to 10 s, so it runs on its own thread while this thread pumps Qt
  // events in 20 ms slices; the server lives on this thread's event loop and could not reply
  // otherwise. The 20 s cap outlasts the client's timeout, and answer is read only after join.
  bool Ask(const TGotoRequest& Request) {
    std::atomic<bool> done{false};
    bool answer = false;
    std::thread client([&] {
      answer = AskEditorToGoto(Request, 10000);
      done = true;
    });
    QElapsedTimer timer;
    timer.start();
    while (!done && timer.elapsed() < 20000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    client.join();
    return answer;
  }
};

// The handler's return value becomes the client's answer: with show true Ask gives true, with show
// false it gives false, and seen records both requests in arrival order.
TEST_F(EditorLinkServer, EditorAnswersAndNamesItselfInTheEnvironment) {
  std::vector<TGotoRequest> seen;
  bool show = true;
  TEditorLinkServer server([&](const TGotoRequest& Request) {
    seen.push_back(Request);
    return show;
  });
  ASSERT_TRUE(server.Listen());
  EXPECT_EQ(QString::fromLocal8Bit(qgetenv(EditorLinkVariable)), server.Name());
  EXPECT_TRUE(QFileInfo(server.Name()).exists());
  EXPECT_TRUE(Ask({"", 3, 7}));
  show = false;
  EXPECT_FALSE(Ask({"/tmp/lib.ov", 2, 5}));
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].File, "");
  EXPECT_EQ(seen[0].Row, 3);
  EXPECT_EQ(seen[0].Col, 7);
  EXPECT_EQ(seen[1].File, "/tmp/lib.ov");
}

// An unset variable and a variable naming a path with no socket behind it must both make the
// client give false.
TEST_F(EditorLinkServer, WithoutAnEditorNobodyIsAsked) {
  qunsetenv(EditorLinkVariable);
  EXPECT_FALSE(Ask({"", 1, 1}));
  qputenv(EditorLinkVariable, "/nonexistent/ovrelpad-socket");
  EXPECT_FALSE(Ask({"", 1, 1}));
  qunsetenv(EditorLinkVariable);
}

}  // namespace
