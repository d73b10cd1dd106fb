/*
 * Turns the data-health report into a list of findings and runs the fix for the one the user
 * picks. A table indexed by the kind of finding supplies icon, route and fix, and two switches
 * supply the translated texts. The page listens to the report provider and fills the row model
 * from it. A fix, an ignore or a rebuild works through the services object and then invalidates
 * the report, so the new list arrives through that same listener. A fix that leads to another page
 * is finished only when the page is told of the return.
 */
#include "features/settings/diagnostics/presentation/health_page_view_model.h"

#include <array>

#include "core/error/failure.h"
#include "core/finance_settings/finance_settings.h"
#include "features/assets/data/asset_profile_sync_service.h"
#include "features/assets/data/asset_repository.h"
#include "features/quotes/application/quote_sync_controller.h"
#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "features/settings/diagnostics/data/health_ignore_repository.h"
#include "features/taxonomy/data/taxonomy_repository.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::diagnostics {

namespace {

using kernel::HealthIssue;
using kernel::HealthIssueKind;

const AppLocalizations& texts() { return AppLocalizations::of(); }

// The enum's numeric value is the index, so the order must follow HealthIssueKind exactly; two
// swapped entries still compile and give each kind the other's fix. Too many entries fail to
// compile, but too few leave the last ones zeroed, with null text pointers. The route is used only
// with openRoute, and the last field says whether coming back from it starts a recheck: negative
// cash does, stale account does not.
constexpr std::array<HealthKindInfo, kernel::kHealthIssueKindCount> kKinds{{
    {"stale quote", "schedule", HealthFix::quoteSync, "", false},
    {"missing quote", "price_change", HealthFix::quoteSync, "", false},
    {"stale account", "hourglass_empty", HealthFix::openRoute, "/settings/accounts", false},
    {"orphan account", "account_balance_wallet", HealthFix::openRoute, "/settings/accounts", false},
    {"orphan asset", "inventory_2", HealthFix::none, "", false},
    {"FX conflict", "currency_exchange", HealthFix::none, "", false},
    {"invalid snapshot date", "event_busy", HealthFix::openRoute, "/settings/holdings", false},
    {"quote sync failure", "sync_problem", HealthFix::quoteSync, "", false},
    {"decimal precision", "precision_manufacturing", HealthFix::projectionRebuild, "", false},
    {"unpaired transfer", "link_off", HealthFix::openRoute, "/settings/transfers", false},
    {"future activity", "event_busy", HealthFix::openRoute, "/settings/accounts", false},
    {"duplicate activity", "copy_all", HealthFix::openRoute, "/settings/duplicates", false},
    {"unsupported accounting", "rule", HealthFix::openRoute, "/settings/accounts", false},
    {"stale alternative valuation", "home_work", HealthFix::openRoute, "/portfolio", false},
    {"missing classification", "category", HealthFix::profileSync, "", false},
    {"missing provider symbol", "tag", HealthFix::profileSync, "", false},
    {"negative cash", "trending_down", HealthFix::openRoute, "/settings/cash-audit", true},
    {"lot vs snapshot", "layers_clear", HealthFix::openRoute, "/settings/holdings", true},
    {"valuation gap", "event_note", HealthFix::projectionRebuild, "", false},
    {"projection stale", "sync_problem", HealthFix::projectionRebuild, "", false},
    {"invalid transfer group", "call_split", HealthFix::openRoute, "/settings/transfers", true},
    {"missing FX rate", "currency_exchange", HealthFix::fxAssetThenQuoteSync, "", false},
    {"stale FX rate", "schedule", HealthFix::quoteSync, "", false},
    {"tracking mode mismatch", "rule", HealthFix::openRoute, "/settings/accounts", true},
    {"missing taxonomy", "category", HealthFix::profileSyncThenBackfill, "", false},
    {"orphan taxonomy assignment", "link_off", HealthFix::taxonomyRepair, "", false},
    {"taxonomy cycle", "account_tree", HealthFix::openRoute, "/settings/taxonomy", true},
}};

class AppHealthFixServices final : public HealthFixServices {
 public:
  // Keeps only a reference, so the container must outlive this object. Providers are read anew in
  // each call and not held between calls.
  explicit AppHealthFixServices(ProviderContainer& scope) : scope_(scope) {}
  QCoro::Task<void> syncQuotes() override {
    const auto controller = scope_.read(quotes::quoteSyncControllerProvider);
    co_await controller->sync();
  }
  QCoro::Task<void> rebuildProjection() override {
    // The action stays in a named local so that the callable is still alive while its task is
    // suspended.
    const auto action = scope_.read(projectionRebuildProvider);
    co_await action();
  }
  QCoro::Task<void> syncProfiles() override {
    const auto service = scope_.read(assets::assetProfileSyncServiceProvider);
    co_await service->sync();
  }
  QCoro::Task<void> backfillTaxonomy() override {
    const auto repository = scope_.read(taxonomy::taxonomyRepositoryProvider);
    co_await repository->backfillFromAssetFields();
  }
  QCoro::Task<void> repairTaxonomy() override {
    const auto repository = scope_.read(taxonomy::taxonomyRepositoryProvider);
    co_await repository->repairOrphanAssignments();
  }
  // The request comes by value, so the coroutine frame owns it and the caller's object may go away
  // during the await.
  QCoro::Task<void> findOrCreateFxAsset(FxAssetRequest request) override {
    const auto repository = scope_.read(assets::assetRepositoryProvider);
    assets::AssetFindOrCreateRequest r;
    r.instrumentType = InstrumentType::fx;
    // The pair serves as both name and symbol: EUR with a CHF base becomes "EUR/CHF", quoted in
    // CHF.
    r.name = request.symbol;
    r.symbol = request.symbol;
    r.quoteCurrency = request.quoteCurrency;
    r.quoteMode = "market";
    co_await repository->findOrCreate(std::move(r));
  }
  QCoro::Task<void> ignore(HealthIssue issue) override {
    const auto repository = scope_.read(healthIgnoreRepositoryProvider);
    // The finding is stored under its own ignoreKey(), together with the kind's name and the
    // account and asset it concerns.
    co_await repository->ignore(issue.accountId, issue.ignoreKey(), std::string(kernel::healthIssueKindName(issue.kind)),
                                issue.assetId);
  }
  QCoro::Task<void> clearIgnored() override {
    const auto repository = scope_.read(healthIgnoreRepositoryProvider);
    co_await repository->clear();
  }
  std::string baseCurrency() override {
    // Takes the setting as it stands and does not wait for it, so a setting without a value yet
    // gives the fallback currency.
    const AsyncValue<QString> base = scope_.read(baseCurrencyProvider);
    return base.valueOrNull() ? base.valueOrNull()->toStdString() : std::string(kFallbackBaseCurrency);
  }

