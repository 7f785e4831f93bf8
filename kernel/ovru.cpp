/*
 * Binds the host to the script kernel library. LoadKernel resolves the entry point once; every
 * command is then zero-filled by InitKernelBlock and sent through CallKernel, which turns a failed
 * host handler or the kernel's error flag into TOvrException. TOvrEngine registers a record with
 * the kernel when it is built. The kernel calls back through HostCallback, whose host context
 * names the engine, and the engine routes notify, query, read and write requests to its handlers.
 * A text result lives on the host heap and must be copied out, then released with
 * FreeKernelResult. The value routines turn tagged kernel values into text or date-times.
 */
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
std::string FieldText(const char* field, size_t Size) {
  // For an 8-byte field holding "abc" and then a zero, this gives "abc"; a field with no zero byte
  // gives all 8 bytes.
  const void* zero = std::memchr(field, 0, Size);
  return std::string(field, zero ? static_cast<size_t>(static_cast<const char*>(zero) - field) : Size);
}

void RaisePendingHostFailure() {
  if (!PendingHostFailure) return;
  // The slot is cleared before the rethrow, so the next command starts with no failure pending.
  std::rethrow_exception(std::exchange(PendingHostFailure, nullptr));
}

// Code must outlive the command: the kernel reads the characters and the zero byte behind them.
void SetTextArgument(KernelValue& slot, const std::string& Code) {
  // The length must fit the kernel's 32-bit signed Length field.
  if (Code.size() > static_cast<size_t>(INT32_MAX))
    RaiseKernelErrorFmt("text too long for ovrel kernel: %d bytes", {Code.size()});
  slot.Text.Address = Code.c_str();
  slot.Text.Length = static_cast<int32_t>(Code.size());
}

void SendBareCommand(uint16_t Command) {
  KernelBlock block;
  InitKernelBlock(block, Command);
  CallKernel(block);
}

// Value-initialised, so ErrorNo reads 0 and every text field is empty.
const KernelError NoKernelError{};

}  // namespace

bool TranslateKernelException(std::exception_ptr error, std::string& Message) {
  try {
    // The error is rethrown so the catch clauses can test its type.
    std::rethrow_exception(error);
  } catch (const TOvrException& e) {
    Message = e.Message();
    return true;
  } catch (...) {
    return false;
  }
}

// TOvrObject

int32_t TOvrObject::RefCount() const { return FRefCount; }

int32_t TOvrObject::AddRef() { return ++FRefCount; }

int32_t TOvrObject::Release() {
  // The count is taken before the delete, because the object may be gone after it.
  const int32_t count = --FRefCount;
  if (count == 0) delete this;
  return count;
}

// The call gate

void LoadKernel(const std::string& LibraryName) {
  if (KernelEntry) return;
  HMODULE module = LoadLibrary(LibraryName);
  if (!module) RaiseKernelErrorFmt("failed load ovrel kernel: %s", {LibraryName});
  auto entry = reinterpret_cast<TCallIntoKernelProc>(GetProcAddress(module, "CallIntoKernel"));
  if (!entry) {
    FreeLibrary(module);
    RaiseKernelErrorFmt("failed load ovrel kernel: %s", {LibraryName});
  }
  // The entry point is set only after both steps succeed, so a failed load leaves KernelEntry null
  // and a later call tries again.
  KernelEntry = entry;
}

void InitKernelBlock(KernelBlock& Block, uint16_t Command) {
  // Zeroing clears Engine, every argument, the result tag and ErrorFlag, so a command sees only
  // the fields its sender fills.
  std::memset(&Block, 0, sizeof Block);
  Block.Command = Command;
  Block.HostAlloc = &HostAlloc;
  Block.HostFree = &HostFree;
}

void CallKernel(KernelBlock& Block) {
  if (!KernelEntry) RaiseKernelError("ovrel kernel not loaded");
  KernelEntry(&Block);
  // A host handler's failure is raised before the error flag is checked, so when both occur the
  // kernel's message is not raised.
  RaisePendingHostFailure();
  if (Block.ErrorFlag != 0) RaiseKernelError(FieldText(Block.ErrorMessage, sizeof Block.ErrorMessage));
}

