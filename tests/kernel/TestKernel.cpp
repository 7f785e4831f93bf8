/*
 * The test kernel's entry point and the controls the tests use. Each block is recorded with a copy
 * of its slot-2 text, a register command gets a handle, an error record and this allocator written
 * into the engine's record, and then the current test handler may change the block. All state
 * lives in file globals that TestKernelReset clears, except the handle counter, which keeps
 * counting across tests.
 */
#include "TestKernel.h"

#include <cstdlib>
#include <map>

namespace {

std::vector<TTestKernelCall> Calls;
TTestKernelHandler Handler;
std::map<uint32_t, KernelError> Errors;
std::vector<int32_t> AllocSizes;
std::vector<void*> Allocations;
bool AllocFails = false;
EngineRecord* LastRecord = nullptr;
uint32_t NextHandle = 0x101;

// Records every requested size, even ones answered with null.
void* OVR_STDCALL TestKernelAlloc(int32_t Size) {
  AllocSizes.push_back(Size);
  if (AllocFails || Size <= 0) return nullptr;
  Allocations.push_back(std::malloc(static_cast<size_t>(Size)));
  return Allocations.back();
}

void Record(const KernelBlock& Block) {
  TTestKernelCall call{Block, false, {}};
  const KernelText text = Block.Args[1].Text;
  // Copies Length plus one bytes so the byte behind the text is kept; a null address or negative
  // length records no text.
  if (text.Address && text.Length >= 0) {
    call.HasText = true;
    call.Text.assign(text.Address, static_cast<size_t>(text.Length) + 1);
  }
  Calls.push_back(std::move(call));
}

// Bits above the handle in the record's word must not reach the blocks.
void RegisterEngine(KernelBlock& Block) {
  auto* engine = reinterpret_cast<EngineRecord*>(Block.Args[0].Word);
  const uint32_t handle = NextHandle++;
  uintptr_t word = handle;
  // Two shifts of 16 keep each shift count below the width of a 32-bit uintptr_t, where this
  // branch is still compiled.
  if constexpr (sizeof(uintptr_t) == 8) word |= static_cast<uintptr_t>(0xA5A5A5A5u) << 16 << 16;
  engine->EngineHandle = word;
  engine->ErrorRecord = &Errors[handle];
  engine->KernelAlloc = &TestKernelAlloc;
  LastRecord = engine;
}

}  // namespace

extern "C" void OVR_STDCALL CallIntoKernel(KernelBlock* Block) {
  Record(*Block);
  if (Block->Command == kcRegisterEngine) RegisterEngine(*Block);
  // Runs after recording, so Calls hold each block as the binding sent it, before the handler
  // alters it.
  if (Handler) Handler(*Block);
}

void TestKernelReset() {
  Calls.clear();
  Handler = nullptr;
  Errors.clear();
  AllocSizes.clear();
  for (void* p : Allocations) std::free(p);
  Allocations.clear();
  AllocFails = false;
  LastRecord = nullptr;
}

void TestKernelSetHandler(TTestKernelHandler h) { Handler = std::move(h); }
const std::vector<TTestKernelCall>& TestKernelCalls() { return Calls; }
KernelError& TestKernelError(uint32_t handle) { return Errors[handle]; }
EngineRecord* TestKernelLastRecord() { return LastRecord; }
// Before any registration this gives 0x100, one below the first handle.
uint32_t TestKernelLastHandle() { return NextHandle - 1; }
const std::vector<int32_t>& TestKernelAllocSizes() { return AllocSizes; }
void TestKernelSetAllocFails(bool fails) { AllocFails = fails; }
