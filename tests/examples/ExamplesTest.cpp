// The example scripts under examples/: each is one test, run through the built ovrel_con as a
// user runs it, with NAME.in as its standard input when there is one; its standard output must be
// NAME.out byte for byte, with nothing on standard error and exit code 0. Each is also checked to
// be what the editor writes: GBK text with CR LF line ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "ChildProcess.h"
#include "CodePage.h"

namespace fs = std::filesystem;

namespace {

struct TExample {
  fs::path Path;
  std::string Name;
};

void PrintTo(const TExample& example, std::ostream* out) { *out << example.Path.string(); }

std::string ReadFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

fs::path Beside(const fs::path& path, const char* extension) { return fs::path(path).replace_extension(extension); }

std::vector<TExample> FindExamples() {
  std::vector<TExample> examples;
  for (const auto& entry : fs::directory_iterator(fs::path(OVR_SOURCE_DIR) / "examples")) {
    std::string ext = entry.path().extension().string();
    if (ext != ".ov" && ext != ".ovp") continue;
    std::string name = entry.path().filename().string();
    std::replace_if(name.begin(), name.end(), [](char c) { return !std::isalnum(static_cast<unsigned char>(c)); }, '_');
    examples.push_back({entry.path(), name});
  }
  std::sort(examples.begin(), examples.end(), [](const TExample& a, const TExample& b) { return a.Name < b.Name; });
  return examples;
}

bool IsUtf8(const std::string& Text) {
  std::string ansi;
  return TryUtf8ToAnsi(Text, ansi);
}

class ExampleScript : public ::testing::TestWithParam<TExample> {};

TEST_P(ExampleScript, GivesItsExpectedOutput) {
  const fs::path& path = GetParam().Path;
  ASSERT_TRUE(fs::exists(Beside(path, ".out"))) << "every example has its expected output beside it";
  std::string input = fs::exists(Beside(path, ".in")) ? ReadFile(Beside(path, ".in")) : "";
  TProcessResult run = RunProcess({std::string(OVR_OUT_DIR) + "/ovrel_con", path.filename().string()}, input,
                                  path.parent_path().string());
  EXPECT_EQ(run.Errors, "");
  EXPECT_EQ(run.ExitCode, 0);
  EXPECT_EQ(run.Output, ReadFile(Beside(path, ".out")));
}

TEST_P(ExampleScript, IsGbkTextWithCrLfLineEnds) {
  std::string text = ReadFile(GetParam().Path);
  ASSERT_FALSE(text.empty());
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\n') {
      EXPECT_TRUE(i > 0 && text[i - 1] == '\r') << "LF without CR at byte " << i;
    }
    if (text[i] == '\r') {
      EXPECT_TRUE(i + 1 < text.size() && text[i + 1] == '\n') << "CR without LF at byte " << i;
    }
  }
  EXPECT_TRUE(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0) << "the last line ends too";
  std::string utf8;
  size_t bad = 0;
  EXPECT_TRUE(TryAnsiToUtf8(text, utf8, &bad)) << "not GBK at byte " << bad;
  // Chinese text written as UTF-8 would also pass as GBK, only garbled.
  bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
  if (!ascii) {
    EXPECT_FALSE(IsUtf8(text)) << "the Chinese text is UTF-8, not GBK";
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, ExampleScript, ::testing::ValuesIn(FindExamples()),
                         [](const ::testing::TestParamInfo<TExample>& Info) { return Info.param.Name; });

}  // namespace
