/*
 * Returns the app's local state to its defaults as one coroutine. The service fixes the order of
 * the steps, while a private class carries out each one through services read from the provider
 * container. Local data is emptied first, then the database is decrypted, and only then are the
 * backups, preferences and stored secrets removed. Once the stores are reset, the session and a
 * list of providers are invalidated. An exception from any step ends the run there, and nothing
 * already done is undone.
 */
#include "features/settings/developer/application/factory_reset_service.h"

#include <functional>
#include <unordered_map>

#include "core/lock/app_lock_controller.h"
#include "features/dashboard/data/nav_custom_tabs.h"
#include "core/theme/app_theme.h"
#include "core/database/maintenance/database_encryption_key_service.h"
#include "core/database/maintenance/database_files.h"
#include "core/database/maintenance/database_maintenance_controller.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/localization/locale_controller.h"
#include "core/logging/log_pipeline.h"
#include "core/logging/log_settings.h"
#include "core/logging/logging_providers.h"
#include "core/logging/settings/logging_settings_controller.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/security/security_providers.h"
#include "core/security_storage/secure_storage_providers.h"
#include "core/security_storage/secure_storage_service.h"
#include "features/accounts/data/account_repository.h"
#include "features/activities/data/activity_repository.h"
#include "features/assets/data/asset_repository.h"
#include "features/auth/application/auth_providers.h"
#include "features/auth/application/session_providers.h"
#include "features/dashboard/data/dashboard_sync_service.h"
#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/data/valuation_providers.h"
#include "features/settings/developer/data/test_data_service.h"
#include "features/sync/application/sync_providers.h"
#include "core/sync_outbox/sync_state_repository.h"

namespace cindral::developer {

namespace {

// The file must be readable without a key before the key is deleted.
constexpr const char* kStillEncrypted = "数据库仍处于加密状态，恢复出厂设置已停止，密钥未删除。";

// Gets its services in two ways: the four members are fetched once by prepare() and held, while
// the other steps read their provider at the moment they run.
class ProviderFactoryResetSteps final : public FactoryResetSteps {
 public:
  explicit ProviderFactoryResetSteps(Ref ref) : ref_(ref) {}

  // Must run before the steps that use the four members, which are null until then;
  // encryptionFlagSet(), for instance, would dereference a null keys_. Holding shared pointers
  // also keeps these same instances alive until the steps object is gone.
  void prepare() override {
    preferences_ = ref_.read(preferencesServiceProvider);
    secureStorage_ = ref_.read(secureStorageServiceProvider);
    keys_ = ref_.read(db::databaseEncryptionKeyServiceProvider);
    maintenance_ = ref_.read(db::databaseMaintenanceControllerProvider);
  }

  AppLogger logger() override { return ref_.read(appLoggerProvider).child(QString::fromUtf8(kFactoryResetLogTag)); }

  QCoro::Task<void> switchSyncOff() override {
    // The local pointer lives in the coroutine frame, so the repository stays alive while the call
    // below is suspended.
    std::shared_ptr<sync::SyncStateRepository> repository = ref_.read(sync::syncStateRepositoryProvider);
    co_await repository->setEnabled(false);
  }

  // Reports what the key service has recorded, whereas databaseFileEncrypted() asks the
  // maintenance controller. The two can differ, so reset() consults both.
  QCoro::Task<bool> encryptionFlagSet() override { co_return co_await keys_->isEnabled(); }
  bool databaseFileEncrypted() override { return maintenance_->isEncryptionEnabled(); }
  QCoro::Task<void> decryptDatabase() override { co_await maintenance_->setEncryptionEnabled(false); }

  // Copies the paths out first, so the caller deletes backups only after this walk over the list
  // has finished.
  std::vector<QString> localBackups() override {
    std::vector<QString> paths;
    for (const db::DatabaseBackupInfo& backup : maintenance_->localBackups()) paths.push_back(backup.path);
    return paths;
  }
  void deleteLocalBackup(const QString& path) override { maintenance_->deleteLocalBackup(path); }

