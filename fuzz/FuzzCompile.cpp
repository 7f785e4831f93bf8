// The kernel's compile of plain scripts (command 3840) and server pages (4096) on any text,
// through CallIntoKernel with one engine registered as the editor registers it. The first byte
// chooses the mode; the rest is the text. Every command must return, must not fail as a command,
// and must leave a sane error record: texts ended within their fields, an error number exactly
// when it answers no, and an error in the text placed at a row and column inside it.
// Included files are looked for beside a file name in a folder that does not exist.

#include <cstdint>
#include <string_view>

#include "FuzzCheck.h"
#include "FuzzKernelHost.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFuzzEngine* engine = [] {
    auto* made = new TFuzzEngine;  // lives as long as the process: libFuzzer never returns
    made->SetFileName("/nonexistent-ovrel-fuzz/main.ov");
    return made;
  }();
  if (Size == 0) return 0;
  bool page = (Data[0] & 1) != 0;
  std::string_view text(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  KernelBlock block = engine->Send(page ? kcCompilePage : kcCompileScript, text);
  CheckCommandResult(*engine, block, text);
  if ((Data[0] & 2) != 0) {
    KernelBlock clear = engine->Send(kcClear);
    Require(clear.ErrorFlag == 0 && engine->Error().ErrorNo == 0, "Clear empties the error record");
  }
  return 0;
}
