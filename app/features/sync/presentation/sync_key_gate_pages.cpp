/*
 * Decides which screen the key gate calls for and carries out the gate page's buttons. keyGateView
 * is a pure choice from its arguments, while the view model only forwards to the functions it was
 * given. Pairing and recovery wait for their page's result and ask for a new evaluation when it is
 * true.
 */
#include "features/sync/presentation/sync_key_gate_pages.h"

#include "features/sync/application/sync_key_gate.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::sync {

namespace {
// The task is moved into the parameter of a second coroutine, whose frame keeps it alive after
// this function returns.
template <class F>
void detach(F&& start) {
  [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(start());
}
}  // namespace

KeyGateView keyGateView(bool signedIn, const std::optional<SyncKeyGateState>& state,
                        const std::optional<QString>& evaluationError) {
  // The order sets the priority: being signed out hides an error, and an error hides a missing
  // state. For example, a signed-in user with an error and no state gets the error screen, not
  // startup.
  if (!signedIn) return {KeyGateScreen::signedOut, {}};
  if (evaluationError) return {KeyGateScreen::error, *evaluationError};
  if (!state) return {KeyGateScreen::startup, {}};
  switch (state->status) {
    case SyncKeyGateStatus::required:
      return {KeyGateScreen::gate, {}};
    case SyncKeyGateStatus::failed:
      // An absent message and an empty one both fall back to the general error text, so the error
      // page is not blank.
      return {KeyGateScreen::error,
              state->message && !state->message->isEmpty() ? *state->message
                                                             : AppLocalizations::of().commonUnexpectedError()};
    case SyncKeyGateStatus::allowed:
      break;
  }
  return {KeyGateScreen::application, {}};
}

SyncKeyGatePageViewModel::SyncKeyGatePageViewModel(Actions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

void SyncKeyGatePageViewModel::pair() { detach([this] { return pairTask(); }); }
void SyncKeyGatePageViewModel::recover() { detach([this] { return recoverTask(); }); }

QCoro::Task<void> SyncKeyGatePageViewModel::pairTask() {
  // The page may go away while the pushed page is open; the actions outlive it.
  auto actions = actions_;
  const bool obtained = co_await actions.openPairing();
  if (obtained && actions.reevaluate) actions.reevaluate();
}

QCoro::Task<void> SyncKeyGatePageViewModel::recoverTask() {
  auto actions = actions_;
  const bool obtained = co_await actions.openRecovery();
  if (obtained && actions.reevaluate) actions.reevaluate();
}

void SyncKeyGatePageViewModel::signOut() {
  if (!actions_.signOut) return;
  auto actions = actions_;
  detach([actions] { return actions.signOut(); });
}

void SyncKeyGatePageViewModel::retry() {
  if (actions_.reevaluate) actions_.reevaluate();
  if (actions_.showMessage) actions_.showMessage(AppLocalizations::of().commonRetry());
}

}  // namespace cindral::sync
