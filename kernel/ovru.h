#pragma once
// Unit ovru: the binding to the script kernel library. The call gate loads the library, fills and
// sends command blocks and turns the kernel's failures into TOvrException; TOvrEngine wraps one
// engine inside the kernel and answers the kernel's requests to the host; the value routines turn
// the kernel's typed values into text and date-times and read and write the HTTP date form.
//
// Every text handed to the kernel is the address of its first byte (never null, also for an
// empty text), a zero byte behind it, and its length.

#include <cstdint>
#include <exception>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>

#include "Classes.h"
#include "DateUtils.h"
#include "KernelAbi.h"
#include "PageExchange.h"
#include "SysUtils.h"

// The kernel library's file name, looked for beside the program first.
inline constexpr const char* KernelLibraryName = "libovrel.so";

// Base of the binding's objects: a reference count that starts at 0.
class TOvrObject {
public:
  TOvrObject() = default;
  TOvrObject(const TOvrObject&) = default;
  TOvrObject& operator=(const TOvrObject&) = default;
  virtual int32_t RefCount() const;
  virtual int32_t AddRef();
  // Frees an object made with new when the count drops to 0.
  virtual int32_t Release();
  virtual ~TOvrObject() = default;

private:
  int32_t FRefCount = 0;
};

// The exception raised for every kernel failure. It does not derive from the platform's
// Exception: every place that reports failures accepts both and shows Message.
class TOvrException : public TOvrObject {
public:
  explicit TOvrException(std::string Message) : FMessage(std::move(Message)) {}
  const std::string& Message() const noexcept { return FMessage; }

private:
  std::string FMessage;
};

// The message of a TOvrException held in Error, for an application's error box, which knows
// only its own exception base: true and Message set for a TOvrException, false for anything else.
bool TranslateKernelException(std::exception_ptr error, std::string& Message);

// The call gate.

// Loads the kernel library and finds its entry point; does nothing once the entry point is known.
// Raises TOvrException "failed load ovrel kernel: <name>" when the library or the entry point is
// missing; the library is unloaded again in the second case.
void LoadKernel(const std::string& LibraryName);
// Zero-fills the block and sets the command and the host's allocate and release routines.
void InitKernelBlock(KernelBlock& Block, uint16_t Command);
// Sends the block. A failure of a host handler during the command, or the kernel's error flag,
// raises once the kernel has returned.
void CallKernel(KernelBlock& Block);
// Releases a text result (tag 3) with the host heap. The address stays in the block.
void FreeKernelResult(KernelBlock& Block);
[[noreturn]] void RaiseKernelError(const std::string& Message);
[[noreturn]] void RaiseKernelErrorFmt(std::string_view Fmt, std::initializer_list<TFormatArg> Args);
// Hands the kernel the application window's handle; answers the kernel's yes/no word.
bool SetKernelWindow(uintptr_t WindowHandle);
void ShutdownKernel();

extern "C" {
// The host heap as the kernel sees it. Neither ever raises: a size of 0 or less, or a heap that
// cannot supply, gives null; releasing null does nothing and the size is ignored.
void* OVR_STDCALL HostAlloc(int32_t Size) noexcept;
void OVR_STDCALL HostFree(void* Address, int32_t Size) noexcept;
// The engines' answer to the kernel's requests: the request's host context names the engine.
void OVR_STDCALL HostCallback(HostRequest* Request) noexcept;
}

class TOvrEngine;
using TOvrNotifyEvent = std::function<void(TOvrEngine* Sender)>;
// Text is empty on entry; what the handler leaves in it is the answer to the kernel.
using TOvrReadTextEvent = std::function<void(TOvrEngine* Sender, std::string& Text)>;
// Value is the request's first word; Data addresses its second word, which the handler may change.
using TOvrQueryEvent = std::function<void(TOvrEngine* Sender, intptr_t Value, uintptr_t* Data)>;
using TOvrWriteEvent = std::function<void(TOvrEngine* Sender, const void* buffer, int32_t Count)>;

// Every new engine copies this text into its EngineText.
extern std::string DefaultEngineText;

// One engine inside the script kernel: registered on construction, released on destruction.
class TOvrEngine : public TComponent {
public:
  explicit TOvrEngine(TComponent* AOwner);
  ~TOvrEngine() override;

  virtual void Clear();
  void SetFileName(std::string_view Name);
  bool Compile(const std::string& Code, bool AsServerPage);
  bool Execute(const std::string& Code, bool AsServerPage);
  // What the last run returned; the kernel owns the text, so this is a copy.
  std::string ResultText() const;
  std::string Keywords() const;

  // The request that the next runs serve: request:: reads it, response:: answers it. After
  // ClearPageRequest the engine serves nothing and request:: answers empty texts again.
  void SetPageRequest(const TPageRequest& Request);
  void ClearPageRequest();
  // The answer the last run built with response::.
  TPageResponse PageResponse();
  // Asks the kernel to end this engine's running script at its next safe point; the run then
  // fails with a StopError. Meant for another thread than the one that runs the script.
  void StopRun();

