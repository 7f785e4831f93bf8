// The engine component against the test kernel: registration, file name, error record, results,
// keywords, temporary files and every kind of request the kernel makes to the host.

#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>

#include "KernelTestSupport.h"

namespace {

// Engine tests build their own engines; KernelRequest below makes one per test.
class KernelEngine : public KernelTest {};

// The whole field is zeroed before the copy, so a shorter text is zero-terminated. A text of Size
// bytes or more fills the field with no terminating zero.
void SetField(char* field, size_t Size, const std::string& Text) {
  std::memset(field, 0, Size);
  std::memcpy(field, Text.data(), std::min(Size, Text.size()));
}

// Row and Col are stored zero-based; the engine reports them one higher, so Row 9 is reported as
// row=10.
struct TErrorFields {
  int32_t ErrorNo;
  std::string Name, Message, Page, File;
  int32_t Row, Col;
};

// Writes straight into the kernel's error record, which the engine reads back through its
// accessors.
void FillError(KernelError& error, const TErrorFields& fields) {
  error.ErrorNo = fields.ErrorNo;
  SetField(error.Name, sizeof error.Name, fields.Name);
  SetField(error.Message, sizeof error.Message, fields.Message);
  SetField(error.Page, sizeof error.Page, fields.Page);
  SetField(error.File, sizeof error.File, fields.File);
  error.Row = fields.Row;
  error.Col = fields.Col;
}

}  // namespace

TEST_F(KernelEngine, RegistrationFillsTheRecordAndTheKernelWritesTheHandle) {
  // Starts non-null so the test can tell that the handler ran and saw a null EngineText while
  // registering.
  const char* engineTextDuringRegistration = "not seen";
  TestKernelSetHandler([&](KernelBlock& Block) {
    if (Block.Command == kcRegisterEngine) engineTextDuringRegistration = TestKernelLastRecord()->EngineText;
  });
  TOvrEngine engine(nullptr);
  const EngineRecord& record = engine.Record();
  EXPECT_EQ(engineTextDuringRegistration, nullptr);
  EXPECT_EQ(record.HostContext, &engine);
  EXPECT_EQ(record.HostCallback, &HostCallback);
  EXPECT_EQ(record.HostAlloc, &HostAlloc);
  EXPECT_EQ(record.HostFree, &HostFree);
  ASSERT_NE(record.EngineText, nullptr);
  // After registration the text is set to an empty string rather than left null.
  EXPECT_STREQ(record.EngineText, "");
  EXPECT_EQ(record.FileName, nullptr);
  for (uintptr_t word : record.Reserved1) EXPECT_EQ(word, 0u);
  EXPECT_EQ(engine.Handle(), TestKernelLastHandle());
  engine.Clear();
  // Clear sends the handle the kernel wrote back during registration.
  EXPECT_EQ(TestKernelCalls().back().Block.Engine, TestKernelLastHandle());
}

TEST_F(KernelEngine, EngineTextIsTheTrimmedDefault) {
  // The default is read at construction, then cleared at once so it does not reach later tests;
  // spaces, tabs and CR LF are trimmed.
  DefaultEngineText = " \t ovrel engine 1.0\r\n";
  TOvrEngine engine(nullptr);
  DefaultEngineText.clear();
  EXPECT_EQ(engine.EngineText(), "ovrel engine 1.0");
  EXPECT_STREQ(engine.Record().EngineText, "ovrel engine 1.0");
}

TEST_F(KernelEngine, FailedRegistrationFailsConstructionAndReleasesAHandleTheKernelGave) {
  const struct {
    const char* Name;
    bool KeepsHandle;
    size_t Calls;
  } rows[] = {{"handle given", true, 2}, {"no handle", false, 1}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TestKernelReset();
    TestKernelSetHandler([&](KernelBlock& Block) {
      if (Block.Command != kcRegisterEngine) return;
      if (!row.KeepsHandle) TestKernelLastRecord()->EngineHandle = 0;
      Block.ErrorFlag = 1;
      // Copies exactly the sixteen characters of the message.
      std::memcpy(Block.ErrorMessage, "too many engines", 16);
    });
    TComponent owner(nullptr);
    EXPECT_EQ(FailureOf([&] { new TOvrEngine(&owner); }), "TOvrException: too many engines");
    // The engine that failed to register is not left among the owner's components.
    EXPECT_EQ(owner.ComponentCount(), 0);
    ASSERT_EQ(TestKernelCalls().size(), row.Calls);
    if (row.Calls == 2) {
      EXPECT_EQ(TestKernelCalls()[1].Block.Command, kcReleaseEngine);
      EXPECT_EQ(TestKernelCalls()[1].Block.Engine, TestKernelLastHandle());
    }
  }
}

