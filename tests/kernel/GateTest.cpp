// The call gate against the test kernel: what each command puts where, the kernel's error flag,
// which text results the binding releases, and the host heap.

#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>

#include "KernelTestSupport.h"

namespace {

class KernelGate : public KernelTest {};

KernelBlock Expected(uint16_t Command, uint32_t Engine = 0) {
  KernelBlock Block;
  InitKernelBlock(Block, Command);
  Block.Engine = Engine;
  return Block;
}

KernelBlock WithWord(KernelBlock Block, uintptr_t Word) {
  Block.Args[0].Word = Word;
  return Block;
}

KernelBlock WithText(KernelBlock Block, const std::string& Text) {
  Block.Args[1].Text.Address = Text.c_str();
  Block.Args[1].Text.Length = static_cast<int32_t>(Text.size());
  return Block;
}

template <typename T>
T BytesAt(const KernelBlock& Block, size_t Offset) {
  T Value;
  std::memcpy(&Value, reinterpret_cast<const char*>(&Block) + Offset, sizeof Value);
  return Value;
}

}  // namespace

TEST(KernelObject, CountsReferencesAndFreesAtZero) {
  auto* Object = new TOvrObject;
  EXPECT_EQ(Object->RefCount(), 0);
  EXPECT_EQ(Object->AddRef(), 1);
  EXPECT_EQ(Object->AddRef(), 2);
  EXPECT_EQ(Object->Release(), 1);
  EXPECT_EQ(Object->RefCount(), 1);
  EXPECT_EQ(Object->Release(), 0);  // freed here; LeakSanitizer reports it otherwise
}

TEST(KernelObject, ExceptionIsAnOvrObjectAndNoPlatformException) {
  static_assert(std::is_base_of_v<TOvrObject, TOvrException>);
  static_assert(!std::is_base_of_v<Exception, TOvrException>);
  static_assert(!std::is_base_of_v<std::exception, TOvrException>);
  EXPECT_EQ(FailureOf([] { RaiseKernelError("no kernel"); }), "TOvrException: no kernel");
  EXPECT_EQ(FailureOf([] { RaiseKernelErrorFmt("engine %s failed: %d", {"main", 7}); }),
            "TOvrException: engine main failed: 7");
}

TEST_F(KernelGate, InitKernelBlockZeroFillsAndSetsTheRoutines) {
  KernelBlock Block;
  std::memset(&Block, 0xCC, sizeof Block);
  InitKernelBlock(Block, kcKeywords);
  const size_t AllocAt = 72, FreeAt = 72 + sizeof(void*), RoutinesEnd = 72 + 2 * sizeof(void*);
  EXPECT_EQ(BytesAt<uint32_t>(Block, 0), 0x0E00u);
  EXPECT_EQ(BytesAt<THostAllocProc>(Block, AllocAt), &HostAlloc);
  EXPECT_EQ(BytesAt<THostFreeProc>(Block, FreeAt), &HostFree);
  for (size_t I = 4; I < sizeof Block; ++I) {
    if (I < AllocAt || I >= RoutinesEnd) {
      EXPECT_EQ(BytesAt<uint8_t>(Block, I), 0) << "byte " << I;
    }
  }
}

