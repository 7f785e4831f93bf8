#include "ovru.h"

#include <climits>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "WinApi.h"

namespace {

// The kernel's entry point; null until LoadKernel succeeds, and never reset after that.
TCallIntoKernelProc KernelEntry = nullptr;
// The first failure of a host handler during the command being sent. A failure must not unwind
// through the kernel's frames, so HostCallback keeps it and CallKernel raises it on return.
// Commands sent from different threads each keep their own.
thread_local std::exception_ptr PendingHostFailure;

// A text field of fixed size: up to its first zero byte, or all of it when it holds none.
std::string FieldText(const char* Field, size_t Size) {
  const void* Zero = std::memchr(Field, 0, Size);
  return std::string(Field, Zero ? static_cast<size_t>(static_cast<const char*>(Zero) - Field) : Size);
}

void RaisePendingHostFailure() {
  if (!PendingHostFailure) return;
  std::rethrow_exception(std::exchange(PendingHostFailure, nullptr));
}

// Code must outlive the command: the kernel reads the characters and the zero byte behind them.
void SetTextArgument(KernelValue& Slot, const std::string& Code) {
  if (Code.size() > static_cast<size_t>(INT32_MAX))
    RaiseKernelErrorFmt("text too long for ovrel kernel: %d bytes", {Code.size()});
  Slot.Text.Address = Code.c_str();
  Slot.Text.Length = static_cast<int32_t>(Code.size());
}

void SendBareCommand(uint16_t Command) {
  KernelBlock Block;
  InitKernelBlock(Block, Command);
  CallKernel(Block);
}

const KernelError NoKernelError{};

}  // namespace

bool TranslateKernelException(std::exception_ptr Error, std::string& Message) {
  try {
    std::rethrow_exception(Error);
  } catch (const TOvrException& E) {
    Message = E.Message();
    return true;
  } catch (...) {
    return false;
  }
}

// TOvrObject

int32_t TOvrObject::RefCount() const { return FRefCount; }

int32_t TOvrObject::AddRef() { return ++FRefCount; }

int32_t TOvrObject::Release() {
  const int32_t Count = --FRefCount;
  if (Count == 0) delete this;
  return Count;
}

// The call gate

void LoadKernel(const std::string& LibraryName) {
  if (KernelEntry) return;
  HMODULE Module = LoadLibrary(LibraryName);
  if (!Module) RaiseKernelErrorFmt("failed load ovrel kernel: %s", {LibraryName});
  auto Entry = reinterpret_cast<TCallIntoKernelProc>(GetProcAddress(Module, "CallIntoKernel"));
  if (!Entry) {
    FreeLibrary(Module);
    RaiseKernelErrorFmt("failed load ovrel kernel: %s", {LibraryName});
  }
  KernelEntry = Entry;
}

void InitKernelBlock(KernelBlock& Block, uint16_t Command) {
  std::memset(&Block, 0, sizeof Block);
  Block.Command = Command;
  Block.HostAlloc = &HostAlloc;
  Block.HostFree = &HostFree;
}

void CallKernel(KernelBlock& Block) {
  if (!KernelEntry) RaiseKernelError("ovrel kernel not loaded");
  KernelEntry(&Block);
  RaisePendingHostFailure();
  if (Block.ErrorFlag != 0) RaiseKernelError(FieldText(Block.ErrorMessage, sizeof Block.ErrorMessage));
}

void FreeKernelResult(KernelBlock& Block) {
  if (Block.Result.Tag == ktText && Block.Result.Text.Address)
    HostFree(const_cast<char*>(Block.Result.Text.Address), Block.Result.Text.Length);
}

void RaiseKernelError(const std::string& Message) { throw TOvrException(Message); }

void RaiseKernelErrorFmt(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
  RaiseKernelError(Format(Fmt, Args));
}

bool SetKernelWindow(uintptr_t WindowHandle) {
  KernelBlock Block;
  InitKernelBlock(Block, kcSetWindow);
  Block.Args[0].Word = WindowHandle;
  CallKernel(Block);
  return Block.Result.YesNo != 0;
}

