// The kernel's commands for served pages: the request an engine serves, the answer its page
// builds, and a stop asked for from another thread.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <unistd.h>

#include "KernelHost.h"
#include "PageExchange.h"

namespace {

// The length is given explicitly, so zero bytes inside the encoding reach the kernel. The block is
// returned so callers can read its ErrorFlag.
KernelBlock SendRequest(TKernelHost& host, const std::string& encoded) {
  KernelBlock block = MakeBlock(kcSetPageRequest, host.Handle());
  block.Args[1].Text.Address = encoded.c_str();
  block.Args[1].Text.Length = static_cast<int32_t>(encoded.size());
  Send(block);
  return block;
}

// The answer of the last run, as the binding reads it; the text belongs to the host's heap.
TPageResponse ResponseOf(TKernelHost& host) {
  // The text belongs to the host heap, so it is freed here with TestHostFree once it has been
  // decoded.
  KernelBlock block = host.Command(kcPageResponse);
  EXPECT_EQ(block.ErrorFlag, 0) << ErrorText(block);
  EXPECT_EQ(block.Result.Tag, ktText);
  const char* text = block.Result.Text.Address;
  EXPECT_TRUE(HostOwns(text));
  TPageResponse response;
  EXPECT_TRUE(DecodePageResponse(std::string(text, static_cast<size_t>(block.Result.Text.Length)), response));
  TestHostFree(const_cast<char*>(text), 0);
  return response;
}

// Carries a repeated query name, an empty value, a form value with a zero byte, and headers and
// cookies in mixed case.
TPageRequest SampleRequest() {
  TPageRequest request;
  request.Method = "POST";
  request.Path = "/shop/\xC9\xCC\xB5\xEA.ovp";  // GBK bytes pass as they are
  request.Query = {{"q", "1"}, {"q", "2"}, {"empty", ""}};
  request.Form = {{"name", "\xC4\xE3\xBA\xC3"}, {"file", std::string("a\0b", 3)}};
  request.Headers = {{"Host", "example"}, {"X-Test", "yes"}};
  request.Cookies = {{"id", "42"}};
  request.Body = "name=x";
  return request;
}

TEST(PageCommand, PageReadsTheRequestItServes) {
  TKernelHost host;
  ASSERT_EQ(SendRequest(host, EncodePageRequest(SampleRequest())).ErrorFlag, 0);
  const std::string page =
      "<% println(request::method(), \"|\", request::path(), \"|\", request::query(\"q\"), \"|\", request::query(\"none\"), \"|\","
      " request::form(\"name\"), \"|\", sizeof(request::form(\"file\")), \"|\", request::header(\"x-TEST\"), \"|\","
      " request::header(\"Host\"), \"|\", request::cookie(\"id\"), \"|\", request::cookie(\"ID\"), \"|\", request::body()); %>";
  ASSERT_EQ(host.Execute(page, true), 1) << host.Error().Message;
  // The output shows that a repeated query answers its first value and a missing one answers
  // empty. The form value keeps all 3 bytes, header names match in any case, and cookie names
  // match only in their exact case.
  EXPECT_EQ(host.Output, "POST|/shop/\xC9\xCC\xB5\xEA.ovp|1||\xC4\xE3\xBA\xC3|3|yes|example|42||name=x\n");
  // The request stays for later runs until the host replaces it; an empty one ends serving.
  host.Output.clear();
  ASSERT_EQ(host.Execute("<% print(request::method()); %>", true), 1);
  EXPECT_EQ(host.Output, "POST");
  // An empty encoding clears the request.
  ASSERT_EQ(SendRequest(host, "").ErrorFlag, 0);
  host.Output.clear();
  ASSERT_EQ(host.Execute("<% print(\"[\", request::method(), request::path(), \"]\"); response::status(404); %>", true), 1);
  EXPECT_EQ(host.Output, "[]");
  // With no request served, the answer reports 200 even though the page asked for 404.
  EXPECT_EQ(ResponseOf(host).Status, 200);
}

TEST(PageCommand, PageShapesItsAnswer) {
  TKernelHost host;
  ASSERT_EQ(SendRequest(host, EncodePageRequest(SampleRequest())).ErrorFlag, 0);
  const std::string page =
      "<% response::status(201); response::header(\"X-One\", \"a\"); response::header(\"x-one\", \"b\");"
      " response::header(\"Content-Type\", \"text/plain\"); response::setCookie(\"s\", \"v\", \"Path=/\");"
      " response::setCookie(\"t\", \"\"); response::header(\"Set-Cookie\", \"u=1\"); %>";
  ASSERT_EQ(host.Execute(page, true), 1) << host.Error().Message;
  TPageResponse response = ResponseOf(host);
  EXPECT_EQ(response.Status, 201);
  EXPECT_EQ(response.ContentType, "text/plain");
  // The second X-One header replaced the first one's value under the first spelling. Content-Type
  // goes to ContentType rather than Headers, while Set-Cookie headers add up instead of replacing
  // one another.
  ASSERT_EQ(response.Headers.size(), 4u);
  EXPECT_EQ(response.Headers[0].Name + ": " + response.Headers[0].Value, "X-One: b");
  EXPECT_EQ(response.Headers[1].Name + ": " + response.Headers[1].Value, "Set-Cookie: s=v; Path=/");
  // setCookie writes "name=value", followed by "; " and the attributes when they are given.
  EXPECT_EQ(response.Headers[2].Name + ": " + response.Headers[2].Value, "Set-Cookie: t=");
  EXPECT_EQ(response.Headers[3].Name + ": " + response.Headers[3].Value, "Set-Cookie: u=1");
  // Every run starts with a fresh answer; a redirect keeps a 3xx status the page chose.
  ASSERT_EQ(host.Execute("<% response::redirect(\"/a\"); %>", true), 1);
  response = ResponseOf(host);
  EXPECT_EQ(response.Status, 302);
  ASSERT_EQ(response.Headers.size(), 1u);
  EXPECT_EQ(response.Headers[0].Name + ": " + response.Headers[0].Value, "Location: /a");
  // The second redirect replaces the Location of the first, so one header with "/c" remains.
  ASSERT_EQ(host.Execute("<% response::status(303); response::redirect(\"/b\"); response::redirect(\"/c\"); %>", true), 1);
  response = ResponseOf(host);
  EXPECT_EQ(response.Status, 303);
  ASSERT_EQ(response.Headers.size(), 1u);
  EXPECT_EQ(response.Headers[0].Value, "/c");
}

TEST(PageCommand, MalformedRequestIsRefused) {
  TKernelHost host;
  const std::string good = EncodePageRequest(SampleRequest());
  const struct {
    std::string Encoded;
    const char* Why;
  } rows[] = {
      {good.substr(0, good.size() - 1), "cut short"},
      {good + "M", "a kind without lengths"},
      {std::string("Z\0\0\0\0\0\0\0\0", 9), "an unknown kind"},
      {std::string("M\0\0\0\0\xFF\xFF\xFF\x7F", 9), "a length past the end"},
  };
  // The host never served a request, so each refused one must leave the engine serving nothing.
  for (const auto& row : rows) {
    SCOPED_TRACE(row.Why);
    KernelBlock block = SendRequest(host, row.Encoded);
    EXPECT_NE(block.ErrorFlag, 0);
    EXPECT_EQ(ErrorText(block), "the page request is malformed");
    // A refused request leaves the engine serving nothing.
    host.Output.clear();
    ASSERT_EQ(host.Execute("<% print(\"[\", request::method(), \"]\"); %>", true), 1);
    EXPECT_EQ(host.Output, "[]");
  }
}

// Another thread asks for the stop once the page is inside its endless loop; neither catch nor
// finally holds the run, and the error names the place where it stopped.
TEST(PageCommand, StopEndsARunFromAnotherThread) {
  TKernelHost host;
  std::atomic<bool> started{false};
  // The first write request comes from println("started"), which shows the run has reached the
  // page body.
  host.OnRequest = [&started](HostRequest& Request) {
    if ((static_cast<uint32_t>(Request.Code) & HostRequestKindMask) == hrWrite) started = true;
  };
  const uint32_t handle = host.Handle();
  // The handle is copied so that the other thread uses no member of the host.
  std::thread stopper([&started, handle] {
    while (!started) std::this_thread::yield();
    KernelBlock block = MakeBlock(kcStopRun, handle);
    Send(block);
    EXPECT_EQ(block.ErrorFlag, 0) << ErrorText(block);
  });
  const std::string page =
      "<% println(\"started\");\n"
      "try {\n"
      "  int i = 0;\n"
      "  while (true) { i += 1; }\n"
      "} catch (e) { println(\"caught\"); } finally { println(\"finally\"); } %>";
  // 0 rather than -1: the command went through and the run failed.
  EXPECT_EQ(host.Execute(page, true), 0);
  // Joined before the checks, so the stopper's own expectation is reported inside this test.
  stopper.join();
  EXPECT_EQ(host.Output, "started\n");
  EXPECT_EQ(host.Error().ErrorNo, 2013);
  EXPECT_STREQ(host.Error().Name, "StopError");
  EXPECT_STREQ(host.Error().Message, "the run was stopped by its host");
  EXPECT_STREQ(host.Error().Page, "..main..");
  // Rows count from 0, so row 3 is the while loop where the run was stopped.
  EXPECT_EQ(host.Error().Row, 3);
  // The next run starts afresh.
  host.Output.clear();
  ASSERT_EQ(host.Execute("<% print(\"again\"); %>", true), 1);
  EXPECT_EQ(host.Output, "again");
}

TEST(PageCommand, StopNeedsAKnownEngine) {
  KernelBlock block = MakeBlock(kcStopRun, 999999);
  EXPECT_EQ(ErrorText(Send(block)), "unknown engine handle 999999");
}

// A page run again unchanged runs its compiled program again (the server's case); every run
// still starts from fresh globals, and a change of text, file name or included file is seen.
TEST(PageCommand, RunsAgainAsCompiledAndSeesEveryChange) {
  // A directory named by the process id keeps test runs that happen at the same time apart.
  const std::filesystem::path dir = std::filesystem::temp_directory_path() / ("ovrel_reuse_" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  std::ofstream(dir / "part.ov") << "string Part() { return \"one\"; }";
  TKernelHost host;
  host.SetFileName((dir / "page.ovp").string());
  const std::string page = "<% int n; n += 1; print(n, \"|\"); %>";
  // Each run prints 1, so n starts again at zero in every run.
  for (int run = 0; run < 3; ++run) ASSERT_EQ(host.Execute(page, true), 1);
  EXPECT_EQ(host.Output, "1|1|1|");
  host.Output.clear();
  ASSERT_EQ(host.Execute("<% int n; n += 2; print(n, \"|\"); %>", true), 1);
  // The same text as a script fails, so the compiled page is not reused across modes.
  ASSERT_EQ(host.Execute("<% int n; n += 2; print(n, \"|\"); %>", false), 0);
  EXPECT_EQ(host.Error().ErrorNo, 1001);  // as a plain script, "<%" is no statement
  const std::string including = "<% include \"part.ov\"; print(Part(), \"|\"); %>";
  ASSERT_EQ(host.Execute(including, true), 1) << host.Error().Message;
  // Rewriting the included file changes the next run's output from "one" to "two".
  std::ofstream(dir / "part.ov") << "string Part() { return \"two\"; }";
  ASSERT_EQ(host.Execute(including, true), 1) << host.Error().Message;
  // The new folder holds no part.ov, so the include fails.
  host.SetFileName((dir / "elsewhere" / "page.ovp").string());
  EXPECT_EQ(host.Execute(including, true), 0);
  EXPECT_EQ(host.Error().ErrorNo, 1301);
  // Output was not cleared after the first check, so it holds every run since then.
  EXPECT_EQ(host.Output, "2|one|two|");
  std::filesystem::remove_all(dir);
}

TEST(PageExchange, EncodingRoundTrips) {
  const TPageRequest request = SampleRequest();
  TPageRequest decoded;
  ASSERT_TRUE(DecodePageRequest(EncodePageRequest(request), decoded));
  EXPECT_EQ(decoded.Method, request.Method);
  EXPECT_EQ(decoded.Path, request.Path);
  EXPECT_EQ(decoded.Body, request.Body);
  ASSERT_EQ(decoded.Form.size(), 2u);
  EXPECT_EQ(decoded.Form[1].Value, std::string("a\0b", 3));
  ASSERT_EQ(decoded.Query.size(), 3u);
  EXPECT_EQ(decoded.Query[1].Value, "2");
  TPageResponse response;
  response.Status = 404;
  response.Headers = {{"A", "1"}};
  TPageResponse back;
  ASSERT_TRUE(DecodePageResponse(EncodePageResponse(response), back));
  EXPECT_EQ(back.Status, 404);
  // An empty content type survives the round trip.
  EXPECT_EQ(back.ContentType, "");
  ASSERT_EQ(back.Headers.size(), 1u);
  EXPECT_FALSE(DecodePageResponse(std::string("S\0\0\0\0\4\0\0\0abcd", 13), back));
}

}  // namespace
