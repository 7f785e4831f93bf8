#include "ServeTestSupport.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <regex>

namespace {

// A GBK page: every part of the request it was given, one after another.
const char* const EchoPage =
    "<% println(request::method(), \"|\", request::path(), \"|\", request::query(\"q\"), \"|\", request::query(\"none\"), \"|\",\r\n"
    "  request::header(\"x-probe\"), \"|\", request::cookie(\"c\"), \"|\", request::cookie(\"d\"), \"|\", request::form(\"a\"), \"|\",\r\n"
    "  request::form(\"f\"), \"|\", request::body()); %>";

const char* const AnswerPage =
    "<% response::status(201);\r\n"
    "response::header(\"X-Page\", \"yes\");\r\n"
    "response::setCookie(\"s\", \"1\", \"Path=/; HttpOnly\");\r\n"
    "response::setCookie(\"t\", \"2\");\r\n"
    "response::contentType(\"text/plain; charset=GBK\");\r\n"
    "print(\"made\"); %>";

// The error lies at row 3, column 11 (counted from 1): the division.
const char* const BadPage = "<p>before</p>\r\n<% int x = 0;\r\nprintln(1 / x); %>";

std::string Header(const httplib::Result& Res, const char* Name) { return Res ? Res->get_header_value(Name) : ""; }

// What echo.ovp prints: method, path, query q and none, header X-Probe, cookies c and d, form
// fields a and f, body.
std::string EchoLine(const char* Method, const char* Path, std::string Q = "", std::string Probe = "", std::string C = "",
                     std::string D = "", std::string A = "", std::string F = "", std::string Body = "") {
  return std::string(Method) + "|" + Path + "|" + Q + "||" + Probe + "|" + C + "|" + D + "|" + A + "|" + F + "|" + Body + "\n";
}

void ExpectDate(const httplib::Result& Res) {
  ASSERT_TRUE(Res);
  EXPECT_TRUE(IsHttpDate(Header(Res, "Date"))) << "Date: " << Header(Res, "Date") << " (status " << Res->status << ")";
}

}  // namespace

TTestSite::TTestSite() {
  FDir.WriteFile("secret.txt", "the secret beside the site");
  Write("echo.ovp", EchoPage);
  Write("answer.ovp", AnswerPage);
  Write("redirect.ovp", "<% response::redirect(\"/echo.ovp?q=back\"); %>");
  Write("bad.ovp", BadPage);
  Write("loop.ovp", "<% try { while (true) {} } catch (e) { print(\"caught\"); } %>");
  Write("sum.ovp", "<% int n = int::parse(request::query(\"n\")); int total = 0;\r\n"
                   "for (int i = 0; i <= n; i += 1) total += i; print(n, \":\", total); %>");
  Write("hello.txt", "hello\r\n");
  Write("style.css", "p { color: red }");
  Write("pic.png", std::string("\x89PNG\r\n\x1A\n\0\0", 10));
  Write("data.xyz", "data");
  Write("empty.txt", "");
  Write("script.ov", "println(\"source of a plain script\");");
  Write("sub/index.htm", "<p>sub</p>");
  Write("both/index.ovp", "<% print(\"from index.ovp\"); %>");
  Write("both/index.htm", "from index.htm");
  Write("\xD6\xD0\xCE\xC4.txt", "GBK name");
  // Two pages that can only both end when they run at the same time.
  const std::string Flags = FDir.Path() + "/";
  Write("wait.ovp", "<% writeFile(\"" + Flags + "waiting.flag\", \"\"); while (!fileExists(\"" + Flags +
                        "go.flag\")) {} print(\"went\"); %>");
  Write("go.ovp", "<% while (!fileExists(\"" + Flags + "waiting.flag\")) {} writeFile(\"" + Flags +
                      "go.flag\", \"\"); print(\"go\"); %>");
  std::filesystem::create_symlink("../secret.txt", Root() + "/out-link.txt");
  std::filesystem::create_symlink("..", Root() + "/out-dir");
  std::filesystem::create_symlink("hello.txt", Root() + "/in-link.txt");
  // A fixed time for Last-Modified: 2007-01-05 13:45:09 GMT.
  const timespec Times[2] = {{1168004709, 0}, {1168004709, 0}};
  utimensat(AT_FDCWD, (Root() + "/hello.txt").c_str(), Times, 0);
}

TServerProcess::TServerProcess(const std::vector<std::string>& Arguments) : FProcess(Arguments) {
  if (!FProcess.WaitForOutput("\n", 30000)) return;
  const std::string& Line = FProcess.Output();
  const size_t At = Line.rfind(" at ");
  if (At == std::string::npos) return;
  std::string Where = Line.substr(At + 4, Line.find('\n') - At - 4);
  if (Where.rfind("http://", 0) == 0) Where = Where.substr(7);
  if (!Where.empty() && Where.back() == '/') Where.pop_back();
  FAddress = Where;
}

