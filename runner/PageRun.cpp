/*
 * Run takes an engine from the pool, sends what the page writes into the answer's body, and keeps
 * a TRunWatch ticket alive while Execute runs. The watch thread sleeps until the earliest deadline
 * still unfired. A ticket wakes it early only when its deadline comes before that time. Engines,
 * entries and the wake time are shared across threads, so each is touched only under its class's
 * mutex.
 */
#include "PageRun.h"

#include <cstdio>

#include "CodePage.h"
#include "ovru.h"

// TEnginePool

TEnginePool::TLease::TLease(TEnginePool& pool, std::unique_ptr<TOvrEngine> engine)
    : FPool(&pool), FEngine(std::move(engine)) {}

TEnginePool::TLease::~TLease() {
  // A lease that was moved from has no engine and gives nothing back.
  if (FEngine) FPool->GiveBack(std::move(FEngine));
}

TEnginePool::~TEnginePool() = default;

TEnginePool::TLease TEnginePool::Acquire() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    if (!FIdle.empty()) {
      // The pool hands out the engine that came back last.
      std::unique_ptr<TOvrEngine> engine = std::move(FIdle.back());
      FIdle.pop_back();
      return TLease(*this, std::move(engine));
    }
  }
  // The engine is made outside the lock, so other workers are not held up while it is built.
  return TLease(*this, std::make_unique<TOvrEngine>(nullptr));
}

void TEnginePool::GiveBack(std::unique_ptr<TOvrEngine> engine) {
  std::lock_guard<std::mutex> guard(FLock);
  FIdle.push_back(std::move(engine));
}

// TRunWatch

TRunWatch::TRunWatch(std::chrono::milliseconds limit) : FLimit(limit) {
  // Without a limit there is no thread, and every ticket gets a deadline of time_point::max, which
  // Loop would never pick.
  if (FLimit.count() > 0) FThread = std::thread([this] { Loop(); });
}

