/*
 * Keeps one iconv conversion from GB18030 to UTF-8 open for the whole stream, with FPending
 * holding the tail that one piece left unfinished. Decode calls ConvertSome until the pending
 * bytes run out or end in half a character, and puts the replacement character in place of each
 * byte that iconv refuses. Finish closes the stream.
 */
#include "GbkStreamDecoder.h"

#include <cerrno>

#include "CodePage.h"

namespace {

constexpr std::string_view ReplacementCharacter = "\xEF\xBF\xBD";
const iconv_t NoHandle = reinterpret_cast<iconv_t>(-1);

}  // namespace

// GB18030 agrees with GBK on every GBK character and decodes the rest of what a script may write.
TGbkStreamDecoder::TGbkStreamDecoder() : FHandle(iconv_open("UTF-8", "GB18030")) {
  if (FHandle == NoHandle) throw ECodePageError("The GBK code page is not available", 0);
}

TGbkStreamDecoder::~TGbkStreamDecoder() { iconv_close(FHandle); }

std::string TGbkStreamDecoder::Decode(std::string_view bytes) {
  FPending.append(bytes);
  std::string_view rest = FPending;
  std::string text;
  bool incomplete = false;
  while (!rest.empty() && !incomplete) {
    // If the first byte of a two-byte character ends one piece, iconv stops with EINVAL. The loop
    // then ends, and that byte waits in FPending for the next Decode.
    if (ConvertSome(rest, text, incomplete) || incomplete) continue;
    text += ReplacementCharacter;
    rest.remove_prefix(1);
  }
  FPending = std::string(rest);
  return text;
}

bool TGbkStreamDecoder::ConvertSome(std::string_view& rest, std::string& Text, bool& incomplete) {
  char buffer[4096];
  char* src = const_cast<char*>(rest.data());
  size_t srcLeft = rest.size();
  char* dst = buffer;
  size_t dstLeft = sizeof buffer;
  const size_t result = iconv(FHandle, &src, &srcLeft, &dst, &dstLeft);
  const int error = errno;
  Text.append(buffer, sizeof buffer - dstLeft);
  rest.remove_prefix(rest.size() - srcLeft);
  // E2BIG only means the 4096-byte buffer filled up, so the loop in Decode calls again for the
  // rest.
  if (result != static_cast<size_t>(-1) || error == E2BIG) return true;
  incomplete = error == EINVAL;
  return false;
}

std::string TGbkStreamDecoder::Finish() {
  const bool broken = !FPending.empty();
  FPending.clear();
  return broken ? std::string(ReplacementCharacter) : std::string();
}
