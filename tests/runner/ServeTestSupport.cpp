/*
 * Builds a scratch site of pages, static files and symlinks, starts a server process and reads its
 * listening address from the first line it prints, sends raw requests over loopback sockets, and
 * runs shared httplib checks against whichever server the client reaches. TTestSite must exist
 * before a server is started on its Root(), since the checks request the files it writes.
 * CheckStaticFiles rewrites hello.txt through the site, which changes what later requests for that
 * file see. The Check functions compare page output with EchoLine, so EchoLine must keep the exact
 * field order that echo.ovp prints.
 */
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

// Sets the status, an extra header, two cookies (one with attributes, one without) and its own
// content type before printing; CheckPageShapesTheAnswer expects each to reach the answer
// unchanged, with the cookies in the order they were set.
const char* const AnswerPage =
    "<% response::status(201);\r\n"
    "response::header(\"X-Page\", \"yes\");\r\n"
    "response::setCookie(\"s\", \"1\", \"Path=/; HttpOnly\");\r\n"
    "response::setCookie(\"t\", \"2\");\r\n"
    "response::contentType(\"text/plain; charset=GBK\");\r\n"
    "print(\"made\"); %>";

// The error lies at row 3, column 11 (counted from 1): the division.
const char* const BadPage = "<p>before</p>\r\n<% int x = 0;\r\nprintln(1 / x); %>";

// Gives an empty string both when the request failed and when the header is absent, so callers can
// compare without first asserting on res.
std::string Header(const httplib::Result& res, const char* Name) { return res ? res->get_header_value(Name) : ""; }

// What echo.ovp prints: method, path, query q and none, header X-Probe, cookies c and d, form
// fields a and f, body.
std::string EchoLine(const char* method, const char* path, std::string q = "", std::string probe = "", std::string c = "",
                     std::string d = "", std::string a = "", std::string f = "", std::string body = "") {
  // The "||" after q stands for query "none", which the checks always expect empty, even for
  // "?none=". For example, EchoLine("GET", "/echo.ovp", "1") gives "GET|/echo.ovp|1|||||||\n",
  // with the newline coming from println.
  return std::string(method) + "|" + path + "|" + q + "||" + probe + "|" + c + "|" + d + "|" + a + "|" + f + "|" + body + "\n";
}

// ASSERT_TRUE returns only from this helper, so the calling check goes on after a failed request;
// the status goes into the message to show which kind of answer lacked a proper Date.
void ExpectDate(const httplib::Result& res) {
  ASSERT_TRUE(res);
  EXPECT_TRUE(IsHttpDate(Header(res, "Date"))) << "Date: " << Header(res, "Date") << " (status " << res->status << ")";
}

}  // namespace

