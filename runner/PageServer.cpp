/*
 * Turns each cpp-httplib request into a TPageRequest, asks TPageSite what the path names, and then
 * runs a page through TPageRunner, sends a file, redirects, or answers with a ServerPage. Install
 * registers Handle for every method, and only methods that may carry a body get a ContentReader.
 * Handle reads the body, adds a URL-encoded form, and passes the request on to Serve. The server's
 * own error, exception and post-routing handlers finish answers that no route built, and put a
 * Date header on every answer.
 */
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
TDateTime UnixToDate(time_t seconds) {
  struct tm parts {};
  TDateTime value = InvalidDate;
  // gmtime_r gives UTC, and a moment it cannot split, or one TryEncodeDateTime rejects, becomes
  // InvalidDate.
  if (!gmtime_r(&seconds, &parts) ||
      !TryEncodeDateTime(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min,
                         parts.tm_sec, 0, value))
    return InvalidDate;
  return value;
}

// Headers that cpp-httplib adds to a request for the connection's addresses: not the client's.
bool IsConnectionField(const std::string& Name) {
  return Name == "REMOTE_ADDR" || Name == "REMOTE_PORT" || Name == "LOCAL_ADDR" || Name == "LOCAL_PORT";
}

std::string Trimmed(std::string_view Text) {
  const size_t first = Text.find_first_not_of(" \t");
  if (first == std::string_view::npos) return std::string();
  const size_t last = Text.find_last_not_of(" \t");
  // Only spaces and tabs are cut, and a text made only of them gives an empty string.
  return std::string(Text.substr(first, last - first + 1));
}

// "a=1; b=2": every pair of every Cookie header.
void ReadCookies(const httplib::Request& req, TPageFields& cookies) {
  const size_t count = req.get_header_value_count("Cookie");
  for (size_t i = 0; i < count; ++i) {
    const std::string line = req.get_header_value("Cookie", i);
    size_t start = 0;
    while (start < line.size()) {
      size_t end = line.find(';', start);
      if (end == std::string::npos) end = line.size();
      const std::string_view pair = std::string_view(line).substr(start, end - start);
      const size_t equals = pair.find('=');
      // A pair with no "=" is dropped, and duplicates are kept in order. For example, "a=1; b;
      // a=2" gives a=1 and a=2.
      if (equals != std::string_view::npos)
        cookies.push_back({Trimmed(pair.substr(0, equals)), Trimmed(pair.substr(equals + 1))});
      // Stepping past the ";" leaves the space after it, which Trimmed removes.
      start = end + 1;
    }
  }
}

bool HasContentType(const httplib::Request& req, std::string_view type) {
  const std::string value = LowerCase(req.get_header_value("Content-Type"));
  // The match is a prefix without regard to case, so "Application/X-WWW-Form-Urlencoded;
  // charset=GBK" matches. Type itself must be lower case.
  return value.compare(0, type.size(), type) == 0;
}

// Reads the body through the library: a multipart body as its fields, any other as its bytes.
bool ReadBody(const httplib::Request& req, const httplib::ContentReader& reader, TPageRequest& Request) {
  if (!req.is_multipart_form_data())
    return reader([&Request](const char* Data, size_t length) {
      Request.Body.append(Data, length);
      return true;
    });
  return reader(
      [&Request](const httplib::MultipartFormData& part) {
        // Each part header starts a new field with an empty value, and only the part's name is
        // kept. The data callback then adds to the last field started.
        Request.Form.push_back({part.name, std::string()});
        return true;
      },
      [&Request](const char* Data, size_t length) {
        Request.Form.back().Value.append(Data, length);
        return true;
      });
}

TPageRequest PageRequestOf(const httplib::Request& req) {
  TPageRequest request;
  request.Method = req.method;
  request.Path = req.path;
  // A repeated query name gives one entry per occurrence.
  for (const auto& [name, value] : req.params) request.Query.push_back({name, value});
  for (const auto& [name, value] : req.headers)
    if (!IsConnectionField(name)) request.Headers.push_back({name, value});
  ReadCookies(req, request.Cookies);
  return request;
}

void AddUrlEncodedForm(const httplib::Request& req, TPageRequest& Request) {
  // This reads Request.Body, so it has to run after ReadBody. A request without a body gets no
  // fields.
  if (!HasContentType(req, "application/x-www-form-urlencoded")) return;
  httplib::Params fields;
  httplib::detail::parse_query_text(Request.Body, fields);
  for (const auto& [name, value] : fields) Request.Form.push_back({name, value});
}