TEST_F(KernelEngine, DestructionReleasesTheEngineAndDeletesTheTempFiles) {
  // The process id in the folder name keeps concurrent runs apart.
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("ovru_temp_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  const std::string first = (dir / "a.ov").string(), missing = (dir / "b.ov").string(), last = (dir / "c.ov").string();
  for (bool kernelRefuses : {false, true}) {
    SCOPED_TRACE(kernelRefuses ? "kernel refuses the release" : "kernel releases");
    // Recreated on each pass because the pass before deleted them.
    std::ofstream(first) << "1";
    std::ofstream(last) << "3";
    TestKernelSetHandler([&](KernelBlock& Block) {
      if (Block.Command == kcReleaseEngine && kernelRefuses) Block.ErrorFlag = 1;
    });
    auto owner = std::make_unique<TComponent>(nullptr);
    auto* engine = new TOvrEngine(owner.get());
    const uint32_t handle = engine->Handle();
    auto files = std::make_unique<TStringList>();
    // b.ov is never created; a missing temp file does not stop the deletion of c.ov after it.
    for (const std::string& name : {first, missing, last}) files->Add(name);
    engine->SetTempFiles(std::move(files));
    // Destroying the owner destroys the engine. In both rows the release is sent and both existing
    // files are gone, even when the kernel sets the error flag.
    owner.reset();
    EXPECT_EQ(TestKernelCalls().back().Block.Command, kcReleaseEngine);
    EXPECT_EQ(TestKernelCalls().back().Block.Engine, handle);
    EXPECT_FALSE(std::filesystem::exists(first));
    EXPECT_FALSE(std::filesystem::exists(last));
  }
  std::filesystem::remove_all(dir);
}

// Empty or blank names become empty; relative names are joined to the current folder, ".." is
// resolved, and bytes above 127 pass unchanged. The record's FileName stays non-null throughout.
TEST_F(KernelEngine, SetFileNameTrimsExpandsAndNeverLeavesTheWordNull) {
  const std::string here = GetCurrentDir();
  const struct {
    std::string Name;
    std::string Expected;
  } rows[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"  hello.ov  ", here + "/hello.ov"},
      {"/tmp/x/../y.ovp", "/tmp/y.ovp"},
      {"sub/\xB2\xE2\xCA\xD4.ov", here + "/sub/\xB2\xE2\xCA\xD4.ov"},
  };
  TOvrEngine engine(nullptr);
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    engine.SetFileName(row.Name);
    EXPECT_EQ(engine.FileName(), row.Expected);
    ASSERT_NE(engine.Record().FileName, nullptr);
    EXPECT_EQ(std::string(engine.Record().FileName), row.Expected);
  }
}

// The file part appears only when File is not empty, percent signs are printed as written, and
// ErrorNo 0 gives an empty report whatever the other fields hold.
TEST_F(KernelEngine, ErrorReportIsOneLineWithTheFileOnlyWhenThereIsOne) {
  const std::string longName(64, 'N');
  const struct {
    TErrorFields Fields;
    std::string Expected;
  } rows[] = {
      {{3, "E", "x", "..main..", "", 0, 4}, "[E]: (page=..main.. row=1 col=5 errno=3) x"},
      {{-2, "Syntax", "missing )", "lib", "/s/a.ov", 9, 0},
       "[Syntax]: (page=lib file=/s/a.ov row=10 col=1 errno=-2) missing )"},
      {{1, longName, "100% wrong %s", "p", "", 0, 0}, "[" + longName + "]: (page=p row=1 col=1 errno=1) 100% wrong %s"},
      {{0, "E", "x", "..main..", "/s/a.ov", 5, 5}, ""},
  };
  TOvrEngine engine(nullptr);
  // The record is taken by reference, so each FillError is seen by the engine.
  KernelError& error = TestKernelError(engine.Handle());
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Expected);
    FillError(error, row.Fields);
    EXPECT_EQ(engine.ErrorReport(), row.Expected);
  }
}

