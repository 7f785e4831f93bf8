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

class KernelEngine : public KernelTest {};

void SetField(char* Field, size_t Size, const std::string& Text) {
  std::memset(Field, 0, Size);
  std::memcpy(Field, Text.data(), std::min(Size, Text.size()));
}

struct TErrorFields {
  int32_t ErrorNo;
  std::string Name, Message, Page, File;
  int32_t Row, Col;
};

void FillError(KernelError& Error, const TErrorFields& Fields) {
  Error.ErrorNo = Fields.ErrorNo;
  SetField(Error.Name, sizeof Error.Name, Fields.Name);
  SetField(Error.Message, sizeof Error.Message, Fields.Message);
  SetField(Error.Page, sizeof Error.Page, Fields.Page);
  SetField(Error.File, sizeof Error.File, Fields.File);
  Error.Row = Fields.Row;
  Error.Col = Fields.Col;
}

}  // namespace

TEST_F(KernelEngine, RegistrationFillsTheRecordAndTheKernelWritesTheHandle) {
  const char* EngineTextDuringRegistration = "not seen";
  TestKernelSetHandler([&](KernelBlock& Block) {
    if (Block.Command == kcRegisterEngine) EngineTextDuringRegistration = TestKernelLastRecord()->EngineText;
  });
  TOvrEngine Engine(nullptr);
  const EngineRecord& Record = Engine.Record();
  EXPECT_EQ(EngineTextDuringRegistration, nullptr);
  EXPECT_EQ(Record.HostContext, &Engine);
  EXPECT_EQ(Record.HostCallback, &HostCallback);
  EXPECT_EQ(Record.HostAlloc, &HostAlloc);
  EXPECT_EQ(Record.HostFree, &HostFree);
  ASSERT_NE(Record.EngineText, nullptr);
  EXPECT_STREQ(Record.EngineText, "");
  EXPECT_EQ(Record.FileName, nullptr);
  for (uintptr_t Word : Record.Reserved1) EXPECT_EQ(Word, 0u);
  EXPECT_EQ(Engine.Handle(), TestKernelLastHandle());
  Engine.Clear();
  EXPECT_EQ(TestKernelCalls().back().Block.Engine, TestKernelLastHandle());
}

TEST_F(KernelEngine, EngineTextIsTheTrimmedDefault) {
  DefaultEngineText = " \t ovrel engine 1.0\r\n";
  TOvrEngine Engine(nullptr);
  DefaultEngineText.clear();
  EXPECT_EQ(Engine.EngineText(), "ovrel engine 1.0");
  EXPECT_STREQ(Engine.Record().EngineText, "ovrel engine 1.0");
}

TEST_F(KernelEngine, FailedRegistrationFailsConstructionAndReleasesAHandleTheKernelGave) {
  const struct {
    const char* Name;
    bool KeepsHandle;
    size_t Calls;
  } Rows[] = {{"handle given", true, 2}, {"no handle", false, 1}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TestKernelReset();
    TestKernelSetHandler([&](KernelBlock& Block) {
      if (Block.Command != kcRegisterEngine) return;
      if (!Row.KeepsHandle) TestKernelLastRecord()->EngineHandle = 0;
      Block.ErrorFlag = 1;
      std::memcpy(Block.ErrorMessage, "too many engines", 16);
    });
    TComponent Owner(nullptr);
    EXPECT_EQ(FailureOf([&] { new TOvrEngine(&Owner); }), "TOvrException: too many engines");
    EXPECT_EQ(Owner.ComponentCount(), 0);
    ASSERT_EQ(TestKernelCalls().size(), Row.Calls);
    if (Row.Calls == 2) {
      EXPECT_EQ(TestKernelCalls()[1].Block.Command, kcReleaseEngine);
      EXPECT_EQ(TestKernelCalls()[1].Block.Engine, TestKernelLastHandle());
    }
  }
}