void ShutdownKernel() { SendBareCommand(kcShutdown); }

void* OVR_STDCALL HostAlloc(int32_t Size) noexcept {
  return Size > 0 ? std::malloc(static_cast<size_t>(Size)) : nullptr;
}

void OVR_STDCALL HostFree(void* Address, int32_t /*Size*/) noexcept { std::free(Address); }

void OVR_STDCALL HostCallback(HostRequest* Request) noexcept {
  if (!Request) return;
  const auto Code = static_cast<uint32_t>(Request->Code);
  Request->Code = Code & HostRequestKindMask;
  auto* Engine = static_cast<TOvrEngine*>(Request->HostContext);
  if (!Engine) return;
  try {
    Engine->HandleRequest(*Request, Code & HostRequestKindMask, Code & 0xFF);
  } catch (...) {
    if (!PendingHostFailure) PendingHostFailure = std::current_exception();
  }
}

// TOvrEngine

std::string DefaultEngineText;

TOvrEngine::TOvrEngine(TComponent* AOwner) : TComponent(AOwner) {
  FEngineRecord.HostContext = this;
  FEngineRecord.HostCallback = &HostCallback;
  FEngineRecord.HostAlloc = &HostAlloc;
  FEngineRecord.HostFree = &HostFree;
  Register();
  FEngineText = Trim(DefaultEngineText);
  FEngineRecord.EngineText = FEngineText.c_str();
}

TOvrEngine::~TOvrEngine() {
  Unregister();
  DeleteTempFiles();
}

void TOvrEngine::Register() {
  KernelBlock Block;
  InitKernelBlock(Block, kcRegisterEngine);
  Block.Args[0].Word = reinterpret_cast<uintptr_t>(&FEngineRecord);
  try {
    CallKernel(Block);
  } catch (...) {
    // The kernel may have kept the record's address; it must not outlive the engine.
    if (Handle() != 0) Unregister();
    throw;
  }
}

// A destructor cannot pass a failure on, so a refused release is ignored.
void TOvrEngine::Unregister() noexcept {
  try {
    SendReleasingResult(kcReleaseEngine);
  } catch (...) {
  }
}

void TOvrEngine::DeleteTempFiles() noexcept {
  if (!FTempFiles) return;
  for (const std::string& Name : *FTempFiles) {
    try {
      DeleteFile(Name);
    } catch (...) {
    }
  }
  FTempFiles.reset();
}

uint32_t TOvrEngine::Handle() const { return static_cast<uint32_t>(FEngineRecord.EngineHandle); }

void TOvrEngine::SendReleasingResult(uint16_t Command) {
  KernelBlock Block;
  InitKernelBlock(Block, Command);
  Block.Engine = Handle();
  CallKernel(Block);
  FreeKernelResult(Block);
}

bool TOvrEngine::SendText(uint16_t Command, const std::string& Code) {
  KernelBlock Block;
  InitKernelBlock(Block, Command);
  Block.Engine = Handle();
  SetTextArgument(Block.Args[1], Code);
  CallKernel(Block);
  return Block.Result.YesNo != 0;
}

void TOvrEngine::Clear() { SendReleasingResult(kcClear); }

void TOvrEngine::SetFileName(std::string_view Name) {
  std::string Trimmed = Trim(Name);
  FFileName = Trimmed.empty() ? Trimmed : ExpandFileName(Trimmed);
  FEngineRecord.FileName = FFileName.c_str();
}

bool TOvrEngine::Compile(const std::string& Code, bool AsServerPage) {
  return SendText(AsServerPage ? kcCompilePage : kcCompileScript, Code);
}

bool TOvrEngine::Execute(const std::string& Code, bool AsServerPage) {
  return SendText(AsServerPage ? kcExecutePage : kcExecuteScript, Code);
}

std::string TOvrEngine::ResultText() const {
  const char* Text = FEngineRecord.ResultText;
  return Text ? std::string(Text) : std::string();
}

