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

std::string NameOf(const std::string& Assignment) { return Assignment.substr(0, Assignment.find('=')); }

std::vector<std::string> WithVariables(std::vector<std::string> Environment, const std::vector<std::string>& Added) {
  for (const std::string& Variable : Added) {
    std::erase_if(Environment, [&](const std::string& E) { return NameOf(E) == NameOf(Variable); });
    Environment.push_back(Variable);
  }
  return Environment;
}

std::vector<char*> CStrings(const std::vector<std::string>& Texts) {
  std::vector<char*> Result;
  for (const std::string& T : Texts) Result.push_back(const_cast<char*>(T.c_str()));
  Result.push_back(nullptr);
  return Result;
}

int ExitCodeOf(int Status) {
  if (WIFEXITED(Status)) return WEXITSTATUS(Status);
  if (WIFSIGNALED(Status)) return 128 + WTERMSIG(Status);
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
pid_t Spawn(const std::vector<std::string>& Arguments, const std::vector<std::string>& Environment,
            const TSpawnOptions& Options) {
  posix_spawn_file_actions_t Actions;
  posix_spawn_file_actions_init(&Actions);
  posix_spawn_file_actions_addopen(&Actions, 0, "/dev/null", O_RDONLY, 0);
  if (Options.Output >= 0)
    posix_spawn_file_actions_adddup2(&Actions, Options.Output, 1);
  else
    posix_spawn_file_actions_addopen(&Actions, 1, "/dev/null", O_WRONLY, 0);
  if (!Options.ErrorLog.empty())
    posix_spawn_file_actions_addopen(&Actions, 2, Options.ErrorLog.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
  if (Options.Descriptor3 >= 0) posix_spawn_file_actions_adddup2(&Actions, Options.Descriptor3, 3);
  if (!Options.WorkingDir.empty()) posix_spawn_file_actions_addchdir_np(&Actions, Options.WorkingDir.c_str());
  posix_spawnattr_t Attributes;
  posix_spawnattr_init(&Attributes);
  posix_spawnattr_setflags(&Attributes, POSIX_SPAWN_SETPGROUP);
  posix_spawnattr_setpgroup(&Attributes, Options.Group);
  std::vector<char*> Argv = CStrings(Arguments);
  std::vector<char*> Envp = CStrings(Environment);
  pid_t Pid = -1;
  int Error = posix_spawnp(&Pid, Argv[0], &Actions, &Attributes, Argv.data(), Envp.data());
  posix_spawnattr_destroy(&Attributes);
  posix_spawn_file_actions_destroy(&Actions);
  if (Error != 0) throw std::runtime_error("cannot start " + Arguments[0] + ": " + std::strerror(Error));
  return Pid;
}

// Reads what the descriptor delivers until it ends or the deadline passes.
bool ReadUntilEnd(int Handle, std::string& Text, TClock::time_point Deadline, char StopAt = '\0') {
  char Buffer[4096];
  for (;;) {
    auto Left = std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - TClock::now()).count();
    if (Left <= 0) return false;
    pollfd P{Handle, POLLIN, 0};
    int Ready = poll(&P, 1, static_cast<int>(Left));
    if (Ready < 0 && errno == EINTR) continue;
    if (Ready <= 0) return false;
    ssize_t N = read(Handle, Buffer, sizeof Buffer);
    if (N < 0 && errno == EINTR) continue;
    if (N <= 0) return true;
    Text.append(Buffer, static_cast<size_t>(N));
    if (StopAt && Text.find(StopAt) != std::string::npos) return true;
  }
}

// The program is killed should the test process die first (a time-out of the test driver kills
// it without a chance to clean up): without its display, the session's other programs end too.
std::vector<std::string> EndingWithTest(std::vector<std::string> Arguments) {
  Arguments.insert(Arguments.begin(), {"setpriv", "--pdeathsig", "KILL", "--"});
  return Arguments;
}

char ProcessState(pid_t Pid) {
  std::ifstream Stat("/proc/" + std::to_string(Pid) + "/stat");
  std::string Line;
  if (!std::getline(Stat, Line)) return '\0';
  size_t Close = Line.rfind(')');
  return Close == std::string::npos || Close + 2 >= Line.size() ? '\0' : Line[Close + 2];
}

}  // namespace

