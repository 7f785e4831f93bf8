#pragma once
// The folder a page server serves: which file a request's path names, and what kind of answer it
// gets. A path never leads out of the folder: a ".." step is refused before the file system is
// asked, and the file found must lie under the folder's real path, so a link that points outside
// is refused as well.

#include <sys/types.h>

#include <string>
#include <string_view>

enum TSiteTarget {
  stPage,       // a server page (.ovp): run it
  stFile,       // any other file: send it as it is
  stFolder,     // a folder asked for without the closing "/": send the client there
  stNotFound,
  stForbidden,  // a path that tries to leave the folder, or a plain script (.ov)
};

struct TSiteEntry {
  TSiteTarget Target = stNotFound;
  std::string FileName;  // the file's real path, for stPage and stFile
};

class TPageSite {
public:
  // Root must name an existing folder; raises Exception otherwise.
  explicit TPageSite(const std::string& root);
  const std::string& Root() const { return FRoot; }
  // Path as decoded from the request line ("/a/b.ovp"). A folder serves its index.ovp,
  // index.htm or index.html, the first there is.
  TSiteEntry Find(std::string_view path) const;

private:
  TSiteEntry FindFile(const std::string& Name, mode_t type) const;
  bool Inside(const std::string& realPath) const;

  std::string FRoot;  // the real path, without a trailing "/"
};

// The content type of a static file, by its extension; "application/octet-stream" for any other.
std::string ContentTypeOf(std::string_view FileName);
