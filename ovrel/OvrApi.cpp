// The kernel's one entry point. Every command arrives here in a KernelBlock; a failure of the
// command itself sets the block's error flag and message, an error in a script goes into the
// engine's error record. Nothing thrown inside the kernel leaves this function.
#include <climits>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "KernelAbi.h"
#include "OvrEngine.h"
#include "OvrLex.h"

namespace Ovrel {

namespace {

// The library's only global: the table of registered engines.
struct TKernelState {
  std::mutex Lock;
  std::map<uint32_t, std::unique_ptr<TEngine>> Engines;
  uint32_t NextHandle = 1;
  uintptr_t Window = 0;
  bool ShutDown = false;
};

// Never destroyed: the host may release its last engines while the process ends, after the
// library's own static objects would have been torn down.
TKernelState& State() {
  static TKernelState* state = new TKernelState;
  return *state;
}

class ECommandFailed : public std::exception {
public:
  explicit ECommandFailed(std::string Message) : FMessage(std::move(Message)) {}
  const char* what() const noexcept override { return FMessage.c_str(); }

private:
  std::string FMessage;
};

void SetFailure(KernelBlock& Block, const std::string& Message) {
  Block.ErrorFlag = 1;
  size_t n = std::min(Message.size(), sizeof(Block.ErrorMessage) - 1);
  std::memcpy(Block.ErrorMessage, Message.data(), n);
  Block.ErrorMessage[n] = 0;
}

void SetYesNo(KernelBlock& Block, bool yes) {
  Block.Result.Tag = ktInt32;
  Block.Result.YesNo = yes ? 1 : 0;
}

// Holds an engine for the length of one command, so that a host handler that sends a command
// to the same engine while it runs gets a clear refusal instead of pulling the engine away.
class TEngineLease {
public:
  explicit TEngineLease(uint32_t handle) {
    TKernelState& state = State();
    std::lock_guard<std::mutex> guard(state.Lock);
    auto found = state.Engines.find(handle);
    if (found == state.Engines.end()) throw ECommandFailed("unknown engine handle " + std::to_string(handle));
    if (found->second->Busy()) throw ECommandFailed("engine " + std::to_string(handle) + " is busy with another command");
    FEngine = found->second.get();
    FEngine->SetBusy(true);
  }
  ~TEngineLease() {
    std::lock_guard<std::mutex> guard(State().Lock);
    FEngine->SetBusy(false);
  }
  TEngine& Engine() { return *FEngine; }

private:
  TEngine* FEngine;
};

std::string_view TextArgument(const KernelBlock& Block) {
  const KernelText& text = Block.Args[1].Text;
  if (text.Length < 0) throw ECommandFailed("text length " + std::to_string(text.Length) + " is negative");
  if (!text.Address && text.Length > 0)
    throw ECommandFailed("text address is null but its length is " + std::to_string(text.Length));
  return text.Address ? std::string_view(text.Address, static_cast<size_t>(text.Length)) : std::string_view();
}

void RegisterEngine(KernelBlock& Block) {
  auto* record = reinterpret_cast<EngineRecord*>(Block.Args[0].Word);
  if (!record) throw ECommandFailed("engine record address is null");
  auto engine = std::make_unique<TEngine>(record);
  TKernelState& state = State();
  std::lock_guard<std::mutex> guard(state.Lock);
  uint32_t handle = state.NextHandle++;
  record->EngineHandle = handle;
  state.Engines.emplace(handle, std::move(engine));
}

void ReleaseEngine(KernelBlock& Block) {
  TKernelState& state = State();
  std::unique_ptr<TEngine> engine;
  {
    std::lock_guard<std::mutex> guard(state.Lock);
    auto found = state.Engines.find(Block.Engine);
    if (found == state.Engines.end()) throw ECommandFailed("unknown engine handle " + std::to_string(Block.Engine));
    if (found->second->Busy()) throw ECommandFailed("engine " + std::to_string(Block.Engine) + " is busy with another command");
    engine = std::move(found->second);
    state.Engines.erase(found);
  }
}

// A text result lives in memory from the block's allocate routine; the host releases it.
void AnswerText(KernelBlock& Block, const std::string& Text, const char* what) {
  if (!Block.HostAlloc) throw ECommandFailed(std::string("the block has no allocate routine for the ") + what);
  if (Text.size() >= static_cast<size_t>(INT32_MAX)) throw ECommandFailed(std::string("the ") + what + " is too long");
  char* memory = static_cast<char*>(Block.HostAlloc(static_cast<int32_t>(Text.size() + 1)));
  if (!memory) throw ECommandFailed(std::string("the host could not allocate the ") + what);
  std::memcpy(memory, Text.c_str(), Text.size() + 1);
  Block.Result.Tag = ktText;
  Block.Result.Text.Address = memory;
  Block.Result.Text.Length = static_cast<int32_t>(Text.size());
}

void SetPageRequest(KernelBlock& Block) {
  std::string_view text = TextArgument(Block);
  if (!TEngineLease(Block.Engine).Engine().SetPageRequest(text)) throw ECommandFailed("the page request is malformed");
}

// A stop is asked for while the engine runs a command for another thread, so it takes no lease:
// it only sets the engine's flag, under the table's lock, which keeps the engine from going away.
void StopRun(KernelBlock& Block) {
  TKernelState& state = State();
  std::lock_guard<std::mutex> guard(state.Lock);
  auto found = state.Engines.find(Block.Engine);
  if (found == state.Engines.end()) throw ECommandFailed("unknown engine handle " + std::to_string(Block.Engine));
  found->second->RequestStop();
}

// Shutting down frees every engine's program and heap; the engines stay registered until their
// release command, and a later command still works.
void ShutDown() {
  TKernelState& state = State();
  std::lock_guard<std::mutex> guard(state.Lock);
  state.ShutDown = true;
  for (auto& entry : state.Engines)
    if (!entry.second->Busy()) entry.second->ReleaseState();
}

void RunCommand(KernelBlock& Block) {
  switch (Block.Command) {
    case kcRegisterEngine: RegisterEngine(Block); return;
    case kcReleaseEngine: ReleaseEngine(Block); return;
    case kcClear: TEngineLease(Block.Engine).Engine().Clear(); return;
    case kcKeywords: AnswerText(Block, KeywordListText(), "keyword list"); return;
    case kcCompileScript:
    case kcCompilePage: {
      std::string_view text = TextArgument(Block);
      SetYesNo(Block, TEngineLease(Block.Engine).Engine().Compile(text, Block.Command == kcCompilePage));
      return;
    }
    case kcExecuteScript:
    case kcExecutePage: {
      std::string_view text = TextArgument(Block);
      SetYesNo(Block, TEngineLease(Block.Engine).Engine().Execute(text, Block.Command == kcExecutePage));
      return;
    }
    case kcSetPageRequest: SetPageRequest(Block); return;
    case kcPageResponse: AnswerText(Block, TEngineLease(Block.Engine).Engine().PageResponse(), "page response"); return;
    case kcStopRun: StopRun(Block); return;
    case kcSetWindow: {
      std::lock_guard<std::mutex> guard(State().Lock);
      State().Window = Block.Args[0].Word;
      SetYesNo(Block, true);
      return;
    }
    case kcShutdown: ShutDown(); return;
    default: throw ECommandFailed("unknown command " + std::to_string(Block.Command));
  }
}

}  // namespace

}  // namespace Ovrel

extern "C" __attribute__((visibility("default"))) void OVR_STDCALL CallIntoKernel(KernelBlock* Block) {
  if (!Block) return;
  try {
    Ovrel::RunCommand(*Block);
  } catch (const std::bad_alloc&) {
    Ovrel::SetFailure(*Block, "out of memory in the script kernel");
  } catch (const std::exception& error) {
    Ovrel::SetFailure(*Block, error.what());
  } catch (...) {
    Ovrel::SetFailure(*Block, "unexpected failure in the script kernel");
  }
}