int TServerProcess::Port() const {
  const size_t Colon = FAddress.rfind(':');
  return Colon == std::string::npos ? 0 : std::stoi(FAddress.substr(Colon + 1));
}

int TServerProcess::Stop() {
  if (FStopped) return 0;
  FStopped = true;
  kill(FProcess.Pid(), SIGTERM);
  return FProcess.Wait(30000);
}

std::string RawRequest(int Port, std::string_view Request) {
  const int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in Address{};
  Address.sin_family = AF_INET;
  Address.sin_port = htons(static_cast<uint16_t>(Port));
  Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string Answer;
  if (connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof Address) == 0 &&
      send(Socket, Request.data(), Request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Request.size())) {
    const timeval Timeout{20, 0};
    setsockopt(Socket, SOL_SOCKET, SO_RCVTIMEO, &Timeout, sizeof Timeout);
    char Buffer[4096];
    ssize_t Count;
    while ((Count = recv(Socket, Buffer, sizeof Buffer, 0)) > 0) Answer.append(Buffer, static_cast<size_t>(Count));
  }
  close(Socket);
  return Answer;
}

int RawStatus(const std::string& Answer) {
  std::smatch Match;
  return std::regex_search(Answer, Match, std::regex("^HTTP/1\\.[01] (\\d{3}) ")) ? std::stoi(Match[1]) : 0;
}

bool IsHttpDate(const std::string& Text) {
  return std::regex_match(Text, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|"
                                           "Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT"));
}

void CheckPageSeesTheRequest(httplib::Client& Client) {
  const struct {
    const char* Target;
    httplib::Headers Headers;
    std::string Expected;
  } Rows[] = {
      {"/echo.ovp", {}, EchoLine("GET", "/echo.ovp")},
      {"/echo.ovp?q=1&q=2&none=", {}, EchoLine("GET", "/echo.ovp", "1")},
      // Percent-encoded GBK reaches the page as the bytes it stands for; "+" is a blank.
      {"/echo.ovp?q=%C4%E3%BA%C3+x", {}, EchoLine("GET", "/echo.ovp", "\xC4\xE3\xBA\xC3 x")},
      {"/echo.ovp", {{"X-Probe", "seen"}, {"Cookie", "c=7; d=8"}}, EchoLine("GET", "/echo.ovp", "", "seen", "7", "8")},
      {"/echo.ovp", {{"x-probe", "lower"}, {"Cookie", "d=1"}, {"Cookie", "c=2"}},
       EchoLine("GET", "/echo.ovp", "", "lower", "2", "1")},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Target);
    const httplib::Result Res = Client.Get(Row.Target, Row.Headers);
    ASSERT_TRUE(Res) << httplib::to_string(Res.error());
    EXPECT_EQ(Res->status, 200);
    EXPECT_EQ(Res->body, Row.Expected);
    EXPECT_EQ(Header(Res, "Content-Type"), "text/html; charset=GBK");
    ExpectDate(Res);
  }
}

void CheckFormsReachThePage(httplib::Client& Client) {
  httplib::Result Res = Client.Post("/echo.ovp?q=query", "a=%C4%E3&b=2&f=x+y", "application/x-www-form-urlencoded");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->body, EchoLine("POST", "/echo.ovp", "query", "", "", "", "\xC4\xE3", "x y", "a=%C4%E3&b=2&f=x+y"));
  const httplib::MultipartFormDataItems Items = {
      {"a", "field", "", ""},
      {"f", std::string("file\0bytes\r\n", 12), "up.bin", "application/octet-stream"},
  };
  Res = Client.Post("/echo.ovp", Items);
  ASSERT_TRUE(Res);
  // A multipart body reaches the page as its fields; request::body() is empty then.
  EXPECT_EQ(Res->body, EchoLine("POST", "/echo.ovp", "", "", "", "", "field", std::string("file\0bytes\r\n", 12)));
  Res = Client.Post("/echo.ovp", "raw \xB1\xE4 body", "text/plain");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->body, EchoLine("POST", "/echo.ovp", "", "", "", "", "", "", "raw \xB1\xE4 body"));
  Res = Client.Put("/echo.ovp", "put", "text/plain");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->body, EchoLine("PUT", "/echo.ovp", "", "", "", "", "", "", "put"));
}

void CheckPageShapesTheAnswer(httplib::Client& Client) {
  httplib::Result Res = Client.Get("/answer.ovp");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->status, 201);
  EXPECT_EQ(Res->body, "made");
  EXPECT_EQ(Header(Res, "X-Page"), "yes");
  EXPECT_EQ(Header(Res, "Content-Type"), "text/plain; charset=GBK");
  ASSERT_EQ(Res->get_header_value_count("Set-Cookie"), 2u);
  EXPECT_EQ(Res->get_header_value("Set-Cookie", 0), "s=1; Path=/; HttpOnly");
  EXPECT_EQ(Res->get_header_value("Set-Cookie", 1), "t=2");
  ExpectDate(Res);
  Client.set_follow_location(false);
  Res = Client.Get("/redirect.ovp");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->status, 302);
  EXPECT_EQ(Header(Res, "Location"), "/echo.ovp?q=back");
  ExpectDate(Res);
  // A HEAD request runs the page but gets no body.
  Res = Client.Head("/answer.ovp");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->status, 201);
  EXPECT_EQ(Res->body, "");
}