 private:
  ProviderContainer& scope_;
};

}  // namespace

// There is no range check: the kind must be an enumerator below kHealthIssueKindCount. The
// reference points to static data, so a coroutine may hold it across a co_await.
const HealthKindInfo& healthKindInfo(HealthIssueKind kind) { return kKinds[static_cast<std::size_t>(kind)]; }

QString healthKindLabel(const AppLocalizations& t, HealthIssueKind kind) {
  // There is no default case, so a compiler that checks enum switches can report a kind added
  // without a text. Such a kind would leave the switch and get the table's untranslated words.
  switch (kind) {
    case HealthIssueKind::staleQuote: return t.healthKindStaleQuote();
    case HealthIssueKind::missingQuote: return t.healthKindMissingQuote();
    case HealthIssueKind::staleAccount: return t.healthKindStaleAccount();
    case HealthIssueKind::orphanAccount: return t.healthKindOrphanAccount();
    case HealthIssueKind::orphanAsset: return t.healthKindOrphanAsset();
    case HealthIssueKind::fxConflict: return t.healthKindFxConflict();
    case HealthIssueKind::invalidSnapshotDate: return t.healthKindInvalidSnapshotDate();
    case HealthIssueKind::quoteSyncFailure: return t.healthKindQuoteSyncFailure();
    case HealthIssueKind::precisionAnomaly: return t.healthKindPrecisionAnomaly();
    case HealthIssueKind::unpairedTransfer: return t.healthKindUnpairedTransfer();
    case HealthIssueKind::futureActivity: return t.healthKindFutureActivity();
    case HealthIssueKind::duplicateActivity: return t.healthKindDuplicateActivity();
    case HealthIssueKind::unsupportedAccounting: return t.healthKindUnsupportedAccounting();
    case HealthIssueKind::staleAlternativeValuation: return t.healthKindStaleAlternativeValuation();
    case HealthIssueKind::missingClassification: return t.healthKindMissingClassification();
    case HealthIssueKind::missingProviderSymbol: return t.healthKindMissingProviderSymbol();
    case HealthIssueKind::negativeCash: return t.healthKindNegativeCash();
    case HealthIssueKind::lotVsSnapshotMismatch: return t.healthKindLotVsSnapshotMismatch();
    case HealthIssueKind::valuationGap: return t.healthKindValuationGap();
    case HealthIssueKind::projectionStale: return t.healthKindProjectionStale();
    case HealthIssueKind::transferGroupInvalid: return t.healthKindTransferGroupInvalid();
    case HealthIssueKind::fxMissing: return t.healthKindFxMissing();
    case HealthIssueKind::fxStale: return t.healthKindFxStale();
    case HealthIssueKind::trackingModeMismatch: return t.healthKindTrackingModeMismatch();
    case HealthIssueKind::missingTaxonomy: return t.healthKindMissingTaxonomy();
    case HealthIssueKind::orphanTaxonomyAssignment: return t.healthKindOrphanTaxonomyAssignment();
    case HealthIssueKind::taxonomyCycle: return t.healthKindTaxonomyCycle();
  }
  return QString::fromLatin1(healthKindInfo(kind).name);
}

