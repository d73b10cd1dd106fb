/*
 * Shows the profiles held by PreferencesService and passes create, switch and delete on to it.
 * Rows are computed on each read and not cached, so the operations emit rowsChanged once the
 * service has finished.
 */
#include "features/settings/presentation/profiles_view_model.h"

#include <QVariantMap>

#include "core/preferences/preferences_service.h"
#include "l10n/generated/app_localizations.h"

namespace cindral {

ProfilesViewModel::ProfilesViewModel(std::shared_ptr<PreferencesService> preferences, QObject* parent)
    : QObject(parent), preferences_(std::move(preferences)) {}

QVariantList ProfilesViewModel::rows() const {
  const auto& l10n = AppLocalizations::of();
  const QString active = preferences_->activeProfile();
  QVariantList out;
  for (const QString& name : preferences_->profiles()) {
    const bool isActive = name == active;
    // The default profile shows a translated title instead of its stored name, and its row is
    // marked as not deletable.
    const bool isDefault = name == PreferencesService::kDefaultProfile;
    out.append(QVariantMap{
        {QStringLiteral("name"), name},
        {QStringLiteral("title"), isDefault ? l10n.profilesDefault() : name},
        {QStringLiteral("subtitle"), isActive ? l10n.profilesActive() : QString()},
        {QStringLiteral("active"), isActive},
        {QStringLiteral("deletable"), !isDefault},
        {QStringLiteral("tappable"), !isActive},
    });
  }
  return out;
}

bool ProfilesViewModel::validateNewName(const QString& text) {
  const QString trimmed = text.trimmed();
  QString error;
  switch (profileNameProblem(trimmed)) {
    case ProfileNameProblem::none:
      break;
    case ProfileNameProblem::empty:
      // An empty name is refused without setting an error text.
      return false;
    case ProfileNameProblem::tooLong:
      error = AppLocalizations::of().profilesNameTooLong();
      break;
    default:
      error = AppLocalizations::of().profilesNameInvalid();
      break;
  }
  // Signals only a real change, so typing on within the same problem does not notify the page at
  // each key. A valid name leaves error empty and so clears the old message.
  if (error != createError_) {
    createError_ = error;
    emit createErrorChanged();
  }
  return error.isEmpty();
}

void ProfilesViewModel::clearCreateError() {
  if (createError_.isEmpty()) return;
  createError_.clear();
  emit createErrorChanged();
}

QCoro::Task<void> ProfilesViewModel::createProfile(QString text) {
  // Checked again here, so a caller that skipped validation cannot create a bad name. The text is
  // then trimmed just as it was for the check.
  if (!validateNewName(text)) co_return;
  co_await preferences_->createProfile(text.trimmed());
  emit rowsChanged();
}

QCoro::Task<void> ProfilesViewModel::switchTo(QString name) {
  // Choosing the active profile again does nothing, and so shows no restart message.
  if (name == preferences_->activeProfile()) co_return;
  co_await preferences_->setActiveProfile(name);
  emit rowsChanged();
  emit snackbar(AppLocalizations::of().profilesRestart());
}

QCoro::Task<void> ProfilesViewModel::removeProfile(QString name) {
  co_await preferences_->deleteProfile(name);
  emit rowsChanged();
}

}  // namespace cindral
