// ovr_manual OUTPUT CHAPTER...: writes the manual. The chapters are hand-written pieces of HTML,
// joined in the order given; a line that holds only "<!-- @part NAME -->" is replaced by the
// generated part of that name (ManualTables.h). Every part must be placed exactly once, so a
// part that a chapter forgets, or a misspelt name, fails the build instead of the manual.

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "ManualTables.h"

namespace fs = std::filesystem;

namespace {

std::string ReadText(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  if (!in) throw std::runtime_error(Path + ": cannot be read");
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The part named by a marker line, or empty when the line is no marker.
std::string MarkerName(const std::string& Line) {
  static const std::string Open = "<!-- @part ", Close = " -->";
  size_t first = Line.find_first_not_of(" \t\r");
  size_t last = Line.find_last_not_of(" \t\r");
  if (first == std::string::npos) return "";
  std::string trimmed = Line.substr(first, last - first + 1);
  if (trimmed.size() <= Open.size() + Close.size() || trimmed.compare(0, Open.size(), Open) != 0 ||
      trimmed.compare(trimmed.size() - Close.size(), Close.size(), Close) != 0)
    return "";
  return trimmed.substr(Open.size(), trimmed.size() - Open.size() - Close.size());
}

class TManualWriter {
public:
  void AddChapter(const std::string& Path);
  std::string Finish() const;

private:
  void PlacePart(const std::string& Name, const std::string& Where);

  std::string FHtml;
  std::map<std::string, int> FPlaced;
};

void TManualWriter::AddChapter(const std::string& Path) {
  std::istringstream lines(ReadText(Path));
  std::string line;
  for (int row = 1; std::getline(lines, line); ++row) {
    std::string name = MarkerName(line);
    if (name.empty())
      FHtml.append(line).push_back('\n');
    else
      PlacePart(name, Path + ":" + std::to_string(row));
  }
}

void TManualWriter::PlacePart(const std::string& Name, const std::string& Where) {
  std::string html;
  if (!GeneratedPart(Name, html)) throw std::runtime_error(Where + ": unknown part '" + Name + "'");
  if (++FPlaced[Name] > 1) throw std::runtime_error(Where + ": part '" + Name + "' is placed a second time");
  FHtml += html;
}

std::string TManualWriter::Finish() const {
  for (const std::string& name : GeneratedPartNames())
    if (!FPlaced.count(name)) throw std::runtime_error("part '" + name + "' is not placed in any chapter");
  return FHtml;
}

// The manual is written beside its final name and renamed over it, so that a failed build never
// leaves half a manual that looks up to date.
void WriteWhole(const std::string& Path, const std::string& Text) {
  fs::path target(Path);
  if (target.has_parent_path()) fs::create_directories(target.parent_path());
  std::string scratch = Path + ".part";
  {
    std::ofstream out(scratch, std::ios::binary | std::ios::trunc);
    out << Text;
    out.close();
    if (!out) throw std::runtime_error(scratch + ": cannot be written");
  }
  fs::rename(scratch, target);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fputs("usage: ovr_manual OUTPUT CHAPTER...\n", stderr);
    return 2;
  }
  try {
    TManualWriter writer;
    for (int i = 2; i < argc; ++i) writer.AddChapter(argv[i]);
    WriteWhole(argv[1], writer.Finish());
  } catch (const std::exception& e) {
    std::fprintf(stderr, "ovr_manual: %s\n", e.what());
    return 1;
  }
  return 0;
}
