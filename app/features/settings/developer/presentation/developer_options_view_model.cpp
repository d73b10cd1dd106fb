/*
 * Describes the developer options page as nested maps and runs the actions behind its rows.
 * sections() builds a complete snapshot from the feature exposure state, the session, and the
 * seeded, busy and expanded flags; changes to these are announced by sectionsChanged, so that the
 * page can ask again. Taps and switch changes come back by row key, and tapRow() and setSwitch()
 * start the matching coroutine without waiting for it. The view model can be destroyed while such
 * a coroutine is suspended; a QPointer tells it whether the object is still there. Outcomes are
 * reported by signals.
 */
#include "features/settings/developer/presentation/developer_options_view_model.h"

#include <QVariantMap>

#include "core/error/failure.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/providers/providers.h"
#include "features/auth/presentation/auth_error_text.h"
#include "features/auth/application/session_providers.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/settings/developer/application/factory_reset_service.h"
#include "features/settings/developer/data/test_data_service.h"
#include "features/settings/developer/presentation/typed_confirmation.h"
#include "features/settings/diagnostics/presentation/diagnostics_route_pages.h"
#include "features/settings/presentation/logging_settings_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "portfolio/data/projection_repository.h"

namespace cindral::developer {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

struct ModuleSpec {
  // Matched against the module of the entries in kExperimentalFeatureSpecs; a feature whose module
  // has no entry in kModules is not shown.
  const char* key;
  // A function instead of a text, so that the label is looked up when the section is built and
  // follows a change of language.
  QString (*label)();
  const char* icon;
};

const std::array kModules{
    ModuleSpec{"data", [] { return texts().experimentalModuleData(); }, "dataset"},
    ModuleSpec{"dashboard", [] { return texts().navDashboard(); }, "dashboard"},
    ModuleSpec{"activity", [] { return texts().experimentalModuleActivity(); }, "edit_note"},
    ModuleSpec{"import", [] { return texts().experimentalModuleImport(); }, "upload_file"},
    ModuleSpec{"mail", [] { return texts().experimentalModuleMail(); }, "mark_email_read"},
};

// Gives a row its full set of fields with neutral defaults: unchecked, enabled, not busy. Callers
// overwrite those that depend on state. The chevron follows from the kind, so a "link" row has one
// and a "switch" row has not.
QVariantMap row(const char* key, const char* kind, QString title, QString subtitle, const char* icon) {
  return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                     {QStringLiteral("kind"), QString::fromLatin1(kind)},
                     {QStringLiteral("title"), std::move(title)},
                     {QStringLiteral("subtitle"), std::move(subtitle)},
                     {QStringLiteral("icon"), QString::fromLatin1(icon)},
                     {QStringLiteral("checked"), false},
                     {QStringLiteral("enabled"), true},
                     {QStringLiteral("busy"), false},
                     {QStringLiteral("chevron"), QByteArrayView(kind) == "link"}};
}

// The empty rows and modules lists give a section the same fields whatever its kind. Logging and
// diagnostics leave both empty, because view models of their own are created for them in
// toggleSection().
QVariantMap section(const char* key, const char* kind, QString title, const char* icon = "") {
  return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                     {QStringLiteral("kind"), QString::fromLatin1(kind)},
                     {QStringLiteral("title"), std::move(title)},
                     {QStringLiteral("icon"), QString::fromLatin1(icon)},
                     {QStringLiteral("expanded"), false},
                     {QStringLiteral("rows"), QVariantList()},
                     {QStringLiteral("modules"), QVariantList()}};
}

struct LegacyRow {
  const char* key;
  const char* route;
};
// The keys must equal those of the rows that sections() puts in the legacy group, as tapRow()
// finds the route by them.
constexpr std::array kLegacyRoutes{LegacyRow{"legacyOverview", "/legacy/overview"},
                                   LegacyRow{"legacyPortfolio", "/legacy/portfolio"},
                                   LegacyRow{"legacyReports", "/legacy/reports"}};

// Marks switch keys that stand for a feature flag, so setSwitch() can handle them without a list:
// flag:experimental.dataExport loses its first five characters and leaves experimental.dataExport.
constexpr const char* kFlagPrefix = "flag:";