TEST_F(KernelEngine, DestructionReleasesTheEngineAndDeletesTheTempFiles) {
  const std::filesystem::path Dir =
      std::filesystem::temp_directory_path() / ("ovru_temp_" + std::to_string(getpid()));
  std::filesystem::create_directories(Dir);
  const std::string First = (Dir / "a.ov").string(), Missing = (Dir / "b.ov").string(), Last = (Dir / "c.ov").string();
  for (bool KernelRefuses : {false, true}) {
    SCOPED_TRACE(KernelRefuses ? "kernel refuses the release" : "kernel releases");
    std::ofstream(First) << "1";
    std::ofstream(Last) << "3";
    TestKernelSetHandler([&](KernelBlock& Block) {
      if (Block.Command == kcReleaseEngine && KernelRefuses) Block.ErrorFlag = 1;
    });
    auto Owner = std::make_unique<TComponent>(nullptr);
    auto* Engine = new TOvrEngine(Owner.get());
    const uint32_t Handle = Engine->Handle();
    auto Files = std::make_unique<TStringList>();
    for (const std::string& Name : {First, Missing, Last}) Files->Add(Name);
    Engine->SetTempFiles(std::move(Files));
    Owner.reset();
    EXPECT_EQ(TestKernelCalls().back().Block.Command, kcReleaseEngine);
    EXPECT_EQ(TestKernelCalls().back().Block.Engine, Handle);
    EXPECT_FALSE(std::filesystem::exists(First));
    EXPECT_FALSE(std::filesystem::exists(Last));
  }
  std::filesystem::remove_all(Dir);
}

TEST_F(KernelEngine, SetFileNameTrimsExpandsAndNeverLeavesTheWordNull) {
  const std::string Here = GetCurrentDir();
  const struct {
    std::string Name;
    std::string Expected;
  } Rows[] = {
      {"", ""},
      {" \t\r\n ", ""},
      {"  hello.ov  ", Here + "/hello.ov"},
      {"/tmp/x/../y.ovp", "/tmp/y.ovp"},
      {"sub/\xB2\xE2\xCA\xD4.ov", Here + "/sub/\xB2\xE2\xCA\xD4.ov"},
  };
  TOvrEngine Engine(nullptr);
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    Engine.SetFileName(Row.Name);
    EXPECT_EQ(Engine.FileName(), Row.Expected);
    ASSERT_NE(Engine.Record().FileName, nullptr);
    EXPECT_EQ(std::string(Engine.Record().FileName), Row.Expected);
  }
}

TEST_F(KernelEngine, ErrorReportIsOneLineWithTheFileOnlyWhenThereIsOne) {
  const std::string LongName(64, 'N');
  const struct {
    TErrorFields Fields;
    std::string Expected;
  } Rows[] = {
      {{3, "E", "x", "..main..", "", 0, 4}, "[E]: (page=..main.. row=1 col=5 errno=3) x"},
      {{-2, "Syntax", "missing )", "lib", "/s/a.ov", 9, 0},
       "[Syntax]: (page=lib file=/s/a.ov row=10 col=1 errno=-2) missing )"},
      {{1, LongName, "100% wrong %s", "p", "", 0, 0}, "[" + LongName + "]: (page=p row=1 col=1 errno=1) 100% wrong %s"},
      {{0, "E", "x", "..main..", "/s/a.ov", 5, 5}, ""},
  };
  TOvrEngine Engine(nullptr);
  KernelError& Error = TestKernelError(Engine.Handle());
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Expected);
    FillError(Error, Row.Fields);
    EXPECT_EQ(Engine.ErrorReport(), Row.Expected);
  }
}

TEST_F(KernelEngine, ErrorAccessorsReadTheKernelsRecordOnEveryCall) {
  TOvrEngine Engine(nullptr);
  KernelError& Error = TestKernelError(Engine.Handle());
  FillError(Error, {7, "Name", "Message", "..main..", "/f.ov", 2, 11});
  EXPECT_EQ(Engine.ErrorNo(), 7);
  EXPECT_EQ(Engine.ErrorName(), "Name");
  EXPECT_EQ(Engine.ErrorMessage(), "Message");
  EXPECT_EQ(Engine.ErrorPage(), "..main..");
  EXPECT_EQ(Engine.ErrorFile(), "/f.ov");
  EXPECT_EQ(Engine.ErrorRow(), 3);
  EXPECT_EQ(Engine.ErrorCol(), 12);
  std::memset(Error.Message, 'm', sizeof Error.Message);  // no zero byte: the whole field counts
  Error.Row = 40;
  EXPECT_EQ(Engine.ErrorMessage(), std::string(260, 'm'));
  EXPECT_EQ(Engine.ErrorRow(), 41);
}

TEST_F(KernelEngine, WithoutAnErrorRecordTheEngineReportsNoError) {
  TestKernelSetHandler([](KernelBlock& Block) {
    if (Block.Command == kcRegisterEngine) TestKernelLastRecord()->ErrorRecord = nullptr;
  });
  TOvrEngine Engine(nullptr);
  EXPECT_EQ(Engine.ErrorNo(), 0);
  EXPECT_EQ(Engine.ErrorName(), "");
  EXPECT_EQ(Engine.ErrorReport(), "");
}

