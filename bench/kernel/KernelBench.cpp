// The kernel benchmark: compile speed over a generated script, and run time of four programs,
// each beside lua5.4 and Debian's python3 running the same program in the same run. The peers
// time their own work (os.clock, time.perf_counter) so that their start-up is not counted; the
// kernel is timed around the engine's Execute, which includes compiling the program.
//   kernel_bench [LINES]
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <unistd.h>

#include "ovru.h"

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point Start) { return std::chrono::duration<double>(TClock::now() - Start).count(); }

void WriteFile(const fs::path& Path, const std::string& Text) { std::ofstream(Path, std::ios::binary) << Text; }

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
void GenerateSources(int Lines, std::string& Ovrel, std::string& Lua) {
  std::ostringstream ov, lua;
  for (int f = 0; f * 10 < Lines; ++f) {
    ov << "int f" << f << "(int a, int b) {\n    int c = a * 2 + b;\n    string s = \"name\" + a;\n"
       << "    if (c > 10) {\n        c = c - 3;\n    } else {\n        c = c + sizeof(s);\n    }\n"
       << "    for (int i = 0; i < 3; i = i + 1) { c = c + i; }\n    return c;\n}\n";
    lua << "function f" << f << "(a, b)\n    local c = a * 2 + b\n    local s = \"name\" .. a\n"
        << "    if c > 10 then\n        c = c - 3\n    else\n        c = c + #s\n    end\n"
        << "    for i = 0, 2 do c = c + i end\n    return c\nend\n";
  }
  Ovrel = ov.str();
  Lua = lua.str();
}

struct TProgramSet {
  const char* Name;
  const char* Ovrel;
  const char* Lua;
  const char* Python;
};

const TProgramSet Programs[] = {
    {"fib(27)",
     "int fib(int n) { if (n < 2) return n; return fib(n - 1) + fib(n - 2); }\nreturn fib(27);\n",
     "local function fib(n) if n < 2 then return n end return fib(n - 1) + fib(n - 2) end\n"
     "local t = os.clock() local r = fib(27) print((os.clock() - t) * 1000, r)\n",
     "import time\ndef fib(n):\n    if n < 2: return n\n    return fib(n - 1) + fib(n - 2)\n"
     "t = time.perf_counter(); r = fib(27); print((time.perf_counter() - t) * 1000, r)\n"},
    {"loop 10,000,000",
     "int loop() { int s = 0; for (int i = 0; i < 10000000; i = i + 1) { s = s + i % 7; } return s; }\n"
     "return loop();\n",
     "local function loop() local s = 0 for i = 0, 9999999 do s = s + i % 7 end return s end\n"
     "local t = os.clock() local r = loop() print((os.clock() - t) * 1000, r)\n",
     "import time\ndef loop():\n    s = 0\n    for i in range(10000000): s = s + i % 7\n    return s\n"
     "t = time.perf_counter(); r = loop(); print((time.perf_counter() - t) * 1000, r)\n"},
    {"1,000,000 string appends",
     "int build() { string s = \"\"; for (int i = 0; i < 1000000; i = i + 1) { s = s + \"x\"; } return sizeof(s); }\n"
     "return build();\n",
     // Lua strings copy on every concatenation, so its own idiom, a buffer table, stands in.
     "local function build() local t = {} for i = 1, 1000000 do t[#t + 1] = \"x\" end return #table.concat(t) end\n"
     "local t = os.clock() local r = build() print((os.clock() - t) * 1000, r)\n",
     "import time\ndef build():\n    s = \"\"\n    for i in range(1000000): s = s + \"x\"\n    return len(s)\n"
     "t = time.perf_counter(); r = build(); print((time.perf_counter() - t) * 1000, r)\n"},
    {"1,000,000 hash inserts",
     "int fill() { variant h = {}; for (int i = 0; i < 1000000; i = i + 1) { h[\"k\" + i] = i; } return sizeof(h); }\n"
     "return fill();\n",
     "local function fill() local h = {} local n = 0 for i = 0, 999999 do h[\"k\" .. i] = i n = n + 1 end return n end\n"
     "local t = os.clock() local r = fill() print((os.clock() - t) * 1000, r)\n",
     "import time\ndef fill():\n    h = {}\n    for i in range(1000000): h[\"k\" + str(i)] = i\n    return len(h)\n"
     "t = time.perf_counter(); r = fill(); print((time.perf_counter() - t) * 1000, r)\n"},
};

