#pragma once
// Ties provider listeners to the QObjects they feed.
#include <QObject>

#include <memory>
#include <utility>

#include "core/finance_settings/finance_settings.h"
#include "core/providers/providers.h"

namespace cindral::dashboard {

// Keeps a subscription (or anything movable that lets go in its destructor)
// open while `owner` lives and closes it when `owner` is destroyed, so no
// listener calls into a model that is gone.
template <class T>
void keep(QObject* owner, T subscription) {
  auto held = std::make_shared<T>(std::move(subscription));
  QObject::connect(owner, &QObject::destroyed, [held]() mutable { held.reset(); });
}

// Feeds setBaseCurrency() of `target` ("" while the base is unknown) for as
// long as it lives.
template <class Target>
void followBaseCurrency(ProviderContainer& scope, Target* target) {
  auto onBase = [target](const AsyncValue<QString>& v) { target->setBaseCurrency(v.hasValue() ? v.value() : QString()); };
  keep(target, scope.listen(baseCurrencyProvider, onBase, ListenOptions{.fireImmediately = true}));
}

// Feeds a widget model from `family(request)` for as long as it lives:
// setLoading(), the value through `set`, or setFailed() with a retry that
// recomputes `source` (what the metrics are made from) and the family.
template <class Model, class Arg, class Family, class Request, class Source>
void followWidgetMetrics(ProviderContainer& scope, Model* model, void (Model::*set)(Arg), const Family& family,
                         const Request& request, const Source& source) {
  ProviderContainer* container = &scope;
  const Family* metrics = &family;
  const Source* from = &source;
  auto retry = [container, metrics, from] {
    container->invalidate(*from);
    container->invalidate(*metrics);
  };
  auto onValue = [model, set, retry](const auto& v) {
    if (v.hasError())
      model->setFailed(retry);
    else if (v.hasValue())
      (model->*set)(v.value());
    else
      model->setLoading();
  };
  keep(model, scope.listen(family(request), onValue, ListenOptions{.fireImmediately = true}));
}

}  // namespace cindral::dashboard
