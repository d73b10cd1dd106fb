/*
 * Normalises the three settings on reading and writing, so that stored text of any age reads as a
 * usable value.
 */
#include "core/finance_settings/finance_settings.h"

namespace cindral {

QString baseCurrencyFromStored(const std::optional<QString>& stored) {
  const QString code = stored ? stored->trimmed().toUpper() : QString();
  // " eur " reads as "EUR". A blank code passed to setBaseCurrency is stored empty and comes back
  // here as the default.
  return code.isEmpty() ? kDefaultBaseCurrency.toString() : code;
}

QString timezoneFromStored(const std::optional<QString>& stored) {
  // Case is kept, unlike for the currency: "Europe/Berlin" must not become upper case.
  const QString name = stored ? stored->trimmed() : QString();
  return name.isEmpty() ? kDefaultTimezone.toString() : name;
}

// An absent value compares unequal, so privacy is off until "true" is stored; "TRUE" also reads as
// off.
bool privacyEnabledFromStored(const std::optional<QString>& stored) { return stored == QStringLiteral("true"); }

QCoro::Task<void> FinanceSettingsController::setBaseCurrency(QString code) {
  const auto dao = db::appKvDao(ref_.read(db::appDatabaseProvider));
  co_await dao.write(kBaseCurrencyKey.toString(), code.trimmed().toUpper());
}

QCoro::Task<void> FinanceSettingsController::setTimezone(QString name) {
  const auto dao = db::appKvDao(ref_.read(db::appDatabaseProvider));
  co_await dao.write(kTimezoneKey.toString(), name.trimmed());
}

QCoro::Task<void> PrivacyModeController::setEnabled(bool enabled) {
  const auto dao = db::appKvDao(ref_.read(db::appDatabaseProvider));
  co_await dao.write(kPrivacyEnabledKey.toString(), enabled ? QStringLiteral("true") : QStringLiteral("false"));
}

QCoro::Task<void> PrivacyModeController::toggle(bool current) { co_await setEnabled(!current); }

}  // namespace cindral
