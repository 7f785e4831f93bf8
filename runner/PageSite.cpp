#include "PageSite.h"

#include <climits>
#include <cstdlib>
#include <sys/stat.h>

#include "SysUtils.h"

namespace {

// The real path of Name with every link resolved; empty when it does not exist.
std::string RealPath(const std::string& Name) {
  char* Resolved = realpath(Name.c_str(), nullptr);
  if (!Resolved) return std::string();
  std::string Result(Resolved);
  std::free(Resolved);
  return Result;
}

// What Name is once every link is followed: 0 when it does not exist.
mode_t TypeOf(const std::string& Name) {
  struct stat Info {};
  return stat(Name.c_str(), &Info) == 0 ? (Info.st_mode & S_IFMT) : 0;
}

// The steps of Path joined with "/", or false when one of them is "..". Empty steps and "." add
// nothing.
bool JoinSteps(std::string_view Path, std::string& Joined) {
  size_t Start = 0;
  while (Start <= Path.size()) {
    size_t End = Path.find('/', Start);
    if (End == std::string_view::npos) End = Path.size();
    const std::string_view Step = Path.substr(Start, End - Start);
    if (Step == "..") return false;
    if (!Step.empty() && Step != ".") Joined.append("/").append(Step);
    Start = End + 1;
  }
  return true;
}

}  // namespace

TPageSite::TPageSite(const std::string& Root) : FRoot(RealPath(Root)) {
  if (FRoot.empty() || TypeOf(FRoot) != S_IFDIR) throw Exception("the folder \"" + Root + "\" does not exist");
}

bool TPageSite::Inside(const std::string& Real) const {
  return Real == FRoot || (Real.size() > FRoot.size() && Real.compare(0, FRoot.size(), FRoot) == 0 &&
                           (FRoot == "/" || Real[FRoot.size()] == '/'));
}

TSiteEntry TPageSite::Find(std::string_view Path) const {
  std::string Steps;
  if (Path.empty() || Path.front() != '/' || Path.find('\0') != std::string_view::npos || !JoinSteps(Path, Steps))
    return {stForbidden, {}};
  const std::string Name = FRoot + Steps;
  const mode_t Type = TypeOf(Name);
  if (Type != S_IFDIR) return FindFile(Name, Type);
  if (!Inside(RealPath(Name))) return {stForbidden, {}};
  if (Path.back() != '/') return {stFolder, {}};
  for (const char* Index : {"index.ovp", "index.htm", "index.html"}) {
    const std::string IndexName = Name + "/" + Index;
    TSiteEntry Entry = FindFile(IndexName, TypeOf(IndexName));
    if (Entry.Target != stNotFound) return Entry;
  }
  return {stNotFound, {}};
}

// Type is what stat found at Name, links followed.
TSiteEntry TPageSite::FindFile(const std::string& Name, mode_t Type) const {
  if (Type == 0) return {stNotFound, {}};
  const std::string Real = RealPath(Name);
  if (Real.empty()) return {stNotFound, {}};
  if (!Inside(Real)) return {stForbidden, {}};
  if (Type != S_IFREG) return {stNotFound, {}};
  const std::string Ext = LowerCase(ExtractFileExt(Real));
  if (Ext == ".ov") return {stForbidden, {}};
  return {Ext == ".ovp" ? stPage : stFile, Real};
}

std::string ContentTypeOf(std::string_view FileName) {
  struct TType {
    const char* Ext;
    const char* Type;
  };
  static const TType Types[] = {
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
  const std::string Ext = LowerCase(ExtractFileExt(FileName));
  for (const TType& T : Types)
    if (Ext == T.Ext) return T.Type;
  return "application/octet-stream";
}
