/*
 * Supplies the diagnostics section with its rows and runs the action behind each. A static table
 * fixes the order, icons and routes; rows() joins it with translated texts, busy flags and the
 * last freshness report, and rowsChanged() tells the view to read it again. activate() either asks
 * for a route or starts a check, whose outcome leaves as a snackbar or dialog signal. The
 * projection card has its own status model, fed here by three provider listeners. Coroutines test
 * a shared flag after waiting, since the section may have been closed meanwhile.
 */
#include "features/settings/diagnostics/presentation/diagnostics_section_view_model.h"

#include <QVariantMap>

#include "core/diagnostics/diagnostics_providers.h"
#include "core/error/failure.h"
#include "features/portfolio/data/freshness_service.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "features/settings/presentation/data_sources_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "portfolio/data/projection_repository.h"
#include "portfolio/presentation/widgets/projection_status_views.h"

namespace cindral::diagnostics {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

// Rethrowing is the way to reach the message inside an exception_ptr. Anything not derived from
// std::exception has no what() and gets the general text. The pointer must not be null.
QString errorText(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return texts().commonUnexpectedError();
  }
}

// The key ties a row to its texts in rowTexts(), its busy flag in rows() and its action in
// activate(), so a new row without a route needs a branch in activate() as well.
struct RowSpec {
  const char* key;
  const char* icon;
  const char* route;  // empty: an action of the section
};

// In display order; "projection" is the health card.
constexpr RowSpec kRows[] = {
    {"network", "wifi_tethering", ""},
    {"database", "storage", ""},
    {"projection", "", ""},
    {"quotes", "format_list_bulleted", "/settings/quotes"},
    {"quoteImport", "upload_file", "/settings/quote-import"},
    {"quoteHealth", "monitor_heart", ""},
    {"sources", "network_check", ""},
    {"health", "health_and_safety", "/settings/health"},
    {"syncDiagnostics", "link", "/settings/sync/diagnostics"},
    {"imports", "history", "/settings/imports"},
    {"review", "fact_check", "/settings/review"},
    {"duplicates", "copy_all", "/settings/duplicates"},
    {"transfers", "link", "/settings/transfers"},
    {"limits", "savings", "/settings/limits"},
    {"profiles", "people", "/settings/profiles"},
    {"holdings", "inventory", "/settings/holdings"},
    {"lots", "layers", "/settings/lots"},
    {"fxConflicts", "currency_exchange", "/settings/fx-conflicts"},
    {"clearCache", "delete_sweep", ""},
};

// The freshness pointer is null until the first report arrives and matters only for "quoteHealth".
// A key without a branch gives two empty texts; "projection" is such a key, but rows() never asks
// for it.
std::pair<QString, QString> rowTexts(std::string_view key, const portfolio::FreshnessReport* freshness) {
  const auto& t = texts();
  if (key == "network") return {t.settingsNetworkCheck(), t.settingsNetworkCheckSubtitle()};
  if (key == "database") return {t.settingsDatabaseCheck(), t.settingsDatabaseCheckSubtitle()};
  if (key == "quotes") return {t.quoteListTitle(), t.quotePageLabel(1)};
  if (key == "quoteImport") return {t.quoteImportTitle(), t.quoteImportEmptyMessage()};
  if (key == "quoteHealth") {
    if (!freshness) return {t.settingsQuoteHealth(), t.commonLoading()};
    qint64 accounts = 0;
    qint64 assets = 0;
    // Each stale flag adds 0 or 1, so flags of true, false, true count as 2.
    for (const auto& e : freshness->accounts) accounts += e.stale;
    for (const auto& e : freshness->assets) assets += e.stale;
    return {t.settingsQuoteHealth(), t.settingsQuoteHealthSubtitle(accounts, assets)};
  }
  if (key == "sources") return {t.settingsTestSources(), t.settingsTestSourcesSubtitle()};
  if (key == "health") return {t.healthCenterTitle(), t.healthCenterSubtitle()};
  if (key == "syncDiagnostics") return {t.cloudSyncDiagnostics(), QString()};
  if (key == "imports") return {t.importsHistoryTitle(), t.importsHistorySubtitle()};
  if (key == "review") return {t.needsReviewTitle(), t.needsReviewEmpty()};
  if (key == "duplicates") return {t.duplicatesTitle(), t.duplicatesEmpty()};
  if (key == "transfers") return {t.transfersReviewTitle(), t.transfersReviewEmpty()};
  if (key == "limits") return {t.limitsTitle(), t.limitsEmpty()};
  if (key == "profiles") return {t.profilesTitle(), t.profilesRestart()};
  if (key == "holdings") return {t.accountsTrackingHoldings(), t.holdingsSubtitle()};
  if (key == "lots") return {t.lotsTitle(), t.lotsSubtitle()};
  if (key == "fxConflicts") return {t.fxConflictsTitle(), t.fxConflictsSubtitle()};
  if (key == "clearCache") return {t.projectionClearCache(), t.projectionClearCacheSubtitle()};
  return {};
}

}  // namespace

