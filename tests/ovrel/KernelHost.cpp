/*
 * Drives the kernel through CallIntoKernel alone, with zeroed command blocks that carry this
 * file's heap routines. The heap records each address it hands out in a set guarded by one mutex,
 * so tests can ask whether the host owns a text. TKernelHost registers its EngineRecord when
 * built, sends the release command at most once, and answers the kernel's requests in Callback:
 * writes are appended to Output, one read kind pops lines from Input, and another answers
 * Arguments. Answers are copied into memory from the record's KernelAlloc.
 */
#include "KernelHost.h"

#include <cstdlib>
#include <cstring>
#include <mutex>

namespace {

std::mutex HeapLock;
// Built on first use, so the heap works whenever its first call comes.
std::set<const void*>& Owned() {
  static std::set<const void*> owned;
  return owned;
}

}  // namespace

void* OVR_STDCALL TestHostAlloc(int32_t Size) {
  // A size of zero or less gives null and records nothing.
  if (Size <= 0) return nullptr;
  void* memory = std::malloc(static_cast<size_t>(Size));
  std::lock_guard<std::mutex> guard(HeapLock);
  Owned().insert(memory);
  return memory;
}

void OVR_STDCALL TestHostFree(void* Address, int32_t) {
  if (!Address) return;
  std::lock_guard<std::mutex> guard(HeapLock);
  // The address is erased before it is freed, so HostOwns stops reporting it first.
  Owned().erase(Address);
  std::free(Address);
}

bool HostOwns(const void* Address) {
  std::lock_guard<std::mutex> guard(HeapLock);
  return Owned().count(Address) != 0;
}

KernelBlock MakeBlock(uint32_t Command, uint32_t engine) {
  KernelBlock block;
  // Zeroing every byte leaves unused arguments, result and error fields at zero for the kernel to
  // see.
  std::memset(&block, 0, sizeof block);
  block.Command = Command;
  block.Engine = engine;
  block.HostAlloc = &TestHostAlloc;
  block.HostFree = &TestHostFree;
  return block;
}

KernelBlock& Send(KernelBlock& Block) {
  CallIntoKernel(&Block);
  return Block;
}

std::string ErrorText(const KernelBlock& Block) {
  // strnlen stops at the end of the array, so a message that fills the buffer without a terminator
  // is still read only within it.
  return Block.ErrorFlag ? std::string(Block.ErrorMessage, strnlen(Block.ErrorMessage, sizeof Block.ErrorMessage)) : "";
}

TKernelHost::TKernelHost() {
  // HostContext lets the static Callback find this host again.
  FRecord.HostContext = this;
  FRecord.HostCallback = &Callback;
  FRecord.HostAlloc = &TestHostAlloc;
  FRecord.HostFree = &TestHostFree;
  KernelBlock block = MakeBlock(kcRegisterEngine);
  // The kernel is given the address of FRecord, which is why the class cannot be copied.
  block.Args[0].Word = reinterpret_cast<uintptr_t>(&FRecord);
  Send(block);
}

TKernelHost::~TKernelHost() { Release(); }

std::string TKernelHost::Release() {
  // A second call, such as the destructor after an explicit Release, sends nothing and answers
  // empty.
  if (FReleased) return "";
  FReleased = true;
  KernelBlock block = MakeBlock(kcReleaseEngine, Handle());
  return ErrorText(Send(block));
}

void TKernelHost::SetFileName(const std::string& Name) {
  FFileName = Name;
  // The record points into the member string, which stays valid until the next SetFileName.
  FRecord.FileName = FFileName.c_str();
}

KernelBlock TKernelHost::Command(uint32_t Code) {
  KernelBlock block = MakeBlock(Code, Handle());
  Send(block);
  return block;
}

int TKernelHost::SendText(uint32_t Command, const std::string& Text) {
  KernelBlock block = MakeBlock(Command, Handle());
  block.Args[1].Text.Address = Text.c_str();
  block.Args[1].Text.Length = static_cast<int32_t>(Text.size());
  Send(block);
  // -1 when the command itself failed; otherwise the run's yes/no word, so 0 means the command
  // went through but the run failed.
  return block.ErrorFlag ? -1 : static_cast<int>(block.Result.YesNo);
}

int TKernelHost::Compile(const std::string& Text, bool page) {
  return SendText(page ? kcCompilePage : kcCompileScript, Text);
}

int TKernelHost::Execute(const std::string& Text, bool page) {
  return SendText(page ? kcExecutePage : kcExecuteScript, Text);
}

// Each request code is recorded and OnRequest sees it before the built-in answers. The kind is the
// code masked with HostRequestKindMask.
void OVR_STDCALL TKernelHost::Callback(HostRequest* Request) {
  auto* host = static_cast<TKernelHost*>(Request->HostContext);
  uint32_t code = static_cast<uint32_t>(Request->Code);
  host->Requests.push_back(code);
  if (host->OnRequest) host->OnRequest(*Request);
  if ((code & HostRequestKindMask) == hrWrite)
    host->Output.append(reinterpret_cast<const char*>(Request->Arg1), static_cast<size_t>(Request->Arg2));
  std::string answer;
  if ((code & HostRequestKindMask) == hrReadText1) {
    // With no lines left, the answer is the empty text.
    if (host->Input.empty()) return host->Answer(*Request, "");
    answer = host->Input.front();
    host->Input.erase(host->Input.begin());
    host->Answer(*Request, answer);
  }
  if ((code & HostRequestKindMask) == hrReadText2) host->Answer(*Request, host->Arguments);
}

// As the binding answers: an empty text is a null address, any other comes from KernelAlloc.
void TKernelHost::Answer(HostRequest& Request, const std::string& Text) {
  // Cleared first, so the empty text answers a null address and zero length.
  Request.Arg1 = 0;
  Request.Arg2 = 0;
  if (Text.empty()) return;
  // One more byte copies the terminating zero, while Arg2 gives the length without it.
  char* memory = static_cast<char*>(FRecord.KernelAlloc(static_cast<int32_t>(Text.size() + 1)));
  std::memcpy(memory, Text.c_str(), Text.size() + 1);
  Request.Arg1 = reinterpret_cast<uintptr_t>(memory);
  Request.Arg2 = Text.size();
}