class SessionCloudAccount final : public DeveloperCloudAccount {
 public:
  explicit SessionCloudAccount(std::shared_ptr<SessionController> session) : session_(std::move(session)) {
    connect(session_.get(), &SessionController::sessionChanged, this, &DeveloperCloudAccount::changed);
  }
  bool signedIn() const override { return session_->signedIn(); }
  QCoro::Task<void> deleteAccount(bool deleteLocalData) override {
    // The local copy lives in the coroutine frame and keeps the controller alive even if this
    // object is destroyed during the deletion.
    std::shared_ptr<SessionController> session = session_;
    co_await session->deleteAccount(deleteLocalData);
  }

 private:
  std::shared_ptr<SessionController> session_;
};

}  // namespace

// The first field is the key under which the exposure state is asked and changed, the second picks
// the module; within a module the rows keep the order of this table. The texts are functions
// because the table is built during static initialisation, before the application can have settled
// on a language.
const std::vector<ExperimentalFeatureSpec> kExperimentalFeatureSpecs{
    {"experimental.dataExport", "data", [] { return texts().exportTitle(); },
     [] { return texts().settingsExportBackupSubtitle(); }},
    {"experimental.platformManagement", "data", [] { return texts().platformsTitle(); },
     [] { return texts().settingsPlatformsSubtitle(); }},
    {"experimental.assetClassification", "data", [] { return texts().assetsProfileTitle(); },
     [] { return texts().assetsProfileSubtitle(); }},
    {"experimental.assetDetailAdvanced", "data", [] { return texts().experimentalAssetDetailAdvanced(); },
     [] { return texts().experimentalAssetDetailAdvancedSubtitle(); }},
    {"experimental.taxonomyManagement", "data", [] { return texts().taxonomyTitle(); },
     [] { return texts().settingsTaxonomiesSubtitle(); }},
    {"experimental.accountAdvancedFields", "data", [] { return texts().experimentalAccountAdvancedFields(); },
     [] { return texts().experimentalAccountAdvancedFieldsSubtitle(); }},
    {"experimental.dataOverviewExtraMetrics", "dashboard", [] { return texts().experimentalDataOverviewExtraMetrics(); },
     [] { return texts().experimentalDataOverviewExtraMetricsSubtitle(); }},
    {"experimental.activityAdvancedFields", "activity", [] { return texts().experimentalActivityAdvancedFields(); },
     [] { return texts().experimentalActivityAdvancedFieldsSubtitle(); }},
    {"experimental.activityExtraTypes", "activity", [] { return texts().experimentalActivityExtraTypes(); },
     [] { return texts().experimentalActivityExtraTypesSubtitle(); }},
    {"experimental.importAdvancedFields", "import", [] { return texts().experimentalImportAdvancedFields(); },
     [] { return texts().experimentalImportAdvancedFieldsSubtitle(); }},
    {"experimental.mailAdvancedFields", "mail", [] { return texts().experimentalMailAdvancedFields(); },
     [] { return texts().experimentalMailAdvancedFieldsSubtitle(); }},
    {"experimental.mailExtraTradeSides", "mail", [] { return texts().experimentalMailExtraTradeSides(); },
     [] { return texts().experimentalMailExtraTradeSidesSubtitle(); }},
    {"experimental.mailRotateAddress", "mail", [] { return texts().experimentalMailRotateAddress(); },
     [] { return texts().experimentalMailRotateAddressSubtitle(); }},
};

std::shared_ptr<DeveloperCloudAccount> sessionCloudAccount(ProviderContainer& scope) {
  return std::make_shared<SessionCloudAccount>(scope.read(sessionControllerProvider));
}

// Keeps scope by reference, so the container must outlive this object. The signals wired here
// cover state that can change from outside: exposure, seeded accounts, session and language.
DeveloperOptionsViewModel::DeveloperOptionsViewModel(ProviderContainer& scope,
                                                     std::shared_ptr<DeveloperDialogs> dialogs,
                                                     std::shared_ptr<DeveloperCloudAccount> account, QObject* parent)
    : QObject(parent),
      scope_(scope),
      dialogs_(std::move(dialogs)),
      account_(account ? std::move(account) : sessionCloudAccount(scope)) {
  subs_.push_back(std::make_unique<ProviderSubscription>(
      scope_.listen(featureExposureProvider, [this](const FeatureExposureState&) { emit sectionsChanged(); })));
  // Fires at once with the current value, so seeded_ is set before the page first asks for its
  // sections.
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      testDataSeededProvider,
      [this](const AsyncValue<bool>& v) {
        // Not yet known and errors count as absent.
        seeded_ = !v.hasError() && v.hasValue() && v.value();
        emit sectionsChanged();
      },
      {.fireImmediately = true})));
  connect(account_.get(), &DeveloperCloudAccount::changed, this, &DeveloperOptionsViewModel::sectionsChanged);
  connect(L10n::instance(), &L10n::localeChanged, this, &DeveloperOptionsViewModel::sectionsChanged);
}

