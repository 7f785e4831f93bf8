#include "PageServer.h"

#include <httplib.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <ctime>
#include <memory>

#include "CodePage.h"
#include "WinApi.h"
#include "ovru.h"

namespace {

// The date-time of a moment given in seconds since 1970, in whole seconds.
TDateTime UnixToDate(time_t Seconds) {
  struct tm Parts {};
  TDateTime Value = InvalidDate;
  if (!gmtime_r(&Seconds, &Parts) ||
      !TryEncodeDateTime(Parts.tm_year + 1900, Parts.tm_mon + 1, Parts.tm_mday, Parts.tm_hour, Parts.tm_min,
                         Parts.tm_sec, 0, Value))
    return InvalidDate;
  return Value;
}

// Headers that cpp-httplib adds to a request for the connection's addresses: not the client's.
bool IsConnectionField(const std::string& Name) {
  return Name == "REMOTE_ADDR" || Name == "REMOTE_PORT" || Name == "LOCAL_ADDR" || Name == "LOCAL_PORT";
}

std::string Trimmed(std::string_view Text) {
  const size_t First = Text.find_first_not_of(" \t");
  if (First == std::string_view::npos) return std::string();
  const size_t Last = Text.find_last_not_of(" \t");
  return std::string(Text.substr(First, Last - First + 1));
}

// "a=1; b=2": every pair of every Cookie header.
void ReadCookies(const httplib::Request& Req, TPageFields& Cookies) {
  const size_t Count = Req.get_header_value_count("Cookie");
  for (size_t I = 0; I < Count; ++I) {
    const std::string Line = Req.get_header_value("Cookie", I);
    size_t Start = 0;
    while (Start < Line.size()) {
      size_t End = Line.find(';', Start);
      if (End == std::string::npos) End = Line.size();
      const std::string_view Pair = std::string_view(Line).substr(Start, End - Start);
      const size_t Equals = Pair.find('=');
      if (Equals != std::string_view::npos)
        Cookies.push_back({Trimmed(Pair.substr(0, Equals)), Trimmed(Pair.substr(Equals + 1))});
      Start = End + 1;
    }
  }
}

bool HasContentType(const httplib::Request& Req, std::string_view Type) {
  const std::string Value = LowerCase(Req.get_header_value("Content-Type"));
  return Value.compare(0, Type.size(), Type) == 0;
}

// Reads the body through the library: a multipart body as its fields, any other as its bytes.
bool ReadBody(const httplib::Request& Req, const httplib::ContentReader& Reader, TPageRequest& Request) {
  if (!Req.is_multipart_form_data())
    return Reader([&Request](const char* Data, size_t Length) {
      Request.Body.append(Data, Length);
      return true;
    });
  return Reader(
      [&Request](const httplib::MultipartFormData& Part) {
        Request.Form.push_back({Part.name, std::string()});
        return true;
      },
      [&Request](const char* Data, size_t Length) {
        Request.Form.back().Value.append(Data, Length);
        return true;
      });
}

TPageRequest PageRequestOf(const httplib::Request& Req) {
  TPageRequest Request;
  Request.Method = Req.method;
  Request.Path = Req.path;
  for (const auto& [Name, Value] : Req.params) Request.Query.push_back({Name, Value});
  for (const auto& [Name, Value] : Req.headers)
    if (!IsConnectionField(Name)) Request.Headers.push_back({Name, Value});
  ReadCookies(Req, Request.Cookies);
  return Request;
}

void AddUrlEncodedForm(const httplib::Request& Req, TPageRequest& Request) {
  if (!HasContentType(Req, "application/x-www-form-urlencoded")) return;
  httplib::Params Fields;
  httplib::detail::parse_query_text(Request.Body, Fields);
  for (const auto& [Name, Value] : Fields) Request.Form.push_back({Name, Value});
}

void SetServerPage(httplib::Response& Res, int Status, const std::string& Detail) {
  Res.status = Status;
  Res.set_content(ServerPage(Status, Detail), "text/html; charset=GBK");
}

// A file sent in pieces as the connection takes them; the descriptor closes with the answer.
void SendFile(httplib::Response& Res, int Handle, size_t Size, const std::string& Type) {
  auto File = std::shared_ptr<int>(new int(Handle), [](int* Fd) {
    close(*Fd);
    delete Fd;
  });
  Res.set_content_provider(Size, Type, [File](size_t Offset, size_t Length, httplib::DataSink& Sink) {
    char Buffer[65536];
    const ssize_t Read = pread(*File, Buffer, std::min(Length, sizeof Buffer), static_cast<off_t>(Offset));
    if (Read <= 0) return false;
    return Sink.write(Buffer, static_cast<size_t>(Read));
  });
}

}  // namespace

std::string HttpDateNow() {
  thread_local time_t Second = 0;
  thread_local std::string Text;
  const time_t Now = time(nullptr);
  if (Now != Second || Text.empty()) {
    Second = Now;
    Text = FormatHttpDate(UnixToDate(Now));
  }
  return Text;
}

TPageServer::TPageServer(const TServeSettings& Settings)
    : FSettings(Settings), FSite(Settings.Root), FRunner(Settings.TimeLimit) {
  if (Settings.PreviewPage.empty()) return;
  FPreviewPage = ExpandFileName(Settings.PreviewPage);
  if (char* Real = realpath(FPreviewPage.c_str(), nullptr)) {
    FPreviewPage = Real;
    std::free(Real);
  }
}