QString healthIssueDetail(const AppLocalizations& t, const HealthIssue& issue) {
  const QString s = QString::fromStdString(issue.subject);
  // Same pattern as healthKindLabel, but a kind without a case shows the bare subject.
  switch (issue.kind) {
    case HealthIssueKind::staleQuote: return t.healthDetailStaleQuote(s);
    case HealthIssueKind::missingQuote: return t.healthDetailMissingQuote(s);
    case HealthIssueKind::staleAccount: return t.healthDetailStaleAccount(s);
    case HealthIssueKind::orphanAccount: return t.healthDetailOrphanAccount(s);
    case HealthIssueKind::orphanAsset: return t.healthDetailOrphanAsset(s);
    case HealthIssueKind::fxConflict: return t.healthDetailFxConflict(s);
    case HealthIssueKind::invalidSnapshotDate: return t.healthDetailInvalidSnapshotDate(s);
    case HealthIssueKind::quoteSyncFailure: return t.healthDetailQuoteSyncFailure(s);
    case HealthIssueKind::precisionAnomaly: return t.healthDetailPrecisionAnomaly(s);
    case HealthIssueKind::unpairedTransfer: return t.healthDetailUnpairedTransfer(s);
    case HealthIssueKind::futureActivity: return t.healthDetailFutureActivity(s);
    case HealthIssueKind::duplicateActivity: return t.healthDetailDuplicateActivity(s);
    case HealthIssueKind::unsupportedAccounting: return t.healthDetailUnsupportedAccounting(s);
    case HealthIssueKind::staleAlternativeValuation: return t.healthDetailStaleAlternativeValuation(s);
    case HealthIssueKind::missingClassification: return t.healthDetailMissingClassification(s);
    case HealthIssueKind::missingProviderSymbol: return t.healthDetailMissingProviderSymbol(s);
    case HealthIssueKind::negativeCash: return t.healthDetailNegativeCash(s);
    case HealthIssueKind::lotVsSnapshotMismatch: return t.healthDetailLotVsSnapshotMismatch(s);
    case HealthIssueKind::valuationGap: return t.healthDetailValuationGap(s);
    case HealthIssueKind::projectionStale: return t.healthDetailProjectionStale(s);
    case HealthIssueKind::transferGroupInvalid: return t.healthDetailTransferGroupInvalid(s);
    case HealthIssueKind::fxMissing: return t.healthDetailFxMissing(s);
    case HealthIssueKind::fxStale: return t.healthDetailFxStale(s);
    case HealthIssueKind::trackingModeMismatch: return t.healthDetailTrackingModeMismatch(s);
    case HealthIssueKind::missingTaxonomy: return t.healthDetailMissingTaxonomy(s);
    case HealthIssueKind::orphanTaxonomyAssignment: return t.healthDetailOrphanTaxonomyAssignment(s);
    case HealthIssueKind::taxonomyCycle: return t.healthDetailTaxonomyCycle(s);
  }
  return s;
}