TEST_F(KernelEngine, CompileAndExecuteAnswerTheYesNoWordAndResultTextIsACopy) {
  TOvrEngine Engine(nullptr);
  static const char Returned[] = "<zml>";
  TestKernelSetHandler([](KernelBlock& Block) {
    Block.Result.YesNo = Block.Command == kcCompileScript || Block.Command == kcExecutePage;
    if (Block.Command == kcExecuteScript) TestKernelLastRecord()->ResultText = Returned;
  });
  EXPECT_EQ(Engine.ResultText(), "");
  EXPECT_TRUE(Engine.Compile("a", false));
  EXPECT_FALSE(Engine.Compile("a", true));
  EXPECT_FALSE(Engine.Execute("a", false));
  EXPECT_TRUE(Engine.Execute("a", true));
  EXPECT_EQ(Engine.ResultText(), "<zml>");
}

TEST_F(KernelEngine, KeywordsComeFromTheKernelWithoutTheEngine) {
  TOvrEngine Engine(nullptr);
  TestKernelSetHandler([](KernelBlock& Block) {
    if (Block.Command == kcKeywords) GiveTextResult(Block, "if,else,while");
  });
  EXPECT_EQ(Engine.Keywords(), "if,else,while");
  EXPECT_EQ(TestKernelCalls().back().Block.Command, kcKeywords);
  EXPECT_EQ(TestKernelCalls().back().Block.Engine, 0u);
}

// A served request goes to the kernel in its encoding; the page's answer comes back the same way,
// in host memory that the binding releases.
TEST_F(KernelEngine, PageRequestAndAnswerCrossInTheirEncoding) {
  TOvrEngine Engine(nullptr);
  TPageResponse Answer;
  Answer.Status = 404;
  Answer.ContentType = "text/plain";
  Answer.Headers = {{"Set-Cookie", "a=1"}, {"Set-Cookie", "b=2"}};
  const std::string Encoded = EncodePageResponse(Answer);
  TestKernelSetHandler([&Encoded](KernelBlock& Block) {
    if (Block.Command == kcPageResponse) GiveTextResult(Block, Encoded);
  });
  TPageRequest Request;
  Request.Method = "POST";
  Request.Query = {{"q", std::string("a\0b", 3)}};
  Engine.SetPageRequest(Request);
  const TTestKernelCall& Sent = TestKernelCalls().back();
  EXPECT_EQ(Sent.Block.Command, kcSetPageRequest);
  EXPECT_EQ(Sent.Block.Engine, Engine.Handle());
  EXPECT_EQ(Sent.Text, EncodePageRequest(Request) + std::string(1, '\0'));
  Engine.ClearPageRequest();
  EXPECT_EQ(TestKernelCalls().back().Block.Command, kcSetPageRequest);
  EXPECT_EQ(TestKernelCalls().back().Text, std::string(1, '\0'));
  const TPageResponse Got = Engine.PageResponse();
  EXPECT_EQ(TestKernelCalls().back().Block.Command, kcPageResponse);
  EXPECT_EQ(Got.Status, 404);
  EXPECT_EQ(Got.ContentType, "text/plain");
  ASSERT_EQ(Got.Headers.size(), 2u);
  EXPECT_EQ(Got.Headers[1].Value, "b=2");
  Engine.StopRun();
  EXPECT_EQ(TestKernelCalls().back().Block.Command, kcStopRun);
  EXPECT_EQ(TestKernelCalls().back().Block.Engine, Engine.Handle());
}

TEST_F(KernelEngine, AnAnswerThatIsNoPageResponseRaises) {
  TOvrEngine Engine(nullptr);
  for (bool AsText : {true, false}) {
    SCOPED_TRACE(AsText ? "text that is no encoding" : "no text at all");
    TestKernelSetHandler([AsText](KernelBlock& Block) {
      if (Block.Command != kcPageResponse) return;
      if (AsText) GiveTextResult(Block, "garbage");
      else Block.Result.Tag = ktInt32;
    });
    try {
      Engine.PageResponse();
      ADD_FAILURE() << "no exception";
    } catch (const TOvrException& E) {
      EXPECT_EQ(E.Message(), "ovrel kernel answered no page response");
    }
  }
}

// The kernel's requests to the host.

