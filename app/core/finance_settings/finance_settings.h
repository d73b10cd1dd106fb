#pragma once
// The base currency, the time zone and privacy mode: three settings of the
// key-value table of the current database (so of the active profile),
// published as live values with their defaults, and the two controllers
// that write them. They stay on this device: no sync-outbox record.
//
// A change of the base currency or the time zone also marks the whole
// projection dirty (the database's settings triggers), so the next run
// recomputes everything.

#include <QCoroTask>
#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

#include "core/database/daos/app_kv_dao.h"
#include "core/database/database_providers.h"
#include "core/providers/providers.h"

namespace cindral {

inline constexpr QStringView kBaseCurrencyKey = u"finance.base_currency";
inline constexpr QStringView kTimezoneKey = u"finance.timezone";
inline constexpr QStringView kPrivacyEnabledKey = u"privacy.enabled";
inline constexpr QStringView kDefaultBaseCurrency = u"USD";
inline constexpr QStringView kDefaultTimezone = u"UTC";

// How stored texts read: trimmed and upper-cased, "USD" when blank or absent.
QString baseCurrencyFromStored(const std::optional<QString>& stored);
// Trimmed, "UTC" when blank or absent.
QString timezoneFromStored(const std::optional<QString>& stored);
// True exactly for the text "true".
bool privacyEnabledFromStored(const std::optional<QString>& stored);

inline const StreamProvider<QString> baseCurrencyProvider{
    "baseCurrencyProvider", [](Ref ref) {
      return db::appKvDao(ref.watch(db::appDatabaseProvider)).watch(kBaseCurrencyKey.toString()).map(baseCurrencyFromStored);
    }};

inline const StreamProvider<QString> timezoneProvider{
    "timezoneProvider", [](Ref ref) {
      return db::appKvDao(ref.watch(db::appDatabaseProvider)).watch(kTimezoneKey.toString()).map(timezoneFromStored);
    }};

inline const StreamProvider<bool> privacyModeProvider{
    "privacyModeProvider", [](Ref ref) {
      return db::appKvDao(ref.watch(db::appDatabaseProvider))
          .watch(kPrivacyEnabledKey.toString())
          .map(privacyEnabledFromStored);
    }};

// Writes go to whichever database is current when they are made.
class FinanceSettingsController {
 public:
  explicit FinanceSettingsController(Ref ref) : ref_(std::move(ref)) {}
  // Stores the code trimmed and upper-cased; minor-unit codes are not mapped
  // (the picker offers major currencies only).
  QCoro::Task<void> setBaseCurrency(QString code);
  // Stores the name trimmed, unchecked.
  QCoro::Task<void> setTimezone(QString name);

 private:
  Ref ref_;
};

class PrivacyModeController {
 public:
  explicit PrivacyModeController(Ref ref) : ref_(std::move(ref)) {}
  QCoro::Task<void> setEnabled(bool enabled);
  // The opposite of what the caller sees, whatever is stored meanwhile.
  QCoro::Task<void> toggle(bool current);

 private:
  Ref ref_;
};

inline const Provider<std::shared_ptr<FinanceSettingsController>> financeSettingsControllerProvider{
    "financeSettingsControllerProvider", [](Ref ref) { return std::make_shared<FinanceSettingsController>(ref); },
    Lifetime::KeepAlive};

inline const Provider<std::shared_ptr<PrivacyModeController>> privacyModeControllerProvider{
    "privacyModeControllerProvider", [](Ref ref) { return std::make_shared<PrivacyModeController>(ref); },
    Lifetime::KeepAlive};

}  // namespace cindral
