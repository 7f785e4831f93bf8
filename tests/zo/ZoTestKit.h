#pragma once
// Helpers shared by the tests of the utility units.

#include <optional>

// The exception of type TError that call raises; empty when it raises none.
template <typename TError, typename TCall>
std::optional<TError> Caught(TCall&& call) {
  try {
    call();
  } catch (const TError& e) {
    return e;
  }
  return std::nullopt;
}