QString healthFixRoute(const HealthIssue& issue) {
  // Only a negative-cash finding that names its account opens the page for that account: account
  // "a1" gives "/settings/cash-audit?account=a1". Without an account it gets the plain route from
  // the table.
  if (issue.kind == HealthIssueKind::negativeCash && issue.accountId) {
    return QStringLiteral("/settings/cash-audit?account=") + QString::fromStdString(*issue.accountId);
  }
  return QString::fromLatin1(healthKindInfo(issue.kind).route);
}

std::shared_ptr<HealthFixServices> appHealthFixServices(ProviderContainer& scope) {
  // The services keep a reference to the scope, so the container must live as long as the returned
  // object and any fix still running on it.
  return std::make_shared<AppHealthFixServices>(scope);
}

// ---------------------------------------------------------------- rows

int HealthRowsModel::rowCount(const QModelIndex& parent) const {
  // Row 0 is the summary and the findings follow it, so 3 findings make 4 rows. With no findings
  // the summary goes too, and the zero count is what healthy() looks for.
  if (parent.isValid() || issues_.empty()) return 0;
  return static_cast<int>(issues_.size()) + 1;
}

const HealthIssue* HealthRowsModel::issueAt(int row) const {
  // Undoes the shift made by the summary row: row 1 is issues_[0], and with 3 findings row 3 is
  // issues_[2]. Row 0 and rows past the end give null, which is how runFix and runIgnore drop
  // them. The pointer is good only until the next reset().
  if (row < 1 || row > static_cast<int>(issues_.size())) return nullptr;
  return &issues_[static_cast<std::size_t>(row - 1)];
}

QVariant HealthRowsModel::data(const QModelIndex& index, int role) const {
  // This check, with row 0 handled below, leaves rows 1 to size, so issueAt() can be dereferenced
  // without a null test.
  if (!index.isValid() || index.row() >= rowCount()) return {};
  if (index.row() == 0) {
    switch (role) {
      case SummaryRole: return true;
      case MessageRole: return summary_;
      default: return {};
    }
  }
  const HealthIssue& issue = *issueAt(index.row());
  const HealthKindInfo& info = healthKindInfo(issue.kind);
  switch (role) {
    case SummaryRole: return false;
    case KindRole: return static_cast<int>(issue.kind);
    case LabelRole: return healthKindLabel(texts(), issue.kind);
    case IconRole: return QString::fromLatin1(info.icon);
    case MessageRole: return healthIssueDetail(texts(), issue);
    // A finding without a date gives an empty string, so the role still holds text.
    case DayRole: return issue.date ? QString::fromStdString(kernel::healthDayKey(*issue.date)) : QString();
    case HasFixRole: return info.fix != HealthFix::none;
    default: return {};
  }
}