DeveloperOptionsViewModel::~DeveloperOptionsViewModel() = default;

bool DeveloperOptionsViewModel::signedIn() const { return account_->signedIn(); }

bool DeveloperOptionsViewModel::expanded(const QString& key) const {
  if (key == QLatin1String("experimentalFlags")) return experimentalExpanded_;
  if (key == QLatin1String("logging")) return loggingExpanded_;
  if (key == QLatin1String("diagnostics")) return diagnosticsExpanded_;
  return false;
}

QString DeveloperOptionsViewModel::introText() const {
  return texts().developerOptionsSubtitle() + QLatin1Char('\n') + texts().developerWarning();
}

QVariantList DeveloperOptionsViewModel::sections() const {
  const auto& t = texts();
  const FeatureExposureState state = scope_.read(featureExposureProvider);
  // Serves twice: as the state of the category switch and as the enabled state of the feature rows
  // below.
  const bool experimental = state.isCategoryVisible(FeatureCategory::experimental);

  QVariantMap intro = section("intro", "intro", QString(), "science");

  QVariantMap categories = section("categories", "group", t.developerCategoryVisibility());
  QVariantMap tools = row("category:developerTools", "switch", t.developerCategoryDeveloperTools(),
                          t.developerCategoryDeveloperToolsSubtitle(), "construction");
  tools[QStringLiteral("checked")] = state.isCategoryVisible(FeatureCategory::developerTools);
  QVariantMap exp = row("category:experimental", "switch", t.developerCategoryExperimental(),
                        t.developerCategoryExperimentalSubtitle(), "science");
  exp[QStringLiteral("checked")] = experimental;
  categories[QStringLiteral("rows")] =
      QVariantList{tools, exp, row("resetCategories", "action", t.developerResetCategories(), QString(), "restart_alt")};

  QVariantMap flags = section("experimentalFlags", "collapsible", t.developerExperimentalFlags(), "extension");
  flags[QStringLiteral("expanded")] = experimentalExpanded_;
  // A collapsed section gets no modules, which spares building the thirteen feature rows and their
  // texts at each refresh.
  if (experimentalExpanded_) {
    QVariantList modules;
    for (const ModuleSpec& m : kModules) {
      QVariantList rows;
      for (const ExperimentalFeatureSpec& spec : kExperimentalFeatureSpecs) {
        // Compares characters, not pointers. For the data module six of the thirteen features
        // pass, for dashboard one.
        if (QByteArrayView(spec.module) != m.key) continue;
        const QString key = QString::fromLatin1(spec.key);
        QVariantMap r = row("", "switch", spec.label(), spec.description(), m.icon);
        r[QStringLiteral("key")] = QString::fromLatin1(kFlagPrefix) + key;
        r[QStringLiteral("checked")] = state.isExperimentalFeatureEnabled(key);
        // Matches the check in setFeatureFlag(), which ignores changes while the category is
        // hidden.
        r[QStringLiteral("enabled")] = experimental;
        rows << r;
      }
      modules << QVariantMap{{QStringLiteral("key"), QString::fromLatin1(m.key)},
                             {QStringLiteral("title"), m.label()},
                             {QStringLiteral("icon"), QString::fromLatin1(m.icon)},
                             {QStringLiteral("rows"), rows}};
    }
    flags[QStringLiteral("modules")] = modules;
  }

  QVariantMap debug = section("tools", "group", t.developerToolsSection());
  QVariantList debugRows{
      row("widgetTargets", "link", t.developerWidgetTargets(), t.developerWidgetTargetsSubtitle(), "flag")};
  QVariantMap testData = row("testData", "switch", t.settingsTestData(), t.settingsTestDataSubtitle(), "science");
  // Shows what the database holds, not what was tapped, so after a refused or failed change the
  // next refresh brings the switch back in line with the accounts.
  testData[QStringLiteral("checked")] = seeded_;
  testData[QStringLiteral("enabled")] = !testDataBusy_;
  debugRows << testData;
  // Reset is offered just while there is a set to replace. It shares testDataBusy_ with the
  // switch, so both rows are disabled while either action runs.
  if (seeded_) {
    QVariantMap reset =
        row("testDataReset", "action", t.settingsTestDataReset(), t.settingsTestDataResetSubtitle(), "restart_alt");
    reset[QStringLiteral("enabled")] = !testDataBusy_;
    reset[QStringLiteral("busy")] = testDataBusy_;
    debugRows << reset;
  }
  QVariantMap local = row("deleteLocalData", "danger", t.developerDeleteLocalData(),
                          t.developerDeleteLocalDataSubtitle(), "delete_forever");
  local[QStringLiteral("enabled")] = !deletingLocal_;
  local[QStringLiteral("busy")] = deletingLocal_;
  // Read once, so that the subtitle and the enabled state of the row agree.
  const bool online = signedIn();
  QVariantMap cloud = row("deleteCloudAccount", "danger", t.cloudSyncDeleteAccount(),
                          online ? t.developerCloudDeleteAccountSubtitle() : t.developerCloudDeleteAccountSignInRequired(),
                          "cloud_off");
  cloud[QStringLiteral("enabled")] = online && !deletingCloud_;
  cloud[QStringLiteral("busy")] = deletingCloud_;
  debugRows << local << cloud
            << row("clearProjectionCache", "action", t.projectionClearCache(), t.projectionClearCacheSubtitle(),
                   "cleaning_services");
  debug[QStringLiteral("rows")] = debugRows;

  QVariantMap logging = section("logging", "collapsible", t.settingsLogging(), "receipt_long");
  logging[QStringLiteral("expanded")] = loggingExpanded_;
  QVariantMap diagnostics = section("diagnostics", "collapsible", t.settingsDiagnostics(), "monitor_heart");
  diagnostics[QStringLiteral("expanded")] = diagnosticsExpanded_;

  QVariantMap legacy = section("legacy", "group", t.legacyPages());
  legacy[QStringLiteral("rows")] =
      QVariantList{row("legacyOverview", "link", t.navOverview(), QString(), "dashboard"),
                   row("legacyPortfolio", "link", t.portfolioTitle(), QString(), "pie_chart"),
                   row("legacyReports", "link", t.navReports(), QString(), "insights")};

  QVariantMap developer = section("developer", "group", t.settingsDeveloper());
  developer[QStringLiteral("rows")] =
      QVariantList{row("lock", "action", t.developerLock(), t.developerLockConfirmMessage(), "lock")};

  return {intro, categories, flags, debug, logging, diagnostics, legacy, developer};
}

