/*
 * Turns each dialog question into a signal and suspends the asking coroutine until an answering
 * signal resumes it with yes or no. The factory at the end gives every page its own bridge.
 */
#include "features/settings/developer/presentation/developer_route_pages.h"

#include <QCoroSignal>
#include <QPointer>

#include "features/settings/developer/presentation/typed_confirmation.h"

namespace cindral::developer {

QCoro::Task<bool> DeveloperDialogBridge::confirm(QString title, QString message) {
  emit confirmRequested(title, message);
  const bool yes = co_await qCoro(this, &DeveloperDialogBridge::confirmAnswered);
  co_return yes;
}

QCoro::Task<bool> DeveloperDialogBridge::typedConfirmation(TypedConfirmation* model) {
  // Turns null when the model is destroyed, so a yes counts only while the model still exists.
  QPointer<TypedConfirmation> guard(model);
  emit typedConfirmationRequested(model);
  const bool yes = co_await qCoro(model, &TypedConfirmation::finished);
  co_return yes && guard;
}

QObject* makeDeveloperOptionsViewModel(ProviderContainer& scope, const router::RouteMatch&) {
  return new DeveloperOptionsViewModel(scope, std::make_shared<DeveloperDialogBridge>());
}

}  // namespace cindral::developer
