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
  } rows[] = {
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Target);
    const std::string answer =
        RawRequest(Server->Port(), std::string("GET ") + row.Target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(RawStatus(answer), row.Status) << answer;
    EXPECT_EQ(answer.find("the secret beside the site"), std::string::npos);
  }
}

// Two pages that each wait for the other can only end when they run at the same time.
TEST_F(OvrelServe, RequestsRunInParallel) {
  int waitedStatus = 0;
  std::string waitedBody;
  std::thread waiter([this, &waitedStatus, &waitedBody] {
    httplib::Client other("127.0.0.1", Server->Port());
    other.set_read_timeout(30, 0);
    if (const httplib::Result res = other.Get("/wait.ovp")) {
      waitedStatus = res->status;
      waitedBody = res->body;
    }
  });
  const httplib::Result go = Client->Get("/go.ovp");
  waiter.join();
  ASSERT_TRUE(go);
  EXPECT_EQ(go->status, 200);
  EXPECT_EQ(go->body, "go");
  EXPECT_EQ(waitedStatus, 200);
  EXPECT_EQ(waitedBody, "went");
}

// Many requests at once, each answered from its own run: engines share nothing.
TEST_F(OvrelServe, ParallelRequestsKeepTheirOwnState) {
  std::atomic<int> right{0};
  std::vector<std::thread> clients;
  for (int c = 0; c < 8; ++c)
    clients.emplace_back([this, c, &right] {
      httplib::Client own("127.0.0.1", Server->Port());
      own.set_read_timeout(30, 0);
      for (int r = 0; r < 5; ++r) {
        const int n = 100 * c + r;
        const httplib::Result res = own.Get("/sum.ovp?n=" + std::to_string(n));
        if (res && res->status == 200 && res->body == std::to_string(n) + ":" + std::to_string(n * (n + 1) / 2)) ++right;
      }
    });
  for (std::thread& t : clients) t.join();
  EXPECT_EQ(right, 40);
}

TEST(OvrelServeCommand, BadCommandLines) {
  if (!std::filesystem::exists(KernelLibrary())) GTEST_SKIP() << "the kernel library is not built: " << KernelLibrary();
  TScratchDir dir;
  const struct {
    std::vector<std::string> Arguments;
    int ExitCode;
    const char* Message;
  } rows[] = {
      {{"--serve"}, 2, "ovrel_con: --serve needs a value\nusage: ovrel_con --serve DIR"},
      {{"--serve", dir.Path(), "--port", "x"}, 2, "ovrel_con: --port needs a whole number from 0 to 65535, not \"x\"\n"},
      {{"--serve", dir.Path(), "--port", "70000"}, 2, "ovrel_con: --port needs a whole number from 0 to 65535"},
      {{"--serve", dir.Path(), "--time-limit", "-1"}, 2, "ovrel_con: --time-limit needs a number of seconds"},
      {{"--serve", dir.Path(), "--what"}, 2, "ovrel_con: unknown option --what\n"},
      {{"--serve", dir.Path(), "extra"}, 2, "ovrel_con: unexpected argument \"extra\"\n"},
      {{"--serve", dir.Path() + "/none", "--port", "0"}, 1, "ovrel_con: the folder \""},
      {{"--fastcgi", "nowhere", dir.Path()}, 1, "ovrel_con: the FastCGI address \"nowhere\" is not ADDR:PORT\n"},
      {{"--serve", dir.Path(), "--host", "256.1.1.1", "--port", "0"}, 1, "ovrel_con: cannot listen on 256.1.1.1"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Arguments.back());
    std::vector<std::string> command{ConsoleProgram()};
    command.insert(command.end(), row.Arguments.begin(), row.Arguments.end());
    const TProcessResult r = RunProcess(command);
    EXPECT_EQ(r.ExitCode, row.ExitCode);
    EXPECT_EQ(r.Errors.rfind(row.Message, 0), 0u) << r.Errors;
    EXPECT_EQ(r.Output, "");
  }
}

// The page servers' library is taken from beside the program only: a copy of ovrel_con without
// it refuses to serve, even with the library in the working folder and the loader's search path.
TEST(OvrelServeCommand, PageServersComeOnlyFromBesideTheProgram) {
  TScratchDir dir;
  const std::string copy = dir.Path() + "/ovrel_con";
  std::filesystem::copy_file(ConsoleProgram(), copy);
  std::filesystem::permissions(copy, std::filesystem::perms::owner_exec, std::filesystem::perm_options::add);
  const std::string outDir = std::filesystem::path(ConsoleProgram()).parent_path().string();
  ASSERT_TRUE(std::filesystem::exists(outDir + "/libovrel_serve.so"));
  for (const char* mode : {"--serve", "--fastcgi"}) {
    SCOPED_TRACE(mode);
    setenv("LD_LIBRARY_PATH", outDir.c_str(), 1);
    const TProcessResult r = RunProcess({copy, mode, "127.0.0.1:0", "--port", "0"}, "", outDir);
    unsetenv("LD_LIBRARY_PATH");
    EXPECT_EQ(r.ExitCode, 1);
    EXPECT_EQ(r.Errors.rfind("ovrel_con: cannot load the page servers (libovrel_serve.so): ", 0), 0u) << r.Errors;
    EXPECT_NE(r.Errors.find(dir.Path() + "/libovrel_serve.so"), std::string::npos) << r.Errors;
    EXPECT_EQ(r.Output, "");
  }
}

// A port that a server already holds is refused to a second one, not shared.
TEST(OvrelServeCommand, BusyPortIsRefused) {
  if (!std::filesystem::exists(KernelLibrary())) GTEST_SKIP() << "the kernel library is not built: " << KernelLibrary();
  TScratchDir dir;
  TServerProcess first({ConsoleProgram(), "--serve", dir.Path(), "--port", "0"});
  ASSERT_FALSE(first.Address().empty()) << first.Errors();
  const TProcessResult r =
      RunProcess({ConsoleProgram(), "--serve", dir.Path(), "--port", std::to_string(first.Port())});
  EXPECT_EQ(r.ExitCode, 1);
  EXPECT_EQ(r.Errors, "ovrel_con: cannot listen on 127.0.0.1 port " + std::to_string(first.Port()) + "\n");
  EXPECT_EQ(first.Stop(), 0);
}

}  // namespace
