#include "XSession.h"
#include "XClose.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {

using TClock = std::chrono::steady_clock;

// Variables of the caller's desktop that must not reach the session's programs.
const char* const DroppedVariables[] = {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QT_QPA_PLATFORMTHEME",
                                        "XDG_RUNTIME_DIR", "XDG_CONFIG_HOME", "XDG_CACHE_HOME",
                                        "XDG_CURRENT_DESKTOP", "XDG_SESSION_TYPE", "DBUS_SESSION_BUS_ADDRESS",
                                        "SESSION_MANAGER"};

std::string NameOf(const std::string& assignment) { return assignment.substr(0, assignment.find('=')); }

std::vector<std::string> WithVariables(std::vector<std::string> environment, const std::vector<std::string>& added) {
  for (const std::string& variable : added) {
    std::erase_if(environment, [&](const std::string& e) { return NameOf(e) == NameOf(variable); });
    environment.push_back(variable);
  }
  return environment;
}

std::vector<char*> CStrings(const std::vector<std::string>& texts) {
  std::vector<char*> result;
  for (const std::string& t : texts) result.push_back(const_cast<char*>(t.c_str()));
  result.push_back(nullptr);
  return result;
}

int ExitCodeOf(int status) {
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return -1;
}

struct TSpawnOptions {
  pid_t Group = 0;              // 0: a new group led by the program
  std::string WorkingDir;
  int Output = -1;              // descriptor for standard output; -1: /dev/null
  int Descriptor3 = -1;         // passed on as descriptor 3 when not -1
  std::string ErrorLog;         // file for standard error; empty: the test's own
};

// Starts a program with an argument vector (no shell); raises when it cannot be started.
pid_t Spawn(const std::vector<std::string>& arguments, const std::vector<std::string>& environment,
            const TSpawnOptions& options) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.Output >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.Output, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  if (!options.ErrorLog.empty())
    posix_spawn_file_actions_addopen(&actions, 2, options.ErrorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (options.Descriptor3 >= 0) posix_spawn_file_actions_adddup2(&actions, options.Descriptor3, 3);
  if (!options.WorkingDir.empty()) posix_spawn_file_actions_addchdir_np(&actions, options.WorkingDir.c_str());
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&attributes, options.Group);
  std::vector<char*> argv = CStrings(arguments);
  std::vector<char*> envp = CStrings(environment);
  pid_t pid = -1;
  int error = posix_spawnp(&pid, argv[0], &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) throw std::runtime_error("cannot start " + arguments[0] + ": " + std::strerror(error));
  return pid;
}

// Reads what the descriptor delivers until it ends or the deadline passes.
bool ReadUntilEnd(int handle, std::string& Text, TClock::time_point deadline, char stopAt = '\0') {
  char buffer[4096];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - TClock::now()).count();
    if (left <= 0) return false;
    pollfd p{handle, POLLIN, 0};
    int ready = poll(&p, 1, static_cast<int>(left));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return false;
    ssize_t n = read(handle, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return true;
    Text.append(buffer, static_cast<size_t>(n));
    if (stopAt && Text.find(stopAt) != std::string::npos) return true;
  }
}

// The program is killed should the test process die first (a time-out of the test driver kills
// it without a chance to clean up): without its display, the session's other programs end too.
std::vector<std::string> EndingWithTest(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
  return arguments;
}

char ProcessState(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return '\0';
  size_t close = line.rfind(')');
  return close == std::string::npos || close + 2 >= line.size() ? '\0' : line[close + 2];
}

}  // namespace

bool IsScratchName(const std::string& Name) {
  const std::string head = "ovrelpad_";
  if (Name.size() != head.size() + 8 + 7 + 3 || Name.compare(0, head.size(), head) != 0) return false;
  if (Name.compare(Name.size() - 3, 3, ".ov") != 0 || Name[head.size() + 8] != '_') return false;
  for (size_t i = head.size(); i < head.size() + 8; ++i)
    if (!std::isdigit(static_cast<unsigned char>(Name[i])) && !(Name[i] >= 'A' && Name[i] <= 'F')) return false;
  for (size_t i = head.size() + 9; i < head.size() + 15; ++i)
    if (!std::isalnum(static_cast<unsigned char>(Name[i]))) return false;
  return true;
}