namespace {

class KernelRequest : public KernelTest {
protected:
  void SetUp() override {
    KernelTest::SetUp();
    Engine = std::make_unique<TOvrEngine>(nullptr);
  }
  void TearDown() override {
    Engine.reset();
    KernelTest::TearDown();
  }
  HostRequest Send(uintptr_t Code, uintptr_t Arg1 = 0, uintptr_t Arg2 = 0) {
    HostRequest Request{Engine->Record().HostContext, Code, Arg1, Arg2};
    Engine->Record().HostCallback(&Request);
    return Request;
  }
  // Makes the request from inside a command, as the kernel does, and notes that control came back.
  void SendDuring(uint16_t Command, uintptr_t Code, bool& Returned) {
    TestKernelSetHandler([this, Command, Code, &Returned](KernelBlock& Block) {
      if (Block.Command != Command) return;
      Send(Code);
      Returned = true;
    });
  }
  std::unique_ptr<TOvrEngine> Engine;
};

constexpr uintptr_t HighBits = sizeof(uintptr_t) == 8 ? static_cast<uintptr_t>(0xDEADBEEFull) << 16 << 16 : 0;

}  // namespace

TEST_F(KernelRequest, NotificationsRaiseTheEventOfTheirSubCode) {
  std::string Raised;
  auto Note = [&](char Number) { return [&Raised, Number, this](TOvrEngine* Sender) {
    Raised += Sender == Engine.get() ? Number : '?';
  }; };
  Engine->SetOnNotify1(Note('1'));
  Engine->SetOnNotify2(Note('2'));
  Engine->SetOnNotify3(Note('3'));
  Engine->SetOnNotify4(Note('4'));
  Engine->SetOnNotify5(Note('5'));
  const struct {
    uintptr_t Code;
    std::string Expected;
  } Rows[] = {{0x0101, "1"}, {0x0102, "2"}, {0x0103, "3"}, {0x0104, "4"}, {0x0105, "5"}, {0x0100, ""},
              {0x0106, ""},  {0x01FF, ""},  {0x8101, "1"},  {HighBits | 0x0103, "3"}, {0x0003, ""}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Code);
    Raised.clear();
    const HostRequest Answer = Send(Row.Code, 11, 22);
    EXPECT_EQ(Raised, Row.Expected);
    EXPECT_EQ(Answer.Arg1, 11u);
    EXPECT_EQ(Answer.Arg2, 22u);
  }
}

TEST_F(KernelRequest, CodeWordIsOverwrittenWithItsKindBits) {
  const struct {
    uintptr_t Code;
    uintptr_t Expected;
  } Rows[] = {{0x0103, 0x0100}, {0x8101, 0x0100}, {0xFFFF, 0x7F00}, {HighBits | 0x0501, 0x0500},
              {0x0000, 0x0000}, {0x0600, 0x0600}, {0x7F00, 0x7F00}};
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Code);
    const HostRequest Answer = Send(Row.Code, 0, 2);
    EXPECT_EQ(Answer.Code, Row.Expected);
    EXPECT_EQ(Answer.HostContext, Engine.get());
    EXPECT_EQ(Answer.Arg2, 2u);
  }
}

TEST_F(KernelRequest, QueryGetsTheFirstWordAndMayChangeTheSecond) {
  EXPECT_EQ(Send(0x0200, 5, 6).Arg2, 6u);  // no handler: unchanged
  intptr_t Seen = 0;
  Engine->SetOnQuery([&](TOvrEngine*, intptr_t Value, uintptr_t* Data) {
    Seen = Value;
    *Data += 100;
  });
  const HostRequest Answer = Send(0x0207, static_cast<uintptr_t>(-7), 6);
  EXPECT_EQ(Seen, -7);
  EXPECT_EQ(Answer.Arg1, static_cast<uintptr_t>(-7));
  EXPECT_EQ(Answer.Arg2, 106u);
}

TEST_F(KernelRequest, TextAnswersLiveInTheKernelsMemory) {
  const struct {
    const char* Name;
    bool Attached;
    std::string Text;
    std::vector<int32_t> Asked;
  } Rows[] = {
      {"five bytes", true, "hello", {6}},
      {"zero byte inside", true, std::string("a\0b", 3), {4}},
      {"empty", true, "", {}},
      {"no handler", false, "", {}},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TestKernelReset();
    Engine->SetOnReadText1(nullptr);
    if (Row.Attached) Engine->SetOnReadText1([&](TOvrEngine*, std::string& Text) {
      EXPECT_EQ(Text, "");
      Text = Row.Text;
    });
    const HostRequest Answer = Send(0x0300, 0xAAAA, 0xBBBB);
    EXPECT_EQ(TestKernelAllocSizes(), Row.Asked);
    EXPECT_EQ(Answer.Arg2, Row.Text.size());
    if (Row.Text.empty()) {
      EXPECT_EQ(Answer.Arg1, 0u);
    } else {
      ASSERT_NE(Answer.Arg1, 0u);
      EXPECT_EQ(std::string(reinterpret_cast<const char*>(Answer.Arg1), Row.Text.size() + 1), Row.Text + '\0');
    }
  }
}

