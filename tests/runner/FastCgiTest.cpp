// ovrel_con --fastcgi behind nginx: a private nginx (Debian's package) on a free loopback port,
// with its own configuration in a scratch folder and running as the current user, passes every
// request to the responder; the same checks as for the development server must hold.

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <pwd.h>
#include <thread>

#include "ServeTestSupport.h"

namespace {

const char* const NginxProgram = "/usr/sbin/nginx";

// A port that was free a moment ago: the kernel's pick for a socket bound to port 0.
int FreeLoopbackPort() {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  int port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) == 0)
    port = ntohs(address.sin_port);
  close(fd);
  return port;
}

bool Accepts(int port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  const bool connected = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  close(fd);
  return connected;
}

// nginx in the foreground (so that the test owns its master process), everything it writes in
// Dir, passing every request to the responder at upstream.
class TNginx {
public:
  TNginx(const std::string& dir, const std::string& upstream) : FPort(FreeLoopbackPort()) {
    const std::string conf = dir + "/nginx.conf";
    std::ofstream(conf) << Config(dir, upstream);
    FProcess = std::make_unique<TChildProcess>(
        std::vector<std::string>{NginxProgram, "-p", dir + "/", "-c", conf, "-e", dir + "/error.log"});
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (!Accepts(FPort) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ~TNginx() {
    kill(FProcess->Pid(), SIGTERM);
    FProcess->Wait(30000);
  }
  int Port() const { return FPort; }
  bool Running() const { return Accepts(FPort); }
  std::string Errors() const { return FProcess->Errors(); }

private:
  std::string Config(const std::string& dir, const std::string& upstream) const {
    // As root, nginx would hand its workers to "nobody", who may not write into Dir.
    const passwd* user = geteuid() == 0 ? getpwuid(0) : nullptr;
    std::string text = "daemon off;\nworker_processes 2;\npid " + dir + "/nginx.pid;\n";
    if (user) text += "user " + std::string(user->pw_name) + ";\n";
    text += "events { worker_connections 64; }\nhttp {\n  access_log off;\n  client_max_body_size 10m;\n";
    for (const char* temp : {"client_body", "proxy", "fastcgi", "uwsgi", "scgi"})
      text += "  " + std::string(temp) + "_temp_path " + dir + "/" + temp + ";\n";
    text += "  server {\n    listen 127.0.0.1:" + std::to_string(FPort) + ";\n    location / {\n"
            "      include /etc/nginx/fastcgi_params;\n      fastcgi_pass " + upstream + ";\n    }\n  }\n}\n";
    return text;
  }

  int FPort;
  std::unique_ptr<TChildProcess> FProcess;
};

class NginxInFront : public ::testing::Test {
protected:
  void SetUp() override {
    if (!std::filesystem::exists(KernelLibrary())) GTEST_SKIP() << "the kernel library is not built: " << KernelLibrary();
    if (!std::filesystem::exists(NginxProgram)) GTEST_SKIP() << "nginx is not installed (scripts/test.sh installs it)";
    Responder = std::make_unique<TServerProcess>(std::vector<std::string>{
        ConsoleProgram(), "--fastcgi", "127.0.0.1:0", Site.Root(), "--workers", "4", "--time-limit", "2",
        "--body-limit", "1000"});
    ASSERT_FALSE(Responder->Address().empty()) << Responder->Output() << Responder->Errors();
    Nginx = std::make_unique<TNginx>(Dir.Path(), Responder->Address());
    ASSERT_TRUE(Nginx->Running()) << Nginx->Errors();
    Client = std::make_unique<httplib::Client>("127.0.0.1", Nginx->Port());
    Client->set_read_timeout(30, 0);
    Client->set_url_encode(false);
  }
  void TearDown() override {
    Client.reset();
    Nginx.reset();
    if (Responder) EXPECT_EQ(Responder->Stop(), 0) << Responder->Errors();
  }

  TTestSite Site;
  TScratchDir Dir;
  std::unique_ptr<TServerProcess> Responder;
  std::unique_ptr<TNginx> Nginx;
  std::unique_ptr<httplib::Client> Client;
};

TEST_F(NginxInFront, ResponderSaysWhereItListens) {
  EXPECT_EQ(Responder->Output().rfind("FastCGI responder for " + Site.Root() + " at 127.0.0.1:", 0), 0u)
      << Responder->Output();
}

TEST_F(NginxInFront, PageSeesTheRequest) { CheckPageSeesTheRequest(*Client); }

TEST_F(NginxInFront, FormsReachThePage) { CheckFormsReachThePage(*Client); }

TEST_F(NginxInFront, PageShapesTheAnswer) { CheckPageShapesTheAnswer(*Client); }

TEST_F(NginxInFront, StaticFiles) { CheckStaticFiles(*Client, Site); }

TEST_F(NginxInFront, FailuresAndLimits) {
  CheckFailuresAndLimits(*Client);
  ASSERT_EQ(Responder->Stop(), 0);
  EXPECT_NE(Responder->Errors().find("ovrel_con: /bad.ovp: [ArithmeticError]: (page=..main.. row=3 col=11 errno=2003) "
                                     "division by zero\n"),
            std::string::npos)
      << Responder->Errors();
}

// nginx refuses most of these itself; whoever answers, the secret stays where it is.
TEST_F(NginxInFront, PathsThatLeaveTheFolderAreRefused) {
  for (const char* target : {"/../secret.txt", "/%2e%2e/secret.txt", "/%2E%2E%2Fsecret.txt", "/sub/..%2f..%2fsecret.txt",
                             "/out-link.txt", "/out-dir/secret.txt", "/script.ov"}) {
    SCOPED_TRACE(target);
    const std::string answer =
        RawRequest(Nginx->Port(), std::string("GET ") + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
    const int status = RawStatus(answer);
    EXPECT_TRUE(status == 400 || status == 403 || status == 404) << answer;
    EXPECT_EQ(answer.find("the secret beside the site"), std::string::npos);
    EXPECT_EQ(answer.find("source of a plain script"), std::string::npos);
  }
}

// The responder's workers serve requests at the same time.
TEST_F(NginxInFront, RequestsRunInParallel) {
  int waitedStatus = 0;
  std::string waitedBody;
  std::thread waiter([this, &waitedStatus, &waitedBody] {
    httplib::Client other("127.0.0.1", Nginx->Port());
    other.set_read_timeout(30, 0);
    if (const httplib::Result res = other.Get("/wait.ovp")) {
      waitedStatus = res->status;
      waitedBody = res->body;
    }
  });
  const httplib::Result go = Client->Get("/go.ovp");
  waiter.join();
  ASSERT_TRUE(go);
  EXPECT_EQ(go->body, "go");
  EXPECT_EQ(waitedStatus, 200);
  EXPECT_EQ(waitedBody, "went");
}

}  // namespace
