#pragma once
// Listening to and reading providers that may not be buildable yet (no
// database, no signed-in session): such a provider is simply left out.

#include <vector>

#include "core/providers/providers.h"

namespace cindral::sync {

template <class P, class F>
void listenQuietly(ProviderContainer& scope, std::vector<ProviderSubscription>& into, const P& provider, F onChange) {
  try {
    into.push_back(scope.listen(provider, std::move(onChange)));
  } catch (...) {
  }
}

template <class P, class F>
void readQuietly(ProviderContainer& scope, const P& provider, F&& use) {
  try {
    use(scope.read(provider));
  } catch (...) {
  }
}

}  // namespace cindral::sync