TEST_F(KernelRequest, EachReadRequestAsksItsOwnEvent) {
  Engine->SetOnReadText1([](TOvrEngine*, std::string& Text) { Text = "one"; });
  Engine->SetOnReadText2([](TOvrEngine*, std::string& Text) { Text = "two"; });
  EXPECT_STREQ(reinterpret_cast<const char*>(Send(0x0300).Arg1), "one");
  EXPECT_STREQ(reinterpret_cast<const char*>(Send(0x0400).Arg1), "two");
}

TEST_F(KernelRequest, WritesGoToTheOutputStreamElseToTheEvent) {
  static const char Bytes[] = "output";
  const auto Buffer = reinterpret_cast<uintptr_t>(Bytes);
  const struct {
    const char* Name;
    bool WithStream;
    uintptr_t Address;
    uintptr_t Count;
    std::string Streamed, Event;
  } Rows[] = {
      {"to the stream", true, Buffer, 6, "output", ""},
      {"to the event", false, Buffer, 3, "", "out"},
      {"null buffer", true, 0, 6, "", ""},
      {"no bytes", false, Buffer, 0, "", ""},
      {"negative count", true, Buffer, 0xFFFFFFFFu, "", ""},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    TMemoryStream Stream;
    std::string Event;
    Engine->SetOutputStream(Row.WithStream ? &Stream : nullptr);
    Engine->SetOnWrite([&](TOvrEngine*, const void* Data, int32_t Count) {
      Event.append(static_cast<const char*>(Data), static_cast<size_t>(Count));
    });
    const HostRequest Answer = Send(0x0500, Row.Address, Row.Count);
    EXPECT_EQ(std::string(Stream.Memory(), static_cast<size_t>(Stream.DataSize())), Row.Streamed);
    EXPECT_EQ(Event, Row.Event);
    EXPECT_EQ(Answer.Arg1, Row.Address);
    EXPECT_EQ(Answer.Arg2, Row.Count);
  }
  Engine->SetOutputStream(nullptr);
  Engine->SetOnWrite(nullptr);
  Send(0x0500, Buffer, 6);  // discarded
}

TEST_F(KernelRequest, HandlerFailureIsRaisedByTheCommandOnceTheKernelHasReturned) {
  const struct {
    const char* Name;
    std::function<void()> Fail;
    std::string Expected;
  } Rows[] = {
      {"platform exception", [] { throw EConvertError("bad value"); }, "Exception: bad value"},
      {"kernel exception", [] { RaiseKernelError("nested"); }, "TOvrException: nested"},
      {"anything", [] { throw 42; }, "something else"},
  };
  for (const auto& Row : Rows) {
    SCOPED_TRACE(Row.Name);
    Engine->SetOnNotify2([&](TOvrEngine*) { Row.Fail(); });
    bool Returned = false;
    SendDuring(kcExecuteScript, 0x0102, Returned);
    EXPECT_EQ(FailureOf([&] { Engine->Execute("run", false); }), Row.Expected);
    EXPECT_TRUE(Returned);
    EXPECT_EQ(FailureOf([&] { Engine->Clear(); }), "nothing");
  }
}

TEST_F(KernelRequest, HandlerFailureOutranksTheKernelsErrorFlag) {
  Engine->SetOnNotify1([](TOvrEngine*) { throw EConvertError("first cause"); });
  TestKernelSetHandler([this](KernelBlock& Block) {
    if (Block.Command != kcCompileScript) return;
    Send(0x0101);
    Block.ErrorFlag = 1;
  });
  EXPECT_EQ(FailureOf([&] { Engine->Compile("x", false); }), "Exception: first cause");
}

TEST_F(KernelRequest, AnAnswerTheKernelCannotHoldIsRaisedAfterTheCommand) {
  Engine->SetOnReadText1([](TOvrEngine*, std::string& Text) { Text = "hello"; });
  TestKernelSetAllocFails(true);
  HostRequest Answer{};
  TestKernelSetHandler([&](KernelBlock& Block) {
    if (Block.Command == kcExecuteScript) Answer = Send(0x0300, 0xAAAA, 0xBBBB);
  });
  EXPECT_EQ(FailureOf([&] { Engine->Execute("x", false); }),
            "TOvrException: ovrel kernel could not allocate 6 bytes");
  EXPECT_EQ(Answer.Arg1, 0u);
  EXPECT_EQ(Answer.Arg2, 0u);
}