// The best of three runs of a peer that prints its own time in milliseconds first.
double PeerMilliseconds(const std::string& Command) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    std::string output = RunCommand(Command);
    if (output.empty()) return -1;
    double ms = std::atof(output.c_str());
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

double OvrelMilliseconds(const std::string& Script, std::string& Result) {
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    TOvrEngine engine(nullptr);
    TClock::time_point start = TClock::now();
    bool ok = engine.Execute(Script, false);
    double ms = Seconds(start) * 1000;
    if (!ok) {
      Result = engine.ErrorReport();
      return -1;
    }
    Result = engine.ResultText();
    if (best < 0 || ms < best) best = ms;
  }
  return best;
}

std::string Cell(double Ms) {
  char text[32];
  if (Ms < 0)
    std::snprintf(text, sizeof text, "%11s", "n/a");
  else
    std::snprintf(text, sizeof text, "%8.1f ms", Ms);
  return text;
}

void BenchCompile(const fs::path& Dir, int Lines, bool HaveLua) {
  std::string ovrel, lua;
  GenerateSources(Lines, ovrel, lua);
  WriteFile(Dir / "compile.lua", lua);
  double best = -1;
  for (int i = 0; i < 3; ++i) {
    TOvrEngine engine(nullptr);
    TClock::time_point start = TClock::now();
    bool ok = engine.Compile(ovrel, false);
    double s = Seconds(start);
    if (!ok) {
      std::cout << "compile failed: " << engine.ErrorReport() << "\n";
      return;
    }
    if (best < 0 || s < best) best = s;
  }
  double luaBest = -1;
  for (int i = 0; HaveLua && i < 3; ++i) {
    TClock::time_point start = TClock::now();
    if (std::system(("luac5.4 -p " + (Dir / "compile.lua").string()).c_str()) != 0) break;
    double s = Seconds(start);
    if (luaBest < 0 || s < luaBest) luaBest = s;
  }
  std::printf("compile %d lines (%.1f MB):\n  ovrel    %7.3f s  %6.2f M lines/s\n", Lines, ovrel.size() / 1e6, best,
              Lines / best / 1e6);
  if (luaBest > 0)
    std::printf("  luac5.4 -p %5.3f s  %6.2f M lines/s   ovrel speed / luac speed = %.2f\n", luaBest,
                Lines / luaBest / 1e6, luaBest / best);
}

void BenchRuns(const fs::path& Dir, bool HaveLua) {
  std::printf("\n%-26s %11s %11s %11s  %s\n", "run", "ovrel", "lua5.4", "python3", "ovrel/python3");
  for (const TProgramSet& program : Programs) {
    std::string result;
    double ovrel = OvrelMilliseconds(program.Ovrel, result);
    WriteFile(Dir / "p.lua", program.Lua);
    WriteFile(Dir / "p.py", program.Python);
    double lua = HaveLua ? PeerMilliseconds("lua5.4 " + (Dir / "p.lua").string()) : -1;
    double python = PeerMilliseconds("/usr/bin/python3 " + (Dir / "p.py").string());
    std::printf("%-26s %s %s %s  %s   (result %s)\n", program.Name, Cell(ovrel).c_str(), Cell(lua).c_str(),
                Cell(python).c_str(), python > 0 && ovrel > 0 ? std::to_string(ovrel / python).substr(0, 4).c_str() : "n/a",
                result.c_str());
  }
}

}  // namespace

int main(int argc, char** argv) {
  int lines = argc > 1 ? std::atoi(argv[1]) : 200000;
  LoadKernel(std::string(OVR_OUT_DIR) + "/libovrel.so");
  fs::path dir = fs::temp_directory_path() / ("ovrel_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  bool haveLua = HaveProgram("lua5.4") && HaveProgram("luac5.4");
  if (!haveLua) std::printf("lua5.4 is not installed: run bench/kernel/bench.sh, which installs it\n");
  BenchCompile(dir, lines, haveLua);
  BenchRuns(dir, haveLua);
  fs::remove_all(dir);
  return 0;
}
