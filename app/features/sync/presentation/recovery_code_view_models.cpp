/*
 * Backs the two recovery pages with coroutines that call injected service functions and report
 * through signals. The first page loads the phrase once asked, then masks, reveals or copies the
 * stored text. The second computes the typed phrase's fingerprint, compares it with the registered
 * one and imports only on a match. Both use a busy flag to turn away a second start.
 */
#include "features/sync/presentation/recovery_code_view_models.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>
#include <QPointer>
#include <QStringList>

#include "features/sync/data/gateway/sync_gateway.h"
#include "features/sync/data/pairing/sync_pairing_service.h"
#include "l10n/generated/app_localizations.h"
#include "features/sync/presentation/pairing_page_view_model.h"

namespace cindral::sync {

namespace {
const AppLocalizations& texts() { return AppLocalizations::of(); }

// Runs a task that nobody awaits. The task is passed as a parameter so that it lives in the
// coroutine's own frame after detach returns; a capture would die with the temporary lambda.
template <class F>
void detach(F&& start) {
  [](auto task) -> QCoro::Task<void> { co_await std::move(task); }(start());
}

// Qt on Windows maps a MIME type of this shape to the native clipboard format named in the quotes.
QString windowsFormat(const char* name) {
  return QStringLiteral("application/x-qt-windows-mime;value=\"%1\"").arg(QLatin1String(name));
}
}  // namespace

QMimeData* secretClipboardData(const QString& text) {
  auto* data = new QMimeData;
  data->setText(text);
  // A four-byte zero is a DWORD 0, which answers no to the two "Can" formats; the "Exclude" format
  // works by being present.
  const QByteArray dwordZero(4, '\0');
  data->setData(windowsFormat("ExcludeClipboardContentFromMonitorProcessing"), dwordZero);
  data->setData(windowsFormat("CanIncludeInClipboardHistory"), dwordZero);
  data->setData(windowsFormat("CanUploadToCloudClipboard"), dwordZero);
  data->setData(QStringLiteral("x-kde-passwordManagerHint"), QByteArrayLiteral("secret"));
  return data;
}


RecoveryCodePageViewModel::Services RecoveryCodePageViewModel::Services::of(
    std::shared_ptr<SyncPairingService> service) {
  Services s;
  s.recoveryPhrase = [service] { return service->recoveryPhrase(); };
  // The clipboard takes ownership of the data; without a clipboard it is deleted here, so the
  // caller hands it over in either case.
  s.setClipboard = [](QMimeData* data) {
    if (auto* clipboard = QGuiApplication::clipboard())
      clipboard->setMimeData(data);
    else
      delete data;
  };
  return s;
}

RecoveryCodePageViewModel::RecoveryCodePageViewModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

// The mask has the same 24 groups for each phrase, so it gives away no word lengths.
QString RecoveryCodePageViewModel::shownText() const {
  if (!phrase_) return {};
  if (revealed_) return *phrase_;
  QStringList masked;
  for (int i = 0; i < 24; ++i) masked << QStringLiteral("••••");
  return masked.join(u' ');
}

void RecoveryCodePageViewModel::loadPhrase() { detach([this] { return loadPhraseTask(); }); }

QCoro::Task<void> RecoveryCodePageViewModel::loadPhraseTask() {
  if (loading_) co_return;
  // The page may be destroyed while the task is suspended; the pointer then reads null and no
  // member may be touched.
  QPointer<RecoveryCodePageViewModel> self(this);
  loading_ = true;
  emit changed();
  // Keeping the error until after the handler lets one check of self cover both outcomes. On
  // failure a phrase loaded earlier stays as it was.
  std::exception_ptr failure;
  try {
    QString phrase = co_await services_.recoveryPhrase();
    if (!self) co_return;
    phrase_ = std::move(phrase);
    revealed_ = true;
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) emit message(texts().cloudSyncPairingFailed(pairingErrorMessage(failure)));
  loading_ = false;
  emit changed();
}

void RecoveryCodePageViewModel::toggleRevealed() {
  if (!phrase_) return;
  revealed_ = !revealed_;
  emit changed();
}

// Copies the real words even while the page shows the mask.
void RecoveryCodePageViewModel::copy() {
  if (!phrase_) return;
  if (services_.setClipboard) services_.setClipboard(secretClipboardData(*phrase_));
  emit message(texts().cloudSyncRecoveryCopy());
}

RecoveryCodeImportViewModel::Services RecoveryCodeImportViewModel::Services::of(
    std::shared_ptr<SyncPairingService> service, std::shared_ptr<SyncGateway> gateway) {
  Services s;
  s.fingerprint = [service](QString phrase) { return service->recoveryPhraseFingerprint(std::move(phrase)); };
  s.registeredFingerprint = [gateway]() -> QCoro::Task<std::optional<std::string>> {
    const SyncCursorSummary cursor = co_await gateway->cursor();
    co_return cursor.keyFingerprint;
  };
  s.importPhrase = [service](QString phrase) { return service->importRecoveryPhrase(std::move(phrase)); };
  return s;
}

RecoveryCodeImportViewModel::RecoveryCodeImportViewModel(Services services, QObject* parent)
    : QObject(parent), services_(std::move(services)) {}

void RecoveryCodeImportViewModel::setText(const QString& text) {
  if (text == text_) return;
  text_ = text;
  emit textChanged();
}

void RecoveryCodeImportViewModel::importPhrase() { detach([this] { return importTask(); }); }

QCoro::Task<void> RecoveryCodeImportViewModel::importTask() {
  if (importing_) co_return;
  QPointer<RecoveryCodeImportViewModel> self(this);
  // A copy, so that the phrase checked is the phrase imported even if the user edits the field
  // meanwhile.
  const QString phrase = text_;
  importing_ = true;
  emit changed();
  std::exception_ptr failure;
  bool imported = false;
  try {
    const QString fingerprint = co_await services_.fingerprint(phrase);
    const std::optional<std::string> registered = co_await services_.registeredFingerprint();
    if (!self) co_return;
    // An empty registered fingerprint counts as none: there is nothing to compare with, so nothing
    // is imported.
    if (!registered || registered->empty()) {
      emit message(texts().cloudSyncRecoveryNoFingerprint());
    } else if (QString::fromStdString(*registered) != fingerprint) {
      emit message(texts().cloudSyncRecoveryMismatch());
    } else {
      co_await services_.importPhrase(phrase);
      if (!self) co_return;
      imported = true;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) emit message(texts().cloudSyncPairingFailed(pairingErrorMessage(failure)));
  importing_ = false;
  emit changed();
  // Closing comes last, after the busy flag is cleared, because a handler of done may end the
  // page.
  if (imported) {
    emit message(texts().cloudSyncRecoveryImported());
    emit done(true);
  }
}

}  // namespace cindral::sync
