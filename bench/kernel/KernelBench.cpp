// The kernel benchmark, every figure beside a peer measured in the same run:
// - compile speed over a generated script of LINES lines, beside luac5.4 -p (lines per second);
// - eight programs (bench/kernel/programs), each run by ovrel_con, lua5.4 and Debian's python3 as
//   a whole process, best of three: run time (processor time, less the interpreter's start-up on
//   an empty script, so that a loaded machine and start-up do not count) as a ratio to lua5.4's,
//   peak RSS as a ratio to python3's;
// - start-up of ovrel_con on an empty script beside lua5.4 on an empty script.
// Ratios over their targets (1.0, at least 1.0 for compile speed, 1.2 for start-up) are marked !.
//   kernel_bench [LINES]
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "ovru.h"

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

void WriteFile(const fs::path& path, const std::string& Text) { std::ofstream(path, std::ios::binary) << Text; }

// Runs a command; answers its standard output, or "" when it could not run.
std::string RunCommand(const std::string& Command) {
  std::string output;
  FILE* pipe = popen((Command + " 2>/dev/null").c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  return pclose(pipe) == 0 ? output : "";
}

bool HaveProgram(const std::string& Name) { return !RunCommand("command -v " + Name).empty(); }

// Ten lines of script per function, written the same way in both languages.
void GenerateSources(int lines, std::string& ovrelText, std::string& luaText) {
  std::ostringstream ov, lua;
  for (int f = 0; f * 10 < lines; ++f) {
    ov << "int f" << f << "(int a, int b) {\n    int c = a * 2 + b;\n    string s = \"name\" + a;\n"
       << "    if (c > 10) {\n        c = c - 3;\n    } else {\n        c = c + sizeof(s);\n    }\n"
       << "    for (int i = 0; i < 3; i = i + 1) { c = c + i; }\n    return c;\n}\n";
    lua << "function f" << f << "(a, b)\n    local c = a * 2 + b\n    local s = \"name\" .. a\n"
        << "    if c > 10 then\n        c = c - 3\n    else\n        c = c + #s\n    end\n"
        << "    for i = 0, 2 do c = c + i end\n    return c\nend\n";
  }
  ovrelText = ov.str();
  luaText = lua.str();
}

// The programs lie in bench/kernel/programs as NAME.ov, NAME.lua and NAME.py, written the same
// way in the three languages and printing the same result.
const char* const Programs[] = {"fib", "int_loop", "float_loop", "methods", "sort", "split_join", "hash", "closures"};
const char* const ProgramTitles[] = {"fib(30)",
                                     "int loop 20M with %",
                                     "float multiply-add 5M",
                                     "method calls 5M",
                                     "sort 300,000, compare fn",
                                     "split/join 500,000 x4",
                                     "hash 1M inserts+lookups",
                                     "closures, map, filter"};

struct TChildRun {
  double Ms = -1;    // processor time, user and system
  double WallMs = -1;
  long PeakKb = -1;  // the child's peak resident set
  std::string Output;
};

// Runs argv as a child with its output in a pipe: its wall time, peak RSS and output. The child
// runs under /usr/bin/time, which reports the peak RSS of the program alone (a child forked from
// this process would count this process's pages as its own peak).
TChildRun RunChild(const std::vector<std::string>& argv, const fs::path& rssFile) {
  TChildRun run;
  int fds[2];
  if (pipe(fds) != 0) return run;
  std::vector<std::string> command = {"/usr/bin/time", "-f", "%M", "-o", rssFile.string()};
  command.insert(command.end(), argv.begin(), argv.end());
  std::vector<char*> args;
  for (const std::string& arg : command) args.push_back(const_cast<char*>(arg.c_str()));
  args.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, fds[1], 1);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  TClock::time_point start = TClock::now();
  pid_t pid = -1;
  int spawned = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  close(fds[1]);
  char buffer[4096];
  ssize_t n;
  while (spawned == 0 && (n = read(fds[0], buffer, sizeof buffer)) > 0) run.Output.append(buffer, static_cast<size_t>(n));
  close(fds[0]);
  int status = 0;
  struct rusage usage {};
  // The usage of /usr/bin/time includes the program's, which it waited for.
  if (spawned != 0 || wait4(pid, &status, 0, &usage) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
    return run;
  run.WallMs = Seconds(start) * 1000;
  auto ms = [](const timeval& time) { return time.tv_sec * 1000.0 + time.tv_usec / 1000.0; };
  run.Ms = ms(usage.ru_utime) + ms(usage.ru_stime);
  std::ifstream(rssFile) >> run.PeakKb;
  while (!run.Output.empty() && (run.Output.back() == '\n' || run.Output.back() == '\r')) run.Output.pop_back();
  return run;
}

// Best of three: the shortest time, and the peak RSS of the three runs.
TChildRun BestOfThree(const std::vector<std::string>& argv, const fs::path& rssFile) {
  TChildRun best;
  for (int i = 0; i < 3; ++i) {
    TChildRun run = RunChild(argv, rssFile);
    if (run.Ms < 0) return run;
    if (best.Ms < 0 || run.Ms < best.Ms) best.Ms = run.Ms;
    best.PeakKb = std::max(best.PeakKb, run.PeakKb);
    best.Output = run.Output;
  }
  return best;
}

// Compile speed beside luac5.4 -p, in lines per second: the ratio is ovrel's speed over luac's.
int BenchCompile(const fs::path& dir, int lines, bool haveLua) {
  std::string ovrel, lua;
  GenerateSources(lines, ovrel, lua);
  WriteFile(dir / "compile.lua", lua);
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    TOvrEngine engine(nullptr);
    TClock::time_point start = TClock::now();
    bool ok = engine.Compile(ovrel, false);
    double s = Seconds(start);
    if (!ok) {
      std::cout << "compile failed: " << engine.ErrorReport() << "\n";
      return 1;
    }
    if (best < 0 || s < best) best = s;
  }
  double luaBest = -1;
  for (int i = 0; haveLua && i < 3; ++i) {
    TClock::time_point start = TClock::now();
    if (std::system(("luac5.4 -p " + (dir / "compile.lua").string()).c_str()) != 0) break;
    double s = Seconds(start);
    if (luaBest < 0 || s < luaBest) luaBest = s;
  }
  std::printf("compile %d lines (%.1f MB):\n  ovrel    %7.3f s  %6.2f M lines/s\n", lines, ovrel.size() / 1e6, best,
              lines / best / 1e6);
  if (luaBest > 0)
    std::printf("  luac5.4 -p %5.3f s  %6.2f M lines/s   ovrel speed / luac speed = %.2f (target at least 1)\n", luaBest,
                lines / luaBest / 1e6, luaBest / best);
  return luaBest < 0 || luaBest / best < 1.0;
}

