#pragma once
// The binary interface between the editor's kernel binding and the script kernel library: the
// command block, the typed value, an engine's error record, the engine record and the kernel's
// requests to the host. Both sides include this header; nothing else crosses the boundary.
//
// Every structure is little-endian and packed. Each field keeps its designed size and offset on
// a 32-bit target; on a 64-bit target a field that holds an address (of data or of a routine) is
// pointer-sized and the fields behind it move accordingly. The static_asserts at the end pin
// every offset for both pointer widths.

#include <cstddef>
#include <cstdint>

#if defined(__i386__)
#define OVR_STDCALL __attribute__((stdcall))
#else
#define OVR_STDCALL
#endif

extern "C" {

struct KernelBlock;
struct HostRequest;

// Memory handed between the two sides. The host's pair never raises: a size of 0 or less, or a
// heap that cannot supply, gives null; releasing null does nothing and the size is ignored.
typedef void*(OVR_STDCALL* THostAllocProc)(int32_t Size);
typedef void(OVR_STDCALL* THostFreeProc)(void* Address, int32_t Size);
// The kernel's allocator, for the answers to its text requests.
typedef void*(OVR_STDCALL* TKernelAllocProc)(int32_t Size);
// The engine's answer to the kernel's requests.
typedef void(OVR_STDCALL* THostCallbackProc)(HostRequest* Request);
// The kernel's one exported entry point.
typedef void(OVR_STDCALL* TCallIntoKernelProc)(KernelBlock* Block);

#pragma pack(push, 1)

// A text inside a KernelValue: the address of its first byte and its length in bytes.
struct KernelText {
  const char* Address;
  int32_t Length;
};

// A date-time inside a KernelValue.
struct KernelDate {
  uint16_t Year, Month, Day, Hour, Minute, Second, Millisecond;
};

// A typed value: a 16-bit tag and its payload from byte 2 (so 32-bit payloads are unaligned).
struct KernelValue {
  uint16_t Tag;
  union {
    int32_t Int32;      // tags 1 and 6
    int64_t Int64;      // tag 2
    KernelText Text;    // tag 3
    double Float;       // tag 4
    int64_t Currency;   // tag 5: a count of ten-thousandths
    char Char;          // tag 7
    KernelDate Date;    // tag 9
    uintptr_t Word;     // an argument word: an address or a handle
    uint32_t YesNo;     // a yes/no answer, non-zero meaning yes
    uint8_t Bytes[14];
  };
};

// The command block. A fresh one is zero-filled for every command.
struct KernelBlock {
  uint32_t Command;           // command code, 16 bits zero-extended
  uint32_t Engine;            // the engine handle, 0 for commands that address no engine
  KernelValue Args[3];        // argument slots; the host sets payloads only, never a tag
  KernelValue Result;         // set by the kernel
  THostAllocProc HostAlloc;   // for tag-3 results
  THostFreeProc HostFree;
  int32_t ErrorFlag;          // non-zero when the command failed
  char ErrorMessage[128];     // ended by a zero byte unless it fills all 128 bytes
};

// An engine's error record, owned and filled by the kernel. Rows and columns count from 0.
struct KernelError {
  int32_t ErrorNo;            // 0 means no error
  char Name[64];
  char Message[260];
  char Page[64];              // "..main.." for the text handed to the compile or run command
  char File[260];
  int32_t Row;
  int32_t Col;
};

// What an engine registers with the kernel (command 256). Eighteen pointer-sized words.
struct EngineRecord {
  void* HostContext;                // word 0: the engine; handed back in every HostRequest
  THostCallbackProc HostCallback;   // word 1
  THostAllocProc HostAlloc;         // word 2
  THostFreeProc HostFree;           // word 3
  const char* EngineText;           // word 4: null while command 256 runs
  const char* FileName;             // word 5: null until a file name is first set
  uintptr_t Reserved1[4];           // words 6 to 9
  uintptr_t EngineHandle;           // word 10: the handle in its low 32 bits, written by the kernel
  uintptr_t Reserved2;              // word 11
  const char* ResultText;           // word 12: what the last run returned, owned by the kernel
  KernelError* ErrorRecord;         // word 13
  uintptr_t Reserved3;              // word 14
  TKernelAllocProc KernelAlloc;     // word 15
  uintptr_t Reserved4[2];           // words 16 and 17
};

// A request of the kernel to the host, handed to the engine's HostCallback.
struct HostRequest {
  void* HostContext;  // word 0: the engine
  uintptr_t Code;     // word 1: kind in bits 8 to 14, sub-code in bits 0 to 7 (low 32 bits)
  uintptr_t Arg1;     // word 2: first argument, or the answer's text address
  uintptr_t Arg2;     // word 3: second argument, or the answer's text length
};

#pragma pack(pop)

// The kernel's exported entry point.
void OVR_STDCALL CallIntoKernel(KernelBlock* Block);

}  // extern "C"

