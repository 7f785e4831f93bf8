/*
 * Helpers shared by the kernel tests. A global gtest environment loads the test kernel library
 * once before any test runs; FailureOf turns whatever an action throws into comparable text;
 * GiveTextResult builds a text result with the block's own allocate routine; and WasReleased uses
 * AddressSanitizer's poisoning to tell whether the binding freed that memory.
 */
#include "KernelTestSupport.h"

#include <cstring>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#endif

namespace {

// The binding under test talks to the test kernel, loaded once for the whole program.
class TTestKernelEnvironment : public ::testing::Environment {
public:
  void SetUp() override {
    try {
      LoadKernel("libovrtestkernel.so");
    } catch (const TOvrException& e) {
      FAIL() << e.Message();
    }
  }
};

[[maybe_unused]] ::testing::Environment* const Environment =
    ::testing::AddGlobalTestEnvironment(new TTestKernelEnvironment);

}  // namespace

std::string FailureOf(const std::function<void()>& action) {
  try {
    action();
  } catch (const TOvrException& e) {
    return "TOvrException: " + e.Message();
  } catch (const Exception& e) {
    return "Exception: " + e.Message();
  } catch (...) {
    return "something else";
  }
  return "nothing";
}

char* GiveTextResult(KernelBlock& Block, std::string_view Text) {
  // One byte more than the text for the zero byte behind it; the stored length leaves that byte
  // out.
  auto* address = static_cast<char*>(Block.HostAlloc(static_cast<int32_t>(Text.size() + 1)));
  std::memcpy(address, Text.data(), Text.size());
  address[Text.size()] = 0;
  Block.Result.Tag = ktText;
  Block.Result.Text.Address = address;
  Block.Result.Text.Length = static_cast<int32_t>(Text.size());
  return address;
}

bool CanTellReleased() {
#if defined(__SANITIZE_ADDRESS__)
  return true;
#else
  return false;
#endif
}

bool WasReleased([[maybe_unused]] char* Address) {
#if defined(__SANITIZE_ADDRESS__)
  // Freed memory stays poisoned under AddressSanitizer, so an unpoisoned block was not released
  // and is freed here to keep the test from leaking.
  if (__asan_address_is_poisoned(Address)) return true;
  HostFree(Address, 0);
#endif
  return false;
}

std::string_view BlockBytes(const KernelBlock& Block) {
  return std::string_view(reinterpret_cast<const char*>(&Block), sizeof Block);
}

void ExpectSameBlock(const KernelBlock& actual, const KernelBlock& expected) {
  const std::string_view a = BlockBytes(actual), e = BlockBytes(expected);
  // Each byte goes through uint8_t to int so a failure prints numbers rather than characters.
  for (size_t i = 0; i < a.size(); ++i)
    EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(a[i])), static_cast<int>(static_cast<uint8_t>(e[i])))
        << "block byte " << i;
}
