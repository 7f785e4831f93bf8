/*
 * Runs the server commands. The command line becomes TServeOptions, the stop signals are blocked,
 * the kernel is loaded, and an httplib HTTP server or a FastCGI responder serves until SIGINT,
 * SIGTERM or SIGHUP. Only TStopSignals's thread takes those signals through sigwait; its callback
 * stops the server so the listening call returns. The mask must be set before any thread exists,
 * since threads inherit it. A usage error answers rcCannotRead, a failed listen or any exception
 * rcFailure, and a stop rcSuccess.
 */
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

// The digit check turns away empty text, signs and spaces before conversion; then the range.
// Example: "--port 70000" fails with "--port needs a whole number from 0 to 65535".
int64_t WholeNumber(const std::string& option, const std::string& Text, int64_t low, int64_t high) {
  int64_t value = 0;
  if (Text.empty() || Text.find_first_not_of("0123456789") != std::string::npos || !TryStrToInt(Text, value) ||
      value < low || value > high)
    throw EUsage(option + " needs a whole number from " + std::to_string(low) + " to " + std::to_string(high) +
                 ", not \"" + Text + "\"");
  return value;
}

std::chrono::milliseconds Seconds(const std::string& option, const std::string& Text) {
  char* end = nullptr;
  const double value = std::strtod(Text.c_str(), &end);
  // strtod leaves end at the start of empty text, which then looks fully read, hence the empty
  // test. Example: "1.5" becomes 1500 ms, and "2.0004" rounds to 2000 ms.
  if (Text.empty() || *end != '\0' || !std::isfinite(value) || value < 0 || value > 86400)
    throw EUsage(option + " needs a number of seconds from 0 to 86400, not \"" + Text + "\"");
  return std::chrono::milliseconds(static_cast<int64_t>(std::llround(value * 1000)));
}

TServeOptions ParseOptions(const std::vector<std::string>& Args) {
  TServeOptions options;
  std::vector<std::string> free;
  // Moves i onto the value so the loop skips it; a missing value is a usage error.
  auto value = [&Args](size_t& i) -> const std::string& {
    if (i + 1 >= Args.size()) throw EUsage(Args[i] + " needs a value");
    return Args[++i];
  };
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    // A later option overrides an earlier one, and the last of --serve and --fastcgi chooses the
    // mode.
    if (arg == "--serve") options.Mode = smHttp, options.Settings.Root = value(i);
    else if (arg == "--fastcgi") options.Mode = smFastCgi, options.FastCgiAddress = value(i);
    else if (arg == "--port") options.Port = static_cast<int>(WholeNumber(arg, value(i), 0, 65535));
    else if (arg == "--host") options.Host = value(i);
    else if (arg == "--workers") options.Settings.Workers = static_cast<size_t>(WholeNumber(arg, value(i), 1, 1024));
    else if (arg == "--time-limit") options.Settings.TimeLimit = Seconds(arg, value(i));
    else if (arg == "--body-limit") options.Settings.BodyLimit = static_cast<size_t>(WholeNumber(arg, value(i), 0, INT64_MAX));
    else if (arg == "--preview") {
      options.Settings.PreviewPage = value(i);
      options.Settings.PreviewText = value(i);
    } else if (!arg.empty() && arg[0] == '-') throw EUsage("unknown option " + arg);
    else free.push_back(arg);
  }
  if (options.Mode == smFastCgi && options.Settings.Root.empty() && free.size() == 1) options.Settings.Root = free[0], free.clear();
  if (!free.empty()) throw EUsage("unexpected argument \"" + free[0] + "\"");
  if (options.Settings.Root.empty()) options.Settings.Root = ".";
  return options;
}

sigset_t StopSignalSet() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) sigaddset(&signals, signal);
  return signals;
}

