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
    } catch (const TOvrException& E) {
      FAIL() << E.Message();
    }
  }
};

[[maybe_unused]] ::testing::Environment* const Environment =
    ::testing::AddGlobalTestEnvironment(new TTestKernelEnvironment);

}  // namespace

std::string FailureOf(const std::function<void()>& Action) {
  try {
    Action();
  } catch (const TOvrException& E) {
    return "TOvrException: " + E.Message();
  } catch (const Exception& E) {
    return "Exception: " + E.Message();
  } catch (...) {
    return "something else";
  }
  return "nothing";
}

char* GiveTextResult(KernelBlock& Block, std::string_view Text) {
  auto* Address = static_cast<char*>(Block.HostAlloc(static_cast<int32_t>(Text.size() + 1)));
  std::memcpy(Address, Text.data(), Text.size());
  Address[Text.size()] = 0;
  Block.Result.Tag = ktText;
  Block.Result.Text.Address = Address;
  Block.Result.Text.Length = static_cast<int32_t>(Text.size());
  return Address;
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
  if (__asan_address_is_poisoned(Address)) return true;
  HostFree(Address, 0);
#endif
  return false;
}

std::string_view BlockBytes(const KernelBlock& Block) {
  return std::string_view(reinterpret_cast<const char*>(&Block), sizeof Block);
}

void ExpectSameBlock(const KernelBlock& Actual, const KernelBlock& Expected) {
  const std::string_view A = BlockBytes(Actual), E = BlockBytes(Expected);
  for (size_t I = 0; I < A.size(); ++I)
    EXPECT_EQ(static_cast<int>(static_cast<uint8_t>(A[I])), static_cast<int>(static_cast<uint8_t>(E[I])))
        << "block byte " << I;
}