std::string RegexEscape(const std::string& Text) {
  std::string result;
  for (char c : Text) {
    if (std::strchr(".[]{}()\\*+?^$|", c)) result += '\\';
    result += c;
  }
  return result;
}

TXSession::TXSession() {
  // Programs that the session's programs start stay ours to end and reap when their parent goes.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::string pattern = (std::filesystem::temp_directory_path() / "ovr-e2e-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("cannot make a folder for the test");
  FFolder = pattern;
  try {
    for (const char* sub : {"run", "config", "cache"}) std::filesystem::create_directory(FFolder + "/" + sub);
    chmod((FFolder + "/run").c_str(), 0700);
    StartDisplay();
    // The group's leader only holds the group open, so programs can join it at any time.
    FGroup = Spawn(EndingWithTest({"sleep", "infinity"}), Environment(), {});
  } catch (...) {
    EndDisplay();
    std::error_code ec;
    std::filesystem::remove_all(FFolder, ec);
    throw;
  }
}

TXSession::~TXSession() {
  EndPrograms();
  EndDisplay();
  std::error_code ec;
  if (!FKeepFolder) std::filesystem::remove_all(FFolder, ec);
}

void TXSession::EndDisplay() {
  if (FXvfb <= 0) return;
  kill(FXvfb, SIGTERM);
  int status = 0;
  waitpid(FXvfb, &status, 0);
  FXvfb = -1;
}

// Xvfb picks a free display number itself and writes it to descriptor 3 once it accepts clients.
void TXSession::StartDisplay() {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  TSpawnOptions options;
  options.Descriptor3 = pipe[1];
  options.ErrorLog = FFolder + "/xvfb.log";
  FXvfb = Spawn(EndingWithTest({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-br",
                                "-noreset"}),
                Environment(), options);
  close(pipe[1]);
  std::string number;
  ReadUntilEnd(pipe[0], number, TClock::now() + WaitLong, '\n');
  close(pipe[0]);
  while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
  if (number.empty()) {
    std::ifstream log(options.ErrorLog);
    throw std::runtime_error("Xvfb did not start: " + std::string(std::istreambuf_iterator<char>(log), {}));
  }
  FDisplay = ":" + number;
}

std::vector<std::string> TXSession::Environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> result;
  for (char** e = environ; *e; ++e) {
    std::string variable = *e;
    bool dropped = false;
    for (const char* name : DroppedVariables) dropped = dropped || NameOf(variable) == name;
    if (!dropped) result.push_back(variable);
  }
  std::vector<std::string> own = {"XDG_RUNTIME_DIR=" + FFolder + "/run", "XDG_CONFIG_HOME=" + FFolder + "/config",
                                  "XDG_CACHE_HOME=" + FFolder + "/cache", "QT_QPA_PLATFORM=xcb",
                                  "QT_ACCESSIBILITY=0", "NO_AT_BRIDGE=1"};
  if (!FDisplay.empty()) own.push_back("DISPLAY=" + FDisplay);
  // Sanitizer builds list the suppressed leaks of system libraries at every exit otherwise.
  if (!std::getenv("LSAN_OPTIONS")) own.push_back("LSAN_OPTIONS=print_suppressions=0");
  return WithVariables(WithVariables(result, own), extra);
}

pid_t TXSession::Start(const std::vector<std::string>& arguments, const std::string& workingDir,
                       const std::vector<std::string>& extraEnvironment) {
  TSpawnOptions options;
  options.Group = FGroup;
  options.WorkingDir = workingDir.empty() ? FFolder : workingDir;
  return Spawn(EndingWithTest(arguments), Environment(extraEnvironment), options);
}

int TXSession::WaitExit(pid_t pid, std::chrono::milliseconds timeout) {
  int code = -1;
  WaitUntil([&] {
    if (auto it = FCollected.find(pid); it != FCollected.end()) return code = it->second, true;
    int status = 0;
    if (waitpid(pid, &status, WNOHANG) != pid) return false;
    code = ExitCodeOf(status);
    return true;
  }, timeout);
  return code;
}

void TXSession::ReapGroup() {
  int status = 0;
  for (pid_t pid; (pid = waitpid(-FGroup, &status, WNOHANG)) > 0;) FCollected[pid] = ExitCodeOf(status);
}

bool TXSession::Running(pid_t pid) {
  ReapGroup();
  char state = ProcessState(pid);
  return state != '\0' && state != 'Z' && state != 'X';
}