TEST_F(KernelEngine, ErrorAccessorsReadTheKernelsRecordOnEveryCall) {
  TOvrEngine engine(nullptr);
  KernelError& error = TestKernelError(engine.Handle());
  FillError(error, {7, "Name", "Message", "..main..", "/f.ov", 2, 11});
  EXPECT_EQ(engine.ErrorNo(), 7);
  EXPECT_EQ(engine.ErrorName(), "Name");
  EXPECT_EQ(engine.ErrorMessage(), "Message");
  EXPECT_EQ(engine.ErrorPage(), "..main..");
  EXPECT_EQ(engine.ErrorFile(), "/f.ov");
  EXPECT_EQ(engine.ErrorRow(), 3);
  EXPECT_EQ(engine.ErrorCol(), 12);
  // With all 260 bytes nonzero, the message is the whole field.
  std::memset(error.Message, 'm', sizeof error.Message);  // no zero byte: the whole field counts
  error.Row = 40;
  EXPECT_EQ(engine.ErrorMessage(), std::string(260, 'm'));
  // Changed values are seen at once: the accessors do not keep copies.
  EXPECT_EQ(engine.ErrorRow(), 41);
}

TEST_F(KernelEngine, WithoutAnErrorRecordTheEngineReportsNoError) {
  TestKernelSetHandler([](KernelBlock& Block) {
    // With no error record the accessors give zero and empty text instead of reading.
    if (Block.Command == kcRegisterEngine) TestKernelLastRecord()->ErrorRecord = nullptr;
  });
  TOvrEngine engine(nullptr);
  EXPECT_EQ(engine.ErrorNo(), 0);
  EXPECT_EQ(engine.ErrorName(), "");
  EXPECT_EQ(engine.ErrorReport(), "");
}

TEST_F(KernelEngine, CompileAndExecuteAnswerTheYesNoWordAndResultTextIsACopy) {
  TOvrEngine engine(nullptr);
  // Static, so the pointer handed to the kernel stays valid after the handler returns.
  static const char returned[] = "<zml>";
  TestKernelSetHandler([](KernelBlock& Block) {
    // Only kcCompileScript and kcExecutePage answer yes, so the results show that Compile with
    // false and Execute with true send those commands.
    Block.Result.YesNo = Block.Command == kcCompileScript || Block.Command == kcExecutePage;
    if (Block.Command == kcExecuteScript) TestKernelLastRecord()->ResultText = returned;
  });
  EXPECT_EQ(engine.ResultText(), "");
  EXPECT_TRUE(engine.Compile("a", false));
  EXPECT_FALSE(engine.Compile("a", true));
  EXPECT_FALSE(engine.Execute("a", false));
  EXPECT_TRUE(engine.Execute("a", true));
  EXPECT_EQ(engine.ResultText(), "<zml>");
}

TEST_F(KernelEngine, KeywordsComeFromTheKernelWithoutTheEngine) {
  TOvrEngine engine(nullptr);
  TestKernelSetHandler([](KernelBlock& Block) {
    if (Block.Command == kcKeywords) GiveTextResult(Block, "if,else,while");
  });
  EXPECT_EQ(engine.Keywords(), "if,else,while");
  EXPECT_EQ(TestKernelCalls().back().Block.Command, kcKeywords);
  // Keywords sends engine handle zero.
  EXPECT_EQ(TestKernelCalls().back().Block.Engine, 0u);
}