// A ratio against its target, marked when over it.
std::string Ratio(double Value, double target) {
  char text[32];
  if (Value < 0) return "   n/a";
  std::snprintf(text, sizeof text, "%6.2f%s", Value, Value <= target ? " " : "!");
  return text;
}

// Start-up: processor time of a run on an empty script, the mean of twenty runs, best of three
// such rounds (the wall time of the same rounds beside it).
struct TStart {
  double Ms = -1;
  double WallMs = -1;
};

TStart StartOf(const std::vector<std::string>& argv, const fs::path& rssFile) {
  TStart best;
  for (int round = 0; round < 3; ++round) {
    double cpu = 0, wall = 0;
    for (int i = 0; i < 20; ++i) {
      TChildRun run = RunChild(argv, rssFile);
      if (run.Ms < 0) return TStart{};
      cpu += run.Ms;
      wall += run.WallMs;
    }
    if (best.Ms < 0 || cpu / 20 < best.Ms) best = TStart{cpu / 20, wall / 20};
  }
  return best;
}

// Each program as a whole process, best of three: processor time less the interpreter's own
// start-up (measured apart), and the peak RSS.
int BenchRuns(const fs::path& dir, const fs::path& programs, const std::string& ovrelCon, bool haveLua) {
  fs::path rss = dir / "rss";
  TStart ovrelStart = StartOf({ovrelCon, (programs / "empty.ov").string()}, rss);
  TStart luaStart = haveLua ? StartOf({"lua5.4", (programs / "empty.lua").string()}, rss) : TStart{};
  TStart pythonStart = StartOf({"/usr/bin/python3", (programs / "empty.py").string()}, rss);
  std::printf("\n%-26s %9s %9s %9s %7s %9s %9s %7s\n", "run (processor ms)", "ovrel", "lua5.4", "python3", "/lua",
              "ovrel MB", "py MB", "/py");
  int over = 0;
  for (size_t i = 0; i < std::size(Programs); ++i) {
    std::string name = Programs[i];
    TChildRun ovrel = BestOfThree({ovrelCon, (programs / (name + ".ov")).string()}, rss);
    TChildRun lua = haveLua ? BestOfThree({"lua5.4", (programs / (name + ".lua")).string()}, rss) : TChildRun{};
    TChildRun python = BestOfThree({"/usr/bin/python3", (programs / (name + ".py")).string()}, rss);
    double ovrelMs = ovrel.Ms - ovrelStart.Ms, luaMs = lua.Ms - luaStart.Ms, pythonMs = python.Ms - pythonStart.Ms;
    double timeRatio = ovrel.Ms > 0 && lua.Ms > 0 ? ovrelMs / luaMs : -1;
    double memoryRatio = ovrel.PeakKb > 0 && python.PeakKb > 0 ? double(ovrel.PeakKb) / double(python.PeakKb) : -1;
    over += timeRatio > 1.0 || timeRatio < 0;
    over += memoryRatio > 1.0 || memoryRatio < 0;
    std::printf("%-26s %9.0f %9.0f %9.0f %s %9.1f %9.1f %s", ProgramTitles[i], ovrelMs, luaMs, pythonMs,
                Ratio(timeRatio, 1.0).c_str(), ovrel.PeakKb / 1024.0, python.PeakKb / 1024.0, Ratio(memoryRatio, 1.0).c_str());
    if (ovrel.Output != lua.Output || ovrel.Output != python.Output)
      std::printf("  results differ: %s | %s | %s", ovrel.Output.c_str(), lua.Output.c_str(), python.Output.c_str());
    std::printf("\n");
  }
  double ratio = ovrelStart.Ms > 0 && luaStart.Ms > 0 ? ovrelStart.Ms / luaStart.Ms : -1;
  std::printf("\nstart-up on an empty script (processor ms, wall ms): ovrel_con %.2f, %.2f; lua5.4 %.2f, %.2f; "
              "python3 %.2f, %.2f\nstart-up ovrel_con / lua5.4 %s (target 1.2)\n",
              ovrelStart.Ms, ovrelStart.WallMs, luaStart.Ms, luaStart.WallMs, pythonStart.Ms, pythonStart.WallMs,
              Ratio(ratio, 1.2).c_str());
  over += ratio > 1.2 || ratio < 0;
  return over;
}

}  // namespace

int main(int argc, char** argv) {
  int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
  LoadKernel(std::string(OVR_OUT_DIR) + "/libovrel.so");
  fs::path dir = fs::temp_directory_path() / ("ovrel_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  bool haveLua = HaveProgram("lua5.4") && HaveProgram("luac5.4");
  if (!haveLua) std::printf("lua5.4 is not installed: run bench/kernel/bench.sh, which installs it\n");
  std::string ovrelCon = std::string(OVR_OUT_DIR) + "/ovrel_con";
  fs::path programs = OVR_BENCH_PROGRAMS;
  int over = BenchCompile(dir, lines, haveLua);
  over += BenchRuns(dir, programs, ovrelCon, haveLua);
  fs::remove_all(dir);
  std::printf("\n%s\n", over ? "ratios marked ! are over their targets" : "every ratio is within its target");
  return 0;
}