bool IsScratchName(const std::string& Name) {
  const std::string Head = "ovrelpad_";
  if (Name.size() != Head.size() + 8 + 7 + 3 || Name.compare(0, Head.size(), Head) != 0) return false;
  if (Name.compare(Name.size() - 3, 3, ".ov") != 0 || Name[Head.size() + 8] != '_') return false;
  for (size_t I = Head.size(); I < Head.size() + 8; ++I)
    if (!std::isdigit(static_cast<unsigned char>(Name[I])) && !(Name[I] >= 'A' && Name[I] <= 'F')) return false;
  for (size_t I = Head.size() + 9; I < Head.size() + 15; ++I)
    if (!std::isalnum(static_cast<unsigned char>(Name[I]))) return false;
  return true;
}

std::string RegexEscape(const std::string& Text) {
  std::string Result;
  for (char C : Text) {
    if (std::strchr(".[]{}()\\*+?^$|", C)) Result += '\\';
    Result += C;
  }
  return Result;
}

TXSession::TXSession() {
  // Programs that the session's programs start stay ours to end and reap when their parent goes.
  prctl(PR_SET_CHILD_SUBREAPER, 1);
  std::string Pattern = (std::filesystem::temp_directory_path() / "ovr-e2e-XXXXXX").string();
  if (!mkdtemp(Pattern.data())) throw std::runtime_error("cannot make a folder for the test");
  FFolder = Pattern;
  try {
    for (const char* Sub : {"run", "config", "cache"}) std::filesystem::create_directory(FFolder + "/" + Sub);
    chmod((FFolder + "/run").c_str(), 0700);
    StartDisplay();
    // The group's leader only holds the group open, so programs can join it at any time.
    FGroup = Spawn(EndingWithTest({"sleep", "infinity"}), Environment(), {});
  } catch (...) {
    EndDisplay();
    std::error_code Ec;
    std::filesystem::remove_all(FFolder, Ec);
    throw;
  }
}

TXSession::~TXSession() {
  EndPrograms();
  EndDisplay();
  std::error_code Ec;
  if (!FKeepFolder) std::filesystem::remove_all(FFolder, Ec);
}

void TXSession::EndDisplay() {
  if (FXvfb <= 0) return;
  kill(FXvfb, SIGTERM);
  int Status = 0;
  waitpid(FXvfb, &Status, 0);
  FXvfb = -1;
}

// Xvfb picks a free display number itself and writes it to descriptor 3 once it accepts clients.
void TXSession::StartDisplay() {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  TSpawnOptions Options;
  Options.Descriptor3 = Pipe[1];
  Options.ErrorLog = FFolder + "/xvfb.log";
  FXvfb = Spawn(EndingWithTest({"Xvfb", "-displayfd", "3", "-screen", "0", "1280x1024x24", "-nolisten", "tcp", "-br",
                                "-noreset"}),
                Environment(), Options);
  close(Pipe[1]);
  std::string Number;
  ReadUntilEnd(Pipe[0], Number, TClock::now() + WaitLong, '\n');
  close(Pipe[0]);
  while (!Number.empty() && (Number.back() == '\n' || Number.back() == ' ')) Number.pop_back();
  if (Number.empty()) {
    std::ifstream Log(Options.ErrorLog);
    throw std::runtime_error("Xvfb did not start: " + std::string(std::istreambuf_iterator<char>(Log), {}));
  }
  FDisplay = ":" + Number;
}

