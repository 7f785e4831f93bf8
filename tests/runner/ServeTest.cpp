// ovrel_con --serve: the development web server, run as a process and asked through real HTTP
// requests on loopback.

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "ServeTestSupport.h"

namespace {

class OvrelServe : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::filesystem::exists(KernelLibrary())) GTEST_SKIP() << "the kernel library is not built: " << KernelLibrary();
    Server = std::make_unique<TServerProcess>(std::vector<std::string>{
        ConsoleProgram(), "--serve", Site.Root(), "--port", "0", "--workers", "4", "--time-limit", "2",
        "--body-limit", "1000"});
    ASSERT_FALSE(Server->Address().empty()) << Server->Output() << Server->Errors();
    Client = std::make_unique<httplib::Client>("127.0.0.1", Server->Port());
    Client->set_read_timeout(30, 0);
    Client->set_url_encode(false);  // the tests write their targets encoded as a browser would
  }
  // The server ends cleanly on SIGTERM; under the sanitizers that also means without leaks.
  void TearDown() override {
    if (Server) EXPECT_EQ(Server->Stop(), 0) << Server->Errors();
  }

  TTestSite Site;
  std::unique_ptr<TServerProcess> Server;
  std::unique_ptr<httplib::Client> Client;
};

TEST_F(OvrelServe, SaysWhereItListens) {
  EXPECT_EQ(Server->Output().rfind("Serving " + Site.Root() + " at http://127.0.0.1:", 0), 0u) << Server->Output();
}

TEST_F(OvrelServe, PageSeesTheRequest) { CheckPageSeesTheRequest(*Client); }

TEST_F(OvrelServe, FormsReachThePage) { CheckFormsReachThePage(*Client); }

TEST_F(OvrelServe, PageShapesTheAnswer) { CheckPageShapesTheAnswer(*Client); }

TEST_F(OvrelServe, StaticFiles) { CheckStaticFiles(*Client, Site); }

TEST_F(OvrelServe, FailuresAndLimits) { CheckFailuresAndLimits(*Client); }

// Every failure of a page is also one line on the server's standard error, with the path.
TEST_F(OvrelServe, ErrorReportGoesToStandardError) {
  ASSERT_TRUE(Client->Get("/bad.ovp"));
  ASSERT_EQ(Server->Stop(), 0);
  EXPECT_NE(Server->Errors().find("ovrel_con: /bad.ovp: [ArithmeticError]: (page=..main.. row=3 col=11 errno=2003) "
                                  "division by zero\n"),
            std::string::npos)
      << Server->Errors();
}

// Whatever the spelling, a path never reaches the secret beside the folder.
TEST_F(OvrelServe, PathsThatLeaveTheFolderAreRefused) {
  const struct {
    const char* Target;
    int Status;
  } Rows[] = {
      {"/../secret.txt", 403},
      {"/%2e%2e/secret.txt", 403},
      {"/%2E%2E%2Fsecret.txt", 403},
      {"/sub/..%2f..%2fsecret.txt", 403},
      {"/sub/%2e%2e/%2e%2e/secret.txt", 403},
      {"/./../secret.txt", 403},
      {"/sub/../../secret.txt", 403},
      {"/out-link.txt", 403},
      {"/out-dir/secret.txt", 403},
      {"/out-dir/", 403},
      {"/%00/../secret.txt", 403},
      {"//secret.txt", 404},
      {"/%252e%252e/secret.txt", 404},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Target);
    const std::string Answer =
        RawRequest(Server->Port(), std::string("GET ") + Row.Target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(RawStatus(Answer), Row.Status) << Answer;
    EXPECT_EQ(Answer.find("the secret beside the site"), std::string::npos);
  }
}

// Two pages that each wait for the other can only end when they run at the same time.
TEST_F(OvrelServe, RequestsRunInParallel) {
  int WaitedStatus = 0;
  std::string WaitedBody;
  std::thread Waiter([this, &WaitedStatus, &WaitedBody] {
    httplib::Client Other("127.0.0.1", Server->Port());
    Other.set_read_timeout(30, 0);
    if (const httplib::Result Res = Other.Get("/wait.ovp")) {
      WaitedStatus = Res->status;
      WaitedBody = Res->body;
    }
  });
  const httplib::Result Go = Client->Get("/go.ovp");
  Waiter.join();
  ASSERT_TRUE(Go);
  EXPECT_EQ(Go->status, 200);
  EXPECT_EQ(Go->body, "go");
  EXPECT_EQ(WaitedStatus, 200);
  EXPECT_EQ(WaitedBody, "went");
}

