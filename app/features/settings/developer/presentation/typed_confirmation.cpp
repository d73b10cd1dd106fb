/*
 * Holds the state behind a dialog that asks for a typed word, with the texts and the word picked
 * by kind. Edits emit changed, on which the dialog reads again whether it may confirm; confirm and
 * cancel both end in finish, which sends the one answer.
 */
#include "features/settings/developer/presentation/typed_confirmation.h"

#include "l10n/generated/app_localizations.h"

namespace cindral::developer {

bool typedWordMatches(const QString& typed, const QString& word) { return typed.trimmed() == word; }

TypedConfirmation::TypedConfirmation(Kind kind, QObject* parent) : QObject(parent), kind_(kind) {}

QString TypedConfirmation::title() const {
  const auto& t = AppLocalizations::of();
  return kind_ == Kind::localData ? t.developerDeleteLocalDataConfirmTitle() : t.cloudSyncDeleteAccount();
}

QString TypedConfirmation::message() const {
  const auto& t = AppLocalizations::of();
  return kind_ == Kind::localData ? t.developerDeleteLocalDataConfirmMessage() : t.cloudSyncDeleteAccountWarning();
}

QString TypedConfirmation::fieldLabel() const {
  const auto& t = AppLocalizations::of();
  return kind_ == Kind::localData ? t.developerDeleteLocalDataConfirmLabel() : t.cloudSyncDeleteAccountConfirmLabel();
}

QString TypedConfirmation::confirmLabel() const {
  const auto& t = AppLocalizations::of();
  return kind_ == Kind::localData ? t.developerDeleteLocalData() : t.cloudSyncDeleteAccount();
}

QString TypedConfirmation::deleteLocalLabel() const { return AppLocalizations::of().cloudSyncDeleteLocalData(); }

// The word is a fixed constant and not localized, unlike the labels around it.
QString TypedConfirmation::word() const {
  return QString::fromLatin1(kind_ == Kind::localData ? kDeleteLocalDataWord : kDeleteCloudAccountWord);
}

void TypedConfirmation::setText(const QString& text) {
  // An unchanged value emits nothing, so a field bound both ways does not loop.
  if (text == text_) return;
  text_ = text;
  emit changed();
}

void TypedConfirmation::setDeleteLocal(bool value) {
  if (value == deleteLocal_) return;
  deleteLocal_ = value;
  emit changed();
}

void TypedConfirmation::confirm() {
  if (canConfirm()) finish(true);
}

void TypedConfirmation::cancel() { finish(false); }

// The first answer wins: done_ is set before the signal goes out, so a slot that calls cancel
// while handling finished sends no second answer.
void TypedConfirmation::finish(bool confirmed) {
  if (done_) return;
  done_ = true;
  emit finished(confirmed);
}

}  // namespace cindral::developer