std::vector<std::string> TXSession::Environment(const std::vector<std::string>& Extra) const {
  std::vector<std::string> Result;
  for (char** E = environ; *E; ++E) {
    std::string Variable = *E;
    bool Dropped = false;
    for (const char* Name : DroppedVariables) Dropped = Dropped || NameOf(Variable) == Name;
    if (!Dropped) Result.push_back(Variable);
  }
  std::vector<std::string> Own = {"XDG_RUNTIME_DIR=" + FFolder + "/run", "XDG_CONFIG_HOME=" + FFolder + "/config",
                                  "XDG_CACHE_HOME=" + FFolder + "/cache", "QT_QPA_PLATFORM=xcb",
                                  "QT_ACCESSIBILITY=0", "NO_AT_BRIDGE=1"};
  if (!FDisplay.empty()) Own.push_back("DISPLAY=" + FDisplay);
  // Sanitizer builds list the suppressed leaks of system libraries at every exit otherwise.
  if (!std::getenv("LSAN_OPTIONS")) Own.push_back("LSAN_OPTIONS=print_suppressions=0");
  return WithVariables(WithVariables(Result, Own), Extra);
}

pid_t TXSession::Start(const std::vector<std::string>& Arguments, const std::string& WorkingDir,
                       const std::vector<std::string>& ExtraEnvironment) {
  TSpawnOptions Options;
  Options.Group = FGroup;
  Options.WorkingDir = WorkingDir.empty() ? FFolder : WorkingDir;
  return Spawn(EndingWithTest(Arguments), Environment(ExtraEnvironment), Options);
}

int TXSession::WaitExit(pid_t Pid, std::chrono::milliseconds Timeout) {
  int Code = -1;
  WaitUntil([&] {
    if (auto It = FCollected.find(Pid); It != FCollected.end()) return Code = It->second, true;
    int Status = 0;
    if (waitpid(Pid, &Status, WNOHANG) != Pid) return false;
    Code = ExitCodeOf(Status);
    return true;
  }, Timeout);
  return Code;
}

void TXSession::ReapGroup() {
  int Status = 0;
  for (pid_t Pid; (Pid = waitpid(-FGroup, &Status, WNOHANG)) > 0;) FCollected[Pid] = ExitCodeOf(Status);
}

bool TXSession::Running(pid_t Pid) {
  ReapGroup();
  char State = ProcessState(Pid);
  return State != '\0' && State != 'Z' && State != 'X';
}

// Politely first (SIGTERM), then for certain; orphans come to this process and are reaped here.
void TXSession::EndPrograms() {
  if (FGroup <= 0) return;
  kill(-FGroup, SIGTERM);
  auto GroupGone = [&] {
    ReapGroup();
    return kill(-FGroup, 0) != 0 && errno == ESRCH;
  };
  if (!WaitUntil(GroupGone, std::chrono::milliseconds(5000))) {
    kill(-FGroup, SIGKILL);
    WaitUntil(GroupGone, std::chrono::milliseconds(5000));
  }
}

TToolResult TXSession::Tool(const std::vector<std::string>& Arguments, std::chrono::milliseconds Timeout) {
  int Pipe[2];
  if (pipe2(Pipe, O_CLOEXEC) != 0) throw std::runtime_error("cannot make a pipe");
  TSpawnOptions Options;
  Options.Group = FGroup;
  Options.WorkingDir = FFolder;
  Options.Output = Pipe[1];
  pid_t Pid = Spawn(Arguments, Environment(), Options);
  close(Pipe[1]);
  TToolResult Result{-1, {}};
  bool Ended = ReadUntilEnd(Pipe[0], Result.Output, TClock::now() + Timeout);
  close(Pipe[0]);
  if (!Ended) kill(Pid, SIGKILL);
  int Status = 0;
  waitpid(Pid, &Status, 0);
  if (Ended) Result.ExitCode = ExitCodeOf(Status);
  return Result;
}

std::vector<TWindowId> TXSession::Windows(const std::string& TitlePattern) {
  TToolResult Found = Tool({"xdotool", "search", "--onlyvisible", "--name", TitlePattern});
  std::vector<TWindowId> Result;
  std::istringstream Lines(Found.Output);
  for (TWindowId Id; Lines >> Id;) Result.push_back(Id);
  return Result;
}

