#include "bootstrap/bootstrap.h"

#include <QCoreApplication>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTimer>

#include <chrono>
#include <coroutine>
#include <utility>

#include "bootstrap/failure_screens.h"
#include "bootstrap/global_error_handler.h"
#include "bootstrap/lifecycle_listener.h"
#include "bootstrap/plugin_registrant.h"
#include "cindral/engine/module_api.h"
#include "core/csv/csv_file_picker_provider.h"
#include "core/database/app_database.h"
#include "core/exposure/feature_gate.h"
#include "core/database/daos/database_check_store.h"
#include "core/database/maintenance/encryption_conversion.h"
#include "core/logging/log_pipeline.h"
#include "core/logging/logging_providers.h"
#include "core/network/channel_network_info.h"
#include "core/network/interceptors/network_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/security/security_providers.h"
#include "core/security_polkit/polkit_device_credential.h"
#include "core/security_storage/secure_storage_service.h"
#include "core/window/frame_marks.h"
#include "core/window/window_size_service.h"
#include "features/assets/presentation/portfolio_refresh.h"
#include "features/export/data/export_file_saver.h"
#include "features/export/data/export_providers.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/settings/developer/application/factory_reset_service.h"
#include "l10n/generated/l10n_object.h"

namespace cindral {

namespace {

// Resumes the awaiting coroutine on the UI thread after the view's next
// frame on screen, or after the time-out, whichever comes first. Its own
// receiver, so that a second frame signalled before the first is handled
// finds nothing to resume (QCoro's signal awaiter would resume a finished
// wait there).
class NextFrame {
 public:
  NextFrame(QQuickWindow& view, std::chrono::milliseconds timeout) : view_(&view), timeout_(timeout) {}
  bool await_ready() const noexcept { return view_.isNull(); }
  void await_suspend(std::coroutine_handle<> awaiting) {
    auto* waiter = new Waiter(awaiting);
    QObject::connect(view_.data(), &QQuickWindow::frameSwapped, waiter, &Waiter::finish, Qt::QueuedConnection);
    QObject::connect(view_.data(), &QObject::destroyed, waiter, &Waiter::finish, Qt::QueuedConnection);
    QTimer::singleShot(timeout_, waiter, &Waiter::finish);
  }
  void await_resume() const noexcept {}

 private:
  class Waiter : public QObject {
   public:
    explicit Waiter(std::coroutine_handle<> awaiting) : awaiting_(awaiting) {}
    void finish() {
      if (!awaiting_) return;
      // Deleted on a later turn: calls already queued for it are dropped then.
      deleteLater();
      std::exchange(awaiting_, nullptr).resume();
    }

   private:
    std::coroutine_handle<> awaiting_;
  };