TEST_F(KernelGate, EveryCommandPlacesItsFieldsInAZeroFilledBlock) {
  const std::string Code = "writeln(1);", Page = "<p><% x %></p>", Empty;
  const uintptr_t Window = sizeof(uintptr_t) == 8 ? static_cast<uintptr_t>(0x7F12345678ull) : 0x12345678u;
  auto* Engine = new TOvrEngine(nullptr);
  const uint32_t Handle = TestKernelLastHandle();
  Engine->Clear();
  Engine->Compile(Code, false);
  Engine->Compile(Page, true);
  Engine->Execute(Empty, false);
  Engine->Execute(Page, true);
  GetKernelKeywords();
  SetKernelWindow(Window);
  ShutdownKernel();
  const auto Record = reinterpret_cast<uintptr_t>(&Engine->Record());
  delete Engine;

  const struct {
    const char* Name;
    KernelBlock Block;
  } Rows[] = {
      {"register 256", WithWord(Expected(kcRegisterEngine), Record)},
      {"clear 2560", Expected(kcClear, Handle)},
      {"compile script 3840", WithText(Expected(kcCompileScript, Handle), Code)},
      {"compile page 4096", WithText(Expected(kcCompilePage, Handle), Page)},
      {"execute script 4864", WithText(Expected(kcExecuteScript, Handle), Empty)},
      {"execute page 5120", WithText(Expected(kcExecutePage, Handle), Page)},
      {"keywords 3584", Expected(kcKeywords)},
      {"window 6144", WithWord(Expected(kcSetWindow), Window)},
      {"shutdown 9728", Expected(kcShutdown)},
      {"release 512", Expected(kcReleaseEngine, Handle)},
  };
  const auto& Calls = TestKernelCalls();
  ASSERT_EQ(Calls.size(), std::size(Rows));
  for (size_t I = 0; I < std::size(Rows); ++I) {
    SCOPED_TRACE(Rows[I].Name);
    ExpectSameBlock(Calls[I].Block, Rows[I].Block);
  }
}

TEST_F(KernelGate, TextsArriveWithAZeroByteBehindAndEmptyTextsAreNeverNull) {
  TOvrEngine Engine(nullptr);
  const struct {
    std::string Code;
    std::string Received;
  } Rows[] = {
      {"", std::string(1, '\0')},
      {"a", std::string("a\0", 2)},
      {std::string("x\0y", 3), std::string("x\0y\0", 4)},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Code);
    Engine.Compile(Row.Code, false);
    const TTestKernelCall& Call = TestKernelCalls().back();
    EXPECT_TRUE(Call.HasText);
    EXPECT_EQ(static_cast<int32_t>(Call.Block.Args[1].Text.Length), static_cast<int32_t>(Row.Code.size()));
    EXPECT_EQ(Call.Text, Row.Received);
  }
}