// Many requests at once, each answered from its own run: engines share nothing.
TEST_F(OvrelServe, ParallelRequestsKeepTheirOwnState) {
  std::atomic<int> Right{0};
  std::vector<std::thread> Clients;
  for (int C = 0; C < 8; ++C)
    Clients.emplace_back([this, C, &Right] {
      httplib::Client Own("127.0.0.1", Server->Port());
      Own.set_read_timeout(30, 0);
      for (int R = 0; R < 5; ++R) {
        const int N = 100 * C + R;
        const httplib::Result Res = Own.Get("/sum.ovp?n=" + std::to_string(N));
        if (Res && Res->status == 200 && Res->body == std::to_string(N) + ":" + std::to_string(N * (N + 1) / 2)) ++Right;
      }
    });
  for (std::thread& T : Clients) T.join();
  EXPECT_EQ(Right, 40);
}

TEST(OvrelServeCommand, BadCommandLines) {
  if (!std::filesystem::exists(KernelLibrary())) GTEST_SKIP() << "the kernel library is not built: " << KernelLibrary();
  TScratchDir Dir;
  const struct {
    std::vector<std::string> Arguments;
    int ExitCode;
    const char* Message;
  } Rows[] = {
      {{"--serve"}, 2, "ovrel_con: --serve needs a value\nusage: ovrel_con --serve DIR"},
      {{"--serve", Dir.Path(), "--port", "x"}, 2, "ovrel_con: --port needs a whole number from 0 to 65535, not \"x\"\n"},
      {{"--serve", Dir.Path(), "--port", "70000"}, 2, "ovrel_con: --port needs a whole number from 0 to 65535"},
      {{"--serve", Dir.Path(), "--time-limit", "-1"}, 2, "ovrel_con: --time-limit needs a number of seconds"},
      {{"--serve", Dir.Path(), "--what"}, 2, "ovrel_con: unknown option --what\n"},
      {{"--serve", Dir.Path(), "extra"}, 2, "ovrel_con: unexpected argument \"extra\"\n"},
      {{"--serve", Dir.Path() + "/none", "--port", "0"}, 1, "ovrel_con: the folder \""},
      {{"--fastcgi", "nowhere", Dir.Path()}, 1, "ovrel_con: the FastCGI address \"nowhere\" is not ADDR:PORT\n"},
      {{"--serve", Dir.Path(), "--host", "256.1.1.1", "--port", "0"}, 1, "ovrel_con: cannot listen on 256.1.1.1"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Arguments.back());
    std::vector<std::string> Command{ConsoleProgram()};
    Command.insert(Command.end(), Row.Arguments.begin(), Row.Arguments.end());
    const TProcessResult R = RunProcess(Command);
    EXPECT_EQ(R.ExitCode, Row.ExitCode);
    EXPECT_EQ(R.Errors.rfind(Row.Message, 0), 0u) << R.Errors;
    EXPECT_EQ(R.Output, "");
  }
}

// The page servers' library is taken from beside the program only: a copy of ovrel_con without
// it refuses to serve, even with the library in the working folder and the loader's search path.
TEST(OvrelServeCommand, PageServersComeOnlyFromBesideTheProgram) {
  TScratchDir Dir;
  const std::string Copy = Dir.Path() + "/ovrel_con";
  std::filesystem::copy_file(ConsoleProgram(), Copy);
  std::filesystem::permissions(Copy, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  const std::string OutDir = std::filesystem::path(ConsoleProgram()).parent_path().string();
  ASSERT_TRUE(std::filesystem::exists(OutDir + "/libovrel_serve.so"));
  for (const char* Mode : {"--serve", "--fastcgi"}) {
    SCOPED_TRACE(Mode);
    setenv("LD_LIBRARY_PATH", OutDir.c_str(), 1);
    const TProcessResult R = RunProcess({Copy, Mode, "127.0.0.1:0", "--port", "0"}, "", OutDir);
    unsetenv("LD_LIBRARY_PATH");
    EXPECT_EQ(R.ExitCode, 1);
    EXPECT_EQ(R.Errors.rfind("ovrel_con: cannot load the page servers (libovrel_serve.so): ", 0), 0u) << R.Errors;
    EXPECT_NE(R.Errors.find(Dir.Path() + "/libovrel_serve.so"), std::string::npos) << R.Errors;
    EXPECT_EQ(R.Output, "");
  }
}

// A port that a server already holds is refused to a second one, not shared.
TEST(OvrelServeCommand, BusyPortIsRefused) {
  if (!std::filesystem::exists(KernelLibrary())) GTEST_SKIP() << "the kernel library is not built: " << KernelLibrary();
  TScratchDir Dir;
  TServerProcess First({ConsoleProgram(), "--serve", Dir.Path(), "--port", "0"});
  ASSERT_FALSE(First.Address().empty()) << First.Errors();
  const TProcessResult R =
      RunProcess({ConsoleProgram(), "--serve", Dir.Path(), "--port", std::to_string(First.Port())});
  EXPECT_EQ(R.ExitCode, 1);
  EXPECT_EQ(R.Errors, "ovrel_con: cannot listen on 127.0.0.1 port " + std::to_string(First.Port()) + "\n");
  EXPECT_EQ(First.Stop(), 0);
}

}  // namespace