// A served request goes to the kernel in its encoding; the page's answer comes back the same way,
// in host memory that the binding releases.
TEST_F(KernelEngine, PageRequestAndAnswerCrossInTheirEncoding) {
  TOvrEngine engine(nullptr);
  TPageResponse answer;
  answer.Status = 404;
  answer.ContentType = "text/plain";
  // Two headers of the same name must come back both and in order.
  answer.Headers = {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}};
  const std::string encoded = EncodePageResponse(answer);
  TestKernelSetHandler([&encoded](KernelBlock& Block) {
    if (Block.Command == kcPageResponse) GiveTextResult(Block, encoded);
  });
  TPageRequest request;
  request.Method = "POST";
  // A value with a zero byte inside checks that the encoding keeps embedded zeros.
  request.Query = {{"q", std::string("a\0b", 3)}};
  engine.SetPageRequest(request);
  const TTestKernelCall& sent = TestKernelCalls().back();
  EXPECT_EQ(sent.Block.Command, kcSetPageRequest);
  EXPECT_EQ(sent.Block.Engine, engine.Handle());
  // The request is sent as its encoding plus one trailing zero byte; ClearPageRequest sends that
  // zero byte alone.
  EXPECT_EQ(sent.Text, EncodePageRequest(request) + std::string(1, '\0'));
  engine.ClearPageRequest();
  EXPECT_EQ(TestKernelCalls().back().Block.Command, kcSetPageRequest);
  EXPECT_EQ(TestKernelCalls().back().Text, std::string(1, '\0'));
  const TPageResponse got = engine.PageResponse();
  EXPECT_EQ(TestKernelCalls().back().Block.Command, kcPageResponse);
  EXPECT_EQ(got.Status, 404);
  EXPECT_EQ(got.ContentType, "text/plain");
  ASSERT_EQ(got.Headers.size(), 2u);
  EXPECT_EQ(got.Headers[1].Value, "b=2");
  engine.StopRun();
  EXPECT_EQ(TestKernelCalls().back().Block.Command, kcStopRun);
  EXPECT_EQ(TestKernelCalls().back().Block.Engine, engine.Handle());
}

// A text that is no encoding and an answer tagged as an integer both raise the same message.
TEST_F(KernelEngine, AnAnswerThatIsNoPageResponseRaises) {
  TOvrEngine engine(nullptr);
  for (bool asText : {true, false}) {
    SCOPED_TRACE(asText ? "text that is no encoding" : "no text at all");
    TestKernelSetHandler([asText](KernelBlock& Block) {
      if (Block.Command != kcPageResponse) return;
      if (asText) GiveTextResult(Block, "garbage");
      else Block.Result.Tag = ktInt32;
    });
    try {
      engine.PageResponse();
      ADD_FAILURE() << "no exception";
    } catch (const TOvrException& e) {
      EXPECT_EQ(e.Message(), "ovrel kernel answered no page response");
    }
  }
}

// The kernel's requests to the host.

namespace {

class KernelRequest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    // Made after KernelTest's setup and destroyed before its teardown, so the test kernel outlives
    // the engine.
    Engine = std::make_unique<TOvrEngine>(nullptr);
  }
  void TearDown() override {
    Engine.reset();
    KernelTest::TearDown();
  }
  // Calls the record's callback directly, as the kernel would, and returns the request as the
  // callback left it.
  HostRequest Send(uintptr_t Code, uintptr_t arg1 = 0, uintptr_t arg2 = 0) {
    HostRequest request{Engine->Record().HostContext, Code, arg1, arg2};
    Engine->Record().HostCallback(&request);
    return request;
  }
  // Makes the request from inside a command, as the kernel does, and notes that control came back.
  void SendDuring(uint16_t Command, uintptr_t Code, bool& returned) {
    // Captures returned by reference, so the flag must outlive the command that runs the handler.
    TestKernelSetHandler([this, Command, Code, &returned](KernelBlock& Block) {
      if (Block.Command != Command) return;
      Send(Code);
      returned = true;
    });
  }
  std::unique_ptr<TOvrEngine> Engine;
};

// On 64-bit builds 0xDEADBEEF lands in the upper 32 bits. Shifting by 16 twice keeps any single
// shift below the width of a 32-bit uintptr_t; there the value is 0 and those rows test the plain
// code.
constexpr uintptr_t HighBits = sizeof(uintptr_t) == 8 ? static_cast<uintptr_t>(0xDEADBEEFull) << 16 << 16 : 0;

}  // namespace

// Kind 0x01 with subcode 1 to 5 picks the event; other subcodes raise nothing. Bit 15 and bits
// above 16 are ignored, and kind 0 is no notification. Both arguments come back unchanged.
TEST_F(KernelRequest, NotificationsRaiseTheEventOfTheirSubCode) {
  std::string raised;
  // Each handler appends its digit, or '?' when the sender is not this engine.
  auto note = [&](char number) { return [&raised, number, this](TOvrEngine* Sender) {
    raised += Sender == Engine.get() ? number : '?';
  }; };
  Engine->SetOnNotify1(note('1'));
  Engine->SetOnNotify2(note('2'));
  Engine->SetOnNotify3(note('3'));
  Engine->SetOnNotify4(note('4'));
  Engine->SetOnNotify5(note('5'));
  const struct {
    uintptr_t Code;
    std::string Expected;
  } rows[] = {{0x0101, "1"}, {0x0102, "2"}, {0x0103, "3"}, {0x0104, "4"}, {0x0105, "5"}, {0x0100, ""},
              {0x0106, ""},  {0x01FF, ""},  {0x8101, "1"},  {HighBits | 0x0103, "3"}, {0x0003, ""}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Code);
    raised.clear();
    const HostRequest answer = Send(row.Code, 11, 22);
    EXPECT_EQ(raised, row.Expected);
    EXPECT_EQ(answer.Arg1, 11u);
    EXPECT_EQ(answer.Arg2, 22u);
  }
}

