// The call gate against the test kernel: what each command puts where, the kernel's error flag,
// which text results the binding releases, and the host heap.

#include <cstring>
#include <functional>
#include <memory>
#include <type_traits>

#include "KernelTestSupport.h"

namespace {

// Each test in this fixture starts and ends with TestKernelReset, so TestKernelCalls holds only
// the commands that test sent and no handler survives from an earlier test.
class KernelGate : public KernelTest {};

// Builds the block the binding is expected to send: InitKernelBlock's zero fill and routines, the
// command, and the engine handle, which stays 0 for commands not tied to an engine.
KernelBlock Expected(uint16_t Command, uint32_t engine = 0) {
  KernelBlock block;
  InitKernelBlock(block, Command);
  block.Engine = engine;
  return block;
}

KernelBlock WithWord(KernelBlock Block, uintptr_t word) {
  Block.Args[0].Word = word;
  return Block;
}

// Puts the string's own buffer address and length into argument slot 2, so the byte comparison
// passes only if the binding sends that very address.
KernelBlock WithText(KernelBlock Block, const std::string& Text) {
  Block.Args[1].Text.Address = Text.c_str();
  Block.Args[1].Text.Length = static_cast<int32_t>(Text.size());
  return Block;
}

template <typename T>
T BytesAt(const KernelBlock& Block, size_t offset) {
  T value;
  std::memcpy(&value, reinterpret_cast<const char*>(&Block) + offset, sizeof value);
  return value;
}

}  // namespace

TEST(KernelObject, CountsReferencesAndFreesAtZero) {
  auto* object = new TOvrObject;
  EXPECT_EQ(object->RefCount(), 0);
  EXPECT_EQ(object->AddRef(), 1);
  EXPECT_EQ(object->AddRef(), 2);
  EXPECT_EQ(object->Release(), 1);
  EXPECT_EQ(object->RefCount(), 1);
  EXPECT_EQ(object->Release(), 0);  // freed here; LeakSanitizer reports it otherwise
}

// The static_asserts mean a catch of Exception or std::exception never takes a kernel error. The
// format call fills %s and %d from the list in order.
TEST(KernelObject, ExceptionIsAnOvrObjectAndNoPlatformException) {
  static_assert(std::is_base_of_v<TOvrObject, TOvrException>);
  static_assert(!std::is_base_of_v<Exception, TOvrException>);
  static_assert(!std::is_base_of_v<std::exception, TOvrException>);
  EXPECT_EQ(FailureOf([] { RaiseKernelError("no kernel"); }), "TOvrException: no kernel");
  EXPECT_EQ(FailureOf([] { RaiseKernelErrorFmt("engine %s failed: %d", {"main", 7}); }),
            "TOvrException: engine main failed: 7");
}

TEST_F(KernelGate, InitKernelBlockZeroFillsAndSetsTheRoutines) {
  KernelBlock block;
  // Filling with 0xCC first means any byte InitKernelBlock leaves unwritten stays non-zero and
  // fails the loop below.
  std::memset(&block, 0xCC, sizeof block);
  InitKernelBlock(block, kcKeywords);
  // The two host routine pointers sit one after the other from offset 72: bytes 72 to 87 on a
  // 64-bit build, 72 to 79 on a 32-bit build.
  const size_t allocAt = 72, freeAt = 72 + sizeof(void*), routinesEnd = 72 + 2 * sizeof(void*);
  EXPECT_EQ(BytesAt<uint32_t>(block, 0), 0x0E00u);
  EXPECT_EQ(BytesAt<THostAllocProc>(block, allocAt), &HostAlloc);
  EXPECT_EQ(BytesAt<THostFreeProc>(block, freeAt), &HostFree);
  // Bytes 0 to 3 were checked above as one word, so the zero check starts at byte 4 and skips only
  // the routine pointers.
  for (size_t i = 4; i < sizeof block; ++i) {
    if (i < allocAt || i >= routinesEnd) {
      EXPECT_EQ(BytesAt<uint8_t>(block, i), 0) << "byte " << i;
    }
  }
}

