/*
 * Runs both sides of pairing two devices. One side creates an invite, shows its id, code and QR
 * image, and tries to complete it on refresh; after that finish() can emit done. The other side
 * enters the pair id and code, has them checked, then approves with the check code typed from the
 * other device. Each step is a coroutine with a busy flag against a second start, and its errors
 * go out as message signals. Approval is tied to the exact id and code that were checked, so
 * editing either takes the check back.
 */
#include "features/sync/presentation/pairing_page_view_model.h"
#include "features/sync/presentation/pairing_qr.h"

#include <QPointer>

#include "features/sync/data/gateway/sync_gateway.h"
#include "features/sync/data/pairing/sync_pairing_service.h"
#include "core/sync_outbox/sync_time.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::sync {

namespace {
const AppLocalizations& texts() { return AppLocalizations::of(); }

// The outer handle is dropped: a QCoro task starts at once and runs on without it, while the
// wrapper's frame owns the inner task.
template <class F>
void detach(F&& start) {
  [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(start());
}
}  // namespace

PairingPageServices PairingPageServices::of(std::shared_ptr<SyncPairingService> service) {
  PairingPageServices s;
  s.createInvite = [service] { return service->createInvite(); };
  s.complete = [service](PairingInvite invite) { return service->complete(std::move(invite)); };
  s.checkPairing = [service](QString pairId, QString code) {
    return service->checkPairing(std::move(pairId), std::move(code));
  };
  s.approve = [service](QString pairId, QString code, QString checkCode) {
    return service->approve(std::move(pairId), std::move(code), std::move(checkCode));
  };
  s.nowMs = [] { return systemNowMs(); };
  return s;
}

// The error must not be null. Handlers are tried in order, so the two sync types stand before
// std::exception to have their own message() used.
QString pairingErrorMessage(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const SyncPairingException& e) {
    return QString::fromStdString(e.message());
  } catch (const SyncGatewayException& e) {
    return QString::fromStdString(e.message());
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown");
  }
}

PairingPageViewModel::PairingPageViewModel(bool newDevice, PairingPageServices services, QObject* parent)
    : QObject(parent), newDevice_(newDevice), services_(std::move(services)) {
  // expired() and refreshTask() call the clock without testing it, so it must be set.
  if (!services_.nowMs) services_.nowMs = [] { return systemNowMs(); };
}

PairingPageViewModel::~PairingPageViewModel() = default;

bool PairingPageViewModel::hasInvite() const { return invite_ != nullptr; }
// Worked out from the clock on each call. It is false without an invite, so false alone does not
// mean that one is usable.
bool PairingPageViewModel::expired() const { return invite_ && invite_->isExpired(services_.nowMs()); }
QString PairingPageViewModel::pairId() const { return invite_ ? invite_->pairId : QString(); }
QString PairingPageViewModel::code() const { return invite_ ? invite_->code : QString(); }
QString PairingPageViewModel::payload() const { return invite_ ? invite_->payload() : QString(); }
QString PairingPageViewModel::qrImageUrl() const { return pairingQrDataUrl(payload()); }
QString PairingPageViewModel::checkCode() const { return invite_ ? invite_->checkCode() : QString(); }

QString PairingPageViewModel::statusText() const {
  if (!invite_) return {};
  return expired() ? texts().cloudSyncPairingExpired() : texts().cloudSyncPairingWaiting();
}

// Sends changed as well only when the edit takes back a check. With "A1" checked, typing "A12"
// clears sessionChecked_, and going back to "A1" does not restore it; a new check is needed.
void PairingPageViewModel::setPairIdInput(const QString& text) {
  if (text == pairIdInput_) return;
  pairIdInput_ = text;
  emit inputChanged();
  if (sessionChecked_ && text != checkedPairId_) {
    sessionChecked_ = false;
    emit changed();
  }
}

void PairingPageViewModel::setCodeInput(const QString& text) {
  if (text == codeInput_) return;
  codeInput_ = text;
  emit inputChanged();
  if (sessionChecked_ && text != checkedCode_) {
    sessionChecked_ = false;
    emit changed();
  }
}

// The check code is not part of the checked session, so it can be corrected without checking
// again.
void PairingPageViewModel::setCheckCodeInput(const QString& text) {
  if (text == checkCodeInput_) return;
  checkCodeInput_ = text;
  emit inputChanged();
}

