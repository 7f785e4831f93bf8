#pragma once
// A host that drives the kernel library through its entry point alone, the way a binding does:
// command blocks from its own heap routines, an engine record, and answers to the kernel's
// requests (output collected, input lines handed out from KernelAlloc memory).

#include <cstdint>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "KernelAbi.h"

// The host heap; remembers what it handed out so that tests can see who owns a text.
void* OVR_STDCALL TestHostAlloc(int32_t Size);
void OVR_STDCALL TestHostFree(void* Address, int32_t Size);
bool HostOwns(const void* Address);

KernelBlock MakeBlock(uint32_t Command, uint32_t engine = 0);
// Sends the block; answers the block for inspection.
KernelBlock& Send(KernelBlock& Block);
std::string ErrorText(const KernelBlock& Block);

class TKernelHost {
public:
  TKernelHost();
  ~TKernelHost();
  TKernelHost(const TKernelHost&) = delete;
  TKernelHost& operator=(const TKernelHost&) = delete;

  uint32_t Handle() const { return static_cast<uint32_t>(FRecord.EngineHandle); }
  EngineRecord& Record() { return FRecord; }
  const KernelError& Error() const { return *FRecord.ErrorRecord; }
  std::string Result() const { return FRecord.ResultText ? FRecord.ResultText : "(null)"; }

  // Compile (3840/4096) or run (4864/5120); answers the yes/no word, or -1 when the command failed.
  int Compile(const std::string& Text, bool page = false);
  int Execute(const std::string& Text, bool page = false);
  KernelBlock Command(uint32_t Code);
  void SetFileName(const std::string& Name);
  // Sends 512 once; answers the error text (empty when it succeeded or was sent before).
  std::string Release();

  std::string Output;
  std::vector<std::string> Input;  // answers to request 768, each with its line end
  std::string Arguments;           // the answer to request 1024: each argument and a zero byte
  std::vector<uint32_t> Requests;  // request codes seen
  std::function<void(HostRequest&)> OnRequest;

private:
  static void OVR_STDCALL Callback(HostRequest* Request);
  void Answer(HostRequest& Request, const std::string& Text);
  int SendText(uint32_t Command, const std::string& Text);

  EngineRecord FRecord{};
  std::string FFileName;
  bool FReleased = false;
};
