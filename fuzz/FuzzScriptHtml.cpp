// scriptToHTML through the kernel, asked as the editor's copy-as-HTML command asks it: the
// selection between two runs of eight double quotes, in a script run by command 4864, with mode
// 0 or 1 (the first byte of the input). A selection holding a run of eight or more quotes is
// never sent (the command refuses it). Properties: the run succeeds; the answer holds no zero
// byte, as many line breaks as the selection, the same ones in the same order; and removing the
// tags and decoding the entities gives back the selection byte for byte.

#include <cstdint>
#include <string>
#include <string_view>

#include "FuzzCheck.h"
#include "FuzzKernelHost.h"
#include "HtmlPlainText.h"

namespace {

bool HasQuoteRunOfEight(std::string_view Text) {
  return Text.find(std::string(8, '"')) != std::string_view::npos;
}

std::string LineBreaks(std::string_view Text) {
  std::string breaks;
  for (char c : Text)
    if (c == '\r' || c == '\n') breaks += c;
  return breaks;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  static TFuzzEngine* engine = new TFuzzEngine;  // lives as long as the process
  if (Size == 0) return 0;
  int mode = Data[0] & 1;
  std::string_view selection(reinterpret_cast<const char*>(Data) + 1, Size - 1);
  if (HasQuoteRunOfEight(selection)) return 0;
  const std::string quotes(8, '"');
  std::string script = "return scriptToHTML(" + quotes;
  script.append(selection);
  script += quotes + ", " + std::to_string(mode) + ")";
  KernelBlock block = engine->Send(kcExecuteScript, script);
  CheckCommandResult(*engine, block, script);
  if (engine->Error().ErrorNo != 0) {
    ShowBytes("selection", selection);
    std::fprintf(stderr, "error %d at row %d col %d: %s\n", engine->Error().ErrorNo, engine->Error().Row,
                 engine->Error().Col, engine->Error().Message);
    Fail("the copy-as-HTML script runs for every selection without a run of eight quotes");
  }
  std::string_view html = engine->ResultText();
  std::string plain;
  if (!PlainText(html, plain) || plain != selection) {
    ShowBytes("selection", selection);
    ShowBytes("html", html);
    Fail("the HTML without tags and entities is the selection");
  }
  Require(LineBreaks(html) == LineBreaks(selection), "the HTML keeps the selection's line breaks");
  return 0;
}