// Politely first (SIGTERM), then for certain; orphans come to this process and are reaped here.
void TXSession::EndPrograms() {
  if (FGroup <= 0) return;
  kill(-FGroup, SIGTERM);
  auto groupGone = [&] {
    ReapGroup();
    return kill(-FGroup, 0) != 0 && errno == ESRCH;
  };
  if (!WaitUntil(groupGone, std::chrono::milliseconds(5000))) {
    kill(-FGroup, SIGKILL);
    WaitUntil(groupGone, std::chrono::milliseconds(5000));
  }
}

TToolResult TXSession::Tool(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout) {
  int pipe[2];
  if (pipe2(pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  TSpawnOptions options;
  options.Group = FGroup;
  options.WorkingDir = FFolder;
  options.Output = pipe[1];
  pid_t pid = Spawn(arguments, Environment(), options);
  close(pipe[1]);
  TToolResult result{-1, {}};
  bool ended = ReadUntilEnd(pipe[0], result.Output, TClock::now() + timeout);
  close(pipe[0]);
  if (!ended) kill(pid, SIGKILL);
  int status = 0;
  waitpid(pid, &status, 0);
  if (ended) result.ExitCode = ExitCodeOf(status);
  return result;
}

std::vector<TWindowId> TXSession::Windows(const std::string& titlePattern) {
  TToolResult found = Tool({"xdotool", "search", "--onlyvisible", "--name", titlePattern});
  std::vector<TWindowId> result;
  std::istringstream lines(found.Output);
  for (TWindowId id; lines >> id;) result.push_back(id);
  return result;
}

TWindowId TXSession::WaitForWindow(const std::string& titlePattern, std::chrono::milliseconds timeout) {
  std::vector<TWindowId> found;
  WaitUntil([&] { return (found = Windows(titlePattern)).size() == 1; }, timeout);
  return found.size() == 1 ? found.front() : 0;
}

bool TXSession::WaitForNoWindow(const std::string& titlePattern, std::chrono::milliseconds timeout) {
  return WaitUntil([&] { return Windows(titlePattern).empty(); }, timeout);
}

TWindowId TXSession::WaitForOtherWindow(pid_t pid, TWindowId except, std::chrono::milliseconds timeout) {
  return WaitForOtherWindow(pid, std::vector<TWindowId>{except}, timeout);
}

TWindowId TXSession::WaitForOtherWindow(pid_t pid, const std::vector<TWindowId>& except, std::chrono::milliseconds timeout) {
  TWindowId other = 0;
  WaitUntil([&] {
    TToolResult found = Tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(pid)});
    std::istringstream lines(found.Output);
    for (TWindowId id; lines >> id;)
      if (std::find(except.begin(), except.end(), id) == except.end()) other = id;
    return other != 0;
  }, timeout);
  return other;
}

std::string TXSession::WindowTitle(TWindowId window) {
  std::string title = Tool({"xdotool", "getwindowname", std::to_string(window)}).Output;
  if (!title.empty() && title.back() == '\n') title.pop_back();
  return title;
}

std::array<int, 4> TXSession::WindowGeometry(TWindowId window) {
  std::istringstream lines(Tool({"xdotool", "getwindowgeometry", "--shell", std::to_string(window)}).Output);
  std::map<std::string, int> values;
  for (std::string line; std::getline(lines, line);) {
    size_t equals = line.find('=');
    if (equals != std::string::npos) values[line.substr(0, equals)] = std::atoi(line.c_str() + equals + 1);
  }
  return {values["X"], values["Y"], values["WIDTH"], values["HEIGHT"]};
}

pid_t TXSession::WindowPid(TWindowId window) {
  return static_cast<pid_t>(std::atol(Tool({"xdotool", "getwindowpid", std::to_string(window)}).Output.c_str()));
}

// Without a window manager the message goes straight to the window's program, as a window
// manager would send it when the close button is clicked.
void TXSession::CloseWindow(TWindowId window) {
  if (!SendDeleteWindow(FDisplay, window)) throw std::runtime_error("cannot open display " + FDisplay);
}

void TXSession::Focus(TWindowId window) { Tool({"xdotool", "windowfocus", "--sync", std::to_string(window)}); }

void TXSession::Key(const std::vector<std::string>& keys) {
  std::vector<std::string> arguments = {"xdotool", "key", "--delay", "80"};
  arguments.insert(arguments.end(), keys.begin(), keys.end());
  Tool(arguments);
}

