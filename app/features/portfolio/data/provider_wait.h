#pragma once
// Waiting for a provider's value inside a coroutine provider.

#include <exception>
#include <memory>

#include "core/providers/providers.h"

namespace cindral::portfolio {

// The provider's current value, waiting while it (re)loads; an error is
// rethrown. The value stays shared with the provider, never copied.
template <class P>
QCoro::Task<std::shared_ptr<const typename P::Value::value_type>> ready(Ref ref, const P& provider) {
  using T = typename P::Value::value_type;
  auto value = std::make_shared<typename P::Value>(ref.watch(provider));
  if (value->isLoading() || !value->hasValue()) {
    if (!value->hasError()) co_await ref.watchFuture(provider);
    *value = ref.watch(provider);
  }
  if (value->hasError()) std::rethrow_exception(value->error());
  const T& data = value->value();
  co_return std::shared_ptr<const T>(value, &data);
}

}  // namespace cindral::portfolio