void TPageServer::Install(httplib::Server& Server, bool Listening) {
  FStreamFiles = Listening;
  auto Plain = [this](const httplib::Request& Req, httplib::Response& Res) { Handle(Req, Res, nullptr); };
  auto WithBody = [this](const httplib::Request& Req, httplib::Response& Res, const httplib::ContentReader& Reader) {
    Handle(Req, Res, &Reader);
  };
  Server.Get(".*", Plain);
  Server.Options(".*", Plain);
  Server.Post(".*", WithBody);
  Server.Put(".*", WithBody);
  Server.Patch(".*", WithBody);
  Server.Delete(".*", WithBody);
  Server.set_payload_max_length(FSettings.BodyLimit);
  Server.set_keep_alive_max_count(1000);
  // Answers the library makes itself (400, 413, ...) get a page and the date as well.
  Server.set_error_handler([](const httplib::Request&, httplib::Response& Res) {
    if (Res.body.empty() && !Res.content_length_ && Res.status >= 400) SetServerPage(Res, Res.status, "");
  });
  Server.set_exception_handler([this](const httplib::Request& Req, httplib::Response& Res, std::exception_ptr Error) {
    std::string Message;
    try {
      std::rethrow_exception(Error);
    } catch (const TOvrException& E) {
      Message = E.Message();
    } catch (const std::exception& E) {
      Message = E.what();
    } catch (...) {
      Message = "unknown failure";
    }
    ReportError(Req.path, Message);
    SetServerPage(Res, 500, HtmlText(Message));
  });
  Server.set_post_routing_handler([](const httplib::Request&, httplib::Response& Res) {
    Res.set_header("Date", HttpDateNow());
  });
  const size_t Workers = FSettings.Workers;
  Server.new_task_queue = [Workers] { return new httplib::ThreadPool(Workers); };
}

void TPageServer::Handle(const httplib::Request& Req, httplib::Response& Res, const httplib::ContentReader* Reader) {
  TPageRequest Request = PageRequestOf(Req);
  const bool HasBody = Req.has_header("Content-Length") || Req.has_header("Transfer-Encoding");
  if (Reader && HasBody && !ReadBody(Req, *Reader, Request)) {
    if (Res.status < 400) Res.status = 400;
    SetServerPage(Res, Res.status, "");
    return;
  }
  AddUrlEncodedForm(Req, Request);
  Serve(Req, Res, Request);
}

void TPageServer::Serve(const httplib::Request& Req, httplib::Response& Res, TPageRequest& Request) {
  const TSiteEntry Entry = FSite.Find(Req.path);
  switch (Entry.Target) {
    case stPage: ServePage(Entry.FileName, Request, Res); return;
    case stFile: ServeFile(Entry.FileName, Req, Res); return;
    case stFolder: {
      const std::string Target = Req.target.substr(0, Req.target.find('?'));
      const size_t Query = Req.target.find('?');
      Res.status = 301;
      Res.set_header("Location", Target + "/" + (Query == std::string::npos ? "" : Req.target.substr(Query)));
      return;
    }
    case stForbidden: SetServerPage(Res, 403, Utf8ToAnsi("这个路径不能访问。")); return;
    case stNotFound: SetServerPage(Res, 404, Utf8ToAnsi("找不到这个文件。")); return;
  }
}

void TPageServer::ServePage(const std::string& FileName, const TPageRequest& Request, httplib::Response& Res) {
  TPageResult Result = FRunner.Run(FileName, PageText(FileName), Request);
  if (!Result.ErrorReport.empty()) ReportError(Request.Path, Result.ErrorReport);
  Res.status = Result.Status;
  for (TPageField& Header : Result.Headers) Res.headers.emplace(std::move(Header.Name), std::move(Header.Value));
  Res.set_content(std::move(Result.Body), Result.ContentType);
}

std::string TPageServer::PageText(const std::string& FileName) const {
  if (!FPreviewPage.empty() && FileName == FPreviewPage) return ReadWholeFile(FSettings.PreviewText);
  return ReadWholeFile(FileName);
}

// Files change while they are served; what is sent is what was there when they were opened.
void TPageServer::ServeFile(const std::string& FileName, const httplib::Request& Req, httplib::Response& Res) {
  if (Req.method != "GET" && Req.method != "HEAD") {
    Res.set_header("Allow", "GET, HEAD");
    SetServerPage(Res, 405, "");
    return;
  }
  const int Handle = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat Info {};
  if (Handle < 0 || fstat(Handle, &Info) != 0) {
    if (Handle >= 0) close(Handle);
    SetServerPage(Res, 404, Utf8ToAnsi("找不到这个文件。"));
    return;
  }
  const TDateTime Modified = UnixToDate(Info.st_mtime);
  Res.set_header("Last-Modified", FormatHttpDate(Modified));
  const TDateTime Since = Req.has_header("If-Modified-Since") ? ParseHttpDate(Req.get_header_value("If-Modified-Since"))
                                                               : InvalidDate;
  if (Since != InvalidDate && Modified != InvalidDate && Modified <= Since) {
    close(Handle);
    Res.status = 304;
    return;
  }
  Res.status = 200;
  if (FStreamFiles && Info.st_size > 0)
    return SendFile(Res, Handle, static_cast<size_t>(Info.st_size), ContentTypeOf(FileName));
  close(Handle);
  Res.set_content(Info.st_size > 0 ? ReadWholeFile(FileName) : std::string(), ContentTypeOf(FileName));
}

// One line per failure on standard error, written at once so that parallel requests do not mix.
// The path comes from the client: control bytes in it could forge lines of their own.
void TPageServer::ReportError(const std::string& Path, const std::string& Report) {
  std::string Line = "ovrel_con: " + Path + ": " + Report;
  for (char& C : Line)
    if (static_cast<unsigned char>(C) < ' ') C = '?';
  Line += '\n';
  std::lock_guard<std::mutex> Guard(FReportLock);
  if (write(STDERR_FILENO, Line.data(), Line.size()) < 0) return;
}
