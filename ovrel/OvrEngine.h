#pragma once
// One engine of the kernel: its error record, the text its last run returned, the program it
// compiled and the heap its runs allocate in. Engines share nothing; each talks to its host
// through the engine record it was registered with.

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "KernelAbi.h"
#include "OvrError.h"
#include "OvrLibPage.h"
#include "OvrLibState.h"
#include "OvrProgram.h"
#include "OvrRandom.h"
#include "OvrValue.h"
#include "OvrVm.h"

namespace Ovrel {

class TEngine : public THostIo {
public:
  explicit TEngine(EngineRecord* record);
  TEngine(const TEngine&) = delete;
  TEngine& operator=(const TEngine&) = delete;

  // Compile (and for Execute also run) a script or a server page; false when the error record
  // holds an error afterwards.
  bool Compile(std::string_view Text, bool pageMode);
  bool Execute(std::string_view Text, bool pageMode);
  // Forgets the error, the compiled program and everything a run left.
  void Clear();
  // Frees the compiled program and the heap; the engine stays usable.
  void ReleaseState();
  // The request the next runs serve (request::, response::); an empty text ends serving.
  // False when encoded is no encoded request.
  bool SetPageRequest(std::string_view encoded);
  // The answer the last run built, encoded.
  std::string PageResponse() const;
  // Ends the running script at its next safe point; any thread may ask, also between runs (the
  // next run then starts afresh).
  void RequestStop() { FHeap.RequestStop(); }
  bool Busy() const { return FBusy; }
  void SetBusy(bool Value) { FBusy = Value; }

  void Write(std::string_view bytes) override;
  bool ReadLine(std::string& Line, size_t limit, bool& cut) override;
  std::vector<std::string> ReadArguments() override;
  void NotifyExit(int32_t Code) override;
  TServedPage* ServedPage() override { return FServing ? &FPage : nullptr; }
  void WriteError(std::string_view bytes) override;

private:
  std::unique_ptr<TProgram> Build(std::string_view Text, bool pageMode);
  bool CanReuse(std::string_view Text, bool pageMode) const;
  void ClearError();
  void SetError(const EOvrError& error, const TProgram* program);
  void SetResult(std::string Text);
  void Flush();
  void Send(std::string_view bytes);
  void Send(uint32_t kind, uintptr_t arg1, uintptr_t arg2, HostRequest& Request);
  std::string ReadText(uint32_t kind, bool& answered, size_t limit = 0);

  EngineRecord* FRecord;
  KernelError FError{};
  std::string FResult;
  std::unique_ptr<TProgram> FProgram;
  std::string FProgramFile;  // the engine's file name when FProgram was compiled
  THeap FHeap;
  TRandom FRandom;  // math::random's numbers; math::seed sets it, runs keep its state
  TLibState FLib;   // what the built-ins keep between calls, such as compiled patterns
  std::string FOutput;
  TServedPage FPage;
  bool FServing = false;
  bool FBusy = false;
};

// The kernel's allocator for the answers to its text requests.
extern "C" void* OVR_STDCALL KernelAlloc(int32_t Size);

}  // namespace Ovrel
