/*
 * The constructor fixes the form. Lock and Unlock then use the named mutex when one was opened,
 * else the critical section.
 */
#include "ZoLock.h"

TZoLock::TZoLock(const std::string& Name) {
  if (Name.empty()) return;
  FHandle = TNamedMutex::Open(Name);
  if (!FHandle) RaiseErrorFmt("Create named mutex \"%s\" failed", {Name}, nullptr);
  FName = Name;
}

TZoLock::~TZoLock() = default;

void TZoLock::Lock() {
  if (FHandle)
    FHandle->Acquire();
  else
    FSection.Enter();
}

void TZoLock::Unlock() {
  if (FHandle)
    FHandle->Release();
  else
    FSection.Leave();
}