void FreeKernelResult(KernelBlock& Block) {
  // Only a text result with an address is released; the length is passed on, but HostFree ignores
  // it.
  if (Block.Result.Tag == ktText && Block.Result.Text.Address)
    HostFree(const_cast<char*>(Block.Result.Text.Address), Block.Result.Text.Length);
}

void RaiseKernelError(const std::string& Message) { throw TOvrException(Message); }

void RaiseKernelErrorFmt(std::string_view Fmt, std::initializer_list<TFormatArg> Args) {
  RaiseKernelError(Format(Fmt, Args));
}

bool SetKernelWindow(uintptr_t WindowHandle) {
  KernelBlock block;
  InitKernelBlock(block, kcSetWindow);
  block.Args[0].Word = WindowHandle;
  CallKernel(block);
  return block.Result.YesNo != 0;
}

void ShutdownKernel() { SendBareCommand(kcShutdown); }

void* OVR_STDCALL HostAlloc(int32_t Size) noexcept {
  // A size of 0 or less returns null without calling malloc.
  return Size > 0 ? std::malloc(static_cast<size_t>(Size)) : nullptr;
}

void OVR_STDCALL HostFree(void* Address, int32_t /*Size*/) noexcept { std::free(Address); }

void OVR_STDCALL HostCallback(HostRequest* Request) noexcept {
  if (!Request) return;
  const auto code = static_cast<uint32_t>(Request->Code);
  // Request->Code is narrowed to its kind bits before the handler runs; the low byte of the
  // original code goes to the handler as the sub-code.
  Request->Code = code & HostRequestKindMask;
  auto* engine = static_cast<TOvrEngine*>(Request->HostContext);
  if (!engine) return;
  try {
    engine->HandleRequest(*Request, code & HostRequestKindMask, code & 0xFF);
  } catch (...) {
    // Only the first failure of a command is kept; later ones are dropped, since nothing may leave
    // this noexcept function.
    if (!PendingHostFailure) PendingHostFailure = std::current_exception();
  }
}

// TOvrEngine

std::string DefaultEngineText;

TOvrEngine::TOvrEngine(TComponent* AOwner) : TComponent(AOwner) {
  // The record is a member of the engine, and the kernel is handed its address. The host context
  // lets HostCallback find this engine.
  FEngineRecord.HostContext = this;
  FEngineRecord.HostCallback = &HostCallback;
  FEngineRecord.HostAlloc = &HostAlloc;
  FEngineRecord.HostFree = &HostFree;
  // Registration runs before EngineText is assigned, so during kcRegisterEngine the record's
  // EngineText is still null. If Register throws, the constructor fails and the destructor never
  // runs.
  Register();
  FEngineText = Trim(DefaultEngineText);
  FEngineRecord.EngineText = FEngineText.c_str();
}

TOvrEngine::~TOvrEngine() {
  Unregister();
  DeleteTempFiles();
}