std::string TOvrEngine::Keywords() const { return GetKernelKeywords(); }

void TOvrEngine::SetPageRequest(const TPageRequest& Request) { SendText(kcSetPageRequest, EncodePageRequest(Request)); }

void TOvrEngine::ClearPageRequest() { SendText(kcSetPageRequest, std::string()); }

TPageResponse TOvrEngine::PageResponse() {
  KernelBlock Block;
  InitKernelBlock(Block, kcPageResponse);
  Block.Engine = Handle();
  CallKernel(Block);
  std::string Encoded;
  try {
    Encoded = KernelValueToText(Block.Result);
  } catch (...) {
    FreeKernelResult(Block);
    throw;
  }
  const bool IsText = Block.Result.Tag == ktText;
  FreeKernelResult(Block);
  TPageResponse Response;
  if (!IsText || !DecodePageResponse(Encoded, Response)) RaiseKernelError("ovrel kernel answered no page response");
  return Response;
}

void TOvrEngine::StopRun() {
  KernelBlock Block;
  InitKernelBlock(Block, kcStopRun);
  Block.Engine = Handle();
  CallKernel(Block);
}

// Before the kernel has supplied its error record, the engine reads as having no error.
const KernelError& TOvrEngine::Error() const {
  const KernelError* Record = FEngineRecord.ErrorRecord;
  return Record ? *Record : NoKernelError;
}

int32_t TOvrEngine::ErrorNo() const { return Error().ErrorNo; }
std::string TOvrEngine::ErrorName() const { return FieldText(Error().Name, sizeof Error().Name); }
std::string TOvrEngine::ErrorMessage() const { return FieldText(Error().Message, sizeof Error().Message); }
std::string TOvrEngine::ErrorPage() const { return FieldText(Error().Page, sizeof Error().Page); }
std::string TOvrEngine::ErrorFile() const { return FieldText(Error().File, sizeof Error().File); }
// The kernel counts from 0; wrapping keeps a nonsensical row from overflowing.
int32_t TOvrEngine::ErrorRow() const { return static_cast<int32_t>(static_cast<uint32_t>(Error().Row) + 1u); }
int32_t TOvrEngine::ErrorCol() const { return static_cast<int32_t>(static_cast<uint32_t>(Error().Col) + 1u); }

std::string TOvrEngine::ErrorReport() const {
  if (ErrorNo() == 0) return std::string();
  const std::string File = ErrorFile();
  const std::string FilePart = File.empty() ? std::string() : " file=" + File;
  return Format("[%s]: (page=%s%s row=%d col=%d errno=%d) %s",
                {ErrorName(), ErrorPage(), FilePart, ErrorRow(), ErrorCol(), ErrorNo(), ErrorMessage()});
}

// The kernel's requests

void TOvrEngine::HandleRequest(HostRequest& Request, uint32_t Kind, uint32_t SubCode) {
  switch (Kind) {
    case hrNotify: Notify(SubCode); break;
    case hrQuery: Query(Request); break;
    case hrReadText1: ReadText(FOnReadText1, Request); break;
    case hrReadText2: ReadText(FOnReadText2, Request); break;
    case hrWrite: Write(Request); break;
    default: break;
  }
}

void TOvrEngine::Notify(uint32_t SubCode) {
  const TOvrNotifyEvent* const Events[] = {&FOnNotify1, &FOnNotify2, &FOnNotify3, &FOnNotify4, &FOnNotify5};
  if (SubCode < 1 || SubCode > 5) return;
  const TOvrNotifyEvent& Event = *Events[SubCode - 1];
  if (Event) Event(this);
}

void TOvrEngine::Query(HostRequest& Request) {
  if (!FOnQuery) return;
  uintptr_t Data = Request.Arg2;
  FOnQuery(this, static_cast<intptr_t>(Request.Arg1), &Data);
  Request.Arg2 = Data;
}