void PairingPageViewModel::createInvite() { detach([this] { return createInviteTask(); }); }
void PairingPageViewModel::refresh() { detach([this] { return refreshTask(); }); }
void PairingPageViewModel::check() { detach([this] { return checkTask(); }); }
void PairingPageViewModel::approve() { detach([this] { return approveTask(); }); }

void PairingPageViewModel::finish() {
  if (completed_) emit done(true);
}

QCoro::Task<void> PairingPageViewModel::createInviteTask() {
  if (creating_) co_return;
  QPointer<PairingPageViewModel> self(this);
  creating_ = true;
  // Were this left true, refreshTask() would return at once for the new invite and finish() would
  // report the earlier pairing as done.
  completed_ = false;
  emit changed();
  std::exception_ptr failure;
  try {
    PairingInvite invite = co_await services_.createInvite();
    if (!self) co_return;
    // Replaced only on success, so a failed attempt leaves an earlier invite in place.
    invite_ = std::make_unique<PairingInvite>(std::move(invite));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) emit message(texts().cloudSyncPairingFailed(pairingErrorMessage(failure)));
  creating_ = false;
  emit changed();
}

QCoro::Task<void> PairingPageViewModel::refreshTask() {
  // An expired invite is not sent, and a completed one is not completed twice.
  if (!invite_ || invite_->isExpired(services_.nowMs()) || refreshing_ || completed_) co_return;
  QPointer<PairingPageViewModel> self(this);
  refreshing_ = true;
  emit changed();
  std::exception_ptr failure;
  try {
    co_await services_.complete(*invite_);
    if (!self) co_return;
    completed_ = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    QString text;
    try {
      // Rethrown to read a gateway error's code. "conflict" is shown as still waiting, not as a
      // failure; completed_ stays false and the user can refresh again.
      std::rethrow_exception(failure);
    } catch (const SyncGatewayException& e) {
      text = e.code() == "conflict" ? texts().cloudSyncPairingWaiting()
                                    : texts().cloudSyncPairingFailed(QString::fromStdString(e.message()));
    } catch (...) {
      text = texts().cloudSyncPairingFailed(pairingErrorMessage(failure));
    }
    emit message(text);
  }
  refreshing_ = false;
  emit changed();
}

QCoro::Task<void> PairingPageViewModel::checkTask() {
  if (checking_ || approving_) co_return;
  QPointer<PairingPageViewModel> self(this);
  // The values as sent, to compare with the fields once the answer is in.
  const QString pairId = pairIdInput_;
  const QString code = codeInput_;
  checking_ = true;
  // Closes approval for the length of the check; it stays closed if the check fails or its answer
  // no longer fits the fields.
  sessionChecked_ = false;
  emit changed();
  std::exception_ptr failure;
  try {
    const PairingApprovalCheck result = co_await services_.checkPairing(pairId, code);
    if (!self) co_return;
    // Inputs edited while the check ran name another session.
    // The session's own check code is not shown: the user types the other
    // device's, and the service compares.
    if (pairIdInput_ == pairId && codeInput_ == code) {
      // An answer without a pair id counts as not checked. The values are stored because the
      // setters compare against them and approveTask() sends them.
      sessionChecked_ = !result.pairId.isEmpty();
      checkedPairId_ = pairId;
      checkedCode_ = code;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) emit message(texts().cloudSyncPairingFailed(pairingErrorMessage(failure)));
  checking_ = false;
  emit changed();
}

QCoro::Task<void> PairingPageViewModel::approveTask() {
  // A check and an approval exclude each other, since a check rewrites the values an approval
  // sends. A check code of spaces alone counts as empty.
  if (approving_ || checking_ || !sessionChecked_ || checkCodeInput_.trimmed().isEmpty()) co_return;
  QPointer<PairingPageViewModel> self(this);
  approving_ = true;
  emit changed();
  std::exception_ptr failure;
  try {
    co_await services_.approve(checkedPairId_, checkedCode_, checkCodeInput_);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    // A failure does not clear sessionChecked_, so another check code can be tried without a new
    // check.
    emit message(texts().cloudSyncPairingFailed(pairingErrorMessage(failure)));
  } else {
    emit message(texts().cloudSyncPairingApproved());
    sessionChecked_ = false;  // the session is used up; the fields keep their text
  }
  approving_ = false;
  emit changed();
}

}  // namespace cindral::sync