// Before any thread starts: every thread then leaves the stop signals to TStopSignals, and a
// client that goes away mid-answer is a failed write, not the server's end.
void BlockStopSignals() {
  const sigset_t signals = StopSignalSet();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// Waits in a thread of its own for SIGINT, SIGTERM or SIGHUP and then calls onSignal once.
class TStopSignals {
public:
  // The thread inherits the mask that BlockStopSignals set, which sigwait needs: a blocked signal
  // stays pending until sigwait takes it.
  explicit TStopSignals(std::function<void()> onSignal) : FOnSignal(std::move(onSignal)), FSignals(StopSignalSet()) {
    FThread = std::thread([this] {
      int signal = 0;
      sigwait(&FSignals, &signal);
      if (!FEnding) FOnSignal();
    });
  }
  ~TStopSignals() {
    // FEnding is set before the waking SIGTERM, so a wait ended by the destructor itself runs no
    // callback.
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

// An IPv6 literal needs brackets in a URL: "::1" gives "[::1]".
std::string UrlHost(const std::string& host) { return host.find(':') != std::string::npos ? "[" + host + "]" : host; }

// SO_REUSEPORT, which the library would also set, lets a second server take the same port
// unnoticed; one server per port is what a user expects.
void ListenSocketOptions(socket_t socket) {
  const int yes = 1;
  setsockopt(socket, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
  setsockopt(socket, IPPROTO_TCP, TCP_NODELAY, &yes, sizeof yes);
}

int ServeHttp(const TServeOptions& options) {
  TPageServer pages(options.Settings);
  httplib::Server server;
  pages.Install(server);
  server.set_socket_options(ListenSocketOptions);
  // With port 0 the system chooses, and bind_to_any_port answers that port or -1. The port printed
  // below is the one bound.
  const int port = options.Port == 0 ? server.bind_to_any_port(options.Host)
                                     : (server.bind_to_port(options.Host, options.Port) ? options.Port : -1);
  if (port < 0) {
    std::fprintf(stderr, "ovrel_con: cannot listen on %s port %d\n", options.Host.c_str(), options.Port);
    return rcFailure;
  }
  // The library's stop does nothing until the server runs, so a signal that comes between the
  // bind and the start of the listening loop waits for the loop (or for its failure to start).
  std::atomic<bool> ended{false};
  // Declared after server, so it is destroyed first and its thread is joined while the server
  // still exists.
  TStopSignals signals([&server, &ended] {
    while (!server.is_running() && !ended) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    server.stop();
  });
  Say("Serving " + pages.Settings().Root + " at http://" + UrlHost(options.Host) + ":" + std::to_string(port) + "/\n");
  server.listen_after_bind();
  // Lets a callback still waiting leave its loop when the listening loop has ended or never
  // started.
  ended = true;
  return rcSuccess;
}

int ServeFastCgi(const TServeOptions& options) {
  TFastCgiResponder responder(options.Settings, options.FastCgiAddress);
  TStopSignals signals([&responder] { responder.Stop(); });
  Say("FastCGI responder for " + options.Settings.Root + " at " + responder.BoundAddress() + "\n");
  responder.Run();
  return rcSuccess;
}

// HTTP dates are written with colons whatever the user's locale says.
void FixTimeSeparator() {
  // A process-wide setting, changed before any server thread starts.
  TFormatSettings settings = FormatSettings();
  settings.TimeSeparator = ":";
  SetFormatSettings(settings);
}

}  // namespace

// Parsing touches nothing; stop signals are blocked before the kernel or a server can start a
// thread. An exception while loading or serving is printed and leaves rcFailure. The kernel is
// shut down in every case, and an exception from that is swallowed so the exit code stands.
int RunServeCommand(const std::vector<std::string>& arguments) {
  TServeOptions options;
  try {
    options = ParseOptions(arguments);
  } catch (const EUsage& e) {
    std::fprintf(stderr, "ovrel_con: %s\n%s", e.what(), Usage);
    return rcCannotRead;
  }
  BlockStopSignals();
  FixTimeSeparator();
  int result = rcFailure;
  try {
    LoadKernel(KernelLibraryName);
    result = options.Mode == smHttp ? ServeHttp(options) : ServeFastCgi(options);
  } catch (...) {
    std::fprintf(stderr, "ovrel_con: %s\n", CurrentExceptionMessage().c_str());
  }
  try {
    ShutdownKernel();
  } catch (...) {
  }
  return result;
}

// Findable by name even when the library hides its symbols by default. Count strings are copied,
// so no trailing null is needed.
extern "C" __attribute__((visibility("default"))) int OvrelServeCommand(int Count, const char* const* arguments) {
  return RunServeCommand(std::vector<std::string>(arguments, arguments + Count));
}