TEST_F(KernelGate, ErrorFlagRaisesTheKernelsMessage) {
  const std::string Full = std::string(64, 'a') + std::string(64, 'b');
  const struct {
    const char* Name;
    int32_t Flag;
    std::string Message;
    std::string Expected;
  } Rows[] = {
      {"plain", 1, "script engine busy", "script engine busy"},
      {"all 128 bytes without a zero byte", 1, Full, Full},
      {"empty", 1, "", ""},
      {"stops at the first zero byte", 1, std::string("ab\0cd", 5), "ab"},
      {"any non-zero flag", -1, "minus", "minus"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TestKernelSetHandler([&](KernelBlock& Block) {
      Block.ErrorFlag = Row.Flag;
      std::memcpy(Block.ErrorMessage, Row.Message.data(), Row.Message.size());
    });
    EXPECT_EQ(FailureOf([] { SetKernelWindow(1); }), "TOvrException: " + Row.Expected);
  }
  TestKernelSetHandler([](KernelBlock& Block) { std::memcpy(Block.ErrorMessage, "ignored", 7); });
  EXPECT_EQ(FailureOf([] { SetKernelWindow(1); }), "nothing");
}

TEST_F(KernelGate, SetKernelWindowAnswersTheFourByteYesNoWord) {
  const struct {
    const char* Name;
    uint32_t Word;
    uint8_t ByteBehind;
    bool Expected;
  } Rows[] = {
      {"zero", 0, 0, false}, {"one", 1, 0, true}, {"high bit", 0x80000000u, 0, true}, {"bytes behind", 0, 0xFF, false}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TestKernelSetHandler([&](KernelBlock& Block) {
      Block.Result.YesNo = Row.Word;
      Block.Result.Bytes[4] = Row.ByteBehind;
    });
    EXPECT_EQ(SetKernelWindow(7), Row.Expected);
  }
}

TEST_F(KernelGate, TextResultsAreReleasedOnlyAfterClearReleaseAndKeywords) {
  if (!CanTellReleased()) GTEST_SKIP() << "needs AddressSanitizer to see a release";
  using TSend = std::function<void(std::unique_ptr<TOvrEngine>&)>;
  const struct {
    const char* Name;
    uint16_t Command;
    TSend Send;
    bool Released;
  } Rows[] = {
      {"clear 2560", kcClear, [](auto& E) { E->Clear(); }, true},
      {"release 512", kcReleaseEngine, [](auto& E) { E.reset(); }, true},
      {"keywords 3584", kcKeywords, [](auto&) { EXPECT_EQ(GetKernelKeywords(), "result"); }, true},
      {"register 256", kcRegisterEngine, [](auto&) { TOvrEngine Other(nullptr); }, false},
      {"compile 3840", kcCompileScript, [](auto& E) { E->Compile("x", false); }, false},
      {"compile 4096", kcCompilePage, [](auto& E) { E->Compile("x", true); }, false},
      {"execute 4864", kcExecuteScript, [](auto& E) { E->Execute("x", false); }, false},
      {"execute 5120", kcExecutePage, [](auto& E) { E->Execute("x", true); }, false},
      {"window 6144", kcSetWindow, [](auto&) { SetKernelWindow(1); }, false},
      {"shutdown 9728", kcShutdown, [](auto&) { ShutdownKernel(); }, false},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    auto Engine = std::make_unique<TOvrEngine>(nullptr);
    char* Given = nullptr;
    TestKernelSetHandler([&](KernelBlock& Block) {
      if (Block.Command == Row.Command && !Given) Given = GiveTextResult(Block, "result");
    });
    Row.Send(Engine);
    ASSERT_NE(Given, nullptr);
    EXPECT_EQ(WasReleased(Given), Row.Released);
    TestKernelSetHandler(nullptr);
  }
}

TEST_F(KernelGate, FailedKeywordsCommandReleasesNothing) {
  if (!CanTellReleased()) GTEST_SKIP() << "needs AddressSanitizer to see a release";
  char* Given = nullptr;
  TestKernelSetHandler([&](KernelBlock& Block) {
    Given = GiveTextResult(Block, "if,else");
    Block.ErrorFlag = 1;
    std::memcpy(Block.ErrorMessage, "no keywords", 11);
  });
  EXPECT_EQ(FailureOf([] { GetKernelKeywords(); }), "TOvrException: no keywords");
  EXPECT_FALSE(WasReleased(Given));
}

TEST(KernelResult, FreeKernelResultReleasesOnlyTextsAndKeepsTheAddress) {
  if (!CanTellReleased()) GTEST_SKIP() << "needs AddressSanitizer to see a release";
  KernelBlock Block;
  InitKernelBlock(Block, kcKeywords);
  char* Text = GiveTextResult(Block, "abc");
  FreeKernelResult(Block);
  EXPECT_TRUE(WasReleased(Text));
  EXPECT_EQ(static_cast<const char*>(Block.Result.Text.Address), Text);

  InitKernelBlock(Block, kcKeywords);
  char* NotAText = GiveTextResult(Block, "abc");
  Block.Result.Tag = ktFloat;  // the payload still looks like an address
  FreeKernelResult(Block);
  EXPECT_FALSE(WasReleased(NotAText));

  InitKernelBlock(Block, kcKeywords);
  Block.Result.Tag = ktText;
  Block.Result.Text.Length = 5;
  FreeKernelResult(Block);  // a null address is left alone
}

TEST(KernelHeap, HostAllocGivesNullForNoBytesAndHostFreeIgnoresNull) {
  const struct {
    int32_t Size;
    bool Null;
  } Rows[] = {{0, true}, {-5, true}, {INT32_MIN, true}, {1, false}, {4096, false}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Size);
    void* Block = HostAlloc(Row.Size);
    EXPECT_EQ(Block == nullptr, Row.Null);
    if (Block) std::memset(Block, 0x5A, static_cast<size_t>(Row.Size));
    HostFree(Block, Row.Size);
  }
  HostFree(nullptr, 12);
}

TEST_F(KernelGate, SecondLoadKernelKeepsTheFirstLibrary) {
  LoadKernel("libno-such-kernel.so");
  ShutdownKernel();
  ASSERT_EQ(TestKernelCalls().size(), 1u);
  EXPECT_EQ(TestKernelCalls()[0].Block.Command, kcShutdown);
}
