#include "ServeCommand.h"

#include <httplib.h>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <functional>
#include <thread>

#include "ConsoleRun.h"
#include "FastCgiServe.h"
#include "PageServer.h"
#include "WinApi.h"
#include "ovru.h"

namespace {

enum TServeMode { smHttp, smFastCgi };

struct TServeOptions {
  TServeMode Mode = smHttp;
  TServeSettings Settings;
  std::string Host = "127.0.0.1";
  int Port = 8080;
  std::string FastCgiAddress;
};

class EUsage : public std::exception {
public:
  explicit EUsage(std::string Message) : FMessage(std::move(Message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

const char* const Usage =
    "usage: ovrel_con --serve DIR [--port N] [--host ADDR] [OPTIONS]\n"
    "       ovrel_con --fastcgi ADDR:PORT [DIR] [OPTIONS]\n"
    "OPTIONS: --workers N  --time-limit SECONDS  --body-limit BYTES  --preview PAGE TEXTFILE\n";

int64_t WholeNumber(const std::string& Option, const std::string& Text, int64_t Low, int64_t High) {
  int64_t Value = 0;
  if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(Text, Value) ||
      Value < Low || Value > High)
    throw EUsage(Option + " needs a whole number from " + std::to_string(Low) + " to " + std::to_string(High) +
                 ", not \"" + Text + "\"");
  return Value;
}

std::chrono::milliseconds Seconds(const std::string& Option, const std::string& Text) {
  char* End = nullptr;
  const double Value = std::strtod(Text.c_str(), &End);
  if (Text.empty() || *End != '\0' || !std::isfinite(Value) || Value < 0 || Value > 86400)
    throw EUsage(Option + " needs a number of seconds from 0 to 86400, not \"" + Text + "\"");
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(Value * 1000)));
}

TServeOptions ParseOptions(const std::vector<std::string>& Args) {
  TServeOptions Options;
  std::vector<std::string> Free;
  auto Value = [&Args](size_t& I) -> const std::string& {
    if (I + 1 >= Args.size()) throw EUsage(Args[I] + " needs a value");
    return Args[++I];
  };
  for (size_t I = 0; I < Args.size(); ++I) {
    const std::string& Arg = Args[I];
    if (Arg == "--serve") Options.Mode = smHttp, Options.Settings.Root = Value(I);
    else if (Arg == "--fastcgi") Options.Mode = smFastCgi, Options.FastCgiAddress = Value(I);
    else if (Arg == "--port") Options.Port = static_cast<int>(WholeNumber(Arg, Value(I), 0, 65535));
    else if (Arg == "--host") Options.Host = Value(I);
    else if (Arg == "--workers") Options.Settings.Workers = static_cast<size_t>(WholeNumber(Arg, Value(I), 1, 1024));
    else if (Arg == "--time-limit") Options.Settings.TimeLimit = Seconds(Arg, Value(I));
    else if (Arg == "--body-limit") Options.Settings.BodyLimit = static_cast<size_t>(WholeNumber(Arg, Value(I), 0, INT64_MAX));
    else if (Arg == "--preview") {
      Options.Settings.PreviewPage = Value(I);
      Options.Settings.PreviewText = Value(I);
    } else if (!Arg.empty() && Arg[0] == '-') throw EUsage("unknown option " + Arg);
    else Free.push_back(Arg);
  }
  if (Options.Mode == smFastCgi && Options.Settings.Root.empty() && Free.size() == 1) Options.Settings.Root = Free[0], Free.clear();
  if (!Free.empty()) throw EUsage("unexpected argument \"" + Free[0] + "\"");
  if (Options.Settings.Root.empty()) Options.Settings.Root = ".";
  return Options;
}

sigset_t StopSignalSet() {
  sigset_t Signals;
  sigemptyset(&Signals);
  for (int Signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&Signals, Signal);
  return Signals;
}

// Before any thread starts: every thread then leaves the stop signals to TStopSignals, and a
// client that goes away mid-answer is a failed write, not the server's end.
void BlockStopSignals() {
  const sigset_t Signals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &Signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// Waits in a thread of its own for SIGINT, SIGTERM or SIGHUP and then calls OnSignal once.
class TStopSignals {
public:
  explicit TStopSignals(std::function<void()> OnSignal) : FOnSignal(std::move(OnSignal)), FSignals(StopSignalSet()) {
    FThread = std::thread([this] {
      int Signal = 0;
      sigwait(&FSignals, &Signal);
      if (!FEnding) FOnSignal();
    });
  }
  ~TStopSignals() {
    FEnding = true;
    pthread_kill(FThread.native_handle(), SIGTERM);
    FThread.join();
  }

private:
  std::function<void()> FOnSignal;
  sigset_t FSignals;
  std::atomic<bool> FEnding{false};
  std::thread FThread;
};

void Say(const std::string& Text) {
  std::fputs(Text.c_str(), stdout);
  std::fflush(stdout);
}

std::string UrlHost(const std::string& Host) { return Host.find(':') != std::string::npos ? "[" + Host + "]" : Host; }

// SO_REUSEPORT, which the library would also set, lets a second server take the same port
// unnoticed; one server per port is what a user expects.
void ListenSocketOptions(socket_t Socket) {
  const int Yes = 1;
  setsockopt(Socket, SOL_SOCKET, SO_REUSEADDR, &Yes, sizeof Yes);
  setsockopt(Socket, IPPROTO_TCP, TCP_NODELAY, &Yes, sizeof Yes);
}

int ServeHttp(const TServeOptions& Options) {
  TPageServer Pages(Options.Settings);
  httplib::Server Server;
  Pages.Install(Server);
  Server.set_socket_options(ListenSocketOptions);
  const int Port = Options.Port == 0 ? Server.bind_to_any_port(Options.Host)
                                     : (Server.bind_to_port(Options.Host, Options.Port) ? Options.Port : -1);
  if (Port < 0) {
    std::fprintf(stderr, "ovrel_con: cannot listen on %s port %d\n", Options.Host.c_str(), Options.Port);
    return rcFailure;
  }
  // The library's stop does nothing until the server runs, so a signal that comes between the
  // bind and the start of the listening loop waits for the loop (or for its failure to start).
  std::atomic<bool> Ended{false};
  TStopSignals Signals([&Server, &Ended] {
    while (!Server.is_running() && !Ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    Server.stop();
  });
  Say("Serving " + Pages.Settings().Root + " at http://" + UrlHost(Options.Host) + ":" + std::to_string(Port) + "/\n");
  Server.listen_after_bind();
  Ended = true;
  return rcSuccess;
}

int ServeFastCgi(const TServeOptions& Options) {
  TFastCgiResponder Responder(Options.Settings, Options.FastCgiAddress);
  TStopSignals Signals([&Responder] { Responder.Stop(); });
  Say("FastCGI responder for " + Options.Settings.Root + " at " + Responder.BoundAddress() + "\n");
  Responder.Run();
  return rcSuccess;
}

// HTTP dates are written with colons whatever the user's locale says.
void FixTimeSeparator() {
  TFormatSettings Settings = FormatSettings();
  Settings.TimeSeparator = ":";
  SetFormatSettings(Settings);
}

}  // namespace

int RunServeCommand(const std::vector<std::string>& Arguments) {
  TServeOptions Options;
  try {
    Options = ParseOptions(Arguments);
  } catch (const EUsage& E) {
    std::fprintf(stderr, "ovrel_con: %s\n%s", E.what(), Usage);
    return rcCannotRead;
  }
  BlockStopSignals();
  FixTimeSeparator();
  int Result = rcFailure;
  try {
    LoadKernel(KernelLibraryName);
    Result = Options.Mode == smHttp ? ServeHttp(Options) : ServeFastCgi(Options);
  } catch (...) {
    std::fprintf(stderr, "ovrel_con: %s\n", CurrentExceptionMessage().c_str());
  }
  try {
    ShutdownKernel();
  } catch (...) {
  }
  return Result;
}

extern "C" __attribute__((visibility("default"))) int OvrelServeCommand(int Count, const char* const* Arguments) {
  return RunServeCommand(std::vector<std::string>(Arguments, Arguments + Count));
}