// The tasks are dropped with std::ignore: a QCoro task starts running when it is called and goes
// on after its handle is gone. A new tappable row in sections() needs a branch here, since an
// unknown key passes through the last loop without effect.
void DeveloperOptionsViewModel::tapRow(const QString& key) {
  if (key == QLatin1String("resetCategories")) {
    std::ignore = resetCategories();
  } else if (key == QLatin1String("widgetTargets")) {
    emit pushRequested(QStringLiteral("/developer/widget-targets"));
  } else if (key == QLatin1String("testDataReset")) {
    std::ignore = resetTestData();
  } else if (key == QLatin1String("deleteLocalData")) {
    std::ignore = deleteLocalData();
  } else if (key == QLatin1String("deleteCloudAccount")) {
    std::ignore = deleteCloudAccount();
  } else if (key == QLatin1String("clearProjectionCache")) {
    std::ignore = clearProjectionCache();
  } else if (key == QLatin1String("lock")) {
    std::ignore = lockDeveloper();
  } else {
    for (const LegacyRow& legacy : kLegacyRoutes) {
      if (key == QLatin1String(legacy.key)) emit pushRequested(QString::fromLatin1(legacy.route));
    }
  }
}

// Leaves the row maps alone: a switch gets its new position when the state behind it has changed
// and the sections are built again.
void DeveloperOptionsViewModel::setSwitch(const QString& key, bool value) {
  if (key == QLatin1String("category:developerTools")) {
    std::ignore = setCategory(QStringLiteral("developerTools"), value);
  } else if (key == QLatin1String("category:experimental")) {
    std::ignore = setCategory(QStringLiteral("experimental"), value);
  } else if (key == QLatin1String("testData")) {
    std::ignore = setTestData(value);
  } else if (key.startsWith(QLatin1String(kFlagPrefix))) {
    std::ignore = setFeatureFlag(key.mid(static_cast<qsizetype>(qstrlen(kFlagPrefix))), value);
  }
}

