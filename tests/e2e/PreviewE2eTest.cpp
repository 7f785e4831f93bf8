// The editor's page preview and its way back from a run, on a virtual X display: F10 opens the
// page in a stand-in browser that notes the URL it was given, the page at that URL runs the
// editor's unsaved text, and a place asked for over the editor's socket, or clicked as an error
// line in the run window, moves its caret.

#include <gtest/gtest.h>
#include <httplib.h>

#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "XSession.h"

namespace {

const std::string OutDir = OVR_OUT_DIR;
const std::string EditorProgram = OutDir + "/ovrelpad";

std::string ReadBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::string& bytes) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// "200 body", or "no answer".
std::string Get(const std::string& url) {
  const size_t hostStart = url.find("//") + 2;
  const size_t pathStart = url.find('/', hostStart);
  const std::string hostPort = url.substr(hostStart, pathStart - hostStart);
  httplib::Client client(hostPort.substr(0, hostPort.find(':')), std::stoi(hostPort.substr(hostPort.find(':') + 1)));
  client.set_read_timeout(30, 0);
  client.set_url_encode(false);
  const httplib::Result res = client.Get(url.substr(pathStart));
  return res ? std::to_string(res->status) + " " + res->body : "no answer";
}

// The socket that the editor with this process id listens on, in the session's runtime folder;
// empty when there is none.
std::string EditorSocket(const TXSession& session, pid_t editor) {
  std::string runtime;
  for (const std::string& entry : session.Environment())
    if (entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) runtime = entry.substr(16);
  const std::string prefix = "ovrelpad-" + std::to_string(editor) + "-";
  std::error_code ec;
  for (const auto& file : std::filesystem::directory_iterator(runtime, ec))
    if (file.path().filename().string().rfind(prefix, 0) == 0) return file.path().string();
  return std::string();
}

// Sends one line to a local socket and answers the line that comes back.
std::string AskSocket(const std::string& path, const std::string& Line) {
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      write(fd, Line.data(), Line.size()) == static_cast<ssize_t>(Line.size())) {
    const timeval timeout{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char c;
    while (read(fd, &c, 1) == 1 && c != '\n') answer += c;
  }
  close(fd);
  return answer;
}

class PreviewE2e : public ::testing::Test {
protected:
  void TearDown() override {
    if (HasFailure()) Session.KeepFolder();
  }
  TXSession Session;
};

