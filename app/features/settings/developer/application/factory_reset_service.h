#pragma once
// The factory reset: synchronisation off, every table emptied, the database
// decrypted, its local backups deleted, preferences back to defaults, the
// secure store emptied, the session dropped, logging back to defaults and
// the long-lived providers invalidated, strictly in that order. The tables
// are emptied while the file is still encrypted, so no moment leaves the
// ledger on disk in the clear. The first failing step ends it with its
// error; nothing is rolled back.
//
// The steps are reached through FactoryResetSteps, so that a test can
// record their order; the real steps read every collaborator from the
// provider container when they run.

#include <QCoroTask>
#include <QString>

#include <array>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/providers/providers.h"

namespace cindral {
struct LogSettings;
}

namespace cindral::developer {

// The providers invalidated at the end, in this order.
inline constexpr std::array<std::string_view, 24> kFactoryResetInvalidations{
    "sessionControllerProvider",
    "syncStateProvider",
    "syncPendingCountProvider",
    "themeModeControllerProvider",
    "localeControllerProvider",
    "featureExposureProvider",
    "loggingSettingsControllerProvider",
    "appLockControllerProvider",
    "screenProtectionControllerProvider",
    "navCustomTabsProvider",
    "dashboardWorkspaceProvider",
    "dashboardSyncNoticeProvider",
    "dashboardPendingBackupProvider",
    "accountsProvider",
    "allAccountsProvider",
    "activitiesProvider",
    "assetsProvider",
    "quotesProvider",
    "testDataSeededProvider",
    "kernelResultProvider",
    "portfolioSummaryProvider",
    "holdingsDataProvider",
    "valuationSeriesProvider",
    "performanceMetricsProvider",
};

inline constexpr const char* kFactoryResetLogTag = "工厂重置";

class FactoryResetSteps {
 public:
  virtual ~FactoryResetSteps() = default;
  // Reads the services the reset works with.
  virtual void prepare() = 0;
  virtual AppLogger logger() = 0;
  virtual QCoro::Task<void> switchSyncOff() = 0;
  // The secure-storage flag, and what the file itself says.
  virtual QCoro::Task<bool> encryptionFlagSet() = 0;
  virtual bool databaseFileEncrypted() = 0;
  virtual QCoro::Task<void> decryptDatabase() = 0;
  virtual std::vector<QString> localBackups() = 0;
  virtual void deleteLocalBackup(const QString& path) = 0;
  virtual QCoro::Task<void> clearLocalData() = 0;
  virtual QCoro::Task<void> resetPreferences() = 0;
  virtual QCoro::Task<void> wipeSecureStorage() = 0;
  virtual QCoro::Task<void> invalidateSession(QString reason) = 0;
  // Nothing while no log pipeline runs.
  virtual void applyLogSettings(const LogSettings& settings) = 0;
  virtual void invalidate(std::string_view provider) = 0;
};

// The steps over the application's providers.
std::shared_ptr<FactoryResetSteps> makeFactoryResetSteps(Ref ref);

class FactoryResetService {
 public:
  explicit FactoryResetService(std::shared_ptr<FactoryResetSteps> steps) : steps_(std::move(steps)) {}

  QCoro::Task<void> reset();

 private:
  void invalidateProviders();
  std::shared_ptr<FactoryResetSteps> steps_;
};

extern const Provider<std::shared_ptr<FactoryResetService>> factoryResetServiceProvider;

// After a successful reset: builds the application's views afresh over the
// rebuilt providers, so the first-start state shows without a restart, and
// then shows the notice there. Start-up supplies it; by default nothing
// happens.
using FreshStart = std::function<void(QString notice)>;
inline const Provider<FreshStart> freshStartProvider{"freshStartProvider", [](Ref) { return FreshStart(); },
                                                     Lifetime::KeepAlive};

}  // namespace cindral::developer
