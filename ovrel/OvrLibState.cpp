/*
 * Builds the regex cache on first request; the constructor and destructor are defined here, where
 * TRegexCache is complete for the unique_ptr.
 */
#include "OvrLibState.h"

#include "OvrRegex.h"

namespace Ovrel {

TLibState::TLibState() = default;
TLibState::~TLibState() = default;

TRegexCache& TLibState::Regex() {
  if (!FRegex) FRegex = std::make_unique<TRegexCache>();
  return *FRegex;
}

}  // namespace Ovrel