// Command codes.
enum TKernelCommand : uint16_t {
  kcRegisterEngine = 0x0100,  // 256
  kcReleaseEngine = 0x0200,   // 512
  kcClear = 0x0A00,           // 2560
  kcKeywords = 0x0E00,        // 3584
  kcCompileScript = 0x0F00,   // 3840
  kcCompilePage = 0x1000,     // 4096
  kcExecuteScript = 0x1300,   // 4864
  kcExecutePage = 0x1400,     // 5120
  kcSetPageRequest = 0x1500,  // 5376: handle, text: an encoded TPageRequest (PageExchange.h); empty: no request
  kcPageResponse = 0x1600,    // 5632: handle; result: a text, the encoded TPageResponse of the last run
  kcStopRun = 0x1700,         // 5888: handle; the engine's run ends at its next safe point (any thread)
  kcSetWindow = 0x1800,       // 6144
  kcShutdown = 0x2600,        // 9728
};

// Tags of KernelValue.
enum TKernelTag : uint16_t {
  ktNone = 0,
  ktInt32 = 1,
  ktInt64 = 2,
  ktText = 3,
  ktFloat = 4,
  ktCurrency = 5,
  ktInteger = 6,
  ktChar = 7,
  ktOther = 8,
  ktDateTime = 9,
};

// Kinds of HostRequest (bits 8 to 14 of its code word). What the kernel asks with each:
//   hrWrite      Arg1 = address of the bytes, Arg2 = their count: output of print and println
//                and the page text of server pages.
//   hrReadText1  a line of input for readln(): the host answers the line with its line end as
//                read (so an empty line is "\n"), and an empty answer at the end of the input.
//                Arg2 = the longest answer the kernel takes (0: any): the host answers at most
//                that many bytes of a longer line.
//   hrReadText2  the script's arguments (sys::args()): each argument followed by a zero byte,
//                an empty answer when there are none.
//   hrQuery      Arg1 = a query code; qcExit: the script called sys::exit(code), Arg2 = the code.
//                The run then ends without an error.
//   hrNotify     sub-codes 1 to 5; the kernel sends none at present.
// Answers to the two text requests come in memory from the kernel's KernelAlloc (word 15 of the
// engine record) and belong to the kernel.
enum THostRequestKind : uint32_t {
  hrNotify = 0x0100,     // 256
  hrQuery = 0x0200,      // 512
  hrReadText1 = 0x0300,  // 768
  hrReadText2 = 0x0400,  // 1024
  hrWrite = 0x0500,      // 1280
};
// Query codes of hrQuery (its Arg1).
enum THostQueryCode : uint32_t {
  qcExit = 1,
};
constexpr uint32_t HostRequestKindMask = 0x7F00;

// The layout, for both pointer widths.
constexpr size_t AbiWord = sizeof(void*);
static_assert(AbiWord == 4 || AbiWord == 8);
constexpr size_t AbiText = AbiWord;  // size of a text address
static_assert(sizeof(KernelValue) == 16);
static_assert(offsetof(KernelValue, Tag) == 0 && offsetof(KernelValue, Int32) == 2);
static_assert(offsetof(KernelValue, Text) + offsetof(KernelText, Address) == 2);
static_assert(offsetof(KernelValue, Text) + offsetof(KernelText, Length) == 2 + AbiText);
static_assert(sizeof(KernelDate) == 14);