void DeveloperOptionsViewModel::toggleSection(const QString& key) {
  if (key == QLatin1String("experimentalFlags")) {
    experimentalExpanded_ = !experimentalExpanded_;
  } else if (key == QLatin1String("logging")) {
    loggingExpanded_ = !loggingExpanded_;
    // Created at the first opening and kept when the section closes, so opening it again finds the
    // same object. This view model is its parent and deletes it.
    if (loggingExpanded_ && !logging_) logging_ = new LoggingSettingsViewModel(scope_, this);
  } else if (key == QLatin1String("diagnostics")) {
    diagnosticsExpanded_ = !diagnosticsExpanded_;
    if (diagnosticsExpanded_ && !diagnostics_) diagnostics_ = diagnostics::makeDiagnosticsSectionViewModel(scope_, this);
  } else {
    return;
  }
  emit sectionsChanged();
}

QCoro::Task<void> DeveloperOptionsViewModel::setCategory(QString category, bool visible) {
  const std::optional<FeatureCategory> parsed = featureCategoryFromName(category);
  // Names that do not parse are ignored, and so is core, for which this page offers no switch.
  if (!parsed || *parsed == FeatureCategory::core) co_return;
  auto controller = scope_.notifier(featureExposureProvider);
  co_await controller->setCategory(*parsed, visible);
}

QCoro::Task<void> DeveloperOptionsViewModel::resetCategories() {
  // Turns null when this object is destroyed. It lives in the coroutine frame, so it can still be
  // tested after the wait, when members may no longer exist.
  QPointer<DeveloperOptionsViewModel> self(this);
  auto controller = scope_.notifier(featureExposureProvider);
  co_await controller->resetCategories();
  if (self) emit snackbar(texts().developerCategoriesReset(), false);
}

QCoro::Task<void> DeveloperOptionsViewModel::setFeatureFlag(QString key, bool enabled) {
  // Only while the experimental category is shown.
  if (!scope_.read(featureExposureProvider).isCategoryVisible(FeatureCategory::experimental)) co_return;
  auto controller = scope_.notifier(featureExposureProvider);
  co_await controller->setFeatureFlag(std::move(key), enabled);
}

// Switching on seeds at once; switching off deletes the accounts and therefore asks first.
QCoro::Task<void> DeveloperOptionsViewModel::setTestData(bool on) {
  if (testDataBusy_) co_return;
  if (on) {
    co_await runTestDataAction(TestDataAction::seed, texts().settingsTestDataCreated());
    co_return;
  }
  QPointer<DeveloperOptionsViewModel> self(this);
  // Held locally because the view model, and dialogs_ with it, may go away while the dialog is
  // still open.
  std::shared_ptr<DeveloperDialogs> dialogs = dialogs_;
  const bool yes = co_await dialogs->confirm(texts().settingsTestDataConfirmTitle(), texts().settingsTestDataConfirmMessage());
  if (!self) co_return;
  if (!yes) {
    emit sectionsChanged();  // the switch goes back to the seeded state
    co_return;
  }
  co_await runTestDataAction(TestDataAction::clear, texts().settingsTestDataCleared());
}

QCoro::Task<void> DeveloperOptionsViewModel::resetTestData() {
  if (testDataBusy_) co_return;
  co_await runTestDataAction(TestDataAction::reset, texts().settingsTestDataCreated());
}

