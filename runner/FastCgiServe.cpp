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
  explicit TMemoryStream(std::string Input) : FInput(std::move(Input)) {}
  bool is_readable() const override { return true; }
  bool is_writable() const override { return true; }
  ssize_t read(char* Ptr, size_t Size) override {
    const size_t Count = std::min(Size, FInput.size() - FRead);
    std::copy_n(FInput.data() + FRead, Count, Ptr);
    FRead += Count;
    return static_cast<ssize_t>(Count);
  }
  ssize_t write(const char* Ptr, size_t Size) override {
    FOutput.append(Ptr, Size);
    return static_cast<ssize_t>(Size);
  }
  void get_remote_ip_and_port(std::string& Ip, int& Port) const override {
    Ip.clear();
    Port = 0;
  }
  void get_local_ip_and_port(std::string& Ip, int& Port) const override {
    Ip.clear();
    Port = 0;
  }
  socket_t socket() const override { return INVALID_SOCKET; }
  const std::string& Output() const { return FOutput; }

private:
  std::string FInput;
  size_t FRead = 0;
  std::string FOutput;
};

std::string Param(const FCGX_Request& Request, const char* Name) {
  const char* Value = FCGX_GetParam(Name, Request.envp);
  return Value ? Value : "";
}

// A decimal count of bytes; false for anything else.
bool ParseLength(std::string_view Text, size_t& Length) {
  if (Text.empty() || Text.size() > 18) return false;
  Length = 0;
  for (char C : Text) {
    if (C < '0' || C > '9') return false;
    Length = Length * 10 + static_cast<size_t>(C - '0');
  }
  return true;
}

bool HasLineBreak(std::string_view Text) { return Text.find_first_of("\r\n") != std::string_view::npos; }

// "ACCEPT_LANGUAGE" → "Accept-Language".
std::string HeaderName(std::string_view Param) {
  std::string Name;
  bool WordStart = true;
  for (char C : Param) {
    if (C == '_') {
      Name += '-';
      WordStart = true;
      continue;
    }
    Name += WordStart ? C : LowerCase(std::string_view(&C, 1))[0];
    WordStart = false;
  }
  return Name;
}

// The HTTP headers of the request: the web server passes each as a parameter HTTP_NAME. Headers
// of the connection between client and web server stay out.
std::string RequestHeaders(const FCGX_Request& Request) {
  std::string Headers;
  for (char** Entry = Request.envp; Entry && *Entry; ++Entry) {
    const std::string_view Pair(*Entry);
    const size_t Equals = Pair.find('=');
    if (Equals == std::string_view::npos || Pair.substr(0, 5) != "HTTP_" || HasLineBreak(Pair)) continue;
    const std::string Name = HeaderName(Pair.substr(5, Equals - 5));
    if (SameText(Name, "Connection") || SameText(Name, "Content-Length") || SameText(Name, "Transfer-Encoding") ||
        SameText(Name, "Keep-Alive"))
      continue;
    Headers.append(Name).append(": ").append(Pair.substr(Equals + 1)).append("\r\n");
  }
  const std::string Type = Param(Request, "CONTENT_TYPE");
  if (!Type.empty() && !HasLineBreak(Type)) Headers.append("Content-Type: ").append(Type).append("\r\n");
  return Headers;
}

std::string RequestTarget(const FCGX_Request& Request) {
  std::string Target = Param(Request, "REQUEST_URI");
  if (!Target.empty()) return Target;
  Target = Param(Request, "DOCUMENT_URI");
  if (Target.empty()) Target = Param(Request, "SCRIPT_NAME");
  const std::string Query = Param(Request, "QUERY_STRING");
  return Query.empty() ? Target : Target + "?" + Query;
}

// A body over the limit is not read: its length alone earns the 413.
std::string RequestBody(FCGX_Request& Request, size_t Length, size_t Limit) {
  std::string Body;
  if (Length > Limit) return Body;
  Body.resize(Length);
  size_t Done = 0;
  while (Done < Length) {
    const int Count = FCGX_GetStr(Body.data() + Done, static_cast<int>(std::min<size_t>(Length - Done, 1 << 20)), Request.in);
    if (Count <= 0) break;
    Done += static_cast<size_t>(Count);
  }
  Body.resize(Done);
  return Body;
}

void PutText(std::string_view Text, FCGX_Stream* Out) {
  while (!Text.empty()) {
    const size_t Count = std::min<size_t>(Text.size(), 1 << 20);
    if (FCGX_PutStr(Text.data(), static_cast<int>(Count), Out) < 0) return;
    Text.remove_prefix(Count);
  }
}

// The HTTP answer as a FastCGI response: the status line becomes a Status header, and the
// headers of the connection are the web server's business.
void SendAnswer(const std::string& Http, FCGX_Stream* Out) {
  const size_t LineEnd = Http.find("\r\n");
  const size_t HeadEnd = Http.find("\r\n\r\n");
  const size_t Space = Http.find(' ');
  if (LineEnd == std::string::npos || HeadEnd == std::string::npos || Space > LineEnd) {
    PutText("Status: 500 Internal Server Error\r\nContent-Type: text/plain\r\n\r\nno answer\r\n", Out);
    return;
  }
  std::string Head = "Status: " + Http.substr(Space + 1, LineEnd - Space - 1) + "\r\n";
  size_t Start = LineEnd + 2;
  while (Start < HeadEnd + 2) {
    const size_t End = Http.find("\r\n", Start);
    const std::string_view Line = std::string_view(Http).substr(Start, End - Start);
    const std::string_view Name = Line.substr(0, Line.find(':'));
    if (!SameText(Name, "Connection") && !SameText(Name, "Keep-Alive")) Head.append(Line).append("\r\n");
    Start = End + 2;
  }
  Head += "\r\n";
  PutText(Head, Out);
  PutText(std::string_view(Http).substr(HeadEnd + 4), Out);
}