TTestSite::TTestSite() {
  // Written through FDir rather than Write, so it lands beside site, outside the root, where the
  // out-link.txt symlink below points.
  FDir.WriteFile("secret.txt", "the secret beside the site");
  Write("echo.ovp", EchoPage);
  Write("answer.ovp", AnswerPage);
  Write("redirect.ovp", "<% response::redirect(\"/echo.ovp?q=back\"); %>");
  Write("bad.ovp", BadPage);
  // The page never ends on its own; CheckFailuresAndLimits expects the server to stop it with 503
  // and without the "caught" output.
  Write("loop.ovp", "<% try { while (true) {} } catch (e) { print(\"caught\"); } %>");
  // Adds 0 through n, so "?n=4" prints "4:10"; int::parse gets whatever the query holds.
  Write("sum.ovp", "<% int n = int::parse(request::query(\"n\")); int total = 0;\r\n"
                   "for (int i = 0; i <= n; i += 1) total += i; print(n, \":\", total); %>");
  Write("hello.txt", "hello\r\n");
  Write("style.css", "p { color: red }");
  // The length 10 is given because the bytes end in two NULs, which a plain C string would drop.
  Write("pic.png", std::string("\x89PNG\r\n\x1A\n\0\0", 10));
  Write("data.xyz", "data");
  // Also serves as a file standing where a folder would be: CheckFailuresAndLimits expects
  // /empty.txt/x to give 404.
  Write("empty.txt", "");
  Write("script.ov", "println(\"source of a plain script\");");
  Write("sub/index.htm", "<p>sub</p>");
  // Both index files sit in one folder; CheckStaticFiles expects /both/ to run index.ovp and not
  // serve index.htm.
  Write("both/index.ovp", "<% print(\"from index.ovp\"); %>");
  Write("both/index.htm", "from index.htm");
  // The name is in non-ASCII bytes; CheckStaticFiles asks for it percent-encoded.
  Write("\xD6\xD0\xCE\xC4.txt", "GBK name");
  // Two pages that can only both end when they run at the same time.
  const std::string flags = FDir.Path() + "/";
  // The flag paths are absolute and written into the page text. wait.ovp creates waiting.flag and
  // spins until go.flag exists; go.ovp spins until waiting.flag exists and then creates go.flag. A
  // server that handles one request at a time therefore leaves whichever page came first spinning
  // for good.
  Write("wait.ovp", "<% writeFile(\"" + flags + "waiting.flag\", \"\"); while (!fileExists(\"" + flags +
                        "go.flag\")) {} print(\"went\"); %>");
  Write("go.ovp", "<% while (!fileExists(\"" + flags + "waiting.flag\")) {} writeFile(\"" + flags +
                      "go.flag\", \"\"); print(\"go\"); %>");
  // Link targets are relative to the link's own folder: "../secret.txt" and ".." lead out of the
  // root, while "hello.txt" stays inside it. create_symlink throws
  // std::filesystem::filesystem_error on failure.
  std::filesystem::create_symlink("../secret.txt", Root() + "/out-link.txt");
  std::filesystem::create_symlink("..", Root() + "/out-dir");
  std::filesystem::create_symlink("hello.txt", Root() + "/in-link.txt");
  // A fixed time for Last-Modified: 2007-01-05 13:45:09 GMT.
  const timespec times[2] = {{1168004709, 0}, {1168004709, 0}};
  // Both entries set the access and the modification time. A fixed second lets CheckStaticFiles
  // compare Last-Modified and the If-Modified-Since rows against a known value.
  utimensat(AT_FDCWD, (Root() + "/hello.txt").c_str(), times, 0);
}

TServerProcess::TServerProcess(const std::vector<std::string>& arguments) : FProcess(arguments) {
  // Waits up to 30000 ms for the first complete line; if none comes, or the line lacks " at ",
  // FAddress stays empty and Port() gives 0.
  if (!FProcess.WaitForOutput("\n", 30000)) return;
  const std::string& line = FProcess.Output();
  const size_t at = line.rfind(" at ");
  if (at == std::string::npos) return;
  std::string where = line.substr(at + 4, line.find('\n') - at - 4);
  if (where.rfind("http://", 0) == 0) where = where.substr(7);
  if (!where.empty() && where.back() == '/') where.pop_back();
  FAddress = where;
}

int TServerProcess::Port() const {
  const size_t colon = FAddress.rfind(':');
  // The port is read from the digits after the last colon; std::stoi throws if they do not form a
  // number.
  return colon == std::string::npos ? 0 : std::stoi(FAddress.substr(colon + 1));
}

int TServerProcess::Stop() {
  // A second call sends no signal and returns 0; the first returns whatever FProcess.Wait(30000)
  // reports.
  if (FStopped) return 0;
  FStopped = true;
  kill(FProcess.Pid(), SIGTERM);
  return FProcess.Wait(30000);
}

std::string RawRequest(int port, std::string_view Request) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
      send(fd, Request.data(), Request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(Request.size())) {
    const timeval timeout{20, 0};
    // The 20-second timeout applies to each recv, so a server that never closes ends the loop with
    // whatever had arrived by then.
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    char buffer[4096];
    ssize_t count;
    while ((count = recv(fd, buffer, sizeof buffer, 0)) > 0) answer.append(buffer, static_cast<size_t>(count));
  }
  close(fd);
  return answer;
}

int RawStatus(const std::string& answer) {
  std::smatch match;
  // Only a status line at the very start of the answer counts: "HTTP/1.1 404 Not Found\r\n..."
  // gives 404, while an empty answer or one with text before the status line gives 0.
  return std::regex_search(answer, match, std::regex("^HTTP/1\\.[01] (\\d{3}) ")) ? std::stoi(match[1]) : 0;
}

bool IsHttpDate(const std::string& Text) {
  // regex_match requires the whole text to fit, so extra spaces, a two-digit year or a zone other
  // than GMT fail; day and month names must be the English three-letter forms.
  return std::regex_match(Text, std::regex("(Mon|Tue|Wed|Thu|Fri|Sat|Sun), \\d\\d (Jan|Feb|Mar|Apr|May|Jun|Jul|Aug|Sep|"
                                           "Oct|Nov|Dec) \\d{4} \\d\\d:\\d\\d:\\d\\d GMT"));
}

