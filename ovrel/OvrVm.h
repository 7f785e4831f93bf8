#pragma once
// The interpreter: runs a compiled program on a value stack. Calls between script functions
// push frames on the interpreter's own frame array, so script recursion never grows the C++
// stack; the call depth limit turns endless recursion into a LimitError.

#include <algorithm>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "OvrError.h"
#include "OvrProgram.h"
#include "OvrRandom.h"
#include "OvrValue.h"

namespace Ovrel {

struct TServedPage;

// What a run needs of the engine's host: output bytes and input lines.
class THostIo {
public:
  virtual ~THostIo() = default;
  virtual void Write(std::string_view bytes) = 0;
  // A line without its line break; false when nothing could be read. The host reads at most
  // Limit bytes; cut tells that the line goes on beyond them.
  virtual bool ReadLine(std::string& Line, size_t limit, bool& cut) = 0;
  // The script's arguments, as the program that runs it was given them.
  virtual std::vector<std::string> ReadArguments() = 0;
  // Tells the host the exit code the script asked for.
  virtual void NotifyExit(int32_t Code) = 0;
  // The request being served and the page's answer; null outside a served request.
  virtual TServedPage* ServedPage() { return nullptr; }
  // Bytes for standard error, written at once (after the output written before them).
  virtual void WriteError(std::string_view bytes) = 0;
};

// Thrown by sys::exit: the run ends at once, without an error, past every catch and finally.
struct TScriptExit {
  int32_t Code;
};

// Thrown at a safe point once the host asked to stop the run (a page over its time limit): the
// run ends at once, past every catch and finally, with the error it carries.
struct TScriptStop {
  EOvrError Error;
};

constexpr uint32_t MaxCallDepth = 20000;
constexpr size_t StackSlots = size_t(1) << 20;
constexpr int MaxNativeNesting = 64;

class TLibState;

class TVm : private THeapRoots {
public:
  TVm(const TProgram& program, THeap& heap, THostIo& io, TRandom& random, TLibState& lib);
  ~TVm() override;
  TVm(const TVm&) = delete;
  TVm& operator=(const TVm&) = delete;

  // Runs the top level; answers what it returned. An error that no catch takes leaves as
  // EOvrError with its place set.
  TValue Run();

  THeap& Heap() { return FHeap; }
  THostIo& Io() { return FIo; }
  TRandom& Random() { return FRandom; }
  TLibState& Lib() { return FLib; }
  const TProgram& Program() const { return FProgram; }
  // Calls a function value from a built-in; errors pass out as EOvrError, and a value the
  // script threw reaches the script's catch as it was thrown.
  TValue Call(const TValue& function, const TValue* Args, int argc);

  // Values a built-in holds outside the script's reach while it calls back into the script:
  // the collector keeps them (and what they hold) alive until the scope ends. What the
  // built-in made itself since it was called is kept without this.
  class TRoots {
  public:
    explicit TRoots(TVm& vm) : FVm(vm), FValues(vm.FRootValues.size()), FLists(vm.FRootLists.size()) {}
    ~TRoots() {
      FVm.FRootValues.resize(FValues);
      FVm.FRootLists.resize(FLists);
    }
    TRoots(const TRoots&) = delete;
    TRoots& operator=(const TRoots&) = delete;
    void Add(const TValue* Value) { FVm.FRootValues.push_back(Value); }
    void Add(const TItems* items) { FVm.FRootLists.push_back(items); }

  private:
    TVm& FVm;
    size_t FValues;
    size_t FLists;
  };

private:
  struct TFrame {
    const TFunction* Func;
    // The instruction running in this frame (a call while a callee runs); where the frame
    // starts or goes on when the interpreter enters it.
    const uint32_t* Ip;
    TValue* Base;
    TValue* Ret;  // where the result goes
    uint32_t HandlerBase;
  };
  struct THandler {
    uint32_t Frame;
    const uint32_t* Target;
    TValue* Sp;
  };