TEST_F(KernelGate, EveryCommandPlacesItsFieldsInAZeroFilledBlock) {
  const std::string code = "writeln(1);", page = "<p><% x %></p>", empty;
  // On a 64-bit build the window needs more than 32 bits, so a word cut short on the way would
  // show in the comparison.
  const uintptr_t window = sizeof(uintptr_t) == 8 ? static_cast<uintptr_t>(0x7F12345678ull) : 0x12345678u;
  auto* engine = new TOvrEngine(nullptr);
  // Constructing the engine sent the register command and the test kernel handed out its next
  // handle, so the last handle is this engine's.
  const uint32_t handle = TestKernelLastHandle();
  engine->Clear();
  engine->Compile(code, false);
  engine->Compile(page, true);
  engine->Execute(empty, false);
  engine->Execute(page, true);
  GetKernelKeywords();
  SetKernelWindow(window);
  ShutdownKernel();
  // Taken before the delete, because deleting the engine sends the release command, which is why
  // release is the last row.
  const auto record = reinterpret_cast<uintptr_t>(&engine->Record());
  delete engine;

  // Row i is compared with the i-th recorded block, so the rows must keep the order in which the
  // calls above were sent.
  const struct {
    const char* Name;
    KernelBlock Block;
  } rows[] = {
      {"register 256", WithWord(Expected(kcRegisterEngine), record)},
      {"clear 2560", Expected(kcClear, handle)},
      {"compile script 3840", WithText(Expected(kcCompileScript, handle), code)},
      {"compile page 4096", WithText(Expected(kcCompilePage, handle), page)},
      {"execute script 4864", WithText(Expected(kcExecuteScript, handle), empty)},
      {"execute page 5120", WithText(Expected(kcExecutePage, handle), page)},
      {"keywords 3584", Expected(kcKeywords)},
      {"window 6144", WithWord(Expected(kcSetWindow), window)},
      {"shutdown 9728", Expected(kcShutdown)},
      {"release 512", Expected(kcReleaseEngine, handle)},
  };
  const auto& calls = TestKernelCalls();
  ASSERT_EQ(calls.size(), std::size(rows));
  for (size_t i = 0; i < std::size(rows); ++i) {
    SCOPED_TRACE(rows[i].Name);
    ExpectSameBlock(calls[i].Block, rows[i].Block);
  }
}

// The test kernel copies Length plus one bytes, so Received ends with the byte behind the text;
// for the empty code that lone zero byte also proves a non-null address, since HasText needs one.
// A zero byte inside the text counts in the length: "x\0y" arrives with length 3.
TEST_F(KernelGate, TextsArriveWithAZeroByteBehindAndEmptyTextsAreNeverNull) {
  TOvrEngine engine(nullptr);
  const struct {
    std::string Code;
    std::string Received;
  } rows[] = {
      {"", std::string(1, '\0')},
      {"a", std::string("a\0", 2)},
      {std::string("x\0y", 3), std::string("x\0y\0", 4)},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Code);
    engine.Compile(row.Code, false);
    const TTestKernelCall& call = TestKernelCalls().back();
    EXPECT_TRUE(call.HasText);
    EXPECT_EQ(static_cast<int32_t>(call.Block.Args[1].Text.Length), static_cast<int32_t>(row.Code.size()));
    EXPECT_EQ(call.Text, row.Received);
  }
}