// Callers test testDataBusy_ first; it is set here before the first suspension, so a later tap is
// refused. The text is taken by value because it is needed after the wait.
QCoro::Task<void> DeveloperOptionsViewModel::runTestDataAction(TestDataAction action, QString successText) {
  QPointer<DeveloperOptionsViewModel> self(this);
  testDataBusy_ = true;
  emit sectionsChanged();
  std::shared_ptr<TestDataController> controller = scope_.read(testDataControllerProvider);
  // Holding the exception lets one self check come before both outcomes, and the busy flag is then
  // cleared in one place.
  std::exception_ptr failure;
  try {
    switch (action) {
      case TestDataAction::seed: co_await controller->seed(); break;
      case TestDataAction::clear: co_await controller->clear(); break;
      case TestDataAction::reset: co_await controller->reset(); break;
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    emit snackbar(failureText(failure), true);
  } else {
    emit snackbar(successText, false);
  }
  // Cleared after a failure too, otherwise the switch would stay disabled. seeded_ is not set
  // here: it follows from the account rows through testDataSeededProvider.
  testDataBusy_ = false;
  emit sectionsChanged();
}

// Asks for a typed confirmation, runs the factory reset and then has the views built afresh. The
// row turns busy once the answer is yes, not while the question is open.
QCoro::Task<void> DeveloperOptionsViewModel::deleteLocalData() {
  if (deletingLocal_) co_return;
  QPointer<DeveloperOptionsViewModel> self(this);
  std::shared_ptr<DeveloperDialogs> dialogs = dialogs_;
  // Owned by this view model, so it goes too if the page is closed while the dialog is open; that
  // is why self is tested before question is touched again.
  auto* question = new TypedConfirmation(TypedConfirmation::Kind::localData, this);
  const bool yes = co_await dialogs->typedConfirmation(question);
  if (!self) co_return;
  question->deleteLater();
  if (!yes) co_return;
  deletingLocal_ = true;
  emit sectionsChanged();
  std::shared_ptr<FactoryResetService> reset = scope_.read(factoryResetServiceProvider);
  std::exception_ptr failure;
  try {
    // The reset stops at its first failing step and undoes nothing, so after an error part of the
    // data can be gone already.
    co_await reset->reset();
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    emit snackbar(texts().developerDeleteLocalDataFailed(failureText(failure)), true);
  } else {
    emit snackbar(texts().developerDeleteLocalDataDone(), false);
    // Success leads away from this page; after a failure it stays, and the row can be tapped
    // again.
    emit goRequested(QStringLiteral("/"));
  }
  deletingLocal_ = false;
  emit sectionsChanged();
  if (!failure) {
    // Comes last, after the busy flag is cleared: building the views afresh can destroy this view
    // model, so no member may be used after the call. Unless start-up supplied a function, the
    // provider gives an empty one, which tests false and is skipped.
    if (const FreshStart freshStart = scope_.read(freshStartProvider)) freshStart(texts().developerDeleteLocalDataDone());
  }
}

QCoro::Task<void> DeveloperOptionsViewModel::deleteCloudAccount() {
  if (deletingCloud_) co_return;
  // The row is disabled when signed out, but the session may end between drawing and tap, so this
  // is tested again before the question is asked.
  if (!signedIn()) {
    emit snackbar(texts().developerCloudDeleteAccountSignInRequired(), true);
    co_return;
  }
  QPointer<DeveloperOptionsViewModel> self(this);
  std::shared_ptr<DeveloperDialogs> dialogs = dialogs_;
  auto* question = new TypedConfirmation(TypedConfirmation::Kind::cloudAccount, this);
  const bool yes = co_await dialogs->typedConfirmation(question);
  if (!self) co_return;
  // Read while the question still exists; the choice takes effect only after a yes.
  const bool deleteLocal = question->deleteLocal();
  question->deleteLater();
  if (!yes) co_return;
  deletingCloud_ = true;
  emit sectionsChanged();
  // This copy keeps the account object alive until the deletion has finished, whatever happens to
  // the view model.
  std::shared_ptr<DeveloperCloudAccount> account = account_;
  std::exception_ptr failure;
  try {
    co_await account->deleteAccount(deleteLocal);
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (failure) {
    emit snackbar(texts().developerDeleteLocalDataFailed(authErrorText(failure)), true);
  } else {
    emit snackbar(texts().cloudSyncDeleteAccountDone(), false);
  }
  deletingCloud_ = false;
  // The rebuilt sections ask signedIn() again, so the row then fits the session as the deletion
  // left it.
  emit sectionsChanged();
}

QCoro::Task<void> DeveloperOptionsViewModel::clearProjectionCache() {
  QPointer<DeveloperOptionsViewModel> self(this);
  std::shared_ptr<projection::ProjectionRepository> repository = scope_.read(portfolio::projectionRepositoryProvider);
  // The stored projections go first. Were the kernel result invalidated earlier, it could be
  // computed again from what is about to be cleared.
  co_await repository->clear();
  scope_.invalidate(portfolio::kernelResultProvider);
  if (self) emit snackbar(texts().projectionCacheCleared(), false);
}

QCoro::Task<void> DeveloperOptionsViewModel::lockDeveloper() {
  QPointer<DeveloperOptionsViewModel> self(this);
  std::shared_ptr<DeveloperDialogs> dialogs = dialogs_;
  const bool yes = co_await dialogs->confirm(texts().developerLockConfirmTitle(), texts().developerLockConfirmMessage());
  if (!self || !yes) co_return;
  auto controller = scope_.notifier(featureExposureProvider);
  // Finishes the lock before leaving the page; if it throws, neither the navigation nor the notice
  // happens.
  co_await controller->lockDeveloper();
  // The wait above is a second suspension, so the earlier test of self no longer holds.
  if (!self) co_return;
  emit goRequested(QStringLiteral("/settings"));
  emit snackbar(texts().developerLocked(), false);
}

}  // namespace cindral::developer
