#pragma once
// ovrel_con's FastCGI responder (libfcgi): a web server in front (nginx, Apache) passes requests
// over FastCGI; each is handed, as the HTTP request it stands for, to the very routes of the
// development server, and the answer goes back as a FastCGI response. Worker threads accept
// requests on one listening socket.

#include <atomic>
#include <string>

#include "PageServer.h"

class TFastCgiResponder {
public:
  // Listens on Address ("127.0.0.1:9000"; port 0 picks a free one). Raises Exception when
  // the address is malformed or cannot be bound.
  TFastCgiResponder(const TServeSettings& settings, const std::string& Address);
  ~TFastCgiResponder();
  TFastCgiResponder(const TFastCgiResponder&) = delete;
  TFastCgiResponder& operator=(const TFastCgiResponder&) = delete;

  // The address actually bound, "127.0.0.1:9000".
  std::string BoundAddress() const;
  // Serves until Stop; answers when every worker has ended.
  void Run();
  // Ends Run: the listening socket is shut, so waiting workers wake up. Safe from another thread.
  void Stop();

private:
  class TEmbeddedServer;
  void Work();

  std::unique_ptr<TEmbeddedServer> FHttp;
  TPageServer FPages;
  int FSocket = -1;
  std::atomic<bool> FStopping{false};
};