TWindowId TXSession::WaitForWindow(const std::string& TitlePattern, std::chrono::milliseconds Timeout) {
  std::vector<TWindowId> Found;
  WaitUntil([&] { return (Found = Windows(TitlePattern)).size() == 1; }, Timeout);
  return Found.size() == 1 ? Found.front() : 0;
}

bool TXSession::WaitForNoWindow(const std::string& TitlePattern, std::chrono::milliseconds Timeout) {
  return WaitUntil([&] { return Windows(TitlePattern).empty(); }, Timeout);
}

TWindowId TXSession::WaitForOtherWindow(pid_t Pid, TWindowId Except, std::chrono::milliseconds Timeout) {
  return WaitForOtherWindow(Pid, std::vector<TWindowId>{Except}, Timeout);
}

TWindowId TXSession::WaitForOtherWindow(pid_t Pid, const std::vector<TWindowId>& Except, std::chrono::milliseconds Timeout) {
  TWindowId Other = 0;
  WaitUntil([&] {
    TToolResult Found = Tool({"xdotool", "search", "--onlyvisible", "--pid", std::to_string(Pid)});
    std::istringstream Lines(Found.Output);
    for (TWindowId Id; Lines >> Id;)
      if (std::find(Except.begin(), Except.end(), Id) == Except.end()) Other = Id;
    return Other != 0;
  }, Timeout);
  return Other;
}

std::string TXSession::WindowTitle(TWindowId Window) {
  std::string Title = Tool({"xdotool", "getwindowname", std::to_string(Window)}).Output;
  if (!Title.empty() && Title.back() == '\n') Title.pop_back();
  return Title;
}

std::array<int, 4> TXSession::WindowGeometry(TWindowId Window) {
  std::istringstream Lines(Tool({"xdotool", "getwindowgeometry", "--shell", std::to_string(Window)}).Output);
  std::map<std::string, int> Values;
  for (std::string Line; std::getline(Lines, Line);) {
    size_t Equals = Line.find('=');
    if (Equals != std::string::npos) Values[Line.substr(0, Equals)] = std::atoi(Line.c_str() + Equals + 1);
  }
  return {Values["X"], Values["Y"], Values["WIDTH"], Values["HEIGHT"]};
}

pid_t TXSession::WindowPid(TWindowId Window) {
  return static_cast<pid_t>(std::atol(Tool({"xdotool", "getwindowpid", std::to_string(Window)}).Output.c_str()));
}

// Without a window manager the message goes straight to the window's program, as a window
// manager would send it when the close button is clicked.
void TXSession::CloseWindow(TWindowId Window) {
  if (!SendDeleteWindow(FDisplay, Window)) throw std::runtime_error("cannot open display " + FDisplay);
}

void TXSession::Focus(TWindowId Window) { Tool({"xdotool", "windowfocus", "--sync", std::to_string(Window)}); }

void TXSession::Key(const std::vector<std::string>& Keys) {
  std::vector<std::string> Arguments = {"xdotool", "key", "--delay", "80"};
  Arguments.insert(Arguments.end(), Keys.begin(), Keys.end());
  Tool(Arguments);
}

// xdotool types a character that the keyboard lacks by mapping it onto a spare key for a moment;
// a program that reads the keyboard's map late, as a busy one does, then sees the next mapping
// and loses the character. So every such character of the text gets a spare key of its own
// first, all in one change of the map, and is then pressed by its key: however late the program
// reads the map, it finds every character there.
void TXSession::Type(const std::string& Text) {
  std::vector<std::string> Runs = SplitAsciiRuns(Text);
  MapCharacters(Runs);
  for (const std::string& Run : Runs)
    if (static_cast<unsigned char>(Run[0]) < 0x80)
      Tool({"xdotool", "type", "--delay", "40", Run}, WaitLong);
    else
      Tool({"xdotool", "key", "--delay", "80", KeysymName(Run)}, WaitLong);
}

