// The script tests. Every script under tests/scripts (".ov" plain, ".ovp" server page) that has
// an expectation beside it is one test, run through the real kernel library and the binding's
// engine with the script's own path as the engine's file name:
//   NAME.out     the exact output (print, println, page text)
//   NAME.result  the text the script returned
//   NAME.err     the error it must end with, one "key: value" per line: name, number, page,
//                file (relative to the script's folder), row and col (counted from 1, as the
//                editor shows them), message (a part of the message)
//   NAME.in      lines that readln() reads
//   NAME.limit   the memory limit of the run (OVREL_MEMORY_LIMIT), for the tests of running out
// A script with neither .out nor .err is a helper that other scripts include.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "ovru.h"

namespace fs = std::filesystem;

namespace {

struct TScriptCase {
  std::string Path;
  std::string Name;
};

void PrintTo(const TScriptCase& row, std::ostream* out) { *out << row.Path; }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Replace(std::string path, const std::string& extension) {
  return fs::path(path).replace_extension(extension).string();
}

std::vector<TScriptCase> FindScripts() {
  std::vector<TScriptCase> cases;
  fs::path root = fs::path(OVR_SOURCE_DIR) / "tests" / "scripts";
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    std::string ext = entry.path().extension().string();
    if (ext != ".ov" && ext != ".ovp") continue;
    std::string path = entry.path().string();
    if (!fs::exists(Replace(path, ".out")) && !fs::exists(Replace(path, ".err"))) continue;
    std::string name = fs::relative(entry.path(), root).replace_extension().string() + (ext == ".ovp" ? "_page" : "");
    for (char& c : name)
      if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
    cases.push_back(TScriptCase{path, name});
  }
  std::sort(cases.begin(), cases.end(), [](const TScriptCase& a, const TScriptCase& b) { return a.Name < b.Name; });
  return cases;
}

std::map<std::string, std::string> ReadExpectedError(const std::string& path) {
  std::map<std::string, std::string> keys;
  std::istringstream lines(ReadFile(path));
  std::string line;
  while (std::getline(lines, line)) {
    size_t colon = line.find(": ");
    if (colon != std::string::npos) keys[line.substr(0, colon)] = line.substr(colon + 2);
  }
  return keys;
}

class ScriptTest : public ::testing::TestWithParam<TScriptCase> {
protected:
  static void SetUpTestSuite() { LoadKernel(std::string(OVR_OUT_DIR) + "/libovrel.so"); }
};

TEST_P(ScriptTest, Runs) {
  const std::string& path = GetParam().Path;
  std::string limit = fs::exists(Replace(path, ".limit")) ? ReadFile(Replace(path, ".limit")) : "";
  while (!limit.empty() && std::isspace(static_cast<unsigned char>(limit.back()))) limit.pop_back();
  if (limit.empty())
    ::unsetenv("OVREL_MEMORY_LIMIT");
  else
    ::setenv("OVREL_MEMORY_LIMIT", limit.c_str(), 1);
  TOvrEngine engine(nullptr);
  ::unsetenv("OVREL_MEMORY_LIMIT");
  engine.SetFileName(path);
  std::string output;
  engine.SetOnWrite([&](TOvrEngine*, const void* buffer, int32_t Count) {
    output.append(static_cast<const char*>(buffer), static_cast<size_t>(Count));
  });
  std::istringstream input(fs::exists(Replace(path, ".in")) ? ReadFile(Replace(path, ".in")) : "");
  engine.SetOnReadText1([&](TOvrEngine*, std::string& Text) {
    if (std::getline(input, Text)) Text += '\n';
  });
  bool ok = engine.Execute(ReadFile(path), fs::path(path).extension() == ".ovp");

  if (fs::exists(Replace(path, ".err"))) {
    auto expected = ReadExpectedError(Replace(path, ".err"));
    EXPECT_FALSE(ok);
    EXPECT_EQ(engine.ErrorName(), expected["name"]);
    EXPECT_EQ(std::to_string(engine.ErrorRow()), expected["row"]);
    EXPECT_EQ(std::to_string(engine.ErrorCol()), expected["col"]);
    EXPECT_EQ(engine.ErrorPage(), expected.count("page") ? expected["page"] : "..main..");
    if (expected.count("number")) {
      EXPECT_EQ(std::to_string(engine.ErrorNo()), expected["number"]);
    }
    if (expected.count("message")) {
      EXPECT_NE(engine.ErrorMessage().find(expected["message"]), std::string::npos) << engine.ErrorMessage();
    }
    std::string file = expected.count("file") ? (fs::path(path).parent_path() / expected["file"]).lexically_normal().string() : "";
    EXPECT_EQ(engine.ErrorFile(), file);
  } else {
    EXPECT_TRUE(ok) << engine.ErrorReport();
  }
  if (fs::exists(Replace(path, ".out"))) {
    EXPECT_EQ(output, ReadFile(Replace(path, ".out")));
  }
  if (fs::exists(Replace(path, ".result"))) {
    std::string result = ReadFile(Replace(path, ".result"));
    if (!result.empty() && result.back() == '\n') result.pop_back();
    EXPECT_EQ(engine.ResultText(), result);
  }
}

INSTANTIATE_TEST_SUITE_P(Scripts, ScriptTest, ::testing::ValuesIn(FindScripts()),
                         [](const ::testing::TestParamInfo<TScriptCase>& Info) { return Info.param.Name; });

}  // namespace