// The code comes back masked to 0x7F00: 0xFFFF gives 0x7F00, 0x8101 gives 0x0100, and high bits
// are dropped.
TEST_F(KernelRequest, CodeWordIsOverwrittenWithItsKindBits) {
  const struct {
    uintptr_t Code;
    uintptr_t Expected;
  } rows[] = {{0x0103, 0x0100}, {0x8101, 0x0100}, {0xFFFF, 0x7F00}, {HighBits | 0x0501, 0x0500},
              {0x0000, 0x0000}, {0x0600, 0x0600}, {0x7F00, 0x7F00}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Code);
    const HostRequest answer = Send(row.Code, 0, 2);
    EXPECT_EQ(answer.Code, row.Expected);
    EXPECT_EQ(answer.HostContext, Engine.get());
    EXPECT_EQ(answer.Arg2, 2u);
  }
}

// Kind 0x02 is a query: subcode 7 still reaches OnQuery, Arg1 arrives as a signed value, and the
// handler may change Arg2 through the pointer.
TEST_F(KernelRequest, QueryGetsTheFirstWordAndMayChangeTheSecond) {
  EXPECT_EQ(Send(0x0200, 5, 6).Arg2, 6u);  // no handler: unchanged
  intptr_t seen = 0;
  Engine->SetOnQuery([&](TOvrEngine*, intptr_t Value, uintptr_t* Data) {
    seen = Value;
    *Data += 100;
  });
  const HostRequest answer = Send(0x0207, static_cast<uintptr_t>(-7), 6);
  EXPECT_EQ(seen, -7);
  EXPECT_EQ(answer.Arg1, static_cast<uintptr_t>(-7));
  EXPECT_EQ(answer.Arg2, 106u);
}

