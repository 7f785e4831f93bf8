#pragma once
// A virtual x display (Xvfb, no window manager) for one test, and every program the test starts
// on it. Programs run in one process group of their own; the test process adopts orphans (it is
// a child subreaper), so programs that the editor starts (a second editor, the interpreter
// window) are ended and reaped with the rest when the session ends, also after a failure.
//
// Windows are found by title with xdotool, keys go through the XTEST path to the focused window,
// as a person's keys would, screenshots come from ImageMagick's import and the clipboard from
// xclip.

#include <sys/types.h>

#include <array>
#include <chrono>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

using TWindowId = unsigned long;

// Generous waits: the machine may be slow and shared.
inline constexpr std::chrono::milliseconds WaitLong{60000};
inline constexpr std::chrono::milliseconds WaitShort{15000};

struct TToolResult {
  int ExitCode;  // 128 plus the signal's number when a signal ended the tool; -1 on time-out
  std::string Output;
};

class TXSession {
public:
  // Starts Xvfb on a display number it picks itself and a folder of the session's own (its
  // runtime, configuration and cache folders, and the test's files).
  TXSession();
  // Ends every program of the session, then the display; removes the folder unless told to keep
  // it (a failed test keeps it for a look at what it left).
  ~TXSession();
  TXSession(const TXSession&) = delete;
  TXSession& operator=(const TXSession&) = delete;

  const std::string& Folder() const { return FFolder; }
  const std::string& DisplayName() const { return FDisplay; }
  void KeepFolder() { FKeepFolder = true; }
  // The environment the session's programs get (DISPLAY, XDG folders), plus extra ("NAME=value").
  std::vector<std::string> Environment(const std::vector<std::string>& extra = {}) const;

  // Starts a program on the display, in the session's process group. WorkingDir empty: Folder().
  pid_t Start(const std::vector<std::string>& arguments, const std::string& workingDir = "",
              const std::vector<std::string>& extraEnvironment = {});
  // Waits for a program started by Start to end: its exit code, 128 plus the signal's number,
  // or -1 when it still runs after timeout.
  int WaitExit(pid_t pid, std::chrono::milliseconds timeout = WaitLong);
  // True while the process exists and has not ended (any process of the session).
  bool Running(pid_t pid);
  // Runs a tool on the display to its end and collects its standard output.
  TToolResult Tool(const std::vector<std::string>& arguments, std::chrono::milliseconds timeout = WaitShort);

  // Visible windows whose title matches the extended regular expression (case ignored).
  std::vector<TWindowId> Windows(const std::string& titlePattern);
  // Waits until exactly one visible window matches; 0 when none came in time.
  TWindowId WaitForWindow(const std::string& titlePattern, std::chrono::milliseconds timeout = WaitLong);
  // Waits until no visible window matches.
  bool WaitForNoWindow(const std::string& titlePattern, std::chrono::milliseconds timeout = WaitLong);
  // Waits for a visible window of process pid other than except; 0 when none came in time.
  TWindowId WaitForOtherWindow(pid_t pid, TWindowId except, std::chrono::milliseconds timeout = WaitLong);
  TWindowId WaitForOtherWindow(pid_t pid, const std::vector<TWindowId>& except, std::chrono::milliseconds timeout = WaitLong);
  std::string WindowTitle(TWindowId window);
  // The window's place and size on the screen: left, top, width, height.
  std::array<int, 4> WindowGeometry(TWindowId window);
  pid_t WindowPid(TWindowId window);

  // Gives the window the input focus and waits until it has it.
  void Focus(TWindowId window);
  // Presses keys by name, as in "ctrl+s" or "F9", one after the other.
  void Key(const std::vector<std::string>& keys);
  // Types UTF-8 text.
  void Type(const std::string& Text);
  void Click(TWindowId window, int x, int y);
  // Asks the window to close as its title bar's close button would (WM_DELETE_WINDOW).
  void CloseWindow(TWindowId window);
  // The whole screen as a PPM file in the session's folder; empty when import failed.
  std::string Screenshot(const std::string& Name);
  std::string ClipboardText();

private:
  void StartDisplay();
  void EndDisplay();
  void EndPrograms();
  void ReapGroup();
  static std::vector<std::string> SplitAsciiRuns(const std::string& Text);
  static std::string KeysymName(const std::string& character);
  void MapCharacters(const std::vector<std::string>& runs);
  std::vector<int> SpareKeycodes();

  std::string FFolder;
  std::string FDisplay;
  pid_t FXvfb = -1;
  pid_t FGroup = -1;  // the process group of the session's programs; its leader only waits
  bool FKeepFolder = false;
  std::map<pid_t, int> FCollected;  // exit codes collected while reaping the group
  std::set<std::string> FMappedCharacters;  // characters given a spare key of their own
  std::vector<int> FSpareKeys;
};

// True for the editor's scratch copy of a plain script: ovrelpad_, eight upper-case hex digits,
// an underscore, six letters and digits, .ov.
bool IsScratchName(const std::string& Name);

// Escapes a text for use inside an extended regular expression.
std::string RegexEscape(const std::string& Text);

// Polls condition every 100 ms until it holds or timeout passes; answers its last value.
template <typename TCondition>
bool WaitUntil(TCondition condition, std::chrono::milliseconds timeout = WaitLong) {
  auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (condition()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return condition();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}