// The answer lives in memory from the kernel's allocator, which the kernel then owns.
void TOvrEngine::ReadText(const TOvrReadTextEvent& Handler, HostRequest& Request) {
  FReadLimit = static_cast<size_t>(Request.Arg2);
  Request.Arg1 = 0;
  Request.Arg2 = 0;
  std::string Text;
  if (Handler) Handler(this, Text);
  if (FReadLimit && Text.size() > FReadLimit) Text.resize(FReadLimit);
  FReadLimit = 0;
  if (Text.empty()) return;
  const TKernelAllocProc KernelAlloc = FEngineRecord.KernelAlloc;
  void* Answer = nullptr;
  if (KernelAlloc && Text.size() < static_cast<size_t>(INT32_MAX))
    Answer = KernelAlloc(static_cast<int32_t>(Text.size() + 1));
  if (!Answer) RaiseKernelErrorFmt("ovrel kernel could not allocate %d bytes", {Text.size() + 1});
  std::memcpy(Answer, Text.c_str(), Text.size() + 1);
  Request.Arg1 = reinterpret_cast<uintptr_t>(Answer);
  Request.Arg2 = Text.size();
}

void TOvrEngine::Write(HostRequest& Request) {
  const auto* Buffer = reinterpret_cast<const void*>(Request.Arg1);
  const auto Count = static_cast<int32_t>(static_cast<uint32_t>(Request.Arg2));
  if (!Buffer || Count <= 0) return;
  if (FOutputStream)
    FOutputStream->WriteBuffer(Buffer, Count);
  else if (FOnWrite)
    FOnWrite(this, Buffer, Count);
}

// Values and dates

namespace {

// A negative length, or a null address with a length, is no text the kernel could have meant.
std::string ValueText(const KernelText& Text) {
  if (!Text.Address || Text.Length <= 0) return std::string();
  return std::string(Text.Address, static_cast<size_t>(Text.Length));
}

// A text value as a date: Length bounds the read when it is set; a zero length means the text
// runs up to its zero byte.
TDateTime ValueDateText(const KernelText& Text) {
  if (!Text.Address || Text.Length < 0) return InvalidDate;
  if (Text.Length == 0) return ParseHttpDate(Text.Address);
  return ParseHttpDate(std::string_view(Text.Address, static_cast<size_t>(Text.Length)));
}

TDateTime ValueDate(const KernelDate& Date) {
  TDateTime Value = InvalidDate;
  if (!TryEncodeDateTime(Date.Year, Date.Month, Date.Day, Date.Hour, Date.Minute, Date.Second, Date.Millisecond,
                         Value))
    return InvalidDate;
  return Value;
}

}  // namespace

std::string KernelValueToText(const KernelValue& Value) {
  switch (Value.Tag) {
    case ktInt32:
    case ktInteger: return IntToStr(Value.Int32);
    case ktInt64: return IntToStr(Value.Int64);
    case ktText: return ValueText(Value.Text);
    case ktFloat: return FloatToStr(Value.Float);
    case ktCurrency: return CurrToStr(Value.Currency);
    case ktChar: return std::string(1, Value.Char);
    case ktDateTime: return FormatHttpDate(KernelValueToDate(Value));
    default: return std::string();
  }
}

TDateTime KernelValueToDate(const KernelValue& Value) {
  switch (Value.Tag) {
    case ktInt32: return Value.Int32;
    case ktInt64: return static_cast<TDateTime>(Value.Int64);
    case ktText: return ValueDateText(Value.Text);
    case ktFloat: return Value.Float;
    case ktDateTime: return ValueDate(Value.Date);
    default: return InvalidDate;
  }
}

std::string GetKernelKeywords() {
  KernelBlock Block;
  InitKernelBlock(Block, kcKeywords);
  CallKernel(Block);
  std::string Keywords;
  try {
    Keywords = KernelValueToText(Block.Result);
  } catch (...) {
    FreeKernelResult(Block);
    throw;
  }
  FreeKernelResult(Block);
  return Keywords;
}