TRunWatch::~TRunWatch() {
  {
    std::lock_guard<std::mutex> guard(FLock);
    FEnding = true;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
}

TRunWatch::TTicket::TTicket(TRunWatch& watch, TOvrEngine& engine) : FWatch(watch) {
  std::lock_guard<std::mutex> guard(watch.FLock);
  const auto deadline = watch.FLimit.count() > 0 ? std::chrono::steady_clock::now() + watch.FLimit
                                                 : std::chrono::steady_clock::time_point::max();
  FEntry = watch.FEntries.insert(watch.FEntries.end(), TEntry{deadline, &engine, false});
  // The watch thread holds the lock except while it waits, so the constructor always runs while
  // the thread is asleep or before it starts. Waking it is only needed when this deadline comes
  // before the one it sleeps toward.
  if (deadline < watch.FWakeAt) watch.FChanged.notify_all();
}

// The watch stops an engine only under its lock, so once the ticket is gone the engine is safe.
TRunWatch::TTicket::~TTicket() {
  std::lock_guard<std::mutex> guard(FWatch.FLock);
  FWatch.FEntries.erase(FEntry);
}

bool TRunWatch::TTicket::Fired() const {
  std::lock_guard<std::mutex> guard(FWatch.FLock);
  return FEntry->Fired;
}

void TRunWatch::Loop() {
  std::unique_lock<std::mutex> guard(FLock);
  while (!FEnding) {
    auto next = std::chrono::steady_clock::time_point::max();
    // Fired entries are left out so that an overdue run whose stop did not end it does not wake
    // the loop again and again.
    for (const TEntry& entry : FEntries)
      if (!entry.Fired && entry.Deadline < next) next = entry.Deadline;
    FWakeAt = next;
    if (next == std::chrono::steady_clock::time_point::max())
      FChanged.wait(guard);
    else
      FChanged.wait_until(guard, next);
    FWakeAt = std::chrono::steady_clock::time_point::min();
    // A wake-up can come from a timeout, a new ticket, the destructor or a spurious wake. Each of
    // them rescans, and StopOverdue ignores entries that are not yet due.
    StopOverdue(std::chrono::steady_clock::now());
  }
}

// A failed stop leaves the run going; there is nobody to tell but the next deadline.
void TRunWatch::StopOverdue(std::chrono::steady_clock::time_point now) {
  for (TEntry& entry : FEntries) {
    if (entry.Fired || entry.Deadline > now) continue;
    // Fired is set before StopRun, so each entry is asked to stop at most once, even when the stop
    // throws.
    entry.Fired = true;
    try {
      entry.Engine->StopRun();
    } catch (...) {
    }
  }
}

// TPageRunner

namespace {

constexpr const char* PageContentType = "text/html; charset=GBK";
constexpr int StoppedErrorNo = 2013;

std::string SecondsText(std::chrono::milliseconds time) {
  const auto count = time.count();
  // For example, 30000 ms gives "30", 1500 gives "1.5", and 12345 gives "12.3" because of the
  // three significant digits.
  if (count % 1000 == 0) return std::to_string(count / 1000);
  char text[32];
  std::snprintf(text, sizeof text, "%.3g", static_cast<double>(count) / 1000.0);
  return text;
}

}  // namespace

TPageRunner::TPageRunner(std::chrono::milliseconds timeLimit) : FTimeLimit(timeLimit), FWatch(timeLimit) {}

TPageResult TPageRunner::Run(const std::string& FileName, const std::string& Code, const TPageRequest& Request) {
  TEnginePool::TLease engine = FEngines.Acquire();
  TPageResult result;
  // The callback captures the local result, so it must be taken off before the lease returns the
  // engine to the pool.
  engine->SetOnWrite([&result](TOvrEngine*, const void* buffer, int32_t Count) {
    result.Body.append(static_cast<const char*>(buffer), static_cast<size_t>(Count));
  });
  engine->SetFileName(FileName);
  engine->SetPageRequest(Request);
  bool stopped = false;
  {
    TRunWatch::TTicket ticket(FWatch, *engine);
    engine->Execute(Code, true);
    // Fired is read while the ticket still exists. Once the block ends, the entry is erased and
    // the watch can no longer stop this engine.
    stopped = ticket.Fired();
  }
  engine->SetOnWrite(nullptr);
  if (engine->ErrorNo() != 0) {
    // A run counts as stopped at the time limit if the watch fired or the kernel reports error
    // 2013. In that case the answer is 503, and any other error answers 500. Failure builds a
    // fresh result, so whatever the page wrote before it failed is dropped.
    const bool overdue = stopped || engine->ErrorNo() == StoppedErrorNo;
    return Failure(overdue ? 503 : 500, engine->ErrorReport());
  }
  TPageResponse response = engine->PageResponse();
  result.Status = response.Status;
  // A page that set no content type is sent as GBK HTML.
  result.ContentType = response.ContentType.empty() ? PageContentType : response.ContentType;
  result.Headers = std::move(response.Headers);
  return result;
}

TPageResult TPageRunner::Failure(int status, const std::string& report) const {
  TPageResult result;
  result.Status = status;
  result.ContentType = PageContentType;
  result.ErrorReport = report;
  // ServerPage inserts detail unescaped, so the report is escaped here.
  std::string detail = HtmlText(report);
  if (status == 503)
    detail = Utf8ToAnsi("页面运行的时间超过了 " + SecondsText(FTimeLimit) + " 秒的限制，已被停止。") + "<br>" + detail;
  result.Body = ServerPage(status, detail);
  return result;
}

std::string HtmlText(const std::string& Text) {
  std::string html;
  html.reserve(Text.size());
  for (char c : Text) {
    // Only these five characters change. Every byte of 0x80 or above passes through, so multibyte
    // GBK characters stay intact.
    switch (c) {
      case '&': html += "&amp;"; break;
      case '<': html += "&lt;"; break;
      case '>': html += "&gt;"; break;
      case '"': html += "&quot;"; break;
      case '\'': html += "&#39;"; break;
      default: html += c;
    }
  }
  return html;
}

const char* StatusText(int status) {
  switch (status) {
    case 200: return "OK";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 304: return "Not Modified";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 413: return "Payload Too Large";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    // An unknown status gets an empty phrase, so its title is just the number and a space.
    default: return "";
  }
}

std::string ServerPage(int status, const std::string& detail) {
  const std::string title = std::to_string(status) + " " + StatusText(status);
  // Detail goes in as given, so callers must pass text that is already HTML.
  return "<!DOCTYPE html>\r\n<html><head><meta charset=\"GBK\"><title>" + title + "</title></head>\r\n<body><h1>" +
         title + "</h1>\r\n<p>" + detail + "</p>\r\n</body></html>\r\n";
}