void CheckStaticFiles(httplib::Client& Client, const TTestSite& Site) {
  const struct {
    const char* Target;
    int Status;
    const char* Type;
    std::string Body;
  } Rows[] = {
      {"/hello.txt", 200, "text/plain", "hello\r\n"},
      {"/style.css", 200, "text/css", "p { color: red }"},
      {"/pic.png", 200, "image/png", std::string("\x89PNG\r\n\x1A\n\0\0", 10)},
      {"/data.xyz", 200, "application/octet-stream", "data"},
      {"/empty.txt", 200, "text/plain", ""},
      {"/in-link.txt", 200, "text/plain", "hello\r\n"},
      {"/%D6%D0%CE%C4.txt", 200, "text/plain", "GBK name"},
      {"/sub/", 200, "text/html", "<p>sub</p>"},
      {"/both/", 200, "text/html; charset=GBK", "from index.ovp"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Target);
    const httplib::Result Res = Client.Get(Row.Target);
    ASSERT_TRUE(Res);
    EXPECT_EQ(Res->status, Row.Status);
    EXPECT_EQ(Header(Res, "Content-Type"), Row.Type);
    EXPECT_EQ(Res->body, Row.Body);
    ExpectDate(Res);
  }
  // A folder asked for without its "/" sends the client there, query and all.
  Client.set_follow_location(false);
  httplib::Result Res = Client.Get("/sub?x=1");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->status, 301);
  EXPECT_EQ(Header(Res, "Location"), "/sub/?x=1");
  // Last-Modified is the file's time; a client that has it gets 304 until the file changes.
  Res = Client.Get("/hello.txt");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Header(Res, "Last-Modified"), "Fri, 05 Jan 2007 13:45:09 GMT");
  const struct {
    const char* Since;
    int Status;
  } Since[] = {
      {"Fri, 05 Jan 2007 13:45:09 GMT", 304},
      {"Sat, 06 Jan 2007 00:00:00 GMT", 304},
      {"Fri, 05 Jan 2007 13:45:08 GMT", 200},
      {"not a date", 200},
  };
  for (const auto& Row : Since) {
    SCOPED_TRACE(Row.Since);
    Res = Client.Get("/hello.txt", {{"If-Modified-Since", Row.Since}});
    ASSERT_TRUE(Res);
    EXPECT_EQ(Res->status, Row.Status);
    EXPECT_EQ(Res->body, Row.Status == 304 ? "" : "hello\r\n");
    ExpectDate(Res);
  }
  Site.Write("hello.txt", "changed\r\n");
  Res = Client.Get("/hello.txt", {{"If-Modified-Since", "Fri, 05 Jan 2007 13:45:09 GMT"}});
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->status, 200);
  EXPECT_EQ(Res->body, "changed\r\n");
}

void CheckFailuresAndLimits(httplib::Client& Client) {
  httplib::Result Res = Client.Get("/bad.ovp");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->status, 500);
  EXPECT_NE(Res->body.find("[ArithmeticError]: (page=..main.. row=3 col=11 errno=2003) division by zero"),
            std::string::npos)
      << Res->body;
  EXPECT_EQ(Res->body.find("before"), std::string::npos) << "the page's own output is not sent with the error";
  ExpectDate(Res);
  // An endless loop is stopped at the time limit, even inside try.
  Res = Client.Get("/loop.ovp");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->status, 503);
  EXPECT_NE(Res->body.find("[StopError]: (page=..main.. row=1 col="), std::string::npos) << Res->body;
  EXPECT_EQ(Res->body.find("caught"), std::string::npos);
  ExpectDate(Res);
  for (const char* Target : {"/missing.ovp", "/missing.txt", "/sub/missing/", "/empty.txt/x"}) {
    SCOPED_TRACE(Target);
    Res = Client.Get(Target);
    ASSERT_TRUE(Res);
    EXPECT_EQ(Res->status, 404);
    ExpectDate(Res);
  }
  // A plain script is never given out as text.
  Res = Client.Get("/script.ov");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->status, 403);
  EXPECT_EQ(Res->body.find("source of a plain script"), std::string::npos);
  ExpectDate(Res);
  // The servers in the tests take bodies up to 1000 bytes.
  Res = Client.Post("/echo.ovp", std::string(1001, 'x'), "text/plain");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->status, 413);
  ExpectDate(Res);
  Res = Client.Post("/echo.ovp", std::string(1000, 'x'), "text/plain");
  ASSERT_TRUE(Res);
  EXPECT_EQ(Res->status, 200);
}