int ListenOn(const std::string& Address) {
  const size_t Colon = Address.rfind(':');
  if (Colon == std::string::npos) throw Exception("the FastCGI address \"" + Address + "\" is not ADDR:PORT");
  std::string Host = Address.substr(0, Colon);
  const std::string Port = Address.substr(Colon + 1);
  if (Host.size() >= 2 && Host.front() == '[' && Host.back() == ']') Host = Host.substr(1, Host.size() - 2);
  if (Host.empty()) Host = "127.0.0.1";
  addrinfo Hints{};
  Hints.ai_family = AF_UNSPEC;
  Hints.ai_socktype = SOCK_STREAM;
  Hints.ai_flags = AI_PASSIVE | AI_NUMERICSERV;
  addrinfo* Found = nullptr;
  if (Port.empty() || getaddrinfo(Host.c_str(), Port.c_str(), &Hints, &Found) != 0 || !Found)
    throw Exception("the FastCGI address \"" + Address + "\" is not ADDR:PORT");
  const int Socket = ::socket(Found->ai_family, Found->ai_socktype | SOCK_CLOEXEC, Found->ai_protocol);
  const int Yes = 1;
  const bool Bound = Socket >= 0 && setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &Yes, sizeof Yes) == 0 &&
                     bind(Socket, Found->ai_addr, Found->ai_addrlen) == 0 && listen(Socket, 128) == 0;
  const int Error = errno;
  freeaddrinfo(Found);
  if (!Bound) {
    if (Socket >= 0) close(Socket);
    throw Exception("cannot listen on " + Address + ": " + SysErrorMessage(Error));
  }
  return Socket;
}

}  // namespace

// The routes of the development server, reached without a socket of their own.
class TFastCgiResponder::TEmbeddedServer : public httplib::Server {
public:
  std::string Process(std::string Request) {
    TMemoryStream Stream(std::move(Request));
    bool Closed = false;
    process_request(Stream, true, Closed, [](httplib::Request&) {});
    return Stream.Output();
  }
};

TFastCgiResponder::TFastCgiResponder(const TServeSettings& Settings, const std::string& Address)
    : FHttp(std::make_unique<TEmbeddedServer>()), FPages(Settings) {
  FPages.Install(*FHttp, false);
  FSocket = ListenOn(Address);
}

TFastCgiResponder::~TFastCgiResponder() {
  if (FSocket >= 0) close(FSocket);
}

std::string TFastCgiResponder::BoundAddress() const {
  sockaddr_storage Address{};
  socklen_t Length = sizeof Address;
  char Host[NI_MAXHOST] = "", Port[NI_MAXSERV] = "";
  if (getsockname(FSocket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0 ||
      getnameinfo(reinterpret_cast<sockaddr*>(&Address), Length, Host, sizeof Host, Port, sizeof Port,
                  NI_NUMERICHOST | NI_NUMERICSERV) != 0)
    return std::string();
  const std::string HostText = std::string_view(Host).find(':') != std::string_view::npos ? "[" + std::string(Host) + "]" : Host;
  return HostText + ":" + Port;
}

void TFastCgiResponder::Run() {
  FCGX_Init();
  std::vector<std::thread> Workers;
  for (size_t I = 0; I < std::max<size_t>(FPages.Settings().Workers, 1); ++I) Workers.emplace_back([this] { Work(); });
  for (std::thread& Worker : Workers) Worker.join();
}

void TFastCgiResponder::Stop() {
  FStopping = true;
  shutdown(FSocket, SHUT_RDWR);
}

void TFastCgiResponder::Work() {
  FCGX_Request Request;
  FCGX_InitRequest(&Request, FSocket, 0);
  while (!FStopping && FCGX_Accept_r(&Request) >= 0) {
    const std::string Method = Param(Request, "REQUEST_METHOD");
    const std::string Target = RequestTarget(Request);
    const std::string Length = Param(Request, "CONTENT_LENGTH");
    size_t BodyLength = 0;
    if (Method.empty() || Target.empty() || Method.find_first_of(" \r\n") != std::string::npos ||
        Target.find_first_of(" \r\n") != std::string::npos || (!Length.empty() && !ParseLength(Length, BodyLength))) {
      PutText("Status: 400 Bad Request\r\nContent-Type: text/plain\r\n\r\nbad request\r\n", Request.out);
    } else {
      std::string Http = Method + " " + Target + " HTTP/1.1\r\n" + RequestHeaders(Request);
      if (!Length.empty()) Http += "Content-Length: " + Length + "\r\n";
      Http += "\r\n" + RequestBody(Request, BodyLength, FPages.Settings().BodyLimit);
      SendAnswer(FHttp->Process(std::move(Http)), Request.out);
    }
    FCGX_Finish_r(&Request);
  }
  FCGX_Free(&Request, 0);
}
