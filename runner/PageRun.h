#pragma once
// Running server pages for a page server: a pool of kernel engines (a worker takes one for a
// request and gives it back; engines share no state), a watch that stops a page running longer
// than the time limit, and one page run from its text and request to the answer's parts.

#include <chrono>
#include <condition_variable>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "PageExchange.h"

class TOvrEngine;

// Engines made on demand, so there are never more than the requests running at once.
class TEnginePool {
public:
  class TLease {
  public:
    TLease(TEnginePool& pool, std::unique_ptr<TOvrEngine> engine);
    TLease(TLease&&) = default;
    ~TLease();
    TOvrEngine& operator*() const { return *FEngine; }
    TOvrEngine* operator->() const { return FEngine.get(); }

  private:
    TEnginePool* FPool;
    std::unique_ptr<TOvrEngine> FEngine;
  };

  TEnginePool() = default;
  ~TEnginePool();
  TEnginePool(const TEnginePool&) = delete;
  TEnginePool& operator=(const TEnginePool&) = delete;
  TLease Acquire();

private:
  void GiveBack(std::unique_ptr<TOvrEngine> engine);

  std::mutex FLock;
  std::vector<std::unique_ptr<TOvrEngine>> FIdle;
};

// One thread that asks the kernel to stop every run that outlives the time limit.
class TRunWatch {
  struct TEntry {
    std::chrono::steady_clock::time_point Deadline;
    TOvrEngine* Engine;
    bool Fired;
  };

public:
  // A limit of zero watches nothing.
  explicit TRunWatch(std::chrono::milliseconds limit);
  ~TRunWatch();
  TRunWatch(const TRunWatch&) = delete;
  TRunWatch& operator=(const TRunWatch&) = delete;

  // Watches Engine's run for the ticket's lifetime.
  class TTicket {
  public:
    TTicket(TRunWatch& watch, TOvrEngine& engine);
    ~TTicket();
    TTicket(const TTicket&) = delete;
    TTicket& operator=(const TTicket&) = delete;
    // True once the watch has asked for the stop.
    bool Fired() const;

  private:
    TRunWatch& FWatch;
    std::list<TEntry>::iterator FEntry;
  };

private:
  void Loop();
  void StopOverdue(std::chrono::steady_clock::time_point now);

  std::chrono::milliseconds FLimit;
  mutable std::mutex FLock;
  std::condition_variable FChanged;
  std::list<TEntry> FEntries;
  // When the watch wakes next on its own; a later deadline needs no wake-up call.
  std::chrono::steady_clock::time_point FWakeAt = std::chrono::steady_clock::time_point::max();
  bool FEnding = false;
  std::thread FThread;
};

// What a page run answers.
struct TPageResult {
  int Status = 200;
  std::string ContentType;
  TPageFields Headers;
  std::string Body;
  std::string ErrorReport;  // the kernel's one-line report when the page failed
};

class TPageRunner {
public:
  TPageRunner(std::chrono::milliseconds timeLimit);
  // Runs Code as the server page FileName (its includes are found beside it) for Request.
  // A script error answers 500, a page stopped at the time limit 503, each with a page that
  // shows the error report. Kernel failures raise.
  TPageResult Run(const std::string& FileName, const std::string& Code, const TPageRequest& Request);
  std::chrono::milliseconds TimeLimit() const { return FTimeLimit; }

private:
  TPageResult Failure(int status, const std::string& report) const;

  std::chrono::milliseconds FTimeLimit;
  TEnginePool FEngines;
  TRunWatch FWatch;
};

// Text made safe to stand in HTML.
std::string HtmlText(const std::string& Text);
// A small HTML page for an answer that the server makes itself (404, 500, ...), in GBK.
std::string ServerPage(int status, const std::string& detail);
// The reason phrase of a status ("Not Found").
const char* StatusText(int status);
