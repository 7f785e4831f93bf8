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

std::string TGbkStreamDecoder::Decode(std::string_view Bytes) {
  FPending.append(Bytes);
  std::string_view Rest = FPending;
  std::string Text;
  bool Incomplete = false;
  while (!Rest.empty() && !Incomplete) {
    if (ConvertSome(Rest, Text, Incomplete) || Incomplete) continue;
    Text += ReplacementCharacter;
    Rest.remove_prefix(1);
  }
  FPending = std::string(Rest);
  return Text;
}

bool TGbkStreamDecoder::ConvertSome(std::string_view& Rest, std::string& Text, bool& Incomplete) {
  char Buffer[4096];
  char* Src = const_cast<char*>(Rest.data());
  size_t SrcLeft = Rest.size();
  char* Dst = Buffer;
  size_t DstLeft = sizeof Buffer;
  const size_t Result = iconv(FHandle, &Src, &SrcLeft, &Dst, &DstLeft);
  const int Error = errno;
  Text.append(Buffer, sizeof Buffer - DstLeft);
  Rest.remove_prefix(Rest.size() - SrcLeft);
  if (Result != static_cast<size_t>(-1) || Error == E2BIG) return true;
  Incomplete = Error == EINVAL;
  return false;
}

std::string TGbkStreamDecoder::Finish() {
  const bool Broken = !FPending.empty();
  FPending.clear();
  return Broken ? std::string(ReplacementCharacter) : std::string();
}