  QPointer<QQuickWindow> view_;
  std::chrono::milliseconds timeout_;
};

std::unique_ptr<ProviderContainer>& scopeSlot() {
  static std::unique_ptr<ProviderContainer> scope;
  return scope;
}

}  // namespace

ProviderContainer* AppScope::current() { return scopeSlot().get(); }

ProviderContainer& AppScope::create(std::vector<Override> overrides) {
  scopeSlot() = std::make_unique<ProviderContainer>(std::move(overrides));
  FeatureGate::setProviderScope(scopeSlot().get());
  if (auto* app = QCoreApplication::instance()) {
    // Released at quit, after the log pipeline is disposed.
    QObject::connect(app, &QCoreApplication::aboutToQuit, app, [] { AppScope::release(); });
  }
  return *scopeSlot();
}

void AppScope::release() {
  FeatureGate::setProviderScope(nullptr);
  scopeSlot().reset();
}

QtStartupPlatform::QtStartupPlatform(engine::EngineHost& host, RootViewFactory rootView,
                                     StartupFrameFactory startupFrame, RootViewPreload preload)
    : host_(host), rootView_(std::move(rootView)), startupFrame_(std::move(startupFrame)), preload_(std::move(preload)) {}

void QtStartupPlatform::ensureUiBindings() {
  static bool registered = false;
  if (!registered) {
    registerL10nQmlSingleton();
    registerFeatureGateQmlType();
  }
  registered = true;
}

AppEnv QtStartupPlatform::buildEnvironment() { return AppEnv::fromBuildSettings(); }

AppLogger QtStartupPlatform::createRootLogger(const AppEnv& env) { return AppLogger::create(env); }

QCoro::Task<std::optional<QString>> QtStartupPlatform::resolveLogDirectory() {
  const QString support = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
  if (support.isEmpty()) co_return std::optional<QString>();
  co_return std::optional<QString>(support + QStringLiteral("/logs"));
}

void QtStartupPlatform::initializeLogPipeline(std::optional<QString> folder, const LogSettings& settings) {
  LogPipeline::initialize(std::move(folder), settings);
}

QCoro::Task<std::shared_ptr<PreferencesService>> QtStartupPlatform::createPreferences(AppLogger logger) {
  std::shared_ptr<PreferencesService> preferences = co_await PreferencesService::create(std::move(logger));
  co_return preferences;
}

void QtStartupPlatform::applyLogSettings(const LogSettings& settings) {
  if (auto pipeline = LogPipeline::current()) pipeline->applySettings(settings);
}

QCoro::Task<void> QtStartupPlatform::initializeWindowSize(std::shared_ptr<PreferencesService> preferences) {
  co_await cindral::initializeWindowSize(std::move(preferences), &host_.view());
}

void QtStartupPlatform::installGlobalErrorHandler(const AppLogger& rootLogger) {
  GlobalErrorHandler::install(rootLogger, &host_.qmlEngine());
}

QCoro::Task<void> QtStartupPlatform::showStartupFrame(std::shared_ptr<PreferencesService> preferences) {
  QQuickItem* frame = startupFrame_ && preferences ? startupFrame_(host_, *preferences) : nullptr;
  // The loader thread reads the root view's files meanwhile; the main
  // thread would otherwise wait for them when it builds the view.
  if (preload_) preload_(host_);
  if (!frame) co_return;
  QQuickWindow& view = host_.view();
  host_.setStartupItem(frame);
  // The window's first frame on screen, for the window benchmark.
  markNextFrame("window");
  // A hidden view draws its first frame off screen for the runner, which
  // then shows it; nothing to wait for here.
  if (!view.isVisible()) co_return;
  // Going on after the frame's sync instead gains nothing: the threaded
  // render loop holds the UI thread until the first frame after an expose
  // is swapped (on a fresh home that frame also compiles the driver's
  // first shaders; bench_window under Xvfb, first_frame_ms).
  co_await NextFrame(view, std::chrono::milliseconds(1000));
}

bool QtStartupPlatform::isLogFileOutputAvailable() {
  auto pipeline = LogPipeline::current();
  return pipeline && pipeline->isFileOutputAvailable();
}

std::shared_ptr<LogHistory> QtStartupPlatform::logHistory() {
  if (auto pipeline = LogPipeline::current()) return pipeline->history();
  return currentOrStandaloneLogHistory();
}

std::shared_ptr<SecureStorageService> QtStartupPlatform::createSecureStorage(AppLogger logger) {
  return SecureStorageService::createDefault(std::move(logger));
}

void QtStartupPlatform::prepareDatabaseFiles(const QString& name) { db::prepareDatabaseFilesAtStart(name); }

db::DatabaseFileState QtStartupPlatform::databaseFileState(const QString& name) { return db::databaseFileState(name); }

std::optional<QString> QtStartupPlatform::backupBeforeMigration(const QString& name,
                                                                const std::optional<QString>& key) {
  return db::backupBeforeMigration(name, key);
}

std::shared_ptr<db::AppDatabase> QtStartupPlatform::createDatabase(const QString& name,
                                                                   const std::optional<QString>& key,
                                                                   AppLogger logger) {
  return db::AppDatabase::create(name, key, std::move(logger));
}

void QtStartupPlatform::installLifecycleListener() { LifecycleListener::installForLogPipeline(); }

void QtStartupPlatform::prepareLedger(std::shared_ptr<db::AppDatabase> database, AppLogger logger) {
  // Runs on by itself once its job is queued.
  portfolio::ensureLedgerFxPairs(std::move(database), std::move(logger));
}

void QtStartupPlatform::runApp(std::vector<Override> overrides) {
  // Beyond the start-up overrides: what only the running program can supply,
  // the connectivity channels of the engine and the database self-check store.
  overrides.push_back(networkInfoProvider.overrideWithValue(
      std::shared_ptr<NetworkInfo>(std::make_shared<ChannelNetworkInfo>(host_))));
  overrides.push_back(db::databaseCheckStoreOverride());
  // The lock's device credential: the desktop's polkit agent over the system bus.
  overrides.push_back(biometricPlatformProvider.overrideWith([](Ref ref) -> std::shared_ptr<BiometricPlatform> {
    return polkit::DeviceCredentialPlatform::overSystemBus(ref.read(taggedLoggerProvider(QStringLiteral("应用锁"))));
  }));
  std::shared_ptr<SaveFileDialog> dialogs = ModulePlugins::current().fileDialogs;
  overrides.push_back(saveFileDialogProvider.overrideWithValue(dialogs ? dialogs : channelSaveFileDialog(host_)));
  std::shared_ptr<OpenFileDialog> openDialog = channelOpenFileDialog(host_);
  overrides.push_back(
      csvFilePickerProvider.overrideWithValue(std::shared_ptr<CsvFilePicker>(std::make_shared<FileSelectorCsvFilePicker>(openDialog))));
  overrides.push_back(exporting::openFileDialogProvider.overrideWithValue(openDialog));
  // Asset screens refresh the portfolio numbers after a change the projection must see.
  assets::setPortfolioRefreshHook([](ProviderContainer& scope, bool) { scope.invalidate(portfolio::kernelResultProvider); });
  // After a factory reset the root view is made again over the same scope,
  // whose providers the reset invalidated: the first-start screens without a
  // restart. Deferred, so the page that asked finishes first; the old view
  // goes before the new one is made, so only one router is ever live.
  overrides.push_back(developer::freshStartProvider.overrideWithValue(developer::FreshStart([this](QString notice) {
    QTimer::singleShot(0, QCoreApplication::instance(), [this, notice] {
      host_.setRootItem(nullptr);
      QTimer::singleShot(0, QCoreApplication::instance(), [this, notice] {
        ProviderContainer* current = AppScope::current();
        QQuickItem* root = current && rootView_ ? rootView_(host_, *current) : nullptr;
        if (!root) return;
        host_.setRootItem(root);
        // The new view's snack bar host takes the notice once it is laid out.
        QTimer::singleShot(0, root, [this, notice] {
          const int type = qmlTypeId("Cindral.Widgets", 1, 0, "AppSnackbar");
          if (QObject* bar = type >= 0 ? host_.qmlEngine().singletonInstance<QObject*>(type) : nullptr) {
            QMetaObject::invokeMethod(bar, "show", Q_ARG(QVariant, notice), Q_ARG(QVariant, false));
          }
        });
      });
    });
  })));
  ProviderContainer& scope = AppScope::create(std::move(overrides));
  // The runner's loop ends without aboutToQuit and the engine is deleted
  // before the process exits, so the scope's services (some call the
  // engine) go with the QML engine: after every view and view model it
  // held, while the engine host still stands.
  QObject::connect(&host_.qmlEngine(), &QObject::destroyed, [] { AppScope::release(); });
  if (QQuickItem* root = rootView_ ? rootView_(host_, scope) : nullptr) host_.setRootItem(root);
}

void QtStartupPlatform::showDatabaseKeyMissing() {
  if (QQuickItem* screen = createDatabaseKeyMissingScreen(host_.qmlEngine())) host_.setRootItem(screen);
}

void QtStartupPlatform::showDatabaseStartupError() {
  if (QQuickItem* screen = createDatabaseStartupErrorScreen(host_.qmlEngine())) host_.setRootItem(screen);
}

void QtStartupPlatform::showKeyringUnavailable(const QString& detail) {
  const QString message = QString::fromUtf8(kKeyringUnavailableText) + QStringLiteral("\n\n") + detail;
  if (QQuickItem* screen = createFailureScreen(host_.qmlEngine(), message)) host_.setRootItem(screen);
}

void bootstrap(engine::EngineHost& host, RootViewFactory rootView, StartupFrameFactory startupFrame,
               RootViewPreload preload) {
  // Start-up runs once per process; its platform and zone live for the run.
  static std::unique_ptr<QtStartupPlatform> platform;
  static StartupZone zone;
  static std::optional<QCoro::Task<void>> running;
  if (platform) return;
  // The module-side plugin halves come first, beside the runner's native ones.
  registerModulePlugins(host);
  platform = std::make_unique<QtStartupPlatform>(host, std::move(rootView), std::move(startupFrame), std::move(preload));
  running.emplace(runGuardedStartup(*platform, zone));
}

}  // namespace cindral
