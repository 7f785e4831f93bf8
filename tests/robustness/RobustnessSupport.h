#pragma once
// Conditions that the bad-input tests set up and take down again: file permissions that hold
// also for the superuser, and a disk that fills up.

#include <linux/capability.h>
#include <string>
#include <sys/resource.h>

// While it lives, the calling thread meets file permissions as an ordinary owner does. For the
// superuser it takes the two capabilities that override them (CAP_DAC_OVERRIDE and
// CAP_DAC_READ_SEARCH) out of the thread's effective set, and gives them back at the end; for
// anyone else it does nothing. Tests still check that the condition they need holds, since a
// system may grant access in other ways.
class TOwnerPermissions {
public:
  TOwnerPermissions();
  ~TOwnerPermissions();
  TOwnerPermissions(const TOwnerPermissions&) = delete;
  TOwnerPermissions& operator=(const TOwnerPermissions&) = delete;

private:
  bool FDropped = false;
  __user_cap_data_struct FSaved[_LINUX_CAPABILITY_U32S_3]{};
};

// While it lives, no file of this process grows beyond bytes: a write that would go further
// fails with EFBIG, as a write onto a full disk fails with ENOSPC. SIGXFSZ is ignored meanwhile,
// so the write fails instead of the process.
class TFileSizeLimit {
public:
  explicit TFileSizeLimit(rlim_t bytes);
  ~TFileSizeLimit();
  TFileSizeLimit(const TFileSizeLimit&) = delete;
  TFileSizeLimit& operator=(const TFileSizeLimit&) = delete;

private:
  rlimit FSaved{};
  void (*FSavedHandler)(int) = nullptr;
};

// True when this process can open path for reading / make a new file in folder right now.
bool CanRead(const std::string& path);
bool CanCreateIn(const std::string& folder);
// The names in folder, sorted.
std::string FolderListing(const std::string& folder);
