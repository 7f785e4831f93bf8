/*
 * Turns each FastCGI request back into the raw HTTP/1.1 request text it stands for and runs that
 * text through the page server's routes in memory. The HTTP answer then goes back as a FastCGI
 * response. Work builds the request line, the headers from the HTTP_ parameters and the body from
 * the FastCGI input. TEmbeddedServer::Process feeds the text through a TMemoryStream, and
 * SendAnswer rewrites the status line and headers. The constructor opens the listening socket,
 * which every worker thread of Run shares; Stop ends the workers by shutting it down.
 */
#include "FastCgiServe.h"

#include <fcgiapp.h>
#include <httplib.h>

#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <thread>
#include <vector>

#include "SysUtils.h"

namespace {

// A stream over texts in memory: the request the FastCGI parameters stand for is read from it,
// the answer is written into it.
class TMemoryStream : public httplib::Stream {
public:
  explicit TMemoryStream(std::string input) : FInput(std::move(input)) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  // Hands out the rest of the input in order, and answers 0 once all of it has been read.
  ssize_t read(char* ptr, size_t Size) override {
    const size_t count = std::min(Size, FInput.size() - FRead);
    std::copy_n(FInput.data() + FRead, count, ptr);
    FRead += count;
    return static_cast<ssize_t>(count);
  }
  ssize_t write(const char* ptr, size_t Size) override {
    FOutput.append(ptr, Size);
    return static_cast<ssize_t>(Size);
  }
  // No socket stands behind the stream, so both addresses are empty, with port 0.
  void get_remote_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  void get_local_ip_and_port(std::string& ip, int& port) const override {
    ip.clear();
    port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  const std::string& Output() const { return FOutput; }

private:
  std::string FInput;
  size_t FRead = 0;
  std::string FOutput;
};

std::string Param(const FCGX_Request& Request, const char* Name) {
  const char* value = FCGX_GetParam(Name, Request.envp);
  return value ? value : "";
}

// A decimal count of bytes; false for anything else.
bool ParseLength(std::string_view Text, size_t& length) {
  if (Text.empty() || Text.size() > 18) return false;
  length = 0;
  for (char c : Text) {
    if (c < '0' || c > '9') return false;
    length = length * 10 + static_cast<size_t>(c - '0');
  }
  return true;
}

bool HasLineBreak(std::string_view Text) { return Text.find_first_of("\r\n") != std::string_view::npos; }

// "ACCEPT_LANGUAGE" → "Accept-Language".
std::string HeaderName(std::string_view param) {
  std::string name;
  bool wordStart = true;
  for (char c : param) {
    if (c == '_') {
      name += '-';
      wordStart = true;
      continue;
    }
    // Each letter after the first of a word is lowered, so X_FORWARDED_FOR becomes
    // X-Forwarded-For.
    name += wordStart ? c : LowerCase(std::string_view(&c, 1))[0];
    wordStart = false;
  }
  return name;
}

// The HTTP headers of the request: the web server passes each as a parameter HTTP_NAME. Headers
// of the connection between client and web server stay out.
std::string RequestHeaders(const FCGX_Request& Request) {
  std::string headers;
  for (char** entry = Request.envp; entry && *entry; ++entry) {
    const std::string_view pair(*entry);
    const size_t equals = pair.find('=');
    // Entries holding CR or LF are dropped, since their value would split into extra lines of the
    // rebuilt request.
    if (equals == std::string_view::npos || pair.substr(0, 5) != "HTTP_" || HasLineBreak(pair)) continue;
    const std::string name = HeaderName(pair.substr(5, equals - 5));
    // Content-Length is left out here because Work adds it from CONTENT_LENGTH. The other three
    // names belong to the link with the web server.
    if (SameText(name, "Connection") || SameText(name, "Content-Length") || SameText(name, "Transfer-Encoding") ||
        SameText(name, "Keep-Alive"))
      continue;
    headers.append(name).append(": ").append(pair.substr(equals + 1)).append("\r\n");
  }
  const std::string type = Param(Request, "CONTENT_TYPE");
  // The content type arrives as CONTENT_TYPE, not as an HTTP_ parameter, so it is added on its
  // own.
  if (!type.empty() && !HasLineBreak(type)) headers.append("Content-Type: ").append(type).append("\r\n");
  return headers;
}

std::string RequestTarget(const FCGX_Request& Request) {
  std::string target = Param(Request, "REQUEST_URI");
  // REQUEST_URI already holds the query, so only the fallbacks append it. For example, SCRIPT_NAME
  // /a and QUERY_STRING x=1 give /a?x=1.
  if (!target.empty()) return target;
  target = Param(Request, "DOCUMENT_URI");
  if (target.empty()) target = Param(Request, "SCRIPT_NAME");
  const std::string query = Param(Request, "QUERY_STRING");
  return query.empty() ? target : target + "?" + query;
}

// A body over the limit is not read: its length alone earns the 413.
std::string RequestBody(FCGX_Request& Request, size_t length, size_t limit) {
  std::string body;
  if (length > limit) return body;
  body.resize(length);
  size_t done = 0;
  while (done < length) {
    // Reads in pieces of at most 1 MiB so the count fits an int. A short or failed read ends the
    // loop, and the body is cut to what arrived.
    const int count = FCGX_GetStr(body.data() + done, static_cast<int>(std::min<size_t>(length - done, 1 << 20)), Request.in);
    if (count <= 0) break;
    done += static_cast<size_t>(count);
  }
  body.resize(done);
  return body;
}

void PutText(std::string_view Text, FCGX_Stream* out) {
  while (!Text.empty()) {
    const size_t count = std::min<size_t>(Text.size(), 1 << 20);
    if (FCGX_PutStr(Text.data(), static_cast<int>(count), out) < 0) return;
    Text.remove_prefix(count);
  }
}

// The HTTP answer as a FastCGI response: the status line becomes a Status header, and the
// headers of the connection are the web server's business.
void SendAnswer(const std::string& http, FCGX_Stream* out) {
  const size_t lineEnd = http.find("\r\n");
  const size_t headEnd = http.find("\r\n\r\n");
  const size_t space = http.find(' ');
  // The answer is replaced by a 500 when it has no status line, no header end, or no space in its
  // first line.
  if (lineEnd == std::string::npos || headEnd == std::string::npos || space > lineEnd) {
    PutText("Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nno answer\r\n", out);
    return;
  }
  std::string head = "Status: " + http.substr(space + 1, lineEnd - space - 1) + "\r\n";
  size_t start = lineEnd + 2;
  // For "HTTP/1.1 200 OK\r\nA: b\r\n\r\nx" the head starts "Status: 200 OK". Each line up to
  // headEnd is copied unless it names Connection or Keep-Alive, and the loop ends when start
  // reaches headEnd + 2. With no headers, lineEnd equals headEnd and nothing is copied.
  while (start < headEnd + 2) {
    const size_t end = http.find("\r\n", start);
    const std::string_view line = std::string_view(http).substr(start, end - start);
    const std::string_view name = line.substr(0, line.find(':'));
    if (!SameText(name, "Connection") && !SameText(name, "Keep-Alive")) head.append(line).append("\r\n");
    start = end + 2;
  }
  head += "\r\n";
  PutText(head, out);
  PutText(std::string_view(http).substr(headEnd + 4), out);
}

int ListenOn(const std::string& Address) {
  // The last colon splits host from port, so "[::1]:9000" gives host [::1], whose brackets are
  // then stripped. An empty host, as in ":9000", means 127.0.0.1.
  const size_t colon = Address.rfind(':');
  if (colon == std::string::npos) throw Exception("the FastCGI address \"" + Address + "\" is not ADDR:PORT");
  std::string host = Address.substr(0, colon);
  const std::string port = Address.substr(colon + 1);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  if (host.empty()) host = "127.0.0.1";
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* found = nullptr;
  if (port.empty() || getaddrinfo(host.c_str(), port.c_str(), &hints, &found) != 0 || !found)
    throw Exception("the FastCGI address \"" + Address + "\" is not ADDR:PORT");
  // Only the first address found is tried. SOCK_CLOEXEC keeps the socket out of child processes.
  const int socket = ::socket(found->ai_family, found->ai_socktype | SOCK_CLOEXEC, found->ai_protocol);
  const int yes = 1;
  const bool bound = socket >= 0 && setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes) == 0 &&
                     bind(socket, found->ai_addr, found->ai_addrlen) == 0 && listen(socket, 128) == 0;
  // errno is kept before freeaddrinfo, which may change it, so the message names the error of the
  // failing call.
  const int error = errno;
  freeaddrinfo(found);
  if (!bound) {
    if (socket >= 0) close(socket);
    throw Exception("cannot listen on " + Address + ": " + SysErrorMessage(error));
  }
  return socket;
}

}  // namespace

