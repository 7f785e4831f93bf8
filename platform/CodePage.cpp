/*
 * Converts text between GBK (read through iconv's GB18030) and UTF-8 or wide characters by running
 * a per-thread iconv descriptor over the input. Each public function picks its descriptor and
 * hands the input to TConverter::Run, which converts in bounded pieces and stops at the first
 * sequence it cannot convert; the Try forms pass that offset on, while AnsiToUtf8 and Utf8ToAnsi
 * raise ECodePageError carrying it.
 */
#include "CodePage.h"

#include <algorithm>
#include <cerrno>
#include <iconv.h>

namespace {

// One iconv conversion descriptor per direction and thread, opened on first use.
class TConverter {
public:
  TConverter(const char* to, const char* from) : FHandle(iconv_open(to, from)) {}
  ~TConverter() {
    if (FHandle != reinterpret_cast<iconv_t>(-1)) iconv_close(FHandle);
  }
  TConverter(const TConverter&) = delete;
  TConverter& operator=(const TConverter&) = delete;

  // Converts all of in; on a bad or incomplete sequence answers false with its offset.
  template <typename TOut>
  bool Run(std::string_view in, TOut& out, size_t* badOffset) {
    out.clear();
    if (FHandle == reinterpret_cast<iconv_t>(-1)) return Fail(0, badOffset);
    // Resets the descriptor's shift state, since an earlier failed call on this thread may have
    // left it in the middle of a sequence.
    iconv(FHandle, nullptr, nullptr, nullptr, nullptr);
    using TChar = typename TOut::value_type;
    char* src = const_cast<char*>(in.data());
    size_t srcLeft = in.size();
    // Converted in pieces of at most 1 MB, so a large text needs no buffer four times its size.
    std::string chunk(std::min<size_t>(in.size() * 4, size_t(1) << 20) + 64, '\0');
    out.reserve(in.size() + in.size() / 2);
    while (srcLeft > 0) {
      char* dst = chunk.data();
      size_t dstLeft = chunk.size();
      size_t r = iconv(FHandle, &src, &srcLeft, &dst, &dstLeft);
      out.append(reinterpret_cast<const TChar*>(chunk.data()), (chunk.size() - dstLeft) / sizeof(TChar));
      // E2BIG only means the piece is full, so the loop goes on with what is left; any other error
      // fails at the count of bytes consumed so far, with out already holding everything converted
      // before it.
      if (r == static_cast<size_t>(-1) && errno != E2BIG) return Fail(in.size() - srcLeft, badOffset);
    }
    return true;
  }

private:
  static bool Fail(size_t offset, size_t* badOffset) {
    if (badOffset) *badOffset = offset;
    return false;
  }
  iconv_t FHandle;
};

TConverter& AnsiToUtf8Converter() {
  // thread_local gives each thread its own descriptor, so no conversion state is shared between
  // threads; a descriptor that failed to open makes every Run on it fail at offset 0.
  thread_local TConverter c("UTF-8", "GB18030");
  return c;
}
TConverter& Utf8ToAnsiConverter() {
  thread_local TConverter c("GB18030", "UTF-8");
  return c;
}
TConverter& AnsiToWideConverter() {
  thread_local TConverter c("WCHAR_T", "GB18030");
  return c;
}

}  // namespace

bool TryAnsiToUtf8(std::string_view ansi, std::string& utf8, size_t* badOffset) {
  return AnsiToUtf8Converter().Run(ansi, utf8, badOffset);
}

bool TryUtf8ToAnsi(std::string_view utf8, std::string& ansi, size_t* badOffset) {
  return Utf8ToAnsiConverter().Run(utf8, ansi, badOffset);
}

std::string AnsiToUtf8(std::string_view ansi) {
  std::string r;
  size_t bad = 0;
  if (!TryAnsiToUtf8(ansi, r, &bad))
    throw ECodePageError(Format("The text is not valid GBK at byte %d", {static_cast<long long>(bad)}), bad);
  return r;
}

std::string Utf8ToAnsi(std::string_view utf8) {
  std::string r;
  size_t bad = 0;
  if (!TryUtf8ToAnsi(utf8, r, &bad))
    throw ECodePageError(Format("The text is not valid UTF-8 at byte %d", {static_cast<long long>(bad)}), bad);
  return r;
}

bool TryAnsiToWide(std::string_view ansi, std::wstring& wide, size_t* badOffset) {
  return AnsiToWideConverter().Run(ansi, wide, badOffset);
}
