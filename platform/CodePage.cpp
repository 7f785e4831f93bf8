#include "CodePage.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// One iconv conversion descriptor per direction and thread, opened on first use.
class TConverter {
public:
  TConverter(const char* To, const char* From) : FHandle(iconv_open(To, From)) {}
  ~TConverter() {
    if (FHandle != reinterpret_cast<iconv_t>(-1)) iconv_close(FHandle);
  }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;

  // Converts all of In; on a bad or incomplete sequence answers false with its offset.
  template <typename TOut>
  bool Run(std::string_view In, TOut& Out, size_t* BadOffset) {
    Out.clear();
    if (FHandle == reinterpret_cast<iconv_t>(-1)) return Fail(0, BadOffset);
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    using TChar = typename TOut::value_type;
    char* Src = const_cast<char*>(In.data());
    size_t SrcLeft = In.size();
    // Converted in pieces of at most 1 MB, so a large text needs no buffer four times its size.
    std::string Chunk(std::min<size_t>(In.size() * 4, size_t(1) << 20) + 64, '\0');
    Out.reserve(In.size() + In.size() / 2);
    while (SrcLeft > 0) {
      char* Dst = Chunk.data();
      size_t DstLeft = Chunk.size();
      size_t R = iconv(FHandle, &Src, &SrcLeft, &Dst, &DstLeft);
      Out.append(reinterpret_cast<const TChar*>(Chunk.data()), (Chunk.size() - DstLeft) / sizeof(TChar));
      if (R == static_cast<size_t>(-1) && errno != E2BIG) return Fail(In.size() - SrcLeft, BadOffset);
    }
    return true;
  }

private:
  static bool Fail(size_t Offset, size_t* BadOffset) {
    if (BadOffset) *BadOffset = Offset;
    return false;
  }
  iconv_t FHandle;
};

TConverter& AnsiToUtf8Converter() {
  thread_local TConverter C("UTF-8", "GB18030");
  return C;
}
TConverter& Utf8ToAnsiConverter() {
  thread_local TConverter C("GB18030", "UTF-8");
  return C;
}
TConverter& AnsiToWideConverter() {
  thread_local TConverter C("WCHAR_T", "GB18030");
  return C;
}

}  // namespace

bool TryAnsiToUtf8(std::string_view Ansi, std::string& Utf8, size_t* BadOffset) {
  return AnsiToUtf8Converter().Run(Ansi, Utf8, BadOffset);
}

bool TryUtf8ToAnsi(std::string_view Utf8, std::string& Ansi, size_t* BadOffset) {
  return Utf8ToAnsiConverter().Run(Utf8, Ansi, BadOffset);
}

std::string AnsiToUtf8(std::string_view Ansi) {
  std::string R;
  size_t Bad = 0;
  if (!TryAnsiToUtf8(Ansi, R, &Bad))
    throw ECodePageError(Format("The text is not valid GBK at byte %d", {static_cast<long long>(Bad)}), Bad);
  return R;
}

std::string Utf8ToAnsi(std::string_view Utf8) {
  std::string R;
  size_t Bad = 0;
  if (!TryUtf8ToAnsi(Utf8, R, &Bad))
    throw ECodePageError(Format("The text is not valid UTF-8 at byte %d", {static_cast<long long>(Bad)}), Bad);
  return R;
}

bool TryAnsiToWide(std::string_view Ansi, std::wstring& Wide, size_t* BadOffset) {
  return AnsiToWideConverter().Run(Ansi, Wide, BadOffset);
}