// The text is copied into memory from the kernel's allocator, which is asked for length plus one
// bytes (6 for "hello", 4 for three bytes). Arg1 holds the address and Arg2 the length without the
// zero; empty text or no handler allocates nothing and answers 0.
TEST_F(KernelRequest, TextAnswersLiveInTheKernelsMemory) {
  const struct {
    const char* Name;
    bool Attached;
    std::string Text;
    std::vector<int32_t> Asked;
  } rows[] = {
      {"five bytes", true, "hello", {6}},
      {"zero byte inside", true, std::string("a\0b", 3), {4}},
      {"empty", true, "", {}},
      {"no handler", false, "", {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    // Reset so each row's allocation sizes are its own.
    TestKernelReset();
    // Cleared on every pass so the last row really has no handler.
    Engine->SetOnReadText1(nullptr);
    if (row.Attached) Engine->SetOnReadText1([&](TOvrEngine*, std::string& Text) {
      EXPECT_EQ(Text, "");
      Text = row.Text;
    });
    const HostRequest answer = Send(0x0300, 0xAAAA, 0xBBBB);
    EXPECT_EQ(TestKernelAllocSizes(), row.Asked);
    EXPECT_EQ(answer.Arg2, row.Text.size());
    if (row.Text.empty()) {
      EXPECT_EQ(answer.Arg1, 0u);
    } else {
      ASSERT_NE(answer.Arg1, 0u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(answer.Arg1), row.Text.size() + 1), row.Text + '\0');
    }
  }
}

// Kind 0x03 reads through OnReadText1 and kind 0x04 through OnReadText2.
TEST_F(KernelRequest, EachReadRequestAsksItsOwnEvent) {
  Engine->SetOnReadText1([](TOvrEngine*, std::string& Text) { Text = "one"; });
  Engine->SetOnReadText2([](TOvrEngine*, std::string& Text) { Text = "two"; });
  EXPECT_STREQ(reinterpret_cast<const char*>(Send(0x0300).Arg1), "one");
  EXPECT_STREQ(reinterpret_cast<const char*>(Send(0x0400).Arg1), "two");
}

// Kind 0x05 writes Count bytes from the Arg1 address, to the stream when one is set, else to
// OnWrite. A null buffer, a zero count or 0xFFFFFFFF (negative as int32) writes nothing, and the
// arguments come back unchanged.
TEST_F(KernelRequest, WritesGoToTheOutputStreamElseToTheEvent) {
  static const char bytes[] = "output";
  const auto buffer = reinterpret_cast<uintptr_t>(bytes);
  const struct {
    const char* Name;
    bool WithStream;
    uintptr_t Address;
    uintptr_t Count;
    std::string Streamed, Event;
  } rows[] = {
      {"to the stream", true, buffer, 6, "output", ""},
      {"to the event", false, buffer, 3, "", "out"},
      {"null buffer", true, 0, 6, "", ""},
      {"no bytes", false, buffer, 0, "", ""},
      {"negative count", true, buffer, 0xFFFFFFFFu, "", ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    TMemoryStream stream;
    std::string event;
    Engine->SetOutputStream(row.WithStream ? &stream : nullptr);
    Engine->SetOnWrite([&](TOvrEngine*, const void* Data, int32_t Count) {
      event.append(static_cast<const char*>(Data), static_cast<size_t>(Count));
    });
    const HostRequest answer = Send(0x0500, row.Address, row.Count);
    EXPECT_EQ(std::string(stream.Memory(), static_cast<size_t>(stream.DataSize())), row.Streamed);
    EXPECT_EQ(event, row.Event);
    EXPECT_EQ(answer.Arg1, row.Address);
    EXPECT_EQ(answer.Arg2, row.Count);
  }
  Engine->SetOutputStream(nullptr);
  Engine->SetOnWrite(nullptr);
  // With neither a stream nor a handler the bytes are dropped without raising.
  Send(0x0500, buffer, 6);  // discarded
}

// A handler's exception is held until the kernel returns control (returned is true), then raised
// by the command. The next command, Clear, raises nothing, so a held failure is raised once only.
TEST_F(KernelRequest, HandlerFailureIsRaisedByTheCommandOnceTheKernelHasReturned) {
  const struct {
    const char* Name;
    std::function<void()> Fail;
    std::string Expected;
  } rows[] = {
      {"platform exception", [] { throw EConvertError("bad value"); }, "Exception: bad value"},
      {"kernel exception", [] { RaiseKernelError("nested"); }, "TOvrException: nested"},
      {"anything", [] { throw 42; }, "something else"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Name);
    Engine->SetOnNotify2([&](TOvrEngine*) { row.Fail(); });
    bool returned = false;
    SendDuring(kcExecuteScript, 0x0102, returned);
    EXPECT_EQ(FailureOf([&] { Engine->Execute("run", false); }), row.Expected);
    EXPECT_TRUE(returned);
    EXPECT_EQ(FailureOf([&] { Engine->Clear(); }), "nothing");
  }
}

// The handler's exception is raised in place of the error the kernel flagged afterwards.
TEST_F(KernelRequest, HandlerFailureOutranksTheKernelsErrorFlag) {
  Engine->SetOnNotify1([](TOvrEngine*) { throw EConvertError("first cause"); });
  TestKernelSetHandler([this](KernelBlock& Block) {
    if (Block.Command != kcCompileScript) return;
    Send(0x0101);
    Block.ErrorFlag = 1;
  });
  EXPECT_EQ(FailureOf([&] { Engine->Compile("x", false); }), "Exception: first cause");
}

// When the kernel cannot allocate the 6 bytes for "hello", the request is answered with zero
// address and length. The command then raises the allocation failure.
TEST_F(KernelRequest, AnAnswerTheKernelCannotHoldIsRaisedAfterTheCommand) {
  Engine->SetOnReadText1([](TOvrEngine*, std::string& Text) { Text = "hello"; });
  TestKernelSetAllocFails(true);
  HostRequest answer{};
  TestKernelSetHandler([&](KernelBlock& Block) {
    if (Block.Command == kcExecuteScript) answer = Send(0x0300, 0xAAAA, 0xBBBB);
  });
  EXPECT_EQ(FailureOf([&] { Engine->Execute("x", false); }),
            "TOvrException: ovrel kernel could not allocate 6 bytes");
  EXPECT_EQ(answer.Arg1, 0u);
  EXPECT_EQ(answer.Arg2, 0u);
}
