/*
 * Carves each request from the arena's current block after alignment padding, starting a new block
 * when the request does not fit.
 */
#include "OvrAst.h"

namespace Ovrel {

void* TArena::Allocate(size_t Size, size_t align) {
  size_t pad = (align - reinterpret_cast<uintptr_t>(FCur) % align) % align;
  if (FCur == nullptr || pad + Size > FLeft) {
    // A request over 64 KiB gets a block of its own, sized with room for the padding.
    size_t blockSize = Size + align > 64 * 1024 ? Size + align : 64 * 1024;
    FBlocks.push_back(std::unique_ptr<char[]>(new char[blockSize]));
    FCur = FBlocks.back().get();
    FLeft = blockSize;
    pad = (align - reinterpret_cast<uintptr_t>(FCur) % align) % align;
  }
  char* result = FCur + pad;
  FCur += pad + Size;
  FLeft -= pad + Size;
  return result;
}

std::string_view TArena::Copy(std::string_view Text) {
  if (Text.empty()) return {};
  char* data = static_cast<char*>(Allocate(Text.size(), 1));
  std::memcpy(data, Text.data(), Text.size());
  return std::string_view(data, Text.size());
}

}  // namespace Ovrel