QHash<int, QByteArray> HealthRowsModel::roleNames() const {
  // QML delegates bind to these names, so renaming one breaks the page without a compile error.
  return {{SummaryRole, "isSummary"}, {KindRole, "kindIndex"}, {LabelRole, "label"},  {IconRole, "icon"},
          {MessageRole, "message"},   {DayRole, "day"},        {HasFixRole, "hasFix"}};
}

void HealthRowsModel::reset(QString summary, std::vector<HealthIssue> issues) {
  // Both fields must change between begin and end, because attached views drop their rows at the
  // first call and read the new ones at the second.
  beginResetModel();
  summary_ = std::move(summary);
  issues_ = std::move(issues);
  endResetModel();
}

// ---------------------------------------------------------------- page

HealthPageViewModel::HealthPageViewModel(ProviderContainer& scope, std::shared_ptr<HealthFixServices> services,
                                         QObject* parent)
    : QObject(parent), scope_(scope), services_(std::move(services)), rows_(new HealthRowsModel(this)) {
  // The listener fires at once, so apply() already runs inside this constructor. It uses rows_,
  // which is why the model is created in the initializer list and the subscription comes last.
  subscription_ = scope_.listen(
      healthReportProvider, [this](const AsyncValue<kernel::HealthReport>& v) { apply(v); }, {.fireImmediately = true});
}

// Coroutines still waiting hold their own copy of the shared flag and read false from it when they
// resume, after this object is gone.
HealthPageViewModel::~HealthPageViewModel() { *alive_ = false; }

void HealthPageViewModel::apply(const AsyncValue<kernel::HealthReport>& value) {
  // Loading is tested first, since a recheck may still carry the earlier report. After an error
  // the status does go back to "loading".
  if (value.isLoading()) {
    // A recheck keeps the current list until the new report is there.
    if (status_ != QLatin1String("data")) status_ = QStringLiteral("loading");
    emit changed();
    return;
  }
  // The rows and the check date keep their old content on an error; healthy() is still false,
  // because it also asks for the status "data".
  if (value.hasError()) {
    status_ = QStringLiteral("error");
    error_ = failureText(value.error());
    emit changed();
    return;
  }
  const kernel::HealthReport& report = value.value();
  checkedAt_ = texts().healthCheckedAt() + QLatin1Char(' ') +
               QString::fromStdString(report.checkedAt.date().dayKey());
  // For 3 findings this reads "3", the word for issues, a dot, and then the checked-at text with
  // its day. The count does not include the summary row itself.
  const QString summary = QString::number(report.issues.size()) + QLatin1Char(' ') + texts().healthIssues() +
                          QStringLiteral(" · ") + checkedAt_;
  // Rows and status are both set before changed() goes out, so a listener that reads healthy()
  // sees the count and the status of the same report.
  rows_->reset(summary, report.issues);
  status_ = QStringLiteral("data");
  error_.clear();
  emit changed();
}

// Nothing is returned here: the recomputed report reaches the page through the subscription and
// apply().
void HealthPageViewModel::invalidateReport() { scope_.invalidate(healthReportProvider); }

void HealthPageViewModel::refresh() { invalidateReport(); }

QCoro::Task<void> HealthPageViewModel::runRebuild() {
  // Flag and services are copied into the coroutine frame, as the page can be destroyed while the
  // rebuild runs.
  const std::shared_ptr<bool> alive = alive_;
  const auto services = services_;
  std::optional<QString> failure;
  try {
    co_await services->rebuildProjection();
  } catch (...) {
    // The text is only kept here; the signal waits until the flag shows that the page still
    // exists.
    failure = failureText(std::current_exception());
  }
  if (!*alive) co_return;
  if (failure) {
    emit snackbarRequested(*failure, true);
    co_return;
  }
  invalidateReport();
}

QCoro::Task<void> HealthPageViewModel::runClearIgnored() {
  const std::shared_ptr<bool> alive = alive_;
  const auto services = services_;
  co_await services->clearIgnored();
  if (!*alive) co_return;
  // The ignored keys are dropped before the report, so they are already invalid when the report is
  // computed again.
  scope_.invalidate(healthIgnoredKeysProvider);
  invalidateReport();
}

