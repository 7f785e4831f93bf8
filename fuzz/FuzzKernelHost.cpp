/*
 * Registers one kernel engine through CallIntoKernel and sends it commands in fresh, zeroed blocks
 * that carry the host's malloc and free. The engine record holds the host context, callback and
 * allocator; on registration the kernel fills in the handle and error record that Send and Error
 * then use. CheckCommandResult reads a block and the engine's error record and, for an error in
 * the main page, walks the text to place its row and column.
 */
#include "FuzzKernelHost.h"

#include <cstdlib>
#include <cstring>

#include "FuzzCheck.h"

namespace {

// A size of zero or less gets null instead of a zero-byte allocation.
void* OVR_STDCALL HostAlloc(int32_t Size) { return Size > 0 ? std::malloc(static_cast<size_t>(Size)) : nullptr; }

void OVR_STDCALL HostFree(void* Address, int32_t) { std::free(Address); }

KernelBlock MakeBlock(uint32_t Command, uint32_t engine) {
  KernelBlock block;
  // Zeroing leaves every argument, result and error field empty, so only what the caller sets
  // reaches the kernel.
  std::memset(&block, 0, sizeof block);
  block.Command = Command;
  block.Engine = engine;
  block.HostAlloc = &HostAlloc;
  block.HostFree = &HostFree;
  return block;
}

template <size_t N>
bool EndsWithinField(const char (&field)[N]) {
  // A text filling its whole field with no zero byte fails here, since reading it as a C string
  // would run past the field.
  return std::memchr(field, 0, N) != nullptr;
}

}  // namespace

TFuzzEngine::TFuzzEngine() {
  FRecord.HostContext = this;
  FRecord.HostCallback = &Callback;
  FRecord.HostAlloc = &HostAlloc;
  FRecord.HostFree = &HostFree;
  KernelBlock block = MakeBlock(kcRegisterEngine, 0);
  // The kernel writes the engine handle and the error record into this record, which the
  // constructor then requires.
  block.Args[0].Word = reinterpret_cast<uintptr_t>(&FRecord);
  CallIntoKernel(&block);
  Require(block.ErrorFlag == 0 && FRecord.ErrorRecord != nullptr, "an engine registers");
}

TFuzzEngine::~TFuzzEngine() { Send(kcReleaseEngine); }

KernelBlock TFuzzEngine::Send(uint32_t Command, std::string_view Text) {
  KernelBlock block = MakeBlock(Command, static_cast<uint32_t>(FRecord.EngineHandle));
  block.Args[1].Text.Address = Text.data();
  block.Args[1].Text.Length = static_cast<int32_t>(Text.size());
  CallIntoKernel(&block);
  return block;
}

KernelBlock TFuzzEngine::Send(uint32_t Command) {
  KernelBlock block = MakeBlock(Command, static_cast<uint32_t>(FRecord.EngineHandle));
  CallIntoKernel(&block);
  return block;
}

void TFuzzEngine::SetFileName(const std::string& Name) {
  FFileName = Name;
  // The pointer stays valid because the string lives in the engine, not in the caller.
  FRecord.FileName = FFileName.c_str();
}

// Output is dropped; input and arguments are answered as none.
void OVR_STDCALL TFuzzEngine::Callback(HostRequest* Request) {
  Request->Arg1 = 0;
  Request->Arg2 = 0;
}

void CheckCommandResult(const TFuzzEngine& engine, const KernelBlock& Block, std::string_view Text) {
  Require(EndsWithinField(Block.ErrorMessage), "the block's error message ends within its field");
  if (Block.ErrorFlag != 0) {
    ShowBytes("command failed", Block.ErrorMessage);
    Fail("a command on a text does not fail as a command");
  }
  Require(Block.Result.Tag == ktInt32 && Block.Result.YesNo <= 1, "the command answers yes or no");
  const KernelError& error = engine.Error();
  Require(EndsWithinField(error.Name) && EndsWithinField(error.Message) && EndsWithinField(error.Page) &&
              EndsWithinField(error.File),
          "every text of the error record ends within its field");
  Require((Block.Result.YesNo == 1) == (error.ErrorNo == 0), "the answer is no exactly when there is an error");
  if (error.ErrorNo == 0) return;
  Require(error.Name[0] != 0 && error.Message[0] != 0 && error.Page[0] != 0, "an error has a name, a message and a page");
  // Only errors of the page "..main.." are positions in Text; any other page is not checked
  // further.
  if (std::strcmp(error.Page, "..main..") != 0) return;
  // Rows count line breaks (CR, LF or CR LF); the column may stand at the end of its line.
  int32_t row = 0;
  size_t lineStart = 0;
  // For "a\r\nb" with Row 1: the CR LF pair at 1 and 2 counts once, row becomes 1 and lineStart 3,
  // so the column may be 0 or 1.
  for (size_t i = 0; i < Text.size() && row < error.Row; ++i) {
    if (Text[i] != '\r' && Text[i] != '\n') continue;
    if (Text[i] == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    ++row;
    lineStart = i + 1;
  }
  size_t lineEnd = Text.find_first_of("\r\n", lineStart);
  if (lineEnd == std::string_view::npos) lineEnd = Text.size();
  // A Row past the last line break leaves row short of it and fails here.
  if (error.Row < 0 || row != error.Row || error.Col < 0 || static_cast<size_t>(error.Col) > lineEnd - lineStart) {
    std::fprintf(stderr, "error %d at row %d col %d: %s\n", error.ErrorNo, error.Row, error.Col, error.Message);
    Fail("an error in the text lies within the text");
  }
}
