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

void CopyField(char* field, size_t Size, std::string_view Text) {
  size_t n = std::min(Text.size(), Size - 1);
  std::memcpy(field, Text.data(), n);
  std::memset(field + n, 0, Size - n);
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

TEngine::TEngine(EngineRecord* record) : FRecord(record), FRandom(FreshSeed()) {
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

void TEngine::SetError(const EOvrError& error, const TProgram* program) {
  ClearError();
  FError.ErrorNo = error.Code();
  CopyField(FError.Name, sizeof(FError.Name), error.Name());
  CopyField(FError.Message, sizeof(FError.Message), error.Message());
  std::string page = "..main..", file;
  if (error.HasOrigin()) {
    page = error.OriginPage();
    file = error.OriginFile();
  } else if (program && error.Source() > 0 && static_cast<size_t>(error.Source()) < program->Sources.size()) {
    page = program->Sources[error.Source()]->Page;
    file = program->Sources[error.Source()]->File;
  }
  CopyField(FError.Page, sizeof(FError.Page), page);
  CopyField(FError.File, sizeof(FError.File), file);
  FError.Row = error.Pos().Row;
  FError.Col = error.Pos().Col;
}

// The text handed over is source 0; its includes are looked for beside the engine's file, or in
// the current directory when the engine has no file name.
std::unique_ptr<TProgram> TEngine::Build(std::string_view Text, bool pageMode) {
  auto program = std::make_unique<TProgram>();
  TSourceLoader loader(program->Sources, FRecord->FileName ? FRecord->FileName : "");
  loader.AddMain(Text, pageMode);
  FProgram.reset();
  try {
    CompileProgram(*program, loader);
  } catch (EOvrError& error) {
    SetError(error, program.get());
    throw;
  }
  return program;
}

bool TEngine::Compile(std::string_view Text, bool pageMode) {
  Clear();
  try {
    FProgram = Build(Text, pageMode);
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
bool TEngine::CanReuse(std::string_view Text, bool pageMode) const {
  if (!FProgram || FProgram->Sources.size() != 1) return false;
  const TSourceFile& main = *FProgram->Sources[0];
  return main.PageMode == pageMode && main.Text == Text && FProgramFile == (FRecord->FileName ? FRecord->FileName : "");
}

bool TEngine::Execute(std::string_view Text, bool pageMode) {
  FHeap.ClearStop();
  FPage.Response = TPageResponse();
  if (CanReuse(Text, pageMode)) {
    ClearError();
    SetResult({});
  } else if (!Compile(Text, pageMode)) {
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

bool TEngine::SetPageRequest(std::string_view encoded) {
  FPage.Request = TPageRequest();
  FServing = !encoded.empty();
  if (!FServing || DecodePageRequest(encoded, FPage.Request)) return true;
  FPage.Request = TPageRequest();
  FServing = false;
  return false;
}

std::string TEngine::PageResponse() const { return EncodePageResponse(FPage.Response); }

void TEngine::Send(uint32_t kind, uintptr_t arg1, uintptr_t arg2, HostRequest& Request) {
  Request.HostContext = FRecord->HostContext;
  Request.Code = kind;
  Request.Arg1 = arg1;
  Request.Arg2 = arg2;
  if (FRecord->HostCallback) FRecord->HostCallback(&Request);
}

// Short pieces gather until a line ends; a long one goes out as it stands, without a copy.
void TEngine::Write(std::string_view bytes) {
  if (bytes.size() >= OutputChunk) {
    Flush();
    Send(bytes);
    return;
  }
  FOutput += bytes;
  if (FOutput.size() >= OutputChunk || (!bytes.empty() && bytes.back() == '\n')) Flush();
}

void TEngine::Flush() {
  Send(FOutput);
  FOutput.clear();
}

void TEngine::Send(std::string_view bytes) {
  size_t done = 0;
  while (done < bytes.size()) {
    size_t count = std::min<size_t>(bytes.size() - done, 1u << 30);
    HostRequest request;
    Send(hrWrite, reinterpret_cast<uintptr_t>(bytes.data() + done), count, request);
    done += count;
  }
}

// The host answers a text request in memory from KernelAlloc, which the engine frees; a null
// address is no answer.
std::string TEngine::ReadText(uint32_t kind, bool& answered, size_t limit) {
  Flush();
  HostRequest request;
  Send(kind, 0, limit, request);
  const char* text = reinterpret_cast<const char*>(request.Arg1);
  int32_t length = static_cast<int32_t>(request.Arg2 & 0xFFFFFFFFu);
  answered = text != nullptr;
  std::string answer;
  if (!text) return answer;
  if (length > 0) answer.assign(text, static_cast<size_t>(length));
  std::free(const_cast<char*>(text));
  return answer;
}

// A line comes with its line end; an empty answer is the end of the input. The host gives at
// most limit bytes and the line end; a line that fills them without its end goes on beyond.
bool TEngine::ReadLine(std::string& Line, size_t limit, bool& cut) {
  bool answered;
  Line = ReadText(hrReadText1, answered, limit + 2);
  bool ended = !Line.empty() && Line.back() == '\n';
  while (!Line.empty() && (Line.back() == '\n' || Line.back() == '\r')) Line.pop_back();
  cut = !ended && Line.size() > limit;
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
void TEngine::WriteError(std::string_view bytes) {
  Flush();
  while (!bytes.empty()) {
    ssize_t n = ::write(STDERR_FILENO, bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) throw EOvrError(ecHostIo, "cannot write to standard error: " + std::string(std::strerror(n < 0 ? errno : EIO)));
    bytes.remove_prefix(static_cast<size_t>(n));
  }
}

}  // namespace Ovrel