void CheckPageSeesTheRequest(httplib::Client& client) {
  // The rows expect the first of repeated q values, an empty "none", header names matched without
  // regard to case, cookies gathered from several Cookie headers, and a GBK query decoded to raw
  // bytes.
  const struct {
    const char* Target;
    httplib::Headers Headers;
    std::string Expected;
  } rows[] = {
      {"/echo.ovp", {}, EchoLine("GET", "/echo.ovp")},
      {"/echo.ovp?q=1&q=2&none=", {}, EchoLine("GET", "/echo.ovp", "1")},
      // Percent-encoded GBK reaches the page as the bytes it stands for; "+" is a blank.
      {"/echo.ovp?q=%C4%E3%BA%C3+x", {}, EchoLine("GET", "/echo.ovp", "\xC4\xE3\xBA\xC3 x")},
      {"/echo.ovp", {{"X-Probe", "seen"}, {"Cookie", "c=7; d=8"}}, EchoLine("GET", "/echo.ovp", "", "seen", "7", "8")},
      {"/echo.ovp", {{"x-probe", "lower"}, {"Cookie", "d=1"}, {"Cookie", "c=2"}},
       EchoLine("GET", "/echo.ovp", "", "lower", "2", "1")},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Target);
    const httplib::Result res = client.Get(row.Target, row.Headers);
    ASSERT_TRUE(res) << httplib::to_string(res.error());
    EXPECT_EQ(res->status, 200);
    EXPECT_EQ(res->body, row.Expected);
    // A page that sets no content type gets text/html with the GBK charset.
    EXPECT_EQ(Header(res, "Content-Type"), "text/html; charset=GBK");
    ExpectDate(res);
  }
}

void CheckFormsReachThePage(httplib::Client& client) {
  httplib::Result res = client.Post("/echo.ovp?q=query", "a=%C4%E3&b=2&f=x+y", "application/x-www-form-urlencoded");
  ASSERT_TRUE(res);
  // A url-encoded form reaches the page both as decoded fields (a percent-decoded, the "+" in f as
  // a blank) and as the raw body; field b is sent but not printed.
  EXPECT_EQ(res->body, EchoLine("POST", "/echo.ovp", "query", "", "", "", "\xC4\xE3", "x y", "a=%C4%E3&b=2&f=x+y"));
  // The file part holds a NUL and a CRLF, which is why its length 12 is given explicitly; the page
  // reads the file's content as form field f.
  const httplib::MultipartFormDataItems items = {
      {"a", "field", "", ""},
      {"f", std::string("file\0bytes\r\n", 12), "up.bin", "application/octet-stream"},
  };
  res = client.Post("/echo.ovp", items);
  ASSERT_TRUE(res);
  // A multipart body reaches the page as its fields; request::body() is empty then.
  EXPECT_EQ(res->body, EchoLine("POST", "/echo.ovp", "", "", "", "", "field", std::string("file\0bytes\r\n", 12)));
  res = client.Post("/echo.ovp", "raw \xB1\xE4 body", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, EchoLine("POST", "/echo.ovp", "", "", "", "", "", "", "raw \xB1\xE4 body"));
  // PUT reaches the page as well, with its body as request::body().
  res = client.Put("/echo.ovp", "put", "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->body, EchoLine("PUT", "/echo.ovp", "", "", "", "", "", "", "put"));
}

void CheckPageShapesTheAnswer(httplib::Client& client) {
  httplib::Result res = client.Get("/answer.ovp");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, "made");
  EXPECT_EQ(Header(res, "X-Page"), "yes");
  EXPECT_EQ(Header(res, "Content-Type"), "text/plain; charset=GBK");
  // Asserted so that index 1 is read only when two Set-Cookie headers exist.
  ASSERT_EQ(res->get_header_value_count("Set-Cookie"), 2u);
  EXPECT_EQ(res->get_header_value("Set-Cookie", 0), "s=1; Path=/; HttpOnly");
  EXPECT_EQ(res->get_header_value("Set-Cookie", 1), "t=2");
  ExpectDate(res);
  // Without this the client would follow the 302 to echo.ovp; the setting stays off on this client
  // for later calls.
  client.set_follow_location(false);
  res = client.Get("/redirect.ovp");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 302);
  EXPECT_EQ(Header(res, "Location"), "/echo.ovp?q=back");
  ExpectDate(res);
  // A HEAD request runs the page but gets no body.
  res = client.Head("/answer.ovp");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 201);
  EXPECT_EQ(res->body, "");
}