// xdotool types a character that the keyboard lacks by mapping it onto a spare key for a moment;
// a program that reads the keyboard's map late, as a busy one does, then sees the next mapping
// and loses the character. So every such character of the text gets a spare key of its own
// first, all in one change of the map, and is then pressed by its key: however late the program
// reads the map, it finds every character there.
void TXSession::Type(const std::string& Text) {
  std::vector<std::string> runs = SplitAsciiRuns(Text);
  MapCharacters(runs);
  for (const std::string& run : runs)
    if (static_cast<unsigned char>(run[0]) < 0x80)
      Tool({"xdotool", "type", "--delay", "40", run}, WaitLong);
    else
      Tool({"xdotool", "key", "--delay", "80", KeysymName(run)}, WaitLong);
}

// ASCII runs, and each other UTF-8 character on its own.
std::vector<std::string> TXSession::SplitAsciiRuns(const std::string& Text) {
  std::vector<std::string> runs;
  for (size_t i = 0; i < Text.size();) {
    auto byte = static_cast<unsigned char>(Text[i]);
    size_t length = byte < 0x80 ? 1 : byte >= 0xF0 ? 4 : byte >= 0xE0 ? 3 : 2;
    bool ascii = length == 1;
    if (ascii && !runs.empty() && static_cast<unsigned char>(runs.back()[0]) < 0x80)
      runs.back() += Text[i];
    else
      runs.push_back(Text.substr(i, length));
    i += length;
  }
  return runs;
}

// "U4E2D" for the character 中.
std::string TXSession::KeysymName(const std::string& character) {
  auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<unsigned char>(character[i])); };
  unsigned code = character.size() == 2 ? (byte(0) & 0x1F) << 6 | (byte(1) & 0x3F)
                  : character.size() == 3 ? (byte(0) & 0x0F) << 12 | (byte(1) & 0x3F) << 6 | (byte(2) & 0x3F)
                                          : (byte(0) & 0x07) << 18 | (byte(1) & 0x3F) << 12 | (byte(2) & 0x3F) << 6 | (byte(3) & 0x3F);
  char name[16];
  std::snprintf(name, sizeof name, "U%04X", code);
  return name;
}

// Puts each non-ASCII character of the runs not mapped yet on a key that has no symbol.
void TXSession::MapCharacters(const std::vector<std::string>& runs) {
  std::vector<std::string> expressions;
  for (const std::string& run : runs) {
    if (static_cast<unsigned char>(run[0]) < 0x80 || FMappedCharacters.count(run)) continue;
    if (FSpareKeys.empty()) FSpareKeys = SpareKeycodes();
    if (FSpareKeys.empty()) throw std::runtime_error("no spare key to type " + run);
    expressions.insert(expressions.end(), {"-e", "keycode " + std::to_string(FSpareKeys.back()) + " = " + KeysymName(run)});
    FSpareKeys.pop_back();
    FMappedCharacters.insert(run);
  }
  if (expressions.empty()) return;
  expressions.insert(expressions.begin(), "xmodmap");
  if (Tool(expressions).ExitCode != 0) throw std::runtime_error("xmodmap could not map the characters to type");
}

// The keycodes that carry no symbol in the server's map (xmodmap -pke lists them as "keycode N =").
std::vector<int> TXSession::SpareKeycodes() {
  std::istringstream lines(Tool({"xmodmap", "-pke"}).Output);
  std::vector<int> spare;
  for (std::string line; std::getline(lines, line);) {
    int keycode = 0;
    char rest[8] = {};
    if (std::sscanf(line.c_str(), "keycode %d = %7s", &keycode, rest) == 1 && keycode > 8) spare.push_back(keycode);
  }
  return spare;
}

void TXSession::Click(TWindowId window, int x, int y) {
  Tool({"xdotool", "mousemove", "--window", std::to_string(window), std::to_string(x), std::to_string(y), "click", "1"});
}

std::string TXSession::Screenshot(const std::string& Name) {
  std::string path = FFolder + "/" + Name + ".ppm";
  return Tool({"import", "-window", "root", "-depth", "8", "ppm:" + path}, WaitLong).ExitCode == 0 ? path : std::string();
}

std::string TXSession::ClipboardText() {
  return Tool({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).Output;
}