  // The kernel's error record for this engine, read afresh on every call. Rows and columns
  // count from 1.
  int32_t ErrorNo() const;
  std::string ErrorName() const;
  std::string ErrorMessage() const;
  std::string ErrorPage() const;
  std::string ErrorFile() const;
  int32_t ErrorRow() const;
  int32_t ErrorCol() const;
  // The error as one line; empty when ErrorNo is 0.
  std::string ErrorReport() const;

  // The record that the kernel sees.
  const EngineRecord& Record() const { return FEngineRecord; }
  uint32_t Handle() const;
  const std::string& EngineText() const { return FEngineText; }
  const std::string& FileName() const { return FFileName; }
  // Receives the kernel's output when set; not owned.
  TStream* OutputStream() const { return FOutputStream; }
  void SetOutputStream(TStream* Value) { FOutputStream = Value; }
  // Files deleted when the engine is destroyed; owned; null by default.
  TStringList* TempFiles() const { return FTempFiles.get(); }
  void SetTempFiles(std::unique_ptr<TStringList> Value) { FTempFiles = std::move(Value); }

  const TOvrNotifyEvent& OnNotify1() const { return FOnNotify1; }
  void SetOnNotify1(TOvrNotifyEvent Value) { FOnNotify1 = std::move(Value); }
  const TOvrNotifyEvent& OnNotify2() const { return FOnNotify2; }
  void SetOnNotify2(TOvrNotifyEvent Value) { FOnNotify2 = std::move(Value); }
  const TOvrNotifyEvent& OnNotify3() const { return FOnNotify3; }
  void SetOnNotify3(TOvrNotifyEvent Value) { FOnNotify3 = std::move(Value); }
  const TOvrNotifyEvent& OnNotify4() const { return FOnNotify4; }
  void SetOnNotify4(TOvrNotifyEvent Value) { FOnNotify4 = std::move(Value); }
  const TOvrNotifyEvent& OnNotify5() const { return FOnNotify5; }
  void SetOnNotify5(TOvrNotifyEvent Value) { FOnNotify5 = std::move(Value); }
  const TOvrReadTextEvent& OnReadText1() const { return FOnReadText1; }
  void SetOnReadText1(TOvrReadTextEvent Value) { FOnReadText1 = std::move(Value); }
  // While OnReadText1 runs: the longest line the kernel takes (0: no limit). A host reads no
  // more than that, so a line without end costs no more memory than the script may use; a
  // longer answer is cut there.
  size_t ReadLimit() const { return FReadLimit; }
  const TOvrReadTextEvent& OnReadText2() const { return FOnReadText2; }
  void SetOnReadText2(TOvrReadTextEvent Value) { FOnReadText2 = std::move(Value); }
  const TOvrQueryEvent& OnQuery() const { return FOnQuery; }
  void SetOnQuery(TOvrQueryEvent Value) { FOnQuery = std::move(Value); }
  const TOvrWriteEvent& OnWrite() const { return FOnWrite; }
  void SetOnWrite(TOvrWriteEvent Value) { FOnWrite = std::move(Value); }

private:
  friend void OVR_STDCALL HostCallback(HostRequest* Request) noexcept;
  void HandleRequest(HostRequest& Request, uint32_t kind, uint32_t subCode);
  void Notify(uint32_t subCode);
  void ReadText(const TOvrReadTextEvent& handler, HostRequest& Request);
  void Query(HostRequest& Request);
  void Write(HostRequest& Request);
  bool SendText(uint16_t Command, const std::string& Code);
  void SendReleasingResult(uint16_t Command);
  void Register();
  void Unregister() noexcept;
  void DeleteTempFiles() noexcept;
  const KernelError& Error() const;

  EngineRecord FEngineRecord{};
  TStream* FOutputStream = nullptr;
  std::string FEngineText;
  std::string FFileName;
  std::unique_ptr<TStringList> FTempFiles;
  TOvrNotifyEvent FOnNotify1;
  TOvrNotifyEvent FOnNotify2;
  TOvrNotifyEvent FOnNotify5;
  TOvrReadTextEvent FOnReadText2;
  TOvrReadTextEvent FOnReadText1;
  TOvrQueryEvent FOnQuery;
  TOvrWriteEvent FOnWrite;
  TOvrNotifyEvent FOnNotify3;
  TOvrNotifyEvent FOnNotify4;
  size_t FReadLimit = 0;
};

// The date-time of a text in the HTTP date form; false when the text is not a date in it.
bool TryParseHttpDate(std::string_view Text, TDateTime& Value);

// Values and dates.

// The date-time that stands for no valid date.
inline constexpr TDateTime InvalidDate = -1.0;
// Day names, 1 for Sunday to 7 (index 0 is empty); month names 1 to 12 (index 0 is empty).
extern const char* const DayNames[8];
extern const char* const MonthNames[13];

std::string KernelValueToText(const KernelValue& Value);
TDateTime KernelValueToDate(const KernelValue& Value);
// "Fri, 05 Jan 2007 13:45:09 GMT" with the user's time separator; empty for a date-time of 0 or
// less, or one that is no date of the years 1 to 9999.
std::string FormatHttpDate(TDateTime Value);
// The date-time of a text in that form, or InvalidDate.
TDateTime ParseHttpDate(std::string_view Text);
// The language's keywords, separated by commas, as the kernel lists them.
std::string GetKernelKeywords();