  // Read now: a restore or an encryption change may have swapped the
  // database since the container was built.
  QCoro::Task<void> clearLocalData() override {
    std::shared_ptr<LocalDataResetService> reset = ref_.read(localDataResetServiceProvider);
    co_await reset->clear(true);
  }

  QCoro::Task<void> resetPreferences() override { co_await preferences_->resetAppPreferences(); }
  QCoro::Task<void> wipeSecureStorage() override { co_await secureStorage_->deleteAll(); }

  // The reason is taken by value so that the coroutine frame owns it; a reference could dangle
  // once the coroutine suspends.
  QCoro::Task<void> invalidateSession(QString reason) override {
    std::shared_ptr<AuthRepository> auth = ref_.read(authRepositoryProvider);
    co_await auth->invalidateSession(std::move(reason));
  }

  void applyLogSettings(const LogSettings& settings) override {
    // With no current pipeline there is nothing to update, and the step does nothing.
    if (auto pipeline = LogPipeline::current()) pipeline->applySettings(settings);
  }

  // The caller passes names only, while invalidating needs the typed provider object, so this
  // table joins the two. A name without an entry is ignored silently: adding one to
  // kFactoryResetInvalidations has no effect until it is added here too.
  void invalidate(std::string_view provider) override {
    // Built once, on the first call, and shared by all instances. The lambdas therefore capture
    // nothing and receive the Ref as an argument; a captured one would tie every later instance to
    // the first. The keys view string literals, which stay valid for the whole run.
    static const std::unordered_map<std::string_view, std::function<void(Ref&)>> table{
        {"sessionControllerProvider", [](Ref& r) { r.invalidate(sessionControllerProvider); }},
        {"syncStateProvider", [](Ref& r) { r.invalidate(sync::syncStateProvider); }},
        {"syncPendingCountProvider", [](Ref& r) { r.invalidate(sync::syncPendingCountProvider); }},
        {"themeModeControllerProvider", [](Ref& r) { r.invalidate(themeModeControllerProvider); }},
        {"localeControllerProvider", [](Ref& r) { r.invalidate(localeControllerProvider); }},
        {"featureExposureProvider", [](Ref& r) { r.invalidate(featureExposureProvider); }},
        {"loggingSettingsControllerProvider", [](Ref& r) { r.invalidate(loggingSettingsControllerProvider); }},
        {"appLockControllerProvider", [](Ref& r) { r.invalidate(appLockControllerProvider); }},
        {"screenProtectionControllerProvider", [](Ref& r) { r.invalidate(screenProtectionControllerProvider); }},
        {"navCustomTabsProvider", [](Ref& r) { r.invalidate(navCustomTabsProvider); }},
        {"dashboardWorkspaceProvider", [](Ref& r) { r.invalidate(dashboard::dashboardWorkspaceProvider); }},
        {"dashboardSyncNoticeProvider", [](Ref& r) { r.invalidate(dashboard::dashboardSyncNoticeProvider); }},
        {"dashboardPendingBackupProvider", [](Ref& r) { r.invalidate(dashboard::dashboardPendingBackupProvider); }},
        {"accountsProvider", [](Ref& r) { r.invalidate(accounts::accountsProvider); }},
        {"allAccountsProvider", [](Ref& r) { r.invalidate(accounts::allAccountsProvider); }},
        {"activitiesProvider", [](Ref& r) { r.invalidate(activities::activitiesProvider); }},
        {"assetsProvider", [](Ref& r) { r.invalidate(assets::assetsProvider); }},
        {"quotesProvider", [](Ref& r) { r.invalidate(assets::quotesProvider); }},
        {"testDataSeededProvider", [](Ref& r) { r.invalidate(testDataSeededProvider); }},
        {"kernelResultProvider", [](Ref& r) { r.invalidate(portfolio::kernelResultProvider); }},
        {"portfolioSummaryProvider", [](Ref& r) { r.invalidate(portfolio::portfolioSummaryProvider); }},
        {"holdingsDataProvider", [](Ref& r) { r.invalidate(portfolio::holdingsDataProvider); }},
        {"valuationSeriesProvider", [](Ref& r) { r.invalidate(portfolio::valuationSeriesProvider); }},
        {"performanceMetricsProvider", [](Ref& r) { r.invalidate(portfolio::performanceMetricsProvider); }},
    };
    if (auto it = table.find(provider); it != table.end()) it->second(ref_);
  }