QCoro::Task<void> HealthPageViewModel::runIgnore(int row) {
  const HealthIssue* found = rows_->issueAt(row);
  if (!found) co_return;
  // Copied because a new report may arrive during the await and reset the model, which would leave
  // the pointer dangling.
  const HealthIssue issue = *found;
  const std::shared_ptr<bool> alive = alive_;
  const auto services = services_;
  co_await services->ignore(issue);
  if (!*alive) co_return;
  scope_.invalidate(healthIgnoredKeysProvider);
  invalidateReport();
}

QCoro::Task<void> HealthPageViewModel::runFix(int row) {
  const HealthIssue* found = rows_->issueAt(row);
  if (!found) co_return;
  // A copy for the same reason as in runIgnore: the finding's key is still needed after the model
  // may have been reset.
  const HealthIssue issue = *found;
  const HealthKindInfo& info = healthKindInfo(issue.kind);
  if (info.fix == HealthFix::none) co_return;
  if (info.fix == HealthFix::openRoute) {
    // Completes when the user comes back (returnedFromRoute).
    pendingRoute_ = info.recheckAfterRoute;
    emit routeRequested(healthFixRoute(issue));
    co_return;
  }
  const std::shared_ptr<bool> alive = alive_;
  const auto services = services_;
  std::optional<QString> failure;
  try {
    const HealthFix fix = info.fix;
    if (fix == HealthFix::quoteSync) {
      co_await services->syncQuotes();
    } else if (fix == HealthFix::projectionRebuild) {
      co_await services->rebuildProjection();
    } else if (fix == HealthFix::profileSync) {
      co_await services->syncProfiles();
    } else if (fix == HealthFix::profileSyncThenBackfill) {
      // The sync goes first so that the backfill works on the asset fields it leaves behind. If
      // the sync throws, the backfill is skipped.
      co_await services->syncProfiles();
      co_await services->backfillTaxonomy();
    } else if (fix == HealthFix::taxonomyRepair) {
      co_await services->repairTaxonomy();
    } else if (fix == HealthFix::fxAssetThenQuoteSync) {
      const std::string base = services->baseCurrency();
      const std::string key = issue.key.value_or("");
      // The currency is whatever follows the last colon of the key. A key ending in ":EUR" gives
      // "EUR", and with base "CHF" the asset becomes "EUR/CHF". A finding without a key, a key
      // without a colon, or one that ends in a colon gives an empty currency.
      const auto colon = key.rfind(':');
      const std::string currency = colon == std::string::npos ? std::string() : key.substr(colon + 1);
      // Without a currency no asset is made, but the quote sync below still runs. With one, the
      // asset has to exist before the sync so that the sync can include it.
      if (!currency.empty()) {
        HealthFixServices::FxAssetRequest request;
        request.symbol = currency + "/" + base;
        request.quoteCurrency = base;
        co_await services->findOrCreateFxAsset(std::move(request));
      }
      co_await services->syncQuotes();
    }
  } catch (...) {
    failure = failureText(std::current_exception());
  }
  // From here on members and signals are used, so a page that has gone away ends the coroutine,
  // whether the fix worked or not.
  if (!*alive) co_return;
  if (failure) {
    emit snackbarRequested(*failure, true);
    co_return;
  }
  invalidateReport();
  emit snackbarRequested(texts().commonSaveSuccess(), false);
}

void HealthPageViewModel::returnedFromRoute() {
  // The page may be shown again without any route fix before it; then there is nothing to finish.
  if (!pendingRoute_) return;
  const bool recheck = *pendingRoute_;
  // Cleared before the signal, so a second call for the same return does nothing.
  pendingRoute_.reset();
  emit snackbarRequested(texts().commonSaveSuccess(), false);
  if (recheck) invalidateReport();
}

}  // namespace cindral::diagnostics
