/*
 * Maps a request path to an entry by joining its steps onto the folder's real path and then
 * checking the result. Find does the checks that need no file system, such as a leading "/", no
 * NUL byte and no "..". It then handles folders and their index files and leaves other names to
 * FindFile. FindFile resolves links and checks that the real path lies under the root before it
 * looks at the file's type and extension.
 */
#include "PageSite.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "SysUtils.h"

namespace {

// The real path of Name with every link resolved; empty when it does not exist.
std::string RealPath(const std::string& Name) {
  char* resolved = realpath(Name.c_str(), nullptr);
  if (!resolved) return std::string();
  std::string result(resolved);
  std::free(resolved);
  return result;
}

// What Name is once every link is followed: 0 when it does not exist.
mode_t TypeOf(const std::string& Name) {
  struct stat info {};
  // stat follows links, so a dangling link counts as missing.
  return stat(Name.c_str(), &info) == 0 ? (info.st_mode & S_IFMT) : 0;
}

// The steps of path joined with "/", or false when one of them is "..". Empty steps and "." add
// nothing.
bool JoinSteps(std::string_view path, std::string& joined) {
  size_t start = 0;
  // The condition is "<=" so that the last step, the one after the final "/", is also read. For
  // example, "/a/./b//c" gives "/a/b/c", "/" gives an empty string, and "/a/../b" gives false.
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view step = path.substr(start, end - start);
    if (step == "..") return false;
    if (!step.empty() && step != ".") joined.append("/").append(step);
    start = end + 1;
  }
  return true;
}

}  // namespace

TPageSite::TPageSite(const std::string& root) : FRoot(RealPath(root)) {
  // The root is resolved first, so later prefix checks compare real path with real path.
  if (FRoot.empty() || TypeOf(FRoot) != S_IFDIR) throw Exception("the folder \"" + root + "\" does not exist");
}

bool TPageSite::Inside(const std::string& real) const {
  // The character after the prefix must be "/" so that a root of "/srv/site" does not accept
  // "/srv/site2/x". A root of "/" is followed by no such "/", since every real path starts with
  // it.
  return real == FRoot || (real.size() > FRoot.size() && real.compare(0, FRoot.size(), FRoot) == 0 &&
                           (FRoot == "/" || real[FRoot.size()] == '/'));
}

TSiteEntry TPageSite::Find(std::string_view path) const {
  std::string steps;
  if (path.empty() || path.front() != '/' || path.find('\0') != std::string_view::npos || !JoinSteps(path, steps))
    return {stForbidden, {}};
  const std::string name = FRoot + steps;
  const mode_t type = TypeOf(name);
  // Missing names, files and other non-folders are all left to FindFile.
  if (type != S_IFDIR) return FindFile(name, type);
  // A folder reached through a link that points outside the root is refused.
  if (!Inside(RealPath(name))) return {stForbidden, {}};
  // A folder named without the final "/" is redirected, so that relative links in its index
  // resolve inside it.
  if (path.back() != '/') return {stFolder, {}};
  for (const char* index : {"index.ovp", "index.htm", "index.html"}) {
    const std::string indexName = name + "/" + index;
    TSiteEntry entry = FindFile(indexName, TypeOf(indexName));
    if (entry.Target != stNotFound) return entry;
  }
  return {stNotFound, {}};
}

// Type is what stat found at Name, links followed.
TSiteEntry TPageSite::FindFile(const std::string& Name, mode_t type) const {
  if (type == 0) return {stNotFound, {}};
  const std::string real = RealPath(Name);
  if (real.empty()) return {stNotFound, {}};
  // The Inside check comes before the type check, so anything outside the root is refused,
  // whatever it is.
  if (!Inside(real)) return {stForbidden, {}};
  if (type != S_IFREG) return {stNotFound, {}};
  // The extension comes from the real path, so a link named x.ovp that points to y.txt is sent as
  // a file.
  const std::string ext = LowerCase(ExtractFileExt(real));
  if (ext == ".ov") return {stForbidden, {}};
  return {ext == ".ovp" ? stPage : stFile, real};
}

std::string ContentTypeOf(std::string_view FileName) {
  struct TType {
    const char* Ext;
    const char* Type;
  };
  static const TType types[] = {
      {".htm", "text/html"},         {".html", "text/html"},         {".css", "text/css"},
      {".js", "text/javascript"},    {".mjs", "text/javascript"},    {".json", "application/json"},
      {".txt", "text/plain"},        {".xml", "application/xml"},    {".csv", "text/csv"},
      {".png", "image/png"},         {".jpg", "image/jpeg"},         {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},         {".svg", "image/svg+xml"},      {".ico", "image/vnd.microsoft.icon"},
      {".webp", "image/webp"},       {".bmp", "image/bmp"},          {".pdf", "application/pdf"},
      {".zip", "application/zip"},   {".gz", "application/gzip"},    {".wasm", "application/wasm"},
      {".woff", "font/woff"},        {".woff2", "font/woff2"},       {".ttf", "font/ttf"},
      {".mp3", "audio/mpeg"},        {".wav", "audio/wav"},          {".ogg", "audio/ogg"},
      {".mp4", "video/mp4"},         {".webm", "video/webm"},
  };
  // The table's extensions are lower case, so the lookup does not depend on case. A name with no
  // extension falls through to the default.
  const std::string ext = LowerCase(ExtractFileExt(FileName));
  for (const TType& t : types)
    if (ext == t.Ext) return t.Type;
  return "application/octet-stream";
}
