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

std::string ReadBytes(const std::string& Path) {
  std::ifstream In(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(In), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& Path, const std::string& Bytes) {
  std::filesystem::create_directories(std::filesystem::path(Path).parent_path());
  std::ofstream(Path, std::ios::binary) << Bytes;
}

// "200 body", or "no answer".
std::string Get(const std::string& Url) {
  const size_t HostStart = Url.find("//") + 2;
  const size_t PathStart = Url.find('/', HostStart);
  const std::string HostPort = Url.substr(HostStart, PathStart - HostStart);
  httplib::Client Client(HostPort.substr(0, HostPort.find(':')), std::stoi(HostPort.substr(HostPort.find(':') + 1)));
  Client.set_read_timeout(30, 0);
  Client.set_url_encode(false);
  const httplib::Result Res = Client.Get(Url.substr(PathStart));
  return Res ? std::to_string(Res->status) + " " + Res->body : "no answer";
}

// The socket that the editor with this process id listens on, in the session's runtime folder;
// empty when there is none.
std::string EditorSocket(const TXSession& Session, pid_t Editor) {
  std::string Runtime;
  for (const std::string& Entry : Session.Environment())
    if (Entry.rfind("XDG_RUNTIME_DIR=", 0) == 0) Runtime = Entry.substr(16);
  const std::string Prefix = "ovrelpad-" + std::to_string(Editor) + "-";
  std::error_code Ec;
  for (const auto& File : std::filesystem::directory_iterator(Runtime, Ec))
    if (File.path().filename().string().rfind(Prefix, 0) == 0) return File.path().string();
  return std::string();
}

// Sends one line to a local socket and answers the line that comes back.
std::string AskSocket(const std::string& Path, const std::string& Line) {
  const int Socket = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un Address{};
  Address.sun_family = AF_UNIX;
  std::snprintf(Address.sun_path, sizeof Address.sun_path, "%s", Path.c_str());
  std::string Answer;
  if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
      write(Socket, Line.data(), Line.size()) == static_cast<ssize_t>(Line.size())) {
    const timeval Timeout{30, 0};
    setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
    char C;
    while (read(Socket, &C, 1) == 1 && C != '\n') Answer += C;
  }
  close(Socket);
  return Answer;
}

class PreviewE2e : public ::testing::Test {
protected:
  void TearDown() override {
    if (HasFailure()) Session.KeepFolder();
  }
  TXSession Session;
};