  void RunFrames(uint32_t stopDepth);
  void Execute(uint32_t stopDepth);
  bool Unwind(EOvrError& error, uint32_t stopDepth);
  void PlaceError(EOvrError& error, const TFrame& frame) const;
  TCodePos PosOf(const TFrame& frame) const;
  TValue MakeErrorObject(const EOvrError& error);
  [[noreturn]] void ThrowValue(const TValue& Value, bool rethrow);
  void PlaceErrorObject(TValue* fields);
  void PushFrame(const TFunction* func, TValue* base, TValue* ret, uint32_t argc);
  void CheckArgs(const TFunction* func, uint32_t argc) const;
  void Collect();
  [[noreturn]] void Stop();
  void MarkRoots();
  void CollectNow() override;

  // captured variables
  TUpval* FindUpval(TValue* slot);
  void CloseUpvals(TValue* Level);
  TValue MakeClosure(const TFunction* func, TValue* base);
  TValue BindMethod(const TFunction* method, const TValue& object);

  // slow paths of the dispatch loop
  TValue CallNative(const TBuiltinMember* native, TValue* Args, int argc);
  bool CallValue(TValue* callee, uint32_t argc);
  bool CallMethod(TMemberCache& cache, TValue* receiver, uint32_t argc);
  void CallNativeMethod(const TBuiltinMember* native, TValue* receiver, uint32_t argc);
  bool CacheField(TMemberCache& cache, const TValue& object);
  TValue GetField(TMemberCache& cache, const TValue& object);
  void SetField(TMemberCache& cache, const TValue& object, TValue& Value);
  TValue GetIndex(const TValue& object, const TValue& Index);
  void SetIndex(const TValue& object, const TValue& Index, const TValue& Value);
  bool IterNext(TValue* state, TValue& Item);
  TValue NewList(TValue* items, uint32_t Count);
  TValue NewHash(TValue* items, uint32_t pairs);
  TValue HashKey(const TValue& key);
  void Convert(uint32_t Code, TValue& Value);
  void ConvertParam(uint32_t slot, uint32_t Code);
  std::string_view ConstText(uint32_t Index) const { return StrView(FProgram.Constants[Index]); }

  const TProgram& FProgram;
  THeap& FHeap;
  THostIo& FIo;
  TRandom& FRandom;
  TLibState& FLib;
  TValue* FStack;  // StackSlots values, filled as frames and operands need them
  TValue* FStackEnd;
  TValue* FSp;
  std::unique_ptr<TFrame[]> FFrames;
  uint32_t FFrameCount = 0;
  std::vector<THandler> FHandlers;
  uint32_t FHandlerFloor = 0;
  std::vector<TValue> FGlobals;
  std::vector<const TFunction*> FFunctions;
  TValue FPending;  // the value thrown last, until a catch takes it
  uint64_t FPendingId = 0;  // the throw number of its EOvrError
  uint64_t FThrowCount = 0;
  TValue FCaught;   // the last value caught, with where it was thrown
  EOvrError FCaughtError{ecNone, ""};
  int FNativeNesting = 0;
  std::vector<const TValue*> FRootValues;           // see TRoots
  std::vector<const TItems*> FRootLists;
  std::vector<TGcObject*> FPinned;  // what built-ins made before they called back
  TValue FCallResult;                // what the last call from a built-in answered
  TUpval* FOpenUpvals = nullptr;     // cells still pointing at stack slots, highest slot first
};

// Parameters left out take their defaults; the other slots of the frame start as nil. Inline:
// every call of a script function passes here.
inline void TVm::PushFrame(const TFunction* func, TValue* base, TValue* ret, uint32_t argc) {
  if (FFrameCount > MaxCallDepth || base + func->FrameSize + func->MaxStack >= FStackEnd) [[unlikely]]
    throw EOvrError(ecCallDepth, "call depth limit of " + std::to_string(MaxCallDepth) +
                                     " nested calls exceeded (endless recursion?)");
  for (TValue* p = base + argc; p < base + func->FrameSize; ++p) *p = TValue();
  if (argc < func->ParamCount) [[unlikely]]
    for (uint32_t i = std::max(argc, func->MinArgs); i < func->ParamCount; ++i) base[i] = func->Defaults[i - func->MinArgs];
  FFrames[FFrameCount++] = TFrame{func, func->Code.data(), base, ret, static_cast<uint32_t>(FHandlers.size())};
}

}  // namespace Ovrel
