#pragma once
// What the built-in library keeps in an engine from one call to the next, so that engines share
// nothing: the compiled regular expressions. The engine owns it and the interpreter hands it
// to the built-ins.

#include <memory>

namespace Ovrel {

class TRegexCache;

class TLibState {
public:
  TLibState();
  ~TLibState();
  TLibState(const TLibState&) = delete;
  TLibState& operator=(const TLibState&) = delete;

  // Made on first use, so an engine that never matches a pattern pays nothing.
  TRegexCache& Regex();

private:
  std::unique_ptr<TRegexCache> FRegex;
};

}  // namespace Ovrel
