#include "PageRun.h"

#include <cstdio>

#include "CodePage.h"
#include "ovru.h"

// TEnginePool

TEnginePool::TLease::TLease(TEnginePool& Pool, std::unique_ptr<TOvrEngine> Engine)
    : FPool(&Pool), FEngine(std::move(Engine)) {}

TEnginePool::TLease::~TLease() {
  if (FEngine) FPool->GiveBack(std::move(FEngine));
}

TEnginePool::~TEnginePool() = default;

TEnginePool::TLease TEnginePool::Acquire() {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    if (!FIdle.empty()) {
      std::unique_ptr<TOvrEngine> Engine = std::move(FIdle.back());
      FIdle.pop_back();
      return TLease(*this, std::move(Engine));
    }
  }
  return TLease(*this, std::make_unique<TOvrEngine>(nullptr));
}

void TEnginePool::GiveBack(std::unique_ptr<TOvrEngine> Engine) {
  std::lock_guard<std::mutex> Guard(FLock);
  FIdle.push_back(std::move(Engine));
}

// TRunWatch

TRunWatch::TRunWatch(std::chrono::milliseconds Limit) : FLimit(Limit) {
  if (FLimit.count() > 0) FThread = std::thread([this] { Loop(); });
}

TRunWatch::~TRunWatch() {
  {
    std::lock_guard<std::mutex> Guard(FLock);
    FEnding = true;
  }
  FChanged.notify_all();
  if (FThread.joinable()) FThread.join();
}

TRunWatch::TTicket::TTicket(TRunWatch& Watch, TOvrEngine& Engine) : FWatch(Watch) {
  std::lock_guard<std::mutex> Guard(Watch.FLock);
  const auto Deadline = Watch.FLimit.count() > 0 ? std::chrono::steady_clock::now() + Watch.FLimit
                                                 : std::chrono::steady_clock::time_point::max();
  FEntry = Watch.FEntries.insert(Watch.FEntries.end(), TEntry{Deadline, &Engine, false});
  if (Deadline < Watch.FWakeAt) Watch.FChanged.notify_all();
}

// The watch stops an engine only under its lock, so once the ticket is gone the engine is safe.
TRunWatch::TTicket::~TTicket() {
  std::lock_guard<std::mutex> Guard(FWatch.FLock);
  FWatch.FEntries.erase(FEntry);
}

bool TRunWatch::TTicket::Fired() const {
  std::lock_guard<std::mutex> Guard(FWatch.FLock);
  return FEntry->Fired;
}

void TRunWatch::Loop() {
  std::unique_lock<std::mutex> Guard(FLock);
  while (!FEnding) {
    auto Next = std::chrono::steady_clock::time_point::max();
    for (const TEntry& Entry : FEntries)
      if (!Entry.Fired && Entry.Deadline < Next) Next = Entry.Deadline;
    FWakeAt = Next;
    if (Next == std::chrono::steady_clock::time_point::max())
      FChanged.wait(Guard);
    else
      FChanged.wait_until(Guard, Next);
    FWakeAt = std::chrono::steady_clock::time_point::min();
    StopOverdue(std::chrono::steady_clock::now());
  }
}

// A failed stop leaves the run going; there is nobody to tell but the next deadline.
void TRunWatch::StopOverdue(std::chrono::steady_clock::time_point Now) {
  for (TEntry& Entry : FEntries) {
    if (Entry.Fired || Entry.Deadline > Now) continue;
    Entry.Fired = true;
    try {
      Entry.Engine->StopRun();
    } catch (...) {
    }
  }
}

// TPageRunner

namespace {

constexpr const char* PageContentType = "text/html; charset=GBK";
constexpr int StoppedErrorNo = 2013;

std::string SecondsText(std::chrono::milliseconds Time) {
  const auto Count = Time.count();
  if (Count % 1000 == 0) return std::to_string(Count / 1000);
  char Text[32];
  std::snprintf(Text, sizeof Text, "%.3g", static_cast<double>(Count) / 1000.0);
  return Text;
}

}  // namespace

TPageRunner::TPageRunner(std::chrono::milliseconds TimeLimit) : FTimeLimit(TimeLimit), FWatch(TimeLimit) {}

TPageResult TPageRunner::Run(const std::string& FileName, const std::string& Code, const TPageRequest& Request) {
  TEnginePool::TLease Engine = FEngines.Acquire();
  TPageResult Result;
  Engine->SetOnWrite([&Result](TOvrEngine*, const void* Buffer, int32_t Count) {
    Result.Body.append(static_cast<const char*>(Buffer), static_cast<size_t>(Count));
  });
  Engine->SetFileName(FileName);
  Engine->SetPageRequest(Request);
  bool Stopped = false;
  {
    TRunWatch::TTicket Ticket(FWatch, *Engine);
    Engine->Execute(Code, true);
    Stopped = Ticket.Fired();
  }
  Engine->SetOnWrite(nullptr);
  if (Engine->ErrorNo() != 0) {
    const bool Overdue = Stopped || Engine->ErrorNo() == StoppedErrorNo;
    return Failure(Overdue ? 503 : 500, Engine->ErrorReport());
  }
  TPageResponse Response = Engine->PageResponse();
  Result.Status = Response.Status;
  Result.ContentType = Response.ContentType.empty() ? PageContentType : Response.ContentType;
  Result.Headers = std::move(Response.Headers);
  return Result;
}

TPageResult TPageRunner::Failure(int Status, const std::string& Report) const {
  TPageResult Result;
  Result.Status = Status;
  Result.ContentType = PageContentType;
  Result.ErrorReport = Report;
  std::string Detail = HtmlText(Report);
  if (Status == 503)
    Detail = Utf8ToAnsi("页面运行的时间超过了 " + SecondsText(FTimeLimit) + " 秒的限制，已被停止。") + "<br>" + Detail;
  Result.Body = ServerPage(Status, Detail);
  return Result;
}

std::string HtmlText(const std::string& Text) {
  std::string Html;
  Html.reserve(Text.size());
  for (char C : Text) {
    switch (C) {
      case '&': Html += "&amp;"; break;
      case '<': Html += "&lt;"; break;
      case '>': Html += "&gt;"; break;
      case '"': Html += "&quot;"; break;
      case '\'': Html += "&#39;"; break;
      default: Html += C;
    }
  }
  return Html;
}

const char* StatusText(int Status) {
  switch (Status) {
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
    default: return "";
  }
}

std::string ServerPage(int Status, const std::string& Detail) {
  const std::string Title = std::to_string(Status) + " " + StatusText(Status);
  return "<!DOCTYPE html>\r\n<html><head><meta charset=\"GBK\"><title>" + Title + "</title></head>\r\n<body><h1>" +
         Title + "</h1>\r\n<p>" + Detail + "</p>\r\n</body></html>\r\n";
}
