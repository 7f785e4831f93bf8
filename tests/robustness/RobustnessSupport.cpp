/*
 * Sets up test conditions and undoes them: each class saves the previous state in its constructor
 * and puts it back in its destructor. Three free helpers check for reading, for creating a file,
 * and list a folder's names.
 */
#include "RobustnessSupport.h"

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

namespace {

__user_cap_header_struct CapHeader() { return {_LINUX_CAPABILITY_VERSION_3, 0}; }

// Both capabilities are numbered below 32, so clearing them touches only the first word of the
// capability data.
constexpr uint32_t PermissionOverrides = (1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH);

}  // namespace

TOwnerPermissions::TOwnerPermissions() {
  if (geteuid() != 0) return;
  __user_cap_header_struct header = CapHeader();
  // If capget fails, FDropped stays false and the destructor leaves the thread's capabilities
  // alone.
  if (syscall(SYS_capget, &header, FSaved) != 0) return;
  __user_cap_data_struct reduced[_LINUX_CAPABILITY_U32S_3];
  std::copy(std::begin(FSaved), std::end(FSaved), std::begin(reduced));
  reduced[0].effective &= ~PermissionOverrides;
  header = CapHeader();
  FDropped = syscall(SYS_capset, &header, reduced) == 0;
}

TOwnerPermissions::~TOwnerPermissions() {
  if (!FDropped) return;
  __user_cap_header_struct header = CapHeader();
  syscall(SYS_capset, &header, FSaved);
}

TFileSizeLimit::TFileSizeLimit(rlim_t bytes) {
  // Only the soft limit changes; the hard limit stays in FSaved, so the destructor can raise the
  // soft limit back.
  getrlimit(RLIMIT_FSIZE, &FSaved);
  FSavedHandler = std::signal(SIGXFSZ, SIG_IGN);
  rlimit limit = FSaved;
  limit.rlim_cur = bytes;
  setrlimit(RLIMIT_FSIZE, &limit);
}

TFileSizeLimit::~TFileSizeLimit() {
  setrlimit(RLIMIT_FSIZE, &FSaved);
  std::signal(SIGXFSZ, FSavedHandler);
}

bool CanRead(const std::string& path) {
  int handle = open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (handle < 0) return false;
  close(handle);
  return true;
}

bool CanCreateIn(const std::string& folder) {
  std::string probe = folder + "/.probe-XXXXXX";
  int handle = mkstemp(probe.data());
  if (handle < 0) return false;
  close(handle);
  unlink(probe.c_str());
  return true;
}

std::string FolderListing(const std::string& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  // The error_code overload makes a missing or unreadable folder give an empty listing instead of
  // throwing.
  for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  std::string listing;
  for (const std::string& name : names) listing += name + "\n";
  return listing;
}
