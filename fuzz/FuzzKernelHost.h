#pragma once
// One engine of the kernel, registered through CallIntoKernel with an engine record of its own,
// as the editor's binding does, and commands sent to it in fresh blocks.

#include <cstdint>
#include <string>
#include <string_view>

#include "KernelAbi.h"

class TFuzzEngine {
public:
  TFuzzEngine();
  ~TFuzzEngine();
  TFuzzEngine(const TFuzzEngine&) = delete;
  TFuzzEngine& operator=(const TFuzzEngine&) = delete;

  // A command with the text in argument slot 2 (compile or run); answers the block as the
  // kernel left it.
  KernelBlock Send(uint32_t Command, std::string_view Text);
  KernelBlock Send(uint32_t Command);
  void SetFileName(const std::string& Name);

  const KernelError& Error() const { return *FRecord.ErrorRecord; }
  const char* ResultText() const { return FRecord.ResultText; }

private:
  static void OVR_STDCALL Callback(HostRequest* Request);

  EngineRecord FRecord{};
  std::string FFileName;
};

// Checks what every command must leave: a block error message ended by a zero byte, an error
// record whose texts are ended by zero bytes, and an error number exactly when the command
// answered no.
void CheckCommandResult(const TFuzzEngine& engine, const KernelBlock& Block, std::string_view Text);