void TOvrEngine::Register() {
  KernelBlock block;
  InitKernelBlock(block, kcRegisterEngine);
  block.Args[0].Word = reinterpret_cast<uintptr_t>(&FEngineRecord);
  try {
    CallKernel(block);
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
  for (const std::string& name : *FTempFiles) {
    try {
      // Each deletion is caught on its own, so one failing file does not stop the others.
      DeleteFile(name);
    } catch (...) {
    }
  }
  FTempFiles.reset();
}

uint32_t TOvrEngine::Handle() const { return static_cast<uint32_t>(FEngineRecord.EngineHandle); }

void TOvrEngine::SendReleasingResult(uint16_t Command) {
  KernelBlock block;
  InitKernelBlock(block, Command);
  block.Engine = Handle();
  CallKernel(block);
  FreeKernelResult(block);
}

bool TOvrEngine::SendText(uint16_t Command, const std::string& Code) {
  KernelBlock block;
  InitKernelBlock(block, Command);
  block.Engine = Handle();
  SetTextArgument(block.Args[1], Code);
  CallKernel(block);
  return block.Result.YesNo != 0;
}

void TOvrEngine::Clear() { SendReleasingResult(kcClear); }

void TOvrEngine::SetFileName(std::string_view Name) {
  std::string trimmed = Trim(Name);
  // An empty name stays empty rather than being expanded. The record's pointer is set again after
  // each assignment, because the new string may have moved.
  FFileName = trimmed.empty() ? trimmed : ExpandFileName(trimmed);
  FEngineRecord.FileName = FFileName.c_str();
}

bool TOvrEngine::Compile(const std::string& Code, bool AsServerPage) {
  return SendText(AsServerPage ? kcCompilePage : kcCompileScript, Code);
}

bool TOvrEngine::Execute(const std::string& Code, bool AsServerPage) {
  return SendText(AsServerPage ? kcExecutePage : kcExecuteScript, Code);
}

std::string TOvrEngine::ResultText() const {
  const char* text = FEngineRecord.ResultText;
  return text ? std::string(text) : std::string();
}

std::string TOvrEngine::Keywords() const { return GetKernelKeywords(); }

void TOvrEngine::SetPageRequest(const TPageRequest& Request) { SendText(kcSetPageRequest, EncodePageRequest(Request)); }

// Sending an empty text is how the kernel is told to drop the page request.
void TOvrEngine::ClearPageRequest() { SendText(kcSetPageRequest, std::string()); }

TPageResponse TOvrEngine::PageResponse() {
  KernelBlock block;
  InitKernelBlock(block, kcPageResponse);
  block.Engine = Handle();
  CallKernel(block);
  std::string encoded;
  try {
    // Converting the result can throw; the kernel's text is released before the rethrow so it does
    // not leak.
    encoded = KernelValueToText(block.Result);
  } catch (...) {
    FreeKernelResult(block);
    throw;
  }
  const bool isText = block.Result.Tag == ktText;
  FreeKernelResult(block);
  TPageResponse response;
  // A result that is not text, or text that does not decode, is reported as having no page
  // response.
  if (!isText || !DecodePageResponse(encoded, response)) RaiseKernelError("ovrel kernel answered no page response");
  return response;
}

void TOvrEngine::StopRun() {
  KernelBlock block;
  InitKernelBlock(block, kcStopRun);
  block.Engine = Handle();
  CallKernel(block);
}

// Before the kernel has supplied its error record, the engine reads as having no error.
const KernelError& TOvrEngine::Error() const {
  const KernelError* record = FEngineRecord.ErrorRecord;
  return record ? *record : NoKernelError;
}

int32_t TOvrEngine::ErrorNo() const { return Error().ErrorNo; }
std::string TOvrEngine::ErrorName() const { return FieldText(Error().Name, sizeof Error().Name); }
std::string TOvrEngine::ErrorMessage() const { return FieldText(Error().Message, sizeof Error().Message); }
std::string TOvrEngine::ErrorPage() const { return FieldText(Error().Page, sizeof Error().Page); }
std::string TOvrEngine::ErrorFile() const { return FieldText(Error().File, sizeof Error().File); }
// The kernel counts from 0; wrapping keeps a nonsensical row from overflowing.
int32_t TOvrEngine::ErrorRow() const { return static_cast<int32_t>(static_cast<uint32_t>(Error().Row) + 1u); }
// As with rows, a kernel column of -1 wraps to 0 instead of overflowing.
int32_t TOvrEngine::ErrorCol() const { return static_cast<int32_t>(static_cast<uint32_t>(Error().Col) + 1u); }

std::string TOvrEngine::ErrorReport() const {
  if (ErrorNo() == 0) return std::string();
  const std::string file = ErrorFile();
  // For page "a.ovp", no file, kernel row 2, column 5 and errno 7, this gives "[name]: (page=a.ovp
  // row=3 col=6 errno=7) message".
  const std::string filePart = file.empty() ? std::string() : " file=" + file;
  return Format("[%s]: (page=%s%s row=%d col=%d errno=%d) %s",
                {ErrorName(), ErrorPage(), filePart, ErrorRow(), ErrorCol(), ErrorNo(), ErrorMessage()});
}

// The kernel's requests

void TOvrEngine::HandleRequest(HostRequest& Request, uint32_t kind, uint32_t subCode) {
  switch (kind) {
    case hrNotify: Notify(subCode); break;
    case hrQuery: Query(Request); break;
    case hrReadText1: ReadText(FOnReadText1, Request); break;
    case hrReadText2: ReadText(FOnReadText2, Request); break;
    case hrWrite: Write(Request); break;
    // A request of an unknown kind is ignored.
    default: break;
  }
}

void TOvrEngine::Notify(uint32_t subCode) {
  const TOvrNotifyEvent* const events[] = {&FOnNotify1, &FOnNotify2, &FOnNotify3, &FOnNotify4, &FOnNotify5};
  // Sub-codes 1 to 5 select FOnNotify1 to FOnNotify5; 0 or anything above 5 is ignored.
  if (subCode < 1 || subCode > 5) return;
  const TOvrNotifyEvent& event = *events[subCode - 1];
  if (event) event(this);
}

void TOvrEngine::Query(HostRequest& Request) {
  if (!FOnQuery) return;
  uintptr_t data = Request.Arg2;
  FOnQuery(this, static_cast<intptr_t>(Request.Arg1), &data);
  // The second word goes to the handler by address and is written back, so it is unchanged when no
  // handler is set.
  Request.Arg2 = data;
}

// The answer lives in memory from the kernel's allocator, which the kernel then owns.
void TOvrEngine::ReadText(const TOvrReadTextEvent& handler, HostRequest& Request) {
  // The kernel passes the line limit in Arg2. Both words are then zeroed, so an empty answer
  // reports no text.
  FReadLimit = static_cast<size_t>(Request.Arg2);
  Request.Arg1 = 0;
  Request.Arg2 = 0;
  std::string text;
  if (handler) handler(this, text);
  // With a limit of 4, an answer of "abcdef" is cut to "abcd" and Arg2 becomes 4.
  if (FReadLimit && text.size() > FReadLimit) text.resize(FReadLimit);
  FReadLimit = 0;
  if (text.empty()) return;
  const TKernelAllocProc kernelAlloc = FEngineRecord.KernelAlloc;
  void* answer = nullptr;
  if (kernelAlloc && text.size() < static_cast<size_t>(INT32_MAX))
    answer = kernelAlloc(static_cast<int32_t>(text.size() + 1));
  // A missing kernel allocator, a text too long for an int32, or an allocation that fails all
  // raise here. HostCallback then keeps the error until the command returns.
  if (!answer) RaiseKernelErrorFmt("ovrel kernel could not allocate %d bytes", {text.size() + 1});
  std::memcpy(answer, text.c_str(), text.size() + 1);
  Request.Arg1 = reinterpret_cast<uintptr_t>(answer);
  Request.Arg2 = text.size();
}

void TOvrEngine::Write(HostRequest& Request) {
  const auto* buffer = reinterpret_cast<const void*>(Request.Arg1);
  const auto count = static_cast<int32_t>(static_cast<uint32_t>(Request.Arg2));
  // Arg2's low 32 bits are read as a signed count; a null buffer or a count of 0 or less writes
  // nothing, and a set stream is used instead of OnWrite.
  if (!buffer || count <= 0) return;
  if (FOutputStream)
    FOutputStream->WriteBuffer(buffer, count);
  else if (FOnWrite)
    FOnWrite(this, buffer, count);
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
  // A zero length means ParseHttpDate receives the pointer itself and reads up to the zero byte.
  if (Text.Length == 0) return ParseHttpDate(Text.Address);
  return ParseHttpDate(std::string_view(Text.Address, static_cast<size_t>(Text.Length)));
}

TDateTime ValueDate(const KernelDate& date) {
  TDateTime value = InvalidDate;
  // Fields that do not form a valid date-time give InvalidDate rather than a partial value.
  if (!TryEncodeDateTime(date.Year, date.Month, date.Day, date.Hour, date.Minute, date.Second, date.Millisecond,
                         value))
    return InvalidDate;
  return value;
}

}  // namespace

std::string KernelValueToText(const KernelValue& Value) {
  switch (Value.Tag) {
    case ktInt32:
    // Both integer tags read the 32-bit member.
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
    // An integer is used as the date-time's number directly, without any conversion.
    case ktInt32: return Value.Int32;
    case ktInt64: return static_cast<TDateTime>(Value.Int64);
    case ktText: return ValueDateText(Value.Text);
    case ktFloat: return Value.Float;
    case ktDateTime: return ValueDate(Value.Date);
    default: return InvalidDate;
  }
}

std::string GetKernelKeywords() {
  KernelBlock block;
  InitKernelBlock(block, kcKeywords);
  CallKernel(block);
  std::string keywords;
  try {
    keywords = KernelValueToText(block.Result);
  } catch (...) {
    FreeKernelResult(block);
    throw;
  }
  // The result is released only after its text has been copied into keywords.
  FreeKernelResult(block);
  return keywords;
}
