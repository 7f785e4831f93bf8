#pragma once
// A stand-in for the script kernel library, for the binding's tests. It records every block it
// gets, registers engines (a fresh handle with other bits above it in the record's word, an error
// record and its own allocator) and then hands the block to the running test's handler.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "KernelAbi.h"

struct TTestKernelCall {
  KernelBlock Block;      // as the kernel received it
  bool HasText = false;   // argument slot 2 held an address
  std::string Text;       // the bytes there, with the byte behind them
};

using TTestKernelHandler = std::function<void(KernelBlock& Block)>;

// Forgets the calls, the handler, the engines' error records and the kernel's allocations.
void TestKernelReset();
void TestKernelSetHandler(TTestKernelHandler handler);
const std::vector<TTestKernelCall>& TestKernelCalls();
// The error record that the kernel gave the engine with this handle.
KernelError& TestKernelError(uint32_t handle);
// The record of the engine registered last, and its handle.
EngineRecord* TestKernelLastRecord();
uint32_t TestKernelLastHandle();
// The sizes asked of the kernel's allocator; with failing set, it answers null.
const std::vector<int32_t>& TestKernelAllocSizes();
void TestKernelSetAllocFails(bool fails);