// The rows expect the type to follow the extension, with the unknown .xyz as
// application/octet-stream and index files chosen for folder paths. The symlink that stays inside
// the root is served like its target.
void CheckStaticFiles(httplib::Client& client, const TTestSite& site) {
  const struct {
    const char* Target;
    int Status;
    const char* Type;
    std::string Body;
  } rows[] = {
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
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Target);
    const httplib::Result res = client.Get(row.Target);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.Status);
    EXPECT_EQ(Header(res, "Content-Type"), row.Type);
    EXPECT_EQ(res->body, row.Body);
    ExpectDate(res);
  }
  // A folder asked for without its "/" sends the client there, query and all.
  client.set_follow_location(false);
  httplib::Result res = client.Get("/sub?x=1");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 301);
  EXPECT_EQ(Header(res, "Location"), "/sub/?x=1");
  // Last-Modified is the file's time; a client that has it gets 304 until the file changes.
  res = client.Get("/hello.txt");
  ASSERT_TRUE(res);
  EXPECT_EQ(Header(res, "Last-Modified"), "Fri, 05 Jan 2007 13:45:09 GMT");
  // A date equal to or later than the file's time gives 304 with an empty body; a date one second
  // earlier, or text that is no date, gives the file again.
  const struct {
    const char* Since;
    int Status;
  } since[] = {
      {"Fri, 05 Jan 2007 13:45:09 GMT", 304},
      {"Sat, 06 Jan 2007 00:00:00 GMT", 304},
      {"Fri, 05 Jan 2007 13:45:08 GMT", 200},
      {"not a date", 200},
  };
  for (const auto& row : since) {
    SCOPED_TRACE(row.Since);
    res = client.Get("/hello.txt", {{"If-Modified-Since", row.Since}});
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, row.Status);
    EXPECT_EQ(res->body, row.Status == 304 ? "" : "hello\r\n");
    ExpectDate(res);
  }
  // Rewriting the file sets its modification time to now, so the same If-Modified-Since that gave
  // 304 before now gives 200 with the new content.
  site.Write("hello.txt", "changed\r\n");
  res = client.Get("/hello.txt", {{"If-Modified-Since", "Fri, 05 Jan 2007 13:45:09 GMT"}});
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
  EXPECT_EQ(res->body, "changed\r\n");
}

void CheckFailuresAndLimits(httplib::Client& client) {
  httplib::Result res = client.Get("/bad.ovp");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 500);
  // The whole error line is matched: kind, page, row, column, error number and message.
  EXPECT_NE(res->body.find("[ArithmeticError]: (page=..main.. row=3 col=11 errno=2003) division by zero"),
            std::string::npos)
      << res->body;
  EXPECT_EQ(res->body.find("before"), std::string::npos) << "the page's own output is not sent with the error";
  ExpectDate(res);
  // An endless loop is stopped at the time limit, even inside try.
  res = client.Get("/loop.ovp");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 503);
  EXPECT_NE(res->body.find("[StopError]: (page=..main.. row=1 col="), std::string::npos) << res->body;
  EXPECT_EQ(res->body.find("caught"), std::string::npos);
  ExpectDate(res);
  // These cover a missing page, a missing file, a missing folder, and a path that continues below
  // a file; each must give 404.
  for (const char* target : {"/missing.ovp", "/missing.txt", "/sub/missing/", "/empty.txt/x"}) {
    SCOPED_TRACE(target);
    res = client.Get(target);
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, 404);
    ExpectDate(res);
  }
  // A plain script is never given out as text.
  res = client.Get("/script.ov");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 403);
  EXPECT_EQ(res->body.find("source of a plain script"), std::string::npos);
  ExpectDate(res);
  // The servers in the tests take bodies up to 1000 bytes.
  res = client.Post("/echo.ovp", std::string(1001, 'x'), "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 413);
  ExpectDate(res);
  // Exactly 1000 bytes is still accepted, so the limit includes its bound.
  res = client.Post("/echo.ovp", std::string(1000, 'x'), "text/plain");
  ASSERT_TRUE(res);
  EXPECT_EQ(res->status, 200);
}
