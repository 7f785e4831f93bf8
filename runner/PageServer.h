#pragma once
// The page handling of ovrel_con's servers: routes of an HTTP server (cpp-httplib) that run a
// folder's server pages and send its other files. The development server listens with these
// routes itself; the FastCGI responder hands every request it receives to the same routes.

#include <chrono>
#include <cstddef>
#include <mutex>
#include <string>

#include "PageRun.h"
#include "PageSite.h"

namespace httplib {
class Server;
struct Request;
struct Response;
class ContentReader;
}  // namespace httplib

struct TServeSettings {
  std::string Root;                 // the folder served
  size_t Workers = 16;              // requests served at once
  std::chrono::milliseconds TimeLimit{30000};  // a page running longer gets 503; 0: no limit
  size_t BodyLimit = 8u << 20;      // a request body longer gets 413
  // The editor's preview: the page PreviewPage runs the text of the file PreviewText instead of
  // its own (its includes are still found beside it). Both empty: none.
  std::string PreviewPage;
  std::string PreviewText;
};

class TPageServer {
public:
  explicit TPageServer(const TServeSettings& settings);
  // Gives Server the routes, the limits and the worker threads. A server that never listens
  // itself cannot stream (its writers stop at once), so it gets files whole.
  void Install(httplib::Server& server, bool listening = true);
  const TServeSettings& Settings() const { return FSettings; }

private:
  void Handle(const httplib::Request& req, httplib::Response& res, const httplib::ContentReader* reader);
  void Serve(const httplib::Request& req, httplib::Response& res, TPageRequest& Request);
  void ServePage(const std::string& FileName, const TPageRequest& Request, httplib::Response& res);
  void ServeFile(const std::string& FileName, const httplib::Request& req, httplib::Response& res);
  std::string PageText(const std::string& FileName) const;
  void ReportError(const std::string& path, const std::string& report);

  TServeSettings FSettings;
  TPageSite FSite;
  TPageRunner FRunner;
  std::string FPreviewPage;  // the real path of the previewed page
  bool FStreamFiles = true;
  std::mutex FReportLock;
};

// The current time in the HTTP date form, with colons whatever the user's settings.
std::string HttpDateNow();
