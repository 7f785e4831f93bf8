#pragma once
// The source loader: finds, reads and registers the texts a program is compiled from, so that
// the parser reads tokens and never files. Each compile has a loader of its own; loaders share
// nothing.

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "OvrAst.h"
#include "OvrError.h"

namespace Ovrel {

// How deep includes may nest, how many sources a program may have, and how large an included
// file may be.
constexpr int MaxIncludeDepth = 32;
constexpr size_t MaxSources = 1000;
constexpr uintmax_t MaxIncludeSize = uintmax_t(256) << 20;

class TSourceLoader {
public:
  // Registers into sources; mainFile is the engine's file name, empty when it has none.
  TSourceLoader(std::vector<std::unique_ptr<TSourceFile>>& sources, std::string mainFile);
  TSourceLoader(const TSourceLoader&) = delete;
  TSourceLoader& operator=(const TSourceLoader&) = delete;

  // Registers the text handed over as source 0 (page "..main..").
  void AddMain(std::string_view Text, bool pageMode);
  // Reads and registers the file that source from includes by Name, written at Pos, and gives
  // its index; -1 when that file, by whatever path, was read already (the main file counts as
  // read). A relative name is looked for beside the including file; the text handed over looks
  // beside the engine's file, or in the current directory when the engine has no file name.
  // Throws an EOvrError placed at Pos in from when the file cannot be read or a limit is hit.
  int32_t Include(std::string_view Name, int32_t from, TSourcePos Pos);

  const TSourceFile& Source(int32_t Index) const { return *FSources[Index]; }
  // The file name __file__ gives in source Index: the engine's file name in the text handed over.
  const std::string& FileName(int32_t Index) const;

private:
  std::string FolderOf(int32_t Index) const;
  int IncludeDepth(int32_t Index) const;

  std::vector<std::unique_ptr<TSourceFile>>& FSources;
  std::vector<int32_t> FIncluder;                 // per source, the source that included it
  std::set<std::pair<uint64_t, uint64_t>> FRead;  // device and inode of the files read
  std::string FMainFile;
  std::string FMainDir;
};

}  // namespace Ovrel
