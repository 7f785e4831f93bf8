#pragma once
// Helpers shared by the tests of the utility units.

#include <optional>

// The exception of type TError that Call raises; empty when it raises none.
template <typename TError, typename TCall>
std::optional<TError> Caught(TCall&& Call) {
  try {
    Call();
  } catch (const TError& E) {
    return E;
  }
  return std::nullopt;
}