 private:
  Ref ref_;
  // This and the three pointers below are filled by prepare().
  std::shared_ptr<PreferencesService> preferences_;
  std::shared_ptr<SecureStorageService> secureStorage_;
  std::shared_ptr<db::DatabaseEncryptionKeyService> keys_;
  std::shared_ptr<db::DatabaseMaintenanceController> maintenance_;
};

}  // namespace

// The result comes back unprepared, so its user has to call prepare() first, as reset() does.
std::shared_ptr<FactoryResetSteps> makeFactoryResetSteps(Ref ref) {
  return std::make_shared<ProviderFactoryResetSteps>(ref);
}

// A failure leaves the work half done by design of the order: if decryptDatabase() throws, the
// tables are already empty, but the backups, preferences and secure storage have not been touched
// by the later steps.
QCoro::Task<void> FactoryResetService::reset() {
  // Keeps the steps alive across each suspension. The service itself must also outlive the
  // coroutine, because invalidateProviders() reads steps_ near the end.
  std::shared_ptr<FactoryResetSteps> steps = steps_;
  steps->prepare();
  const AppLogger logger = steps->logger();
  logger.warning(QStringLiteral("开始恢复出厂设置"));
  // Comes before the tables are emptied, so sync is already marked as off when the local rows
  // disappear.
  co_await steps->switchSyncOff();

  // Emptied while still encrypted: decrypting first would leave the whole
  // ledger readable on disk if the process died before the tables were
  // cleared, with the keyring still saying the file is encrypted.
  co_await steps->clearLocalData();

  // The flag alone may disagree with the file: an encrypted file whose key
  // is deleted below could never be opened again.
  const bool flagged = co_await steps->encryptionFlagSet();
  // Either sign is enough. A cleared flag with an encrypted file still leads to decryption, as
  // does a set flag with a plain file; only when both say no is the block skipped.
  if (flagged || steps->databaseFileEncrypted()) {
    co_await steps->decryptDatabase();
    // Asks about the file again, because a decryption that returns without throwing is not taken
    // as proof. Throwing here stops the run before the key is wiped.
    if (steps->databaseFileEncrypted()) {
      logger.error(QString::fromUtf8(kStillEncrypted));
      throw db::DatabaseMaintenanceException(kStillEncrypted);
    }
  }

  // After the decryption, which keeps a copy of the file it replaced.
  for (const QString& backup : steps->localBackups()) steps->deleteLocalBackup(backup);
  co_await steps->resetPreferences();
  // The point of no return for the database key. It is reached only if the file was reported as
  // unencrypted above.
  co_await steps->wipeSecureStorage();
  co_await steps->invalidateSession(QStringLiteral("factory_reset"));
  // Goes straight to the running pipeline, so when there is one, the closing message below is
  // already logged under the default settings.
  steps->applyLogSettings(LogSettings::defaults());
  // Left until the stores are cleared, so that a provider built again after this does not pick up
  // data that is about to be deleted.
  invalidateProviders();
  logger.warning(QStringLiteral("本地数据已恢复出厂设置"));
}

// Goes through the names in the order of the list, which matters if one provider's invalidation
// affects another.
void FactoryResetService::invalidateProviders() {
  for (std::string_view provider : kFactoryResetInvalidations) steps_->invalidate(provider);
}

// The Ref handed to this builder is stored inside the steps and used long after the builder
// returns, each time a step reads or invalidates a provider.
const Provider<std::shared_ptr<FactoryResetService>> factoryResetServiceProvider{
    "factoryResetServiceProvider",
    [](Ref ref) { return std::make_shared<FactoryResetService>(makeFactoryResetSteps(ref)); }, Lifetime::KeepAlive};

}  // namespace cindral::developer