TEST_F(KernelGate, ErrorFlagRaisesTheKernelsMessage) {
  // 64 'a' plus 64 'b' fill all 128 bytes with no zero byte, so the expected message shows reading
  // stops at the field's end.
  const std::string full = std::string(64, 'a') + std::string(64, 'b');
  const struct {
    const char* Name;
    int32_t Flag;
    std::string Message;
    std::string Expected;
  } rows[] = {
      {"plain", 1, "script engine busy", "script engine busy"},
      {"all 128 bytes without a zero byte", 1, full, full},
      {"empty", 1, "", ""},
      {"stops at the first zero byte", 1, std::string("ab\0cd", 5), "ab"},
      {"any non-zero flag", -1, "minus", "minus"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TestKernelSetHandler([&](KernelBlock& Block) {
      Block.ErrorFlag = row.Flag;
      std::memcpy(Block.ErrorMessage, row.Message.data(), row.Message.size());
    });
    EXPECT_EQ(FailureOf([] { SetKernelWindow(1); }), "TOvrException: " + row.Expected);
  }
  // The flag stays 0 here, so the message alone raises nothing.
  TestKernelSetHandler([](KernelBlock& Block) { std::memcpy(Block.ErrorMessage, "ignored", 7); });
  EXPECT_EQ(FailureOf([] { SetKernelWindow(1); }), "nothing");
}

TEST_F(KernelGate, SetKernelWindowAnswersTheFourByteYesNoWord) {
  const struct {
    const char* Name;
    uint32_t Word;
    uint8_t ByteBehind;
    bool Expected;
  } rows[] = {
      {"zero", 0, 0, false}, {"one", 1, 0, true}, {"high bit", 0x80000000u, 0, true}, {"bytes behind", 0, 0xFF, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TestKernelSetHandler([&](KernelBlock& Block) {
      Block.Result.YesNo = row.Word;
      Block.Result.Bytes[4] = row.ByteBehind;
    });
    EXPECT_EQ(SetKernelWindow(7), row.Expected);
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
  } rows[] = {
      {"clear 2560", kcClear, [](auto& e) { e->Clear(); }, true},
      {"release 512", kcReleaseEngine, [](auto& e) { e.reset(); }, true},
      {"keywords 3584", kcKeywords, [](auto&) { EXPECT_EQ(GetKernelKeywords(), "result"); }, true},
      {"register 256", kcRegisterEngine, [](auto&) { TOvrEngine other(nullptr); }, false},
      {"compile 3840", kcCompileScript, [](auto& e) { e->Compile("x", false); }, false},
      {"compile 4096", kcCompilePage, [](auto& e) { e->Compile("x", true); }, false},
      {"execute 4864", kcExecuteScript, [](auto& e) { e->Execute("x", false); }, false},
      {"execute 5120", kcExecutePage, [](auto& e) { e->Execute("x", true); }, false},
      {"window 6144", kcSetWindow, [](auto&) { SetKernelWindow(1); }, false},
      {"shutdown 9728", kcShutdown, [](auto&) { ShutdownKernel(); }, false},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    auto engine = std::make_unique<TOvrEngine>(nullptr);
    char* given = nullptr;
    TestKernelSetHandler([&](KernelBlock& Block) {
      // Only the first block with the row's command gets a text result; the row's own engine is
      // made before this handler is set, so for the register row only the temporary engine
      // registers under it.
      if (Block.Command == row.Command && !given) given = GiveTextResult(Block, "result");
    });
    row.Send(engine);
    // Fails when the row's command never reached the kernel, which would leave the release check
    // meaningless.
    ASSERT_NE(given, nullptr);
    EXPECT_EQ(WasReleased(given), row.Released);
    // The handler captures given by reference and given is destroyed before engine, so clearing it
    // keeps the release sent by engine's destructor at the end of the iteration away from a
    // dangling capture.
    TestKernelSetHandler(nullptr);
  }
}

TEST_F(KernelGate, FailedKeywordsCommandReleasesNothing) {
  if (!CanTellReleased()) GTEST_SKIP() << "needs AddressSanitizer to see a release";
  char* given = nullptr;
  TestKernelSetHandler([&](KernelBlock& Block) {
    // Text result and error flag in the same reply: the binding raises, the result stays
    // allocated, and WasReleased then frees it.
    given = GiveTextResult(Block, "if,else");
    Block.ErrorFlag = 1;
    std::memcpy(Block.ErrorMessage, "no keywords", 11);
  });
  EXPECT_EQ(FailureOf([] { GetKernelKeywords(); }), "TOvrException: no keywords");
  EXPECT_FALSE(WasReleased(given));
}

// FreeKernelResult goes by the tag: with ktText it frees the address and leaves it in the block;
// with any other tag the same address stays allocated.
TEST(KernelResult, FreeKernelResultReleasesOnlyTextsAndKeepsTheAddress) {
  if (!CanTellReleased()) GTEST_SKIP() << "needs AddressSanitizer to see a release";
  KernelBlock block;
  InitKernelBlock(block, kcKeywords);
  char* text = GiveTextResult(block, "abc");
  FreeKernelResult(block);
  EXPECT_TRUE(WasReleased(text));
  EXPECT_EQ(static_cast<const char*>(block.Result.Text.Address), text);

  InitKernelBlock(block, kcKeywords);
  char* notAText = GiveTextResult(block, "abc");
  block.Result.Tag = ktFloat;  // the payload still looks like an address
  FreeKernelResult(block);
  EXPECT_FALSE(WasReleased(notAText));

  InitKernelBlock(block, kcKeywords);
  block.Result.Tag = ktText;
  block.Result.Text.Length = 5;
  FreeKernelResult(block);  // a null address is left alone
}

TEST(KernelHeap, HostAllocGivesNullForNoBytesAndHostFreeIgnoresNull) {
  const struct {
    int32_t Size;
    bool Null;
  } rows[] = {{0, true}, {-5, true}, {INT32_MIN, true}, {1, false}, {4096, false}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Size);
    void* block = HostAlloc(row.Size);
    EXPECT_EQ(block == nullptr, row.Null);
    if (block) std::memset(block, 0x5A, static_cast<size_t>(row.Size));
    HostFree(block, row.Size);
  }
  HostFree(nullptr, 12);
}

TEST_F(KernelGate, SecondLoadKernelKeepsTheFirstLibrary) {
  // Called outside FailureOf: the second load neither raises nor replaces the test kernel, as the
  // shutdown still reaches it and is the only call recorded.
  LoadKernel("libno-such-kernel.so");
  ShutdownKernel();
  ASSERT_EQ(TestKernelCalls().size(), 1u);
  EXPECT_EQ(TestKernelCalls()[0].Block.Command, kcShutdown);
}