// Lists only stale entries, accounts before assets. An entry "a1" aged 12 days ends in "a1 · 12d",
// and one without a known age in "a1 · -d". With nothing stale the list is empty.
QStringList freshnessLines(const portfolio::FreshnessReport& report) {
  QStringList lines;
  const auto add = [&](const QString& label, const portfolio::FreshnessEntry& e) {
    const QString age = e.ageDays ? QString::number(*e.ageDays) : QStringLiteral("-");
    lines << label + QStringLiteral(": ") + QString::fromStdString(e.id) + QStringLiteral(" · ") + age +
                 QStringLiteral("d");
  };
  for (const auto& e : report.accounts)
    if (e.stale) add(texts().settingsAccountStale(), e);
  for (const auto& e : report.assets)
    if (e.stale) add(texts().settingsAssetStale(), e);
  return lines;
}

DiagnosticsSectionViewModel::DiagnosticsSectionViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope), status_(new projection::ProjectionStatusModel(texts(), this)) {
  connect(status_, &projection::ProjectionStatusModel::snackbarRequested, this,
          &DiagnosticsSectionViewModel::snackbarRequested);
  // The callback captures the container rather than this, so it does not depend on the view
  // model's members. The container has to outlive the callback.
  ProviderContainer* container = &scope_;
  status_->setRecalculate([container]() -> QCoro::Task<void> {
    // Invalidating first makes the awaited future stand for a new calculation rather than the
    // cached result, and the task ends only when that one is ready.
    container->invalidate(portfolio::kernelResultProvider);
    const auto result = co_await container->future(portfolio::kernelResultProvider);
    (void)result;
  });
  subscriptions_.push_back(scope_.listen(
      freshnessReportProvider,
      [this](const AsyncValue<portfolio::FreshnessReport>& v) {
        // Loading and error updates are skipped, so the last counts stay visible during a reload.
        if (!v.hasValue()) return;
        freshness_ = std::make_shared<const portfolio::FreshnessReport>(v.value());
        emit rowsChanged();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      portfolio::projectionProgressProvider,
      [this](const AsyncValue<projection::ProjectionProgress>& v) {
        // Progress keeps its last value when an update carries none, while the state and issue
        // listeners below reset theirs to empty, so no outdated state or issues remain on the
        // card.
        if (v.hasValue()) status_->setProgress(v.value());
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      portfolio::projectionStateProvider,
      [this](const AsyncValue<std::optional<db::ProjectionStateRecord>>& v) {
        status_->setState(v.hasValue() ? v.value() : std::nullopt);
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      portfolio::projectionIssuesProvider,
      [this](const AsyncValue<std::vector<kernel::ActivityIssue>>& v) {
        status_->setIssues(v.hasValue() ? v.value() : std::vector<kernel::ActivityIssue>{});
      },
      {.fireImmediately = true}));
}

// Checks still waiting hold a copy of this pointer and stop when they find it false.
DiagnosticsSectionViewModel::~DiagnosticsSectionViewModel() { *alive_ = false; }

QObject* DiagnosticsSectionViewModel::projectionStatus() const { return status_; }

// The list is made anew on each read, so it reflects the current language, flags and report
// without any stored rows to keep in step.
QVariantList DiagnosticsSectionViewModel::rows() const {
  QVariantList out;
  const std::size_t count = std::size(kRows);
  for (std::size_t i = 0; i < count; ++i) {
    const RowSpec& spec = kRows[i];
    const std::string_view key = spec.key;
    QVariantMap row;
    row[QStringLiteral("key")] = QString::fromLatin1(spec.key);
    // The card carries only its key and kind, because its content comes from projectionStatus().
    if (key == "projection") {
      row[QStringLiteral("kind")] = QStringLiteral("card");
      out << row;
      continue;
    }
    const auto [title, subtitle] = rowTexts(key, freshness_.get());
    // Only these three checks have a running flag; for the other rows busy is false.
    const bool busy = (key == "network" && networkRunning_) || (key == "database" && databaseRunning_) ||
                      (key == "sources" && sourcesRunning_);
    row[QStringLiteral("kind")] = QStringLiteral("row");
    row[QStringLiteral("title")] = title;
    row[QStringLiteral("subtitle")] = subtitle;
    row[QStringLiteral("icon")] = QString::fromLatin1(spec.icon);
    // The last row has no chevron, nor does a busy one. With 19 entries that is index 18,
    // "clearCache"; a row appended after it would take over that exception.
    row[QStringLiteral("chevron")] = i + 1 != count && !busy;
    row[QStringLiteral("busy")] = busy;
    out << row;
  }
  return out;
}

// Keys with a route are settled in the loop. The rest fall through to the actions, and an unknown
// key or "projection" does nothing.
void DiagnosticsSectionViewModel::activate(const QString& key) {
  for (const RowSpec& spec : kRows) {
    if (key != QLatin1String(spec.key) || *spec.route == '\0') continue;
    emit routeRequested(QString::fromLatin1(spec.route));
    return;
  }
  if (key == QLatin1String("network")) {
    // A second tap during a check is ignored. The flag is set before the coroutine first waits,
    // and QCoro tasks start at once, so the guard already holds when this call returns.
    if (!networkRunning_) std::ignore = runNetworkCheck();
  } else if (key == QLatin1String("database")) {
    if (!databaseRunning_) std::ignore = runDatabaseCheck();
  } else if (key == QLatin1String("sources")) {
    if (!sourcesRunning_) std::ignore = runSourceTest();
  } else if (key == QLatin1String("quoteHealth")) {
    openFreshness();
  } else if (key == QLatin1String("clearCache")) {
    std::ignore = clearProjectionCache();
  }
}

QCoro::Task<void> DiagnosticsSectionViewModel::runNetworkCheck() {
  // The copy is taken before the wait, because alive_ is itself a member and cannot be read once
  // the object is destroyed.
  const std::shared_ptr<bool> alive = alive_;
  networkRunning_ = true;
  emit rowsChanged();
  const auto service = scope_.read(diagnosticsServiceProvider);
  const Result<HealthResponse> result = co_await service->checkNetwork();
  if (!*alive) co_return;
  networkRunning_ = false;
  emit rowsChanged();
  // The service reports failure inside the Result, so there is no try block here, unlike in the
  // two checks below.
  if (const Failure* failure = result.failureOrNull()) {
    emit snackbarRequested(texts().networkCheckFailure(localizedMessage(*failure)), true);
  } else {
    emit snackbarRequested(texts().networkCheckSuccess(), false);
  }
}

QCoro::Task<void> DiagnosticsSectionViewModel::runDatabaseCheck() {
  const std::shared_ptr<bool> alive = alive_;
  databaseRunning_ = true;
  emit rowsChanged();
  // The optional tells success from failure, so even an empty text returned by the check counts as
  // a success.
  std::optional<QString> value;
  QString failure;
  try {
    // Reading the provider is inside the try block too, so a failure to create the service is
    // reported like a failed check.
    const auto service = scope_.read(diagnosticsServiceProvider);
    value = co_await service->runDatabaseCheck();
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  // This test follows the try block, so it covers both the normal and the failed path before any
  // member is used.
  if (!*alive) co_return;
  if (value) {
    emit snackbarRequested(texts().databaseCheckSuccess(*value), false);
  } else {
    emit snackbarRequested(texts().databaseCheckFailure(failure), true);
  }
  databaseRunning_ = false;
  emit rowsChanged();
}

QCoro::Task<void> DiagnosticsSectionViewModel::runSourceTest() {
  const std::shared_ptr<bool> alive = alive_;
  sourcesRunning_ = true;
  emit rowsChanged();
  std::optional<market_data::ProviderHealthMap> health;
  QString failure;
  try {
    const auto controller = scope_.read(quotes::quoteSyncControllerProvider);
    health = co_await controller->testProviders();
  } catch (...) {
    failure = errorText(std::current_exception());
  }
  if (!*alive) co_return;
  // A finished test opens a dialog even if single sources did poorly, since their health is part
  // of the result. The snackbar is for a test that threw as a whole.
  if (health) {
    emit sourceTestDialogRequested(texts().settingsTestSources(), sourceHealthRows(*health));
  } else {
    emit snackbarRequested(failure, true);
  }
  sourcesRunning_ = false;
  emit rowsChanged();
}

// Before the first report there is nothing to list, so a tap has no effect. The last argument is
// sent every time, also when there are stale lines.
void DiagnosticsSectionViewModel::openFreshness() {
  if (!freshness_) return;
  emit freshnessDialogRequested(texts().settingsQuoteHealth(), freshnessLines(*freshness_),
                                texts().settingsQuoteHealthOk());
}

QCoro::Task<void> DiagnosticsSectionViewModel::clearProjectionCache() {
  const std::shared_ptr<bool> alive = alive_;
  const auto repository = scope_.read(portfolio::projectionRepositoryProvider);
  co_await repository->clear();
  if (!*alive) co_return;
  // The cache is cleared before the kernel result is invalidated; in the opposite order a
  // recalculation could start while the old entries are still there.
  scope_.invalidate(portfolio::kernelResultProvider);
  emit snackbarRequested(texts().projectionCacheCleared(), false);
}

}  // namespace cindral::diagnostics
