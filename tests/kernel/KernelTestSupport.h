#pragma once
// What the binding's tests against the test kernel share: a fresh test kernel for every test, a
// text result made the way the kernel makes one, and a way to see whether the binding released it.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <string_view>

#include "TestKernel.h"
#include "ovru.h"

class KernelTest : public ::testing::Test {
protected:
  void SetUp() override { TestKernelReset(); }
  void TearDown() override { TestKernelReset(); }
};

// What the action raised: "TOvrException: <message>", "Exception: <message>", "something else"
// or "nothing".
std::string FailureOf(const std::function<void()>& action);
// Puts a tag-3 text from the block's allocate routine into the result slot; answers its address.
char* GiveTextResult(KernelBlock& Block, std::string_view Text);
// Whether the memory of a text result has been given back to the heap. Only AddressSanitizer
// can tell; without it the caller skips the test. Memory that was not released is freed here.
bool CanTellReleased();
bool WasReleased(char* Address);
// The bytes of a block, for comparing whole blocks.
std::string_view BlockBytes(const KernelBlock& Block);
// Fails the test at every byte where the two blocks differ.
void ExpectSameBlock(const KernelBlock& actual, const KernelBlock& expected);
