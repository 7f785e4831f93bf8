// The scriptToHTML benchmark: a generated script of at least the given size (10 MB by default)
// goes through the real kernel library the way the editor's copy command sends it, and the
// throughput is printed beside pygmentize and source-highlight turning a C file of the same
// size into HTML in the same run. Each peer is one process run, timed from start to end; its
// start-up is small beside seconds of work.
//   html_bench [MEGABYTES]
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "ovru.h"

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

double Seconds(TClock::time_point start) { return std::chrono::duration<double>(TClock::now() - start).count(); }

// One function of each language per block, written alike: comments (one of them Chinese, in
// GBK), strings, characters, numbers, keywords and operators.
std::string OvrelBlock(int index) {
  std::string n = std::to_string(index);
  return "# \xBC\xC6\xCB\xE3\xB5\xDA " + n + " \xCF\xEE\xA3\xBA\xBA\xCF\xBC\xC6\xBA\xCD\xC3\xFB\xB3\xC6\n"
         "int Total" + n + "(variant items, string prefix) {\n"
         "    /* walk the list once; skip the empty entries */\n"
         "    int sum = 0x1F + " + n + ";\n"
         "    for (item in items) {\n"
         "        if (item == nil or sizeof(item) == 0) continue;\n"
         "        sum = sum + sizeof(prefix + \"-\" + item) * 3;  // weight\n"
         "    }\n"
         "    char mark = '\\x41';\n"
         "    string text = \"total \\\"" + n + "\\\": \" + sum + R\"(raw)\";\n"
         "    return sum % 1000;\n"
         "}\n\n";
}

std::string CBlock(int index) {
  std::string n = std::to_string(index);
  return "/* compute item " + n + ": totals and names */\n"
         "int total" + n + "(const char **items, int count, const char *prefix) {\n"
         "    /* walk the list once; skip the empty entries */\n"
         "    int sum = 0x1F + " + n + ";\n"
         "    for (int i = 0; i < count; i++) {\n"
         "        if (items[i] == NULL || strlen(items[i]) == 0) continue;\n"
         "        sum = sum + (int)(strlen(prefix) + strlen(items[i])) * 3;  // weight\n"
         "    }\n"
         "    char mark = '\\x41';\n"
         "    const char *text = \"total \\\"" + n + "\\\": \";\n"
         "    return sum % 1000 + mark + (int)strlen(text);\n"
         "}\n\n";
}

std::string Generate(size_t bytes, std::string (*Block)(int), std::string header = "") {
  std::string text = std::move(header);
  for (int n = 0; text.size() < bytes; ++n) text += Block(n);
  return text;
}

void WriteFile(const fs::path& path, const std::string& Text) { std::ofstream(path, std::ios::binary) << Text; }

// Seconds the command took, or a negative number when it failed.
double TimeCommand(const std::string& Command) {
  auto start = TClock::now();
  int status = std::system((Command + " >/dev/null 2>&1").c_str());
  double seconds = Seconds(start);
  return status == 0 ? seconds : -1;
}

double MegabytesPerSecond(size_t bytes, double seconds) { return bytes / 1e6 / seconds; }

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 10;
  size_t bytes = static_cast<size_t>(megabytes * 1e6);
  fs::path dir = fs::temp_directory_path() / ("html_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);

  std::string script = Generate(bytes, OvrelBlock);
  std::string c = Generate(bytes, CBlock, "#include <string.h>\n\n");
  WriteFile(dir / "input.c", c);
  std::printf("script %.1f MB, C file %.1f MB\n", script.size() / 1e6, c.size() / 1e6);

  LoadKernel(std::string(OVR_OUT_DIR) + "/libovrel.so");
  std::string copyScript = "return scriptToHTML(\"\"\"\"\"\"\"\"" + script + "\"\"\"\"\"\"\"\", 0)";
  std::vector<double> runs;
  size_t htmlBytes = 0;
  for (int run = 0; run < 3; ++run) {
    TOvrEngine engine(nullptr);
    auto start = TClock::now();
    bool ok = engine.Execute(copyScript, false);
    std::string html = engine.ResultText();
    runs.push_back(Seconds(start));
    if (!ok || html.empty()) {
      std::fprintf(stderr, "scriptToHTML failed: %s\n", engine.ErrorReport().c_str());
      return 1;
    }
    htmlBytes = html.size();
  }
  std::sort(runs.begin(), runs.end());
  double ours = MegabytesPerSecond(script.size(), runs[1]);
  std::printf("%-34s %8.3f s  %8.1f MB/s  (median of 3; %.1f MB of HTML)\n", "scriptToHTML (libovrel.so)", runs[1], ours,
              htmlBytes / 1e6);

  struct TPeer {
    const char* Name;
    std::string Command;
  } peers[] = {
      {"pygmentize -l c -f html", "/usr/bin/python3 -m pygments -l c -f html -o " + (dir / "pygments.html").string() +
                                      " " + (dir / "input.c").string()},
      {"source-highlight -s c -f html", "source-highlight -s c -f html -i " + (dir / "input.c").string() + " -o " +
                                            (dir / "source-highlight.html").string()},
  };
  double fastest = 0;
  for (const TPeer& peer : peers) {
    double seconds = TimeCommand(peer.Command);
    if (seconds < 0) {
      std::printf("%-34s did not run (bench/html/bench.sh installs it)\n", peer.Name);
      continue;
    }
    double speed = MegabytesPerSecond(c.size(), seconds);
    fastest = std::max(fastest, speed);
    std::printf("%-34s %8.3f s  %8.2f MB/s  scriptToHTML is %.0fx faster\n", peer.Name, seconds, speed, ours / speed);
  }
  if (fastest > 0)
    std::printf("against the faster peer: %.0fx (target: at least 20x)\n", ours / fastest);
  fs::remove_all(dir);
  return 0;
}