void SetServerPage(httplib::Response& res, int status, const std::string& detail) {
  res.status = status;
  res.set_content(ServerPage(status, detail), "text/html; charset=GBK");
}

// A file sent in pieces as the connection takes them; the descriptor closes with the answer.
void SendFile(httplib::Response& res, int handle, size_t Size, const std::string& type) {
  // The descriptor lives in a shared_ptr that every copy of the provider holds. It closes when the
  // last copy goes, which happens after the answer is sent or the connection drops.
  auto file = std::shared_ptr<int>(new int(handle), [](int* fd) {
    close(*fd);
    delete fd;
  });
  res.set_content_provider(Size, type, [file](size_t offset, size_t length, httplib::DataSink& sink) {
    char buffer[65536];
    // pread at the offset the library asks for uses no shared file position, reading at most 64
    // KiB per call. A read that fails or hits the end returns false, and the answer stops there.
    const ssize_t read = pread(*file, buffer, std::min(length, sizeof buffer), static_cast<off_t>(offset));
    if (read <= 0) return false;
    return sink.write(buffer, static_cast<size_t>(read));
  });
}

}  // namespace

std::string HttpDateNow() {
  // Each thread formats the date at most once per second and reuses that text for the rest of the
  // second.
  thread_local time_t second = 0;
  thread_local std::string text;
  const time_t now = time(nullptr);
  if (now != second || text.empty()) {
    second = now;
    text = FormatHttpDate(UnixToDate(now));
  }
  return text;
}

TPageServer::TPageServer(const TServeSettings& settings)
    : FSettings(settings), FSite(settings.Root), FRunner(settings.TimeLimit) {
  if (settings.PreviewPage.empty()) return;
  // The real path is stored because TSiteEntry::FileName is a real path, and PageText compares the
  // two. If realpath fails, the expanded name stays.
  FPreviewPage = ExpandFileName(settings.PreviewPage);
  if (char* real = realpath(FPreviewPage.c_str(), nullptr)) {
    FPreviewPage = real;
    std::free(real);
  }
}

void TPageServer::Install(httplib::Server& server, bool listening) {
  FStreamFiles = listening;
  auto plain = [this](const httplib::Request& req, httplib::Response& res) { Handle(req, res, nullptr); };
  auto withBody = [this](const httplib::Request& req, httplib::Response& res, const httplib::ContentReader& reader) {
    Handle(req, res, &reader);
  };
  // GET and OPTIONS never get a ContentReader, so their bodies are never read.
  server.Get(".*", plain);
  server.Options(".*", plain);
  server.Post(".*", withBody);
  server.Put(".*", withBody);
  server.Patch(".*", withBody);
  server.Delete(".*", withBody);
  server.set_payload_max_length(FSettings.BodyLimit);
  server.set_keep_alive_max_count(1000);
  // Answers the library makes itself (400, 413, ...) get a page and the date as well.
  server.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    // Only answers that have no body and a status of 400 or above get the page, so redirects, 304
    // and pages already built stay as they are.
    if (res.body.empty() && !res.content_length_ && res.status >= 400) SetServerPage(res, res.status, "");
  });
  server.set_exception_handler([this](const httplib::Request& req, httplib::Response& res, std::exception_ptr error) {
    std::string message;
    try {
      std::rethrow_exception(error);
    } catch (const TOvrException& e) {
      // A kernel exception gives its Message, and any other std::exception gives what().
      message = e.Message();
    } catch (const std::exception& e) {
      message = e.what();
    } catch (...) {
      message = "unknown failure";
    }
    ReportError(req.path, message);
    SetServerPage(res, 500, HtmlText(message));
  });
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    // This runs for every routed answer, error pages included.
    res.set_header("Date", HttpDateNow());
  });
  const size_t workers = FSettings.Workers;
  // The task queue is the pool of worker threads, so Workers is how many requests run at once.
  server.new_task_queue = [workers] { return new httplib::ThreadPool(workers); };
}

void TPageServer::Handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader) {
  TPageRequest request = PageRequestOf(req);
  // The reader is called only when a body is announced. A request with neither header keeps an
  // empty Body and Form.
  const bool hasBody = req.has_header("Content-Length") || req.has_header("Transfer-Encoding");
  if (reader && hasBody && !ReadBody(req, *reader, request)) {
    // A status of 400 or above that the library already set, such as 413, is kept. Anything lower
    // becomes 400.
    if (res.status < 400) res.status = 400;
    SetServerPage(res, res.status, "");
    return;
  }
  AddUrlEncodedForm(req, request);
  Serve(req, res, request);
}

