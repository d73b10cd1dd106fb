/*
 * Runs the sync key gate for the shell by turning the session and the gate provider into a screen
 * name and a message. Session changes and provider updates both end in update(), which reads the
 * two sources afresh and signals only real changes. The gate page's actions open a page under a
 * ticket and suspend until finishPage or the destructor answers it. A true answer makes the gate
 * page invalidate the provider, which the host listens to.
 */
#include "features/sync/presentation/sync_key_gate_host.h"

#include <QPointer>

#include <memory>
#include <optional>


#include "features/auth/application/session_providers.h"
#include "features/sync/application/sync_key_gate.h"
#include "features/sync/application/sync_providers.h"
#include "features/sync/presentation/data_sync_page_flow.h"
#include "features/sync/presentation/sync_key_gate_pages.h"
#include "features/sync/presentation/sync_route_pages.h"
#include "core/providers/completer.h"

namespace cindral::sync {

SyncKeyGateHostModel::SyncKeyGateHostModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope) {
  // The page view model copies these actions into its coroutines, so they can run after the host
  // is gone. Each one checks this pointer before touching the host.
  QPointer<SyncKeyGateHostModel> self(this);
  SyncKeyGatePageViewModel::Actions actions;
  actions.openPairing = [self]() -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await self->openPage(QString::fromLatin1(kPairingPageUrl),
                                      makeNewDevicePairingViewModel(self->scope_, nullptr));
  };
  actions.openRecovery = [self]() -> QCoro::Task<bool> {
    if (!self) co_return false;
    co_return co_await self->openPage(QString::fromLatin1(kRecoveryImportPageUrl),
                                      makeRecoveryImportViewModel(self->scope_, nullptr));
  };
  actions.reevaluate = [self]() {
    if (self) self->scope_.invalidate(syncKeyGateProvider);
  };
  actions.signOut = [self]() -> QCoro::Task<void> {
    if (!self) co_return;
    auto session = self->scope_.read(sessionControllerProvider);
    co_await session->logout();
  };
  actions.showMessage = [self](const QString& text) {
    if (self) emit self->messageRequested(text);
  };
  gatePage_ = new SyncKeyGatePageViewModel(std::move(actions), this);

  // Reading the controller may throw; the host then works without the session signal and still
  // follows the gate provider.
  try {
    auto session = scope_.read(sessionControllerProvider);
    session_ = connect(session.get(), &SessionController::sessionChanged, this, &SyncKeyGateHostModel::update);
  } catch (...) {
  }
  gate_ = scope_.listen(syncKeyGateProvider, [this](const auto&) { update(); });
  update();
}

SyncKeyGateHostModel::~SyncKeyGateHostModel() {
  disconnect(session_);
  // Pages still open end without a key.
  const auto pending = std::exchange(pending_, {});
  // pending_ was emptied first, so a finishPage call made while these callbacks run finds no
  // ticket and cannot answer a page twice.
  for (const auto& done : pending) done(false);
}

QObject* SyncKeyGateHostModel::gatePage() const { return gatePage_; }

void SyncKeyGateHostModel::update() {
  bool signedIn = false;
  try {
    signedIn = scope_.read(sessionControllerProvider)->signedIn();
  } catch (...) {
  }
  std::optional<SyncKeyGateState> state;
  std::optional<QString> error;
  // The gate is read only for a signed-in user. While it loads, both state and error stay empty,
  // which keyGateView turns into the startup screen.
  if (signedIn) {
    try {
      const AsyncValue<SyncKeyGateState> value = scope_.read(syncKeyGateProvider);
      if (value.hasError())
        error = dataSyncErrorText(value.error());
      else if (!value.isLoading() && value.hasValue())
        state = value.value();
    } catch (...) {
      error = dataSyncErrorText(std::current_exception());
    }
  }
  const KeyGateView view = keyGateView(signedIn, state, error);
  QString screen;
  switch (view.screen) {
    case KeyGateScreen::gate:
      screen = QStringLiteral("gate");
      break;
    case KeyGateScreen::error:
      screen = QStringLiteral("error");
      break;
    case KeyGateScreen::startup:
      screen = QStringLiteral("startup");
      break;
    // Signed out and application both land here: in either case the host covers nothing.
    default:
      screen = QStringLiteral("none");
  }
  if (screen == screen_ && view.message == message_) return;
  screen_ = screen;
  message_ = view.message;
  emit changed();
}

QCoro::Task<bool> SyncKeyGateHostModel::openPage(QString url, QObject* viewModel) {
  // Tickets count up from 1 and are not reused by this host, so a late answer for an old page
  // cannot end a newer one.
  const int ticket = ++nextTicket_;
  viewModel->setParent(this);
  compute::Completer<bool> answer;
  QPointer<QObject> model(viewModel);
  pending_.insert(ticket, [answer, model](bool result) mutable {
    if (model) model->deleteLater();
    answer.complete(result);
  });
  // The callback is stored before the signal goes out because a directly connected receiver may
  // call finishPage before emit returns.
  emit pageRequested(ticket, url, viewModel);
  co_return co_await answer.future();
}

void SyncKeyGateHostModel::finishPage(int ticket, bool result) {
  // take() removes the entry, and an unknown or already finished ticket yields an empty function,
  // so repeated calls do nothing.
  const auto done = pending_.take(ticket);
  if (done) done(result);
}

}  // namespace cindral::sync
