#pragma once
// Decodes a stream of GBK bytes that arrives in pieces, such as a child process's output, into
// UTF-8 for display. A character split between two pieces is kept back until its last byte
// comes; a byte that starts no character shows as U+FFFD, and decoding goes on behind it.

#include <iconv.h>
#include <string>
#include <string_view>

class TGbkStreamDecoder {
public:
  TGbkStreamDecoder();
  ~TGbkStreamDecoder();
  TGbkStreamDecoder(const TGbkStreamDecoder&) = delete;
  TGbkStreamDecoder& operator=(const TGbkStreamDecoder&) = delete;

  // The UTF-8 text of every complete character up to the end of bytes.
  std::string Decode(std::string_view bytes);
  // The text of bytes kept back at the end of the stream, which can only be broken.
  std::string Finish();

private:
  // Converts as much of rest as iconv takes in one call; false when it stopped at a bad byte.
  bool ConvertSome(std::string_view& rest, std::string& Text, bool& incomplete);

  iconv_t FHandle;
  std::string FPending;
};