// The routes of the development server, reached without a socket of their own.
class TFastCgiResponder::TEmbeddedServer : public httplib::Server {
public:
  std::string Process(std::string Request) {
    TMemoryStream stream(std::move(Request));
    bool closed = false;
    // The stream is processed as one request, with the connection closed afterwards. Whatever the
    // routes wrote is the answer.
    process_request(stream, true, closed, [](httplib::Request&) {});
    return stream.Output();
  }
};

TFastCgiResponder::TFastCgiResponder(const TServeSettings& settings, const std::string& Address)
    : FHttp(std::make_unique<TEmbeddedServer>()), FPages(settings) {
  FPages.Install(*FHttp, false);
  FSocket = ListenOn(Address);
}

TFastCgiResponder::~TFastCgiResponder() {
  if (FSocket >= 0) close(FSocket);
}

std::string TFastCgiResponder::BoundAddress() const {
  sockaddr_storage address{};
  socklen_t length = sizeof address;
  char host[NI_MAXHOST] = "", port[NI_MAXSERV] = "";
  if (getsockname(FSocket, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr*>(&address), length, host, sizeof host, port, sizeof port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return std::string();
  // An IPv6 host is put in brackets, as in "[::1]:9000", so the port stays separable. With port 0
  // this reports the port the system chose.
  const std::string hostText = std::string_view(host).find(':') != std::string_view::npos ? "[" + std::string(host) + "]" : host;
  return hostText + ":" + port;
}

void TFastCgiResponder::Run() {
  // FCGX_Init runs once before any worker accepts. At least one worker starts, even when Workers
  // is 0.
  FCGX_Init();
  std::vector<std::thread> workers;
  for (size_t i = 0; i < std::max<size_t>(FPages.Settings().Workers, 1); ++i) workers.emplace_back([this] { Work(); });
  for (std::thread& worker : workers) worker.join();
}

void TFastCgiResponder::Stop() {
  FStopping = true;
  // The flag stops workers between requests. The shutdown makes a waiting FCGX_Accept_r fail, so
  // those workers leave their loop too.
  shutdown(FSocket, SHUT_RDWR);
}

void TFastCgiResponder::Work() {
  FCGX_Request request;
  FCGX_InitRequest(&request, FSocket, 0);
  while (!FStopping && FCGX_Accept_r(&request) >= 0) {
    const std::string method = Param(request, "REQUEST_METHOD");
    const std::string target = RequestTarget(request);
    const std::string length = Param(request, "CONTENT_LENGTH");
    size_t bodyLength = 0;
    // Method and target must be non-empty and free of blanks and line ends, which would break the
    // rebuilt request line. A CONTENT_LENGTH that is not plain decimal gets the same 400.
    if (method.empty() || target.empty() || method.find_first_of(" \r\n") != std::string::npos ||
        target.find_first_of(" \r\n") != std::string::npos || (!length.empty() && !ParseLength(length, bodyLength))) {
      PutText("Status: 400 Bad Request\r\nContent-Type: text/plain\r\n\r\nbad request\r\n", request.out);
    } else {
      std::string http = method + " " + target + " HTTP/1.1\r\n" + RequestHeaders(request);
      if (!length.empty()) http += "Content-Length: " + length + "\r\n";
      http += "\r\n" + RequestBody(request, bodyLength, FPages.Settings().BodyLimit);
      SendAnswer(FHttp->Process(std::move(http)), request.out);
    }
    // Each request is finished before the next accept reuses the same FCGX_Request.
    FCGX_Finish_r(&request);
  }
  FCGX_Free(&request, 0);
}