TEST_F(PreviewE2e, F10OpensThePageWithTheUnsavedTextInTheBrowser) {
  const std::string Page = Session.Folder() + "/site/page.ovp";
  WriteBytes(Session.Folder() + "/site/part.ov", "string Part() { return \"beside\"; }\r\n");
  const std::string Saved = "<% include \"part.ov\"; print(Part()); %>\r\n";
  WriteBytes(Page, Saved);
  const std::string Record = Session.Folder() + "/browser.txt";
  const std::string Browser = Session.Folder() + "/browser.sh";
  WriteBytes(Browser, "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + Record + "'\n");
  chmod(Browser.c_str(), 0755);

  const pid_t Editor = Session.Start({EditorProgram, Page}, "", {"OVRELPAD_BROWSER=" + Browser});
  const TWindowId Window = Session.WaitForWindow("^Ovrel PAD - \\[" + RegexEscape(Page) + "\\]$");
  ASSERT_NE(Window, 0u);
  Session.Focus(Window);
  Session.Type("<% print(\"typed \"); %>");
  Session.Key({"F10"});
  ASSERT_TRUE(WaitUntil([&] { return ReadBytes(Record).find('\n') != std::string::npos; })) << "the browser was not started";
  const std::string Url = ReadBytes(Record).substr(0, ReadBytes(Record).find('\n'));
  EXPECT_EQ(Url.rfind("http://127.0.0.1:", 0), 0u) << Url;
  EXPECT_EQ(Url.substr(Url.rfind('/')), "/page.ovp") << Url;
  EXPECT_EQ(Get(Url), "200 typed beside\r\n");
  EXPECT_EQ(ReadBytes(Page), Saved) << "the preview does not save the document";

  // Closing the window (without saving) ends the preview's server.
  Session.Key({"ctrl+x"});
  const TWindowId Prompt = Session.WaitForOtherWindow(Editor, Window);
  ASSERT_NE(Prompt, 0u);
  Session.Focus(Prompt);
  Session.Key({"n"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
  EXPECT_TRUE(WaitUntil([&] { return Get(Url) == "no answer"; }));
}

// A run window asks the editor that started it for a place in its text: the caret goes there,
// and what is typed next lands at that place.
TEST_F(PreviewE2e, PlaceAskedOverTheEditorsSocketMovesTheCaret) {
  const std::string Script = Session.Folder() + "/script.ov";
  WriteBytes(Script, "int a = 1;\r\nint b = 2;\r\nint c = 3;\r\n");
  const pid_t Editor = Session.Start({EditorProgram, Script});
  const TWindowId Window = Session.WaitForWindow("^Ovrel PAD - \\[" + RegexEscape(Script) + "\\]$");
  ASSERT_NE(Window, 0u);
  std::string Socket;
  ASSERT_TRUE(WaitUntil([&] { return !(Socket = EditorSocket(Session, Editor)).empty(); })) << "the editor has no socket";
  EXPECT_EQ(AskSocket(Socket, "goto\t2\t5\t\n"), "ok");
  EXPECT_EQ(AskSocket(Socket, "goto\t2\t5\t" + Session.Folder() + "/missing.ov\n"), "no");
  EXPECT_EQ(AskSocket(Socket, "nonsense\n"), "no");
  Session.Focus(Window);
  Session.Type("X");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(Script) == "int a = 1;\r\nint Xb = 2;\r\nint c = 3;\r\n"; }))
      << ReadBytes(Script);
  // Another file (an included one) opens in a new window, with the caret at the place.
  const std::string Included = Session.Folder() + "/lib.ov";
  WriteBytes(Included, "int x = 1;\r\nint yy = 2;\r\n");
  EXPECT_EQ(AskSocket(Socket, "goto\t2\t5\t" + Included + "\n"), "ok");
  const TWindowId Second = Session.WaitForWindow("^Ovrel PAD - \\[" + RegexEscape(Included) + "\\]$");
  ASSERT_NE(Second, 0u);
  Session.Focus(Second);
  Session.Type("Y");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(Included) == "int x = 1;\r\nint Yyy = 2;\r\n"; })) << ReadBytes(Included);
  Session.Key({"ctrl+x"});
  EXPECT_TRUE(Session.WaitForNoWindow("^Ovrel PAD - \\[" + RegexEscape(Included) + "\\]$"));
  Session.Focus(Window);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

// F9 runs a script with an error; its report is the run window's first line. A click on it
// brings the editor to the front (it takes the input focus) with the caret at the error's row
// and column, where what is typed next lands.
TEST_F(PreviewE2e, AClickedErrorLineInTheRunWindowMovesTheCaret) {
  const std::string Script = Session.Folder() + "/broken.ov";
  WriteBytes(Script, "int a = 1;\r\nint b = nosuch;\r\n");
  const pid_t Editor = Session.Start({EditorProgram, Script});
  const TWindowId Window = Session.WaitForWindow("^Ovrel PAD - \\[" + RegexEscape(Script) + "\\]$");
  ASSERT_NE(Window, 0u);
  Session.Focus(Window);
  Session.Key({"F9"});
  const TWindowId Runner = Session.WaitForWindow("^broken\\.ov - Ovrel 运行$");
  ASSERT_NE(Runner, 0u) << "no run window";
  auto Focused = [&] { return Session.Tool({"xdotool", "getwindowfocus"}).Output; };
  const std::string EditorFocused = std::to_string(Window) + "\n";
  // The report's first line lies near the view's top left corner; where exactly depends on the
  // style's margins, so the click tries a few heights, each time waiting for the editor to come
  // to the front (it then covers the run window, and a further click would land on the editor).
  bool Raised = false;
  for (int Y : {22, 18, 26, 30, 14}) {
    Session.Focus(Runner);
    Session.Click(Runner, 40, Y);
    if ((Raised = WaitUntil([&] { return Focused() == EditorFocused; }, std::chrono::milliseconds(5000)))) break;
  }
  ASSERT_TRUE(Raised) << "the editor did not come to the front";
  Session.Type("X");
  Session.Key({"ctrl+s"});
  EXPECT_TRUE(WaitUntil([&] { return ReadBytes(Script) == "int a = 1;\r\nint b = Xnosuch;\r\n"; })) << ReadBytes(Script);
  Session.Key({"ctrl+x"});
  EXPECT_EQ(Session.WaitExit(Editor), 0);
}

}  // namespace