// ASCII runs, and each other UTF-8 character on its own.
std::vector<std::string> TXSession::SplitAsciiRuns(const std::string& Text) {
  std::vector<std::string> Runs;
  for (size_t I = 0; I < Text.size();) {
    auto Byte = static_cast<unsigned char>(Text[I]);
    size_t Length = Byte < 0x80 ? 1 : Byte >= 0xF0 ? 4 : Byte >= 0xE0 ? 3 : 2;
    bool Ascii = Length == 1;
    if (Ascii && !Runs.empty() && static_cast<unsigned char>(Runs.back()[0]) < 0x80)
      Runs.back() += Text[I];
    else
      Runs.push_back(Text.substr(I, Length));
    I += Length;
  }
  return Runs;
}

// "U4E2D" for the character 中.
std::string TXSession::KeysymName(const std::string& Character) {
  auto Byte = [&](size_t I) { return static_cast<unsigned>(static_cast<unsigned char>(Character[I])); };
  unsigned Code = Character.size() == 2 ? (Byte(0) & 0x1F) << 6 | (Byte(1) & 0x3F)
                  : Character.size() == 3 ? (Byte(0) & 0x0F) << 12 | (Byte(1) & 0x3F) << 6 | (Byte(2) & 0x3F)
                                          : (Byte(0) & 0x07) << 18 | (Byte(1) & 0x3F) << 12 | (Byte(2) & 0x3F) << 6 | (Byte(3) & 0x3F);
  char Name[16];
  std::snprintf(Name, sizeof Name, "U%04X", Code);
  return Name;
}

// Puts each non-ASCII character of the runs not mapped yet on a key that has no symbol.
void TXSession::MapCharacters(const std::vector<std::string>& Runs) {
  std::vector<std::string> Expressions;
  for (const std::string& Run : Runs) {
    if (static_cast<unsigned char>(Run[0]) < 0x80 || FMappedCharacters.count(Run)) continue;
    if (FSpareKeys.empty()) FSpareKeys = SpareKeycodes();
    if (FSpareKeys.empty()) throw std::runtime_error("no spare key to type " + Run);
    Expressions.insert(Expressions.end(), {"-e", "keycode " + std::to_string(FSpareKeys.back()) + " = " + KeysymName(Run)});
    FSpareKeys.pop_back();
    FMappedCharacters.insert(Run);
  }
  if (Expressions.empty()) return;
  Expressions.insert(Expressions.begin(), "xmodmap");
  if (Tool(Expressions).ExitCode != 0) throw std::runtime_error("xmodmap could not map the characters to type");
}

// The keycodes that carry no symbol in the server's map (xmodmap -pke lists them as "keycode N =").
std::vector<int> TXSession::SpareKeycodes() {
  std::istringstream Lines(Tool({"xmodmap", "-pke"}).Output);
  std::vector<int> Spare;
  for (std::string Line; std::getline(Lines, Line);) {
    int Keycode = 0;
    char Rest[8] = {};
    if (std::sscanf(Line.c_str(), "keycode %d = %7s", &Keycode, Rest) == 1 && Keycode > 8) Spare.push_back(Keycode);
  }
  return Spare;
}

void TXSession::Click(TWindowId Window, int X, int Y) {
  Tool({"xdotool", "mousemove", "--window", std::to_string(Window), std::to_string(X), std::to_string(Y), "click", "1"});
}

std::string TXSession::Screenshot(const std::string& Name) {
  std::string Path = FFolder + "/" + Name + ".ppm";
  return Tool({"import", "-window", "root", "-depth", "8", "ppm:" + Path}, WaitLong).ExitCode == 0 ? Path : std::string();
}

std::string TXSession::ClipboardText() {
  return Tool({"xclip", "-o", "-selection", "clipboard", "-t", "UTF8_STRING"}).Output;
}