TEST_F(PreviewE2e, F10OpensThePageWithTheUnsavedTextInTheBrowser) {
  const std::string page = Session.Folder() + "/site/page.ovp";
  WriteBytes(Session.Folder() + "/site/part.ov", "string Part() { return \"beside\"; }\r\n");
  const std::string saved = "<% include \"part.ov\"; print(Part()); %>\r\n";
  WriteBytes(page, saved);
  const std::string record = Session.Folder() + "/browser.txt";
  const std::string browser = Session.Folder() + "/browser.sh";
  WriteBytes(browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + record + "'\n");
  chmod(browser.c_str(), 0755);

  const pid_t editor = Session.Start({EditorProgram, page}, "", {"OVRELPAD_BROWSER=" + browser});
  const TWindowId window = Session.WaitForWindow("^Ovrel PAD - \\[" + RegexEscape(page) + "\\]$");
  ASSERT_NE(window, 0u);
  Session.Focus(window);
  Session.Type("<% print(\"typed \"); %>");
  Session.Key({"F10"});
  ASSERT_TRUE(WaitUntil([&] { return ReadBytes(record).find('\n') != std::string::npos; })) << "the browser was not started";
  const std::string url = ReadBytes(record).substr(0, ReadBytes(record).find('\n'));
  EXPECT_EQ(url.rfind("http://127.0.0.1:", 0), 0u) << url;
  EXPECT_EQ(url.substr(url.rfind('/')), "/page.ovp") << url;
  EXPECT_EQ(Get(url), "200 typed beside\r\n");
  EXPECT_EQ(ReadBytes(page), saved) << "the preview does not save the document";

  // Closing the window (without saving) ends the preview's server.
  Session.Key({"ctrl+x"});
  const TWindowId prompt = Session.WaitForOtherWindow(editor, window);
  ASSERT_NE(prompt, 0u);
  Session.Focus(prompt);
  Session.Key({"n"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
  EXPECT_TRUE(WaitUntil([&] { return Get(url) == "no answer"; }));
}

// A run window asks the editor that started it for a place in its text: the caret goes there,
// and what is typed next lands at that place.
TEST_F(PreviewE2e, PlaceAskedOverTheEditorsSocketMovesTheCaret) {
  const std::string script = Session.Folder() + "/script.ov";
  WriteBytes(script, "int a = 1;\r\nint b = 2;\r\nint c = 3;\r\n");
  const pid_t editor = Session.Start({EditorProgram, script});
  const TWindowId window = Session.WaitForWindow("^Ovrel PAD - \\[" + RegexEscape(script) + "\\]$");
  ASSERT_NE(window, 0u);
  std::string socket;
  ASSERT_TRUE(WaitUntil([&] { return !(socket = EditorSocket(Session, editor)).empty(); })) << "the editor has no socket";
  EXPECT_EQ(AskSocket(socket, "goto\t2\t5\t\n"), "ok");
  EXPECT_EQ(AskSocket(socket, "goto\t2\t5\t" + Session.Folder() + "/missing.ov\n"), "no");
  EXPECT_EQ(AskSocket(socket, "nonsense\n"), "no");
  Session.Focus(window);
  Session.Type("X");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(script) == "int a = 1;\r\nint Xb = 2;\r\nint c = 3;\r\n"; }))
      << ReadBytes(script);
  // Another file (an included one) opens in a new window, with the caret at the place.
  const std::string included = Session.Folder() + "/lib.ov";
  WriteBytes(included, "int x = 1;\r\nint yy = 2;\r\n");
  EXPECT_EQ(AskSocket(socket, "goto\t2\t5\t" + included + "\n"), "ok");
  const TWindowId second = Session.WaitForWindow("^Ovrel PAD - \\[" + RegexEscape(included) + "\\]$");
  ASSERT_NE(second, 0u);
  Session.Focus(second);
  Session.Type("Y");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(included) == "int x = 1;\r\nint Yyy = 2;\r\n"; })) << ReadBytes(included);
  Session.Key({"ctrl+x"});
  EXPECT_TRUE(Session.WaitForNoWindow("^Ovrel PAD - \\[" + RegexEscape(included) + "\\]$"));
  Session.Focus(window);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

// F9 runs a script with an error; its report is the run window's first line. A click on it
// brings the editor to the front (it takes the input focus) with the caret at the error's row
// and column, where what is typed next lands.
TEST_F(PreviewE2e, AClickedErrorLineInTheRunWindowMovesTheCaret) {
  const std::string script = Session.Folder() + "/broken.ov";
  WriteBytes(script, "int a = 1;\r\nint b = nosuch;\r\n");
  const pid_t editor = Session.Start({EditorProgram, script});
  const TWindowId window = Session.WaitForWindow("^Ovrel PAD - \\[" + RegexEscape(script) + "\\]$");
  ASSERT_NE(window, 0u);
  Session.Focus(window);
  Session.Key({"F9"});
  const TWindowId runner = Session.WaitForWindow("^broken\\.ov - Ovrel 运行$");
  ASSERT_NE(runner, 0u) << "no run window";
  auto focused = [&] { return Session.Tool({"xdotool", "getwindowfocus"}).Output; };
  const std::string editorFocused = std::to_string(window) + "\n";
  // The report's first line lies near the view's top left corner; where exactly depends on the
  // style's margins, so the click tries a few heights, each time waiting for the editor to come
  // to the front (it then covers the run window, and a further click would land on the editor).
  bool raised = false;
  for (int y : {22, 18, 26, 30, 14}) {
    Session.Focus(runner);
    Session.Click(runner, 40, y);
    if ((raised = WaitUntil([&] { return focused() == editorFocused; }, std::chrono::milliseconds(5000)))) break;
  }
  ASSERT_TRUE(raised) << "the editor did not come to the front";
  Session.Type("X");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(script) == "int a = 1;\r\nint b = Xnosuch;\r\n"; })) << ReadBytes(script);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(editor), 0);
}

}  // namespace
