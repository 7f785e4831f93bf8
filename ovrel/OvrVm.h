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
  virtual void Write(std::string_view Bytes) = 0;
  // A line without its line break; false when nothing could be read. The host reads at most
  // Limit bytes; Cut tells that the line goes on beyond them.
  virtual bool ReadLine(std::string& Line, size_t Limit, bool& Cut) = 0;
  // The script's arguments, as the program that runs it was given them.
  virtual std::vector<std::string> ReadArguments() = 0;
  // Tells the host the exit code the script asked for.
  virtual void NotifyExit(int32_t Code) = 0;
  // The request being served and the page's answer; null outside a served request.
  virtual TServedPage* ServedPage() { return nullptr; }
  // Bytes for standard error, written at once (after the output written before them).
  virtual void WriteError(std::string_view Bytes) = 0;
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
  TVm(const TProgram& Program, THeap& Heap, THostIo& Io, TRandom& Random, TLibState& Lib);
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
  TValue Call(const TValue& Function, const TValue* Args, int Argc);

  // Values a built-in holds outside the script's reach while it calls back into the script:
  // the collector keeps them (and what they hold) alive until the scope ends. What the
  // built-in made itself since it was called is kept without this.
  class TRoots {
  public:
    explicit TRoots(TVm& Vm) : FVm(Vm), FValues(Vm.FRootValues.size()), FLists(Vm.FRootLists.size()) {}
    ~TRoots() {
      FVm.FRootValues.resize(FValues);
      FVm.FRootLists.resize(FLists);
    }
    TRoots(const TRoots&) = delete;
    TRoots& operator=(const TRoots&) = delete;
    void Add(const TValue* Value) { FVm.FRootValues.push_back(Value); }
    void Add(const TItems* Items) { FVm.FRootLists.push_back(Items); }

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

  void RunFrames(uint32_t StopDepth);
  void Execute(uint32_t StopDepth);
  bool Unwind(EOvrError& Error, uint32_t StopDepth);
  void PlaceError(EOvrError& Error, const TFrame& Frame) const;
  TCodePos PosOf(const TFrame& Frame) const;
  TValue MakeErrorObject(const EOvrError& Error);
  [[noreturn]] void ThrowValue(const TValue& Value, bool Rethrow);
  void PlaceErrorObject(TValue* Fields);
  void PushFrame(const TFunction* Func, TValue* Base, TValue* Ret, uint32_t Argc);
  void CheckArgs(const TFunction* Func, uint32_t Argc) const;
  void Collect();
  [[noreturn]] void Stop();
  void MarkRoots();
  void CollectNow() override;

  // captured variables
  TUpval* FindUpval(TValue* Slot);
  void CloseUpvals(TValue* Level);
  TValue MakeClosure(const TFunction* Func, TValue* Base);
  TValue BindMethod(const TFunction* Method, const TValue& Object);

  // slow paths of the dispatch loop
  TValue CallNative(const TBuiltinMember* Native, TValue* Args, int Argc);
  bool CallValue(TValue* Callee, uint32_t Argc);
  bool CallMethod(TMemberCache& Cache, TValue* Receiver, uint32_t Argc);
  void CallNativeMethod(const TBuiltinMember* Native, TValue* Receiver, uint32_t Argc);
  bool CacheField(TMemberCache& Cache, const TValue& Object);
  TValue GetField(TMemberCache& Cache, const TValue& Object);
  void SetField(TMemberCache& Cache, const TValue& Object, TValue& Value);
  TValue GetIndex(const TValue& Object, const TValue& Index);
  void SetIndex(const TValue& Object, const TValue& Index, const TValue& Value);
  bool IterNext(TValue* State, TValue& Item);
  TValue NewList(TValue* Items, uint32_t Count);
  TValue NewHash(TValue* Items, uint32_t Pairs);
  TValue HashKey(const TValue& Key);
  void Convert(uint32_t Code, TValue& Value);
  void ConvertParam(uint32_t Slot, uint32_t Code);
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
inline void TVm::PushFrame(const TFunction* Func, TValue* Base, TValue* Ret, uint32_t Argc) {
  if (FFrameCount > MaxCallDepth || Base + Func->FrameSize + Func->MaxStack >= FStackEnd) [[unlikely]]
    throw EOvrError(ecCallDepth, "call depth limit of " + std::to_string(MaxCallDepth) +
                                     " nested calls exceeded (endless recursion?)");
  for (TValue* p = Base + Argc; p < Base + Func->FrameSize; ++p) *p = TValue();
  if (Argc < Func->ParamCount) [[unlikely]]
    for (uint32_t i = std::max(Argc, Func->MinArgs); i < Func->ParamCount; ++i) Base[i] = Func->Defaults[i - Func->MinArgs];
  FFrames[FFrameCount++] = TFrame{Func, Func->Code.data(), Base, Ret, static_cast<uint32_t>(FHandlers.size())};
}

}  // namespace Ovrel