static_assert(offsetof(KernelBlock, Command) == 0);
static_assert(offsetof(KernelBlock, Engine) == 4);
static_assert(offsetof(KernelBlock, Args) == 8);
static_assert(offsetof(KernelBlock, Args) + offsetof(KernelValue, Word) == 10);
static_assert(offsetof(KernelBlock, Args) + 16 + offsetof(KernelValue, Text) == 26);
static_assert(offsetof(KernelBlock, Args) + 16 + 2 + offsetof(KernelText, Length) == (AbiWord == 4 ? 30 : 34));
static_assert(offsetof(KernelBlock, Args) + 2 * 16 == 40);
static_assert(offsetof(KernelBlock, Result) == 56);
static_assert(offsetof(KernelBlock, Result) + offsetof(KernelValue, YesNo) == 58);
static_assert(offsetof(KernelBlock, Result) + 2 + offsetof(KernelText, Length) == (AbiWord == 4 ? 62 : 66));
static_assert(offsetof(KernelBlock, HostAlloc) == 72);
static_assert(offsetof(KernelBlock, HostFree) == (AbiWord == 4 ? 76 : 80));
static_assert(offsetof(KernelBlock, ErrorFlag) == (AbiWord == 4 ? 80 : 88));
static_assert(offsetof(KernelBlock, ErrorMessage) == (AbiWord == 4 ? 84 : 92));
static_assert(sizeof(KernelBlock) == (AbiWord == 4 ? 212 : 220));

static_assert(offsetof(KernelError, ErrorNo) == 0);
static_assert(offsetof(KernelError, Name) == 4);
static_assert(offsetof(KernelError, Message) == 68);
static_assert(offsetof(KernelError, Page) == 328);
static_assert(offsetof(KernelError, File) == 392);
static_assert(offsetof(KernelError, Row) == 652);
static_assert(offsetof(KernelError, Col) == 656);
static_assert(sizeof(KernelError) == 660);

static_assert(offsetof(EngineRecord, HostContext) == 0 * AbiWord);
static_assert(offsetof(EngineRecord, HostCallback) == 1 * AbiWord);
static_assert(offsetof(EngineRecord, HostAlloc) == 2 * AbiWord);
static_assert(offsetof(EngineRecord, HostFree) == 3 * AbiWord);
static_assert(offsetof(EngineRecord, EngineText) == 4 * AbiWord);
static_assert(offsetof(EngineRecord, FileName) == 5 * AbiWord);
static_assert(offsetof(EngineRecord, Reserved1) == 6 * AbiWord);
static_assert(offsetof(EngineRecord, EngineHandle) == 10 * AbiWord);
static_assert(offsetof(EngineRecord, ResultText) == 12 * AbiWord);
static_assert(offsetof(EngineRecord, ErrorRecord) == 13 * AbiWord);
static_assert(offsetof(EngineRecord, KernelAlloc) == 15 * AbiWord);
static_assert(offsetof(EngineRecord, Reserved4) == 16 * AbiWord);
static_assert(sizeof(EngineRecord) == 18 * AbiWord);
static_assert(AbiWord == 8 || (offsetof(EngineRecord, EngineHandle) == 40 && offsetof(EngineRecord, ResultText) == 48 &&
                               offsetof(EngineRecord, ErrorRecord) == 52 && offsetof(EngineRecord, KernelAlloc) == 60 &&
                               sizeof(EngineRecord) == 72));

static_assert(offsetof(HostRequest, HostContext) == 0);
static_assert(offsetof(HostRequest, Code) == AbiWord);
static_assert(offsetof(HostRequest, Arg1) == 2 * AbiWord);
static_assert(offsetof(HostRequest, Arg2) == 3 * AbiWord);
static_assert(sizeof(HostRequest) == (AbiWord == 4 ? 16 : 32));
