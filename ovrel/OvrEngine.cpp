#include "OvrEngine.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <new>
#include <random>

#include "OvrCode.h"
#include "OvrOps.h"
#include "OvrSource.h"

namespace Ovrel {

namespace {

constexpr size_t OutputChunk = 8192;

void CopyField(char* Field, size_t Size, std::string_view Text) {
  size_t n = std::min(Text.size(), Size - 1);
  std::memcpy(Field, Text.data(), n);
  std::memset(Field + n, 0, Size - n);
}

// Engines made at the same moment still get different sequences.
uint64_t FreshSeed() {
  std::random_device device;
  return (static_cast<uint64_t>(device()) << 32) ^ device();
}

// The memory a run may use: 1 GiB, or less when the environment variable OVREL_MEMORY_LIMIT
// asks for less ("64M", "512K", "200000000"); it can never raise the limit.
size_t MemoryLimit() {
  const char* text = std::getenv("OVREL_MEMORY_LIMIT");
  if (!text || !*text) return MaxHeapBytes;
  char* end = nullptr;
  unsigned long long value = std::strtoull(text, &end, 10);
  if (end == text) return MaxHeapBytes;
  int shift = 0;
  switch (*end) {
    case 'k': case 'K': shift = 10; ++end; break;
    case 'm': case 'M': shift = 20; ++end; break;
    case 'g': case 'G': shift = 30; ++end; break;
    default: break;
  }
  if (*end != '\0' || value > (MaxHeapBytes >> shift)) return MaxHeapBytes;
  return static_cast<size_t>(value) << shift;
}

}  // namespace

extern "C" void* OVR_STDCALL KernelAlloc(int32_t Size) {
  return Size > 0 ? std::malloc(static_cast<size_t>(Size)) : nullptr;
}

TEngine::TEngine(EngineRecord* Record) : FRecord(Record), FRandom(FreshSeed()) {
  FHeap.SetLimit(MemoryLimit());
  FRecord->ErrorRecord = &FError;
  FRecord->KernelAlloc = &KernelAlloc;
  FRecord->ResultText = FResult.c_str();
}

void TEngine::ClearError() { std::memset(&FError, 0, sizeof(FError)); }

void TEngine::SetResult(std::string Text) {
  FResult = std::move(Text);
  FRecord->ResultText = FResult.c_str();
}

void TEngine::Clear() {
  ClearError();
  SetResult({});
  ReleaseState();
}

void TEngine::ReleaseState() {
  FHeap.FreeAll();
  FProgram.reset();
}

void TEngine::SetError(const EOvrError& Error, const TProgram* Program) {
  ClearError();
  FError.ErrorNo = Error.Code();
  CopyField(FError.Name, sizeof(FError.Name), Error.Name());
  CopyField(FError.Message, sizeof(FError.Message), Error.Message());
  std::string page = "..main..", file;
  if (Error.HasOrigin()) {
    page = Error.OriginPage();
    file = Error.OriginFile();
  } else if (Program && Error.Source() > 0 && static_cast<size_t>(Error.Source()) < Program->Sources.size()) {
    page = Program->Sources[Error.Source()]->Page;
    file = Program->Sources[Error.Source()]->File;
  }
  CopyField(FError.Page, sizeof(FError.Page), page);
  CopyField(FError.File, sizeof(FError.File), file);
  FError.Row = Error.Pos().Row;
  FError.Col = Error.Pos().Col;
}

// The text handed over is source 0; its includes are looked for beside the engine's file, or in
// the current directory when the engine has no file name.
std::unique_ptr<TProgram> TEngine::Build(std::string_view Text, bool PageMode) {
  auto program = std::make_unique<TProgram>();
  TSourceLoader loader(program->Sources, FRecord->FileName ? FRecord->FileName : "");
  loader.AddMain(Text, PageMode);
  FProgram.reset();
  try {
    CompileProgram(*program, loader);
  } catch (EOvrError& error) {
    SetError(error, program.get());
    throw;
  }
  return program;
}

bool TEngine::Compile(std::string_view Text, bool PageMode) {
  Clear();
  try {
    FProgram = Build(Text, PageMode);
    FProgramFile = FRecord->FileName ? FRecord->FileName : "";
    return true;
  } catch (const EOvrError&) {
    return false;
  } catch (const std::bad_alloc&) {
    SetError(EOvrError(ecMemory, "out of memory while compiling"), nullptr);
    return false;
  }
}

// A page served again and again is compiled once: the same text in the same mode under the same
// file name runs the program compiled last time. A program with includes is compiled afresh,
// since the files it includes may have changed.
bool TEngine::CanReuse(std::string_view Text, bool PageMode) const {
  if (!FProgram || FProgram->Sources.size() != 1) return false;
  const TSourceFile& main = *FProgram->Sources[0];
  return main.PageMode == PageMode && main.Text == Text && FProgramFile == (FRecord->FileName ? FRecord->FileName : "");
}

bool TEngine::Execute(std::string_view Text, bool PageMode) {
  FHeap.ClearStop();
  FPage.Response = TPageResponse();
  if (CanReuse(Text, PageMode)) {
    ClearError();
    SetResult({});
  } else if (!Compile(Text, PageMode)) {
    return false;
  }
  bool ok = true;
  try {
    TVm vm(*FProgram, FHeap, *this, FRandom, FLib);
    TValue result = vm.Run();
    SetResult(result.FType == vtNil ? std::string() : TextOf(result, FHeap.Room()));
  } catch (const EOvrError& error) {
    SetError(error, FProgram.get());
    ok = false;
  } catch (const std::bad_alloc&) {
    SetError(EOvrError(ecMemory, "out of memory"), FProgram.get());
    ok = false;
  } catch (const TScriptExit&) {
    SetResult({});
  } catch (const TScriptStop& stop) {
    SetError(stop.Error, FProgram.get());
    ok = false;
  }
  Flush();
  FHeap.FreeAll();
  return ok;
}

bool TEngine::SetPageRequest(std::string_view Encoded) {
  FPage.Request = TPageRequest();
  FServing = !Encoded.empty();
  if (!FServing || DecodePageRequest(Encoded, FPage.Request)) return true;
  FPage.Request = TPageRequest();
  FServing = false;
  return false;
}

std::string TEngine::PageResponse() const { return EncodePageResponse(FPage.Response); }

void TEngine::Send(uint32_t Kind, uintptr_t Arg1, uintptr_t Arg2, HostRequest& Request) {
  Request.HostContext = FRecord->HostContext;
  Request.Code = Kind;
  Request.Arg1 = Arg1;
  Request.Arg2 = Arg2;
  if (FRecord->HostCallback) FRecord->HostCallback(&Request);
}

// Short pieces gather until a line ends; a long one goes out as it stands, without a copy.
void TEngine::Write(std::string_view Bytes) {
  if (Bytes.size() >= OutputChunk) {
    Flush();
    Send(Bytes);
    return;
  }
  FOutput += Bytes;
  if (FOutput.size() >= OutputChunk || (!Bytes.empty() && Bytes.back() == '\n')) Flush();
}

void TEngine::Flush() {
  Send(FOutput);
  FOutput.clear();
}

void TEngine::Send(std::string_view Bytes) {
  size_t done = 0;
  while (done < Bytes.size()) {
    size_t count = std::min<size_t>(Bytes.size() - done, 1u << 30);
    HostRequest request;
    Send(hrWrite, reinterpret_cast<uintptr_t>(Bytes.data() + done), count, request);
    done += count;
  }
}

// The host answers a text request in memory from KernelAlloc, which the engine frees; a null
// address is no answer.
std::string TEngine::ReadText(uint32_t Kind, bool& Answered, size_t Limit) {
  Flush();
  HostRequest request;
  Send(Kind, 0, Limit, request);
  const char* text = reinterpret_cast<const char*>(request.Arg1);
  int32_t length = static_cast<int32_t>(request.Arg2 & 0xFFFFFFFFu);
  Answered = text != nullptr;
  std::string answer;
  if (!text) return answer;
  if (length > 0) answer.assign(text, static_cast<size_t>(length));
  std::free(const_cast<char*>(text));
  return answer;
}

// A line comes with its line end; an empty answer is the end of the input. The host gives at
// most Limit bytes and the line end; a line that fills them without its end goes on beyond.
bool TEngine::ReadLine(std::string& Line, size_t Limit, bool& Cut) {
  bool answered;
  Line = ReadText(hrReadText1, answered, Limit + 2);
  bool ended = !Line.empty() && Line.back() == '\n';
  while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r')) Line.pop_back();
  Cut = !ended && Line.size() > Limit;
  return answered;
}

// Each argument comes followed by a zero byte.
std::vector<std::string> TEngine::ReadArguments() {
  bool answered;
  std::string text = ReadText(hrReadText2, answered);
  std::vector<std::string> arguments;
  size_t start = 0;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '\0') continue;
    arguments.push_back(text.substr(start, i - start));
    start = i + 1;
  }
  if (start < text.size()) arguments.push_back(text.substr(start));
  return arguments;
}

void TEngine::NotifyExit(int32_t Code) {
  Flush();
  HostRequest request;
  Send(hrQuery, qcExit, static_cast<uintptr_t>(static_cast<uint32_t>(Code)), request);
}

// Standard error is the process's own: the kernel writes it directly, without a buffer, after
// handing the host the output written before it, so that the two keep their order on a terminal.
void TEngine::WriteError(std::string_view Bytes) {
  Flush();
  while (!Bytes.empty()) {
    ssize_t n = ::write(STDERR_FILENO, Bytes.data(), Bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EOvrError(ecHostIo, "cannot write to standard error: " + std::string(std::strerror(n < 0 ? errno : EIO)));
    Bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace Ovrel
