// The standard library benchmark: regex::findAll over a 10 MB text beside Python's re.findall
// on the same text and pattern, and json::decode of a 10 MB JSON file beside Python's
// json.loads, in the same run. The text is written twice, as GBK for the kernel and as UTF-8 for
// Python, which reads it as a str; both sides time only the call itself (time::now in the
// script, time.perf_counter in Python), best of three.
//   stdlib_bench [MEGABYTES]
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "../BenchRandom.h"
#include "CodePage.h"
#include "ovru.h"

namespace fs = std::filesystem;

namespace {

void WriteFile(const fs::path& path, const std::string& Text) { std::ofstream(path, std::ios::binary) << Text; }

std::string RunCommand(const std::string& Command) {
  std::string output;
  FILE* pipe = popen((Command + " 2>&1").c_str(), "r");
  if (!pipe) return output;
  char buffer[4096];
  size_t n;
  while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  pclose(pipe);
  return output;
}

// Prose of ASCII words, numbers, Chinese words, full-width digits and punctuation, in lines.
std::string MakeText(size_t bytes) {
  static const char* const words[] = {"alpha", "beta", "gamma", "delta", "epsilon", "kernel", "script", "value",
                                      "中文", "数据", "脚本", "编辑器", "内核", "正则表达式", "测试", "２０２４"};
  TBenchRandom random(18);
  std::string text;
  while (text.size() < bytes) {
    if (random.Chance(15)) text += std::to_string(random.Below(100000));
    else text += random.Pick(words);
    text += random.Chance(8) ? "\n" : random.Chance(10) ? "，" : " ";
  }
  return text;
}

// An array of records such as a web service answers, UTF-8 with some \u escapes.
std::string MakeJson(size_t bytes) {
  static const char* const names[] = {"苹果", "梨", "Orange", "香蕉 banana", "\\u8461\\u8404", "kiwi", "西瓜"};
  TBenchRandom random(42);
  std::string json = "[\n";
  for (int i = 0; json.size() < bytes; ++i) {
    char price[32];
    std::snprintf(price, sizeof price, "%d.%02d", static_cast<int>(random.Below(1000)), static_cast<int>(random.Below(100)));
    json += std::string(i ? ",\n" : "") + "  {\"id\": " + std::to_string(i) + ", \"name\": \"" + random.Pick(names) +
            "\", \"price\": " + price + ", \"tags\": [\"fresh\", \"水果\"], \"stock\": " +
            std::to_string(random.Below(500)) + ", \"ok\": " + (random.Chance(50) ? "true" : "false") +
            ", \"note\": null, \"size\": {\"w\": " + std::to_string(random.Below(30)) + ", \"h\": 1.5}}";
  }
  return json + "\n]\n";
}

struct TTiming {
  double Ms = -1;
  std::string Count;
};

// A result "milliseconds count" as both sides print it.
TTiming Parse(const std::string& Text) {
  TTiming timing;
  size_t space = Text.find(' ');
  if (Text.empty() || space == std::string::npos) return timing;
  char* end = nullptr;
  const double ms = std::strtod(Text.c_str(), &end);
  if (end != Text.c_str() + space) return timing;  // not a number: the run failed
  timing.Ms = ms;
  timing.Count = Text.substr(space + 1);
  while (!timing.Count.empty() && (timing.Count.back() == '\n' || timing.Count.back() == '\r')) timing.Count.pop_back();
  return timing;
}

TTiming Best(TTiming a, const TTiming& b) { return a.Ms < 0 || (b.Ms >= 0 && b.Ms < a.Ms) ? b : a; }

TTiming OvrelRun(const std::string& script) {
  TTiming best;
  for (int i = 0; i < 3; ++i) {
    TOvrEngine engine(nullptr);
    if (!engine.Execute(script, false)) {
      std::printf("ovrel failed: %s\n", engine.ErrorReport().c_str());
      return TTiming();
    }
    best = Best(best, Parse(engine.ResultText()));
  }
  return best;
}

// Arguments: the script's path and its own arguments, quoted for the shell.
TTiming PythonRun(const std::string& arguments) {
  TTiming best;
  for (int i = 0; i < 3; ++i) {
    std::string output = RunCommand("/usr/bin/python3 " + arguments);
    TTiming timing = Parse(output);
    if (timing.Ms < 0) {
      std::printf("python3 failed: %s\n", output.c_str());
      return TTiming();
    }
    best = Best(best, timing);
  }
  return best;
}

void Report(const char* Name, const TTiming& ovrel, const TTiming& python) {
  std::printf("%-34s %9.1f ms %9.1f ms   ", Name, ovrel.Ms, python.Ms);
  if (ovrel.Ms > 0 && python.Ms > 0)
    std::printf("%5.2f  (%s; results %s / %s)\n", ovrel.Ms / python.Ms, ovrel.Ms <= python.Ms ? "as fast or faster" : "slower",
                ovrel.Count.c_str(), python.Count.c_str());
  else
    std::printf("  n/a\n");
}

// Ovrel string literals for a path and a pattern (UTF-8; the script is converted to GBK as a
// whole): backslashes and quotes escaped.
std::string Literal(const std::string& Text) {
  std::string out = "\"";
  for (char c : Text) {
    if (c == '\\' || c == '"') out += '\\';
    out += c;
  }
  return out + "\"";
}

void BenchRegex(const fs::path& dir, size_t bytes) {
  std::string utf8 = MakeText(bytes);
  WriteFile(dir / "text.utf8", utf8);
  WriteFile(dir / "text.gbk", Utf8ToAnsi(utf8));
  std::printf("regex::findAll over %.1f MB of GBK text (%.1f MB as UTF-8)\n", fs::file_size(dir / "text.gbk") / 1e6,
              utf8.size() / 1e6);
  const char* const patterns[] = {"\\w+", "\\d+", "[a-z]+a\\b", "数据|脚本"};
  for (const char* pattern : patterns) {
    std::string script = "string text = readFile(" + Literal((dir / "text.gbk").string()) + ");\n"
                         "time start = time::now();\n"
                         "variant found = regex::findAll(" + Literal(pattern) + ", text);\n"
                         "return \"\" + (time::now() - start) * 86400000.0 + \" \" + found.length();\n";
    WriteFile(dir / "regex.py", "import re, sys, time\ntext = open(sys.argv[1], encoding='utf-8').read()\n"
                                "p = re.compile(sys.argv[2])\n"
                                "t = time.perf_counter(); r = p.findall(text)\n"
                                "print((time.perf_counter() - t) * 1000, len(r))\n");
    TTiming python = PythonRun((dir / "regex.py").string() + " " + (dir / "text.utf8").string() + " '" + pattern + "'");
    Report((std::string("  findAll ") + pattern).c_str(), OvrelRun(Utf8ToAnsi(script)), python);
  }
}

void BenchJson(const fs::path& dir, size_t bytes) {
  std::string json = MakeJson(bytes);
  WriteFile(dir / "data.json", json);
  std::printf("\njson::decode of a %.1f MB file\n", json.size() / 1e6);
  std::string script = "string text = readFile(" + Literal((dir / "data.json").string()) + ");\n"
                       "time start = time::now();\n"
                       "variant value = json::decode(text);\n"
                       "return \"\" + (time::now() - start) * 86400000.0 + \" \" + value.length();\n";
  // Not json.py: a script of that name would be imported in place of the json module.
  WriteFile(dir / "decode_json.py", "import json, sys, time\ndata = open(sys.argv[1], 'rb').read()\n"
                             "t = time.perf_counter(); v = json.loads(data)\n"
                             "print((time.perf_counter() - t) * 1000, len(v))\n");
  TTiming python = PythonRun((dir / "decode_json.py").string() + " " + (dir / "data.json").string());
  Report("  decode", OvrelRun(script), python);
}

}  // namespace

int main(int argc, char** argv) {
  double megabytes = argc > 1 ? std::atof(argv[1]) : 10;
  size_t bytes = static_cast<size_t>(megabytes * 1e6);
  LoadKernel(std::string(OVR_OUT_DIR) + "/libovrel.so");
  fs::path dir = fs::temp_directory_path() / ("ovrel_stdlib_bench_" + std::to_string(getpid()));
  fs::create_directories(dir);
  std::printf("%-34s %12s %12s   %s\n", "", "ovrel", "python3", "ovrel/python3");
  BenchRegex(dir, bytes);
  BenchJson(dir, bytes);
  fs::remove_all(dir);
  return 0;
}
