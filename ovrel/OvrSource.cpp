#include "OvrSource.h"

#include <filesystem>
#include <fstream>
#include <sstream>

#include <sys/stat.h>

#include "ScriptKind.h"

namespace Ovrel {

namespace fs = std::filesystem;

namespace {

// The identity of a file (device and inode), the same through every link and path that reach
// it; false when there is no such file.
bool FileIdentity(const std::string& path, std::pair<uint64_t, uint64_t>& identity) {
  struct stat info {};
  if (path.empty() || ::stat(path.c_str(), &info) != 0) return false;
  identity = {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino)};
  return true;
}

// False for anything but a regular file of at most MaxIncludeSize bytes that reads whole.
bool ReadWholeFile(const fs::path& path, std::string& Text) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || fs::file_size(path, ec) > MaxIncludeSize || ec) return false;
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return false;
  Text = buffer.str();
  return true;
}

std::string FolderOfMain(const std::string& mainFile) {
  if (!mainFile.empty()) return fs::path(mainFile).parent_path().string();
  std::error_code ec;
  return fs::current_path(ec).string();
}

}  // namespace

TSourceLoader::TSourceLoader(std::vector<std::unique_ptr<TSourceFile>>& sources, std::string mainFile)
    : FSources(sources), FMainFile(std::move(mainFile)), FMainDir(FolderOfMain(FMainFile)) {
  std::pair<uint64_t, uint64_t> identity;
  if (FileIdentity(FMainFile, identity)) FRead.insert(identity);
}

void TSourceLoader::AddMain(std::string_view Text, bool pageMode) {
  auto source = std::make_unique<TSourceFile>();
  source->Page = "..main..";
  source->Text = std::string(Text);
  source->PageMode = pageMode;
  FSources.push_back(std::move(source));
  FIncluder.push_back(-1);
}

int32_t TSourceLoader::Include(std::string_view Name, int32_t from, TSourcePos Pos) {
  fs::path path(Name);
  if (path.is_relative()) path = fs::path(FolderOf(from)) / path;
  path = path.lexically_normal();
  std::string full = path.string();
  std::pair<uint64_t, uint64_t> identity{0, 0};
  bool known = FileIdentity(full, identity);
  if (known && FRead.count(identity)) return -1;
  if (IncludeDepth(from) >= MaxIncludeDepth || FSources.size() >= MaxSources)
    throw EOvrError(ecSizeLimit, "too many or too deeply nested includes at '" + Printable(Name) + "'", Pos, from);
  auto source = std::make_unique<TSourceFile>();
  if (Name.empty() || !ReadWholeFile(path, source->Text))
    throw EOvrError(ecIncludeFailed,
                    "cannot read included file '" + Printable(Name, 200) + "' (" + Printable(full, 200) + ")", Pos,
                    from);
  if (known) FRead.insert(identity);
  source->Page = path.filename().string();
  source->File = full;
  source->PageMode = IsServerPageFile(full);
  FSources.push_back(std::move(source));
  FIncluder.push_back(from);
  return static_cast<int32_t>(FSources.size() - 1);
}

const std::string& TSourceLoader::FileName(int32_t Index) const {
  return Index == 0 ? FMainFile : FSources[Index]->File;
}

std::string TSourceLoader::FolderOf(int32_t Index) const {
  return Index == 0 ? FMainDir : fs::path(FSources[Index]->File).parent_path().string();
}

// Includes are parsed where they stand, so the chain of includers of the source being parsed
// is the chain of includes open at that moment.
int TSourceLoader::IncludeDepth(int32_t Index) const {
  int depth = 0;
  for (int32_t at = Index; at > 0; at = FIncluder[at]) ++depth;
  return depth;
}

}  // namespace Ovrel