void TPageServer::Serve(const httplib::Request& req, httplib::Response& res, TPageRequest& Request) {
  const TSiteEntry entry = FSite.Find(req.path);
  switch (entry.Target) {
    case stPage: ServePage(entry.FileName, Request, res); return;
    case stFile: ServeFile(entry.FileName, req, res); return;
    case stFolder: {
      // The raw target keeps the client's own encoding of the path. For example, "/docs?x=1" is
      // sent to "/docs/?x=1".
      const std::string target = req.target.substr(0, req.target.find('?'));
      const size_t query = req.target.find('?');
      res.status = 301;
      res.set_header("Location", target + "/" + (query == std::string::npos ? "" : req.target.substr(query)));
      return;
    }
    case stForbidden: SetServerPage(res, 403, Utf8ToAnsi("这个路径不能访问。")); return;
    case stNotFound: SetServerPage(res, 404, Utf8ToAnsi("找不到这个文件。")); return;
  }
}

void TPageServer::ServePage(const std::string& FileName, const TPageRequest& Request, httplib::Response& res) {
  // Run raises on kernel failures, and these go through the exception handler as a 500.
  TPageResult result = FRunner.Run(FileName, PageText(FileName), Request);
  // Failed pages are logged by their request path, which ReportError makes printable.
  if (!result.ErrorReport.empty()) ReportError(Request.Path, result.ErrorReport);
  res.status = result.Status;
  // Headers are added with emplace, so a name the page sets twice is sent twice.
  for (TPageField& header : result.Headers) res.headers.emplace(std::move(header.Name), std::move(header.Value));
  res.set_content(std::move(result.Body), result.ContentType);
}

std::string TPageServer::PageText(const std::string& FileName) const {
  if (!FPreviewPage.empty() && FileName == FPreviewPage) return ReadWholeFile(FSettings.PreviewText);
  return ReadWholeFile(FileName);
}

// Files change while they are served; what is sent is what was there when they were opened.
void TPageServer::ServeFile(const std::string& FileName, const httplib::Request& req, httplib::Response& res) {
  // Anything other than GET or HEAD on a static file answers 405 and names the allowed methods.
  if (req.method != "GET" && req.method != "HEAD") {
    res.set_header("Allow", "GET, HEAD");
    SetServerPage(res, 405, "");
    return;
  }
  const int handle = open(FileName.c_str(), O_RDONLY | O_CLOEXEC);
  struct stat info {};
  // A file that cannot be opened or examined answers 404, the same as one that is missing.
  if (handle < 0 || fstat(handle, &info) != 0) {
    if (handle >= 0) close(handle);
    SetServerPage(res, 404, Utf8ToAnsi("找不到这个文件。"));
    return;
  }
  const TDateTime modified = UnixToDate(info.st_mtime);
  res.set_header("Last-Modified", FormatHttpDate(modified));
  const TDateTime since = req.has_header("If-Modified-Since") ? ParseHttpDate(req.get_header_value("If-Modified-Since"))
                                                               : InvalidDate;
  // A 304 is sent only when both dates are valid and the file is no newer than the client's copy.
  // It carries Last-Modified and no body.
  if (since != InvalidDate && modified != InvalidDate && modified <= since) {
    close(handle);
    res.status = 304;
    return;
  }
  res.status = 200;
  // An empty file, or one on a server that does not listen, closes the descriptor and is read by
  // name in one piece.
  if (FStreamFiles && info.st_size > 0)
    return SendFile(res, handle, static_cast<size_t>(info.st_size), ContentTypeOf(FileName));
  close(handle);
  res.set_content(info.st_size > 0 ? ReadWholeFile(FileName) : std::string(), ContentTypeOf(FileName));
}

// One line per failure on standard error, written at once so that parallel requests do not mix.
// The path comes from the client: control bytes in it could forge lines of their own.
void TPageServer::ReportError(const std::string& path, const std::string& report) {
  // For example, a path holding a newline is written with "?" in its place, so each failure stays
  // on one line.
  std::string line = "ovrel_con: " + path + ": " + report;
  for (char& c : line)
    if (static_cast<unsigned char>(c) < ' ') c = '?';
  line += '\n';
  std::lock_guard<std::mutex> guard(FReportLock);
  // Nothing can be done if standard error itself fails, so the result is only checked.
  if (write(STDERR_FILENO, line.data(), line.size()) < 0) return;
}
