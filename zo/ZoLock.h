#pragma once
// A lock private to the process, or shared between processes through a system-wide name.

#include <memory>
#include <string>

#include "ZoObject.h"
#include "platform/SyncObjs.h"

// The form is fixed at creation: an empty name gives the process-private lock, any other name
// the named one, which excludes the threads of every process that uses the same name. Both are
// re-entrant for the holder; a holder that ends while holding the named lock counts as having
// given it up.
class TZoLock : public TZoObject {
public:
  // Raises TZoException "Create named mutex "Name" failed" when the system refuses the name.
  explicit TZoLock(const std::string& Name = std::string());
  ~TZoLock() override;

  void Lock();
  void Unlock();

  const std::string& Name() const { return FName; }
  // The named mutex; null for the process-private form.
  TNamedMutex* Handle() const { return FHandle.get(); }

private:
  TCriticalSection FSection;
  std::string FName;
  std::unique_ptr<TNamedMutex> FHandle;
};
