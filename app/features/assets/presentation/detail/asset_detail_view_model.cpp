/*
 * Gathers the provider feeds of one asset into cached fields and turns them into texts and rows
 * when QML reads a property. The constructor opens the subscriptions; each callback stores its
 * result and emits changed(), and the quote and trade callbacks also refill the chart model. Edits
 * go the other way: a dialog or the delete task does the writing, then the providers are
 * invalidated and their new results come back through the same callbacks. Row numbers from QML
 * index newestQuotes_, the sorted and shortened copy behind quoteRows().
 */
#include "features/assets/presentation/detail/asset_detail_view_model.h"

#include <QLocale>
#include <QQmlEngine>
#include <QPointer>

#include <algorithm>

#include "core/database/database_providers.h"
#include "core/error/failure.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/formatting/number_format.h"
#include "features/accounts/data/account_repository.h"
#include "features/assets/data/asset_detail_providers.h"
#include "features/assets/data/asset_repository.h"
#include "features/assets/domain/asset_price_chart.h"
#include "features/assets/presentation/detail/asset_detail_format.h"
#include "features/assets/presentation/asset_profiles_view_model.h"
#include "features/assets/presentation/detail/asset_price_chart_model.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "features/portfolio/presentation/widgets/portfolio_colors.h"
#include "features/quotes/data/manual_quote_writer.h"
#include "features/quotes/presentation/quote_list_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::assets {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }
// Takes the local calendar day, so one moment can read as different dates in different time zones.
QString dayOf(db::UnixTime t) { return q(kernel::KernelTime::localFromUnixSeconds(t.seconds()).date().dayKey()); }

// Loading and failed reads both become an empty list, and a value that comes with an error is
// dropped too. A card built on this shows no rows instead of an error.
template <class T>
std::vector<T> valueOr(const AsyncValue<std::vector<T>>& v) {
  return v.hasValue() && !v.hasError() ? v.value() : std::vector<T>{};
}

// Takes its arguments by value because the coroutine outlives the call, and references could
// dangle after the first suspension. The QPointer turns null when the page is destroyed, so done()
// runs only while the page exists; the shared repository stays alive until the deletion ends.
QCoro::Task<void> runDelete(QPointer<AssetDetailViewModel> page, std::shared_ptr<AssetRepository> repository,
                            std::string quoteId, std::function<void()> done) {
  co_await repository->deleteManualQuote(std::move(quoteId));
  if (page) done();
}

}  // namespace

// An empty `clock` falls back to the current time; a caller can pass its own to fix the moment
// stale() compares with. `scope` is kept by reference and must outlive the page.
AssetDetailViewModel::AssetDetailViewModel(ProviderContainer& scope, std::string assetId,
                                           AssetDetailLocations locations, Clock clock, QObject* parent)
    : QObject(parent), scope_(scope), assetId_(std::move(assetId)), locations_(std::move(locations)),
      clock_(clock ? std::move(clock) : Clock([] { return db::UnixTime::now(); })),
      chart_(new AssetPriceChartModel(this)) {
  // Runs the callbacks during construction, so whatever they touch must already be set by the
  // initializer list or a default member initializer, chart_ above all.
  const ListenOptions now{.fireImmediately = true};
  subscriptions_.push_back(scope_.listen(
      assetDetailProvider(assetId_),
      [this](const AsyncValue<std::optional<db::AssetRecord>>& v) {
        // A value that arrives with an error counts as an error. asset_ is written only in this
        // branch, so a reload or a failure keeps the last asset in the header. A value without a
        // record leaves status "data" with found() false.
        if (v.hasValue() && !v.hasError()) {
          status_ = QStringLiteral("data");
          error_.clear();
          asset_ = v.value();
        } else if (v.hasError()) {
          status_ = QStringLiteral("error");
          error_ = failureText(v.error());
        } else {
          status_ = QStringLiteral("loading");
        }
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      accessPolicyProvider,
      [this](const AccessPolicy& policy) {
        classification_ = policy.canSeeFeature(QStringLiteral("experimental.assetClassification"));
        advanced_ = policy.canSeeFeature(QStringLiteral("experimental.assetDetailAdvanced"));
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      assetQuotesProvider(assetId_),
      [this](const AsyncValue<std::vector<db::QuoteRecord>>& v) {
        // Stays true from the first value or error on, so a later reload does not bring back the
        // loading state of chart and price.
        if (v.hasValue() || v.hasError()) quotesLoaded_ = true;
        // A failed read shows as no quotes.
        quotes_ = valueOr(v);
        series_ = AssetQuoteSeries::fromRecords(quotes_);
        newestQuotes_ = quotes_;
        // Newest day first; the stable sort keeps the provider's order among quotes of one day.
        // series_ takes the full list, so the cut to 30 rows limits the quotes card but not the
        // chart.
        std::stable_sort(newestQuotes_.begin(), newestQuotes_.end(),
                         [](const auto& a, const auto& b) { return a.day.seconds() > b.day.seconds(); });
        if (newestQuotes_.size() > 30) newestQuotes_.resize(30);
        rebuildChart();
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      assetTradeActivitiesProvider(assetId_),
      [this](const AsyncValue<std::vector<db::ActivityRecord>>& v) {
        // Feeds only the chart's markers; the activities card has its own feed below.
        trades_ = valueOr(v);
        rebuildChart();
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      assetActivitiesProvider(assetId_),
      [this](const AsyncValue<std::vector<db::ActivityRecord>>& v) {
        activities_ = valueOr(v);
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      assetLotsProvider(assetId_),
      [this](const AsyncValue<std::vector<db::LotRecord>>& v) {
        lotList_ = valueOr(v);
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      assetDisposalsProvider(assetId_),
      [this](const AsyncValue<std::vector<db::LotDisposalRecord>>& v) {
        disposals_ = valueOr(v);
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      portfolio::portfolioSummaryProvider,
      [this](const AsyncValue<kernel::PortfolioSummary>& v) {
        if (v.hasValue() && !v.hasError()) {
          summary_ = v.value();
        } else {
          // Without a usable value the old summary goes, so positions() turns empty instead of
          // showing outdated holdings.
          summary_.reset();
        }
        emit changed();
      },
      now));
  subscriptions_.push_back(scope_.listen(
      accounts::allAccountsProvider,
      [this](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        accounts_ = valueOr(v);
        emit changed();
      },
      now));
  connect(L10n::instance(), &L10n::localeChanged, this, &AssetDetailViewModel::refreshTexts);
}

AssetDetailViewModel::~AssetDetailViewModel() { *alive_ = false; }

// Replaces the chart's data as a whole, which also resets its visible range and clears its
// selection.
void AssetDetailViewModel::rebuildChart() { chart_->setData(series_, trades_); }

void AssetDetailViewModel::refreshTexts() {
  // The chart model stores its badge texts when data is set, so they have to be built again. The
  // page's own texts are made in the getters and only need changed().
  rebuildChart();
  emit changed();
}

QObject* AssetDetailViewModel::chart() const { return chart_; }

// Shows the generic page title until an asset is known; name() falls back to the same text.
QString AssetDetailViewModel::title() const { return asset_ ? q(asset_->symbol) : texts().assetsProfileTitle(); }

QString AssetDetailViewModel::name() const { return asset_ ? q(asset_->name) : title(); }

QString AssetDetailViewModel::subtitle() const {
  if (!asset_) return {};
  QString out = l10n::instrumentTypeLabel(texts(), instrumentTypeFromStorage(asset_->instrumentType)) +
                QStringLiteral(" · ") + q(asset_->quoteCurrency);
  // The exchange is optional: with USD and XNAS the text ends in "USD · XNAS", without an exchange
  // in "USD".
  if (asset_->exchangeMic) out += QStringLiteral(" · ") + q(*asset_->exchangeMic);
  return out;
}

QString AssetDetailViewModel::priceText() const {
  if (const auto latest = series_.latest()) return formatPriceOnly(latest->close);
  // The blank holds the place until the first quote result, so the "no price" text appears only
  // once a result came in without a price.
  return quotesLoaded_ ? texts().portfolioNoPrice() : QStringLiteral(" ");
}

// The percentage can be missing on its own; then the parentheses are left out. The digits follow
// the size of the change, not of the price: in English a change of 1.5 starts the text with
// "+1.50", one of -0.25 with "-0.2500".
QString AssetDetailViewModel::changeText() const {
  const auto change = series_.change();
  if (!change) return {};
  QString out = formatPriceOnly(*change, true);
  if (const auto pct = series_.changePercent()) {
    out += QStringLiteral(" (") + formatPercent(QLocale(), pct, PercentFormatOptions{2, true}) + QLatin1Char(')');
  }
  return out;
}

int AssetDetailViewModel::changeTone() const { return static_cast<int>(portfolio::gainTone(series_.change())); }

bool AssetDetailViewModel::stale() const {
  const auto latest = series_.latest();
  // The clock is read on every call, so the answer can turn without new quotes.
  return latest && isStaleQuote(latest->day, clock_());
}

QString AssetDetailViewModel::chartStatus() const {
  // Has to come first, since series_ is also empty before any result.
  if (!quotesLoaded_) return QStringLiteral("loading");
  return series_.isEmpty() ? QStringLiteral("empty") : QStringLiteral("data");
}

QVariantList AssetDetailViewModel::positions() const {
  QVariantList out;
  if (!summary_) return out;
  const QLocale locale;
  for (const auto& h : summary_->holdings) {
    // Only a quantity above zero makes a row, so closed and negative holdings are left out.
    if (h.assetId != assetId_ || !h.quantity.isPositive()) continue;
    // The id is the title until the accounts have loaded, or when none of them matches.
    QString account = q(h.accountId);
    for (const auto& a : accounts_) {
      if (a.id == h.accountId) account = q(a.name);
    }
    const QString currency = q(h.currency);
    QString subtitle = formatQuantity(locale, h.quantity) + QStringLiteral(" @ ") +
                       formatMoney(locale, h.averageCost(), currency);
    // A holding without a market value shows a zero amount, one without a weight an empty text.
    out.push_back(QVariantMap{
        {QStringLiteral("title"), account},
        {QStringLiteral("subtitle"), subtitle},
        {QStringLiteral("value"), formatMoney(locale, h.marketValue.value_or(Decimal()), currency)},
        {QStringLiteral("weight"), h.weight ? formatPercent(locale, h.weight, PercentFormatOptions{2, false}) : QString()}});
  }
  return out;
}

QVariantList AssetDetailViewModel::lots() const {
  QVariantList out;
  const QLocale locale;
  // Disposals carry no currency: they are in the asset's.
  const QString currency = asset_ ? q(asset_->quoteCurrency) : QString();
  // Lots come first, each in its own currency, then the disposals; the icon tells them apart.
  for (const auto& l : lotList_) {
    out.push_back(QVariantMap{{QStringLiteral("icon"), QStringLiteral("layers")},
                              {QStringLiteral("title"), formatQuantityAtUnitPrice(locale, l.remainingQuantity,
                                                                                  l.costBasisAccount, q(l.currency))},
                              {QStringLiteral("subtitle"), dayOf(l.acquiredAt)}});
  }
  for (const auto& d : disposals_) {
    out.push_back(QVariantMap{{QStringLiteral("icon"), QStringLiteral("receipt")},
                              {QStringLiteral("title"), texts().lotsDisposals() + QStringLiteral(" · ") +
                                                            formatQuantity(locale, d.quantity) + QStringLiteral(" · ") +
                                                            formatMoney(locale, d.realized, currency,
                                                                        {.isSigned = true})},
                              {QStringLiteral("subtitle"), dayOf(d.disposedAt)}});
  }
  return out;
}

QStringList AssetDetailViewModel::profileTags() const {
  QStringList out;
  if (!asset_) return out;
  // The groupings' own words ("equity", "cash", "unknown") read in the user's language.
  const std::pair<const std::optional<std::string>*, QStringView> fields[] = {
      {&asset_->assetClass, u"class"}, {&asset_->sector, u"sector"},       {&asset_->country, u"country"},
      {&asset_->riskCategory, u"risk"}, {&asset_->customGroup, u"custom"}};
  // `*field` is the optional and `**field` its text. Trimming only decides whether a tag is made:
  // a value of blanks gives none, and other text goes to the label lookup untrimmed.
  for (const auto& [field, group] : fields) {
    if (*field && !q(**field).trimmed().isEmpty()) out << l10n::allocationKeyLabel(texts(), group, q(**field));
  }
  return out;
}

QVariantList AssetDetailViewModel::activityRows() const {
  QVariantList out;
  const QLocale locale;
  // Takes the first 20 in the provider's order, without sorting: 35 activities give 20 rows, 3
  // give 3.
  const std::size_t n = std::min<std::size_t>(activities_.size(), 20);
  for (std::size_t i = 0; i < n; ++i) {
    const auto& a = activities_[i];
    out.push_back(QVariantMap{
        {QStringLiteral("activityId"), q(a.id)},
        {QStringLiteral("title"), l10n::activityTypeLabel(texts(), activityTypeFromStorage(a.type))},
        {QStringLiteral("subtitle"), dayOf(a.activityDate)},
        {QStringLiteral("amount"), formatMoney(locale, a.amount.value_or(Decimal()), q(a.currency),
                                               MoneyFormatOptions{2, true})}});
  }
  return out;
}

QVariantList AssetDetailViewModel::quoteRows() const {
  QVariantList out;
  // Must follow newestQuotes_ one to one, because editQuote() and deleteQuote() index it by row
  // number. A filter or another order here would make them hit the wrong quote.
  for (const auto& r : newestQuotes_) {
    out.push_back(QVariantMap{{QStringLiteral("quoteId"), q(r.id)},
                              {QStringLiteral("title"), dayOf(r.day) + QStringLiteral(" · ") + q(r.source)},
                              // A quote is no private amount: grouped digits, never masked.
                              {QStringLiteral("trailing"),
                               formatQuantity(QLocale(), r.close) + QLatin1Char(' ') + q(r.currency)},
                              {QStringLiteral("manual"), r.source == "manual"}});
  }
  return out;
}

// Reads only the asset again; the other feeds stay as they are.
void AssetDetailViewModel::retry() { scope_.invalidate(assetDetailProvider(assetId_)); }

void AssetDetailViewModel::openActivity(const QString& activityId) {
  // The route callback is optional, and calling an empty std::function throws.
  if (!activityId.isEmpty() && locations_.transactionEdit) emit routeRequested(locations_.transactionEdit(activityId));
}

// positions() reads the portfolio summary, so invalidating the quotes alone would leave its values
// at the old price.
void AssetDetailViewModel::invalidateQuotes() {
  scope_.invalidate(assetQuotesProvider(assetId_));
  scope_.invalidate(portfolio::kernelResultProvider);
  scope_.invalidate(portfolio::portfolioSummaryProvider);
}

// Serves adding and editing: no `quote` means a new one. The quote is passed as a copy, since
// newestQuotes_ may be rebuilt while the dialog is open.
quotes::QuoteEditViewModel* AssetDetailViewModel::openQuoteDialog(std::optional<db::QuoteRecord> quote) {
  if (!asset_) return nullptr;
  auto database = scope_.read(db::appDatabaseProvider);
  auto* dialog = new quotes::QuoteEditViewModel(database, std::make_shared<quotes::OutboxManualQuoteWriter>(database),
                                                {*asset_}, std::move(quote), assetId_, this);
  // The page is the dialog's parent and deletes it; explicit C++ ownership keeps QML's garbage
  // collector away from it.
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  connect(dialog, &quotes::QuoteEditViewModel::finished, this, [this, dialog](bool saved) {
    if (saved) invalidateQuotes();
    // Deferred because this slot runs inside the dialog's own signal, and deleting it at once
    // would destroy the sender while it emits.
    dialog->deleteLater();
  });
  return dialog;
}

AssetProfileDialogViewModel* AssetDetailViewModel::editProfile() {
  if (!asset_ || !classification_) return nullptr;
  const auto all = scope_.read(assetsProvider);
  // A missing or failed asset list does not block the dialog; it opens with an empty list to
  // choose from.
  std::vector<db::AssetRecord> assets = all.hasValue() && !all.hasError() ? all.value() : std::vector<db::AssetRecord>{};
  auto* dialog = new AssetProfileDialogViewModel(scope_, *asset_, std::move(assets), this);
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  connect(dialog, &AssetProfileDialogViewModel::finished, this, [this, dialog](bool saved) {
    dialog->deleteLater();
    if (!saved) return;
    // Reached only after a save. Header and tags come from the first provider and positions() from
    // the last, so both follow the edit.
    scope_.invalidate(assetDetailProvider(assetId_));
    scope_.invalidate(assetsProvider);
    scope_.invalidate(portfolio::kernelResultProvider);
    scope_.invalidate(portfolio::portfolioSummaryProvider);
  });
  return dialog;
}

quotes::QuoteEditViewModel* AssetDetailViewModel::addQuote() { return openQuoteDialog(std::nullopt); }

quotes::QuoteEditViewModel* AssetDetailViewModel::editQuote(int row) {
  // The row comes from QML and may be negative or past the end, so it is checked before the cast
  // to an unsigned index.
  if (row < 0 || row >= static_cast<int>(newestQuotes_.size())) return nullptr;
  return openQuoteDialog(newestQuotes_[static_cast<std::size_t>(row)]);
}

void AssetDetailViewModel::deleteQuote(int row) {
  if (row < 0 || row >= static_cast<int>(newestQuotes_.size())) return;
  const auto& quote = newestQuotes_[static_cast<std::size_t>(row)];
  // Repeats the rule behind the row's `manual` flag, so a call for a quote from another source
  // changes nothing.
  if (quote.source != "manual") return;
  // The task is not awaited: it starts at once and goes on after this method returns. It gets its
  // own copy of the id, because `quote` refers into newestQuotes_, which the next quote result
  // replaces.
  QPointer<AssetDetailViewModel> self(this);
  // A failure is not caught here: it reaches the global error handler.
  runDelete(self, scope_.read(assetRepositoryProvider), quote.id, [self] {
    // Needs no null check, as runDelete() tests the same pointer right before the call.
    self->invalidateQuotes();
    emit self->snackbarRequested(texts().commonDeleteSuccess(), false);
  });
}

// The model has no parent, so the caller takes it over.
QObject* makeAssetDetailViewModel(ProviderContainer& scope, const QString& assetId, AssetDetailLocations locations) {
  return new AssetDetailViewModel(scope, assetId.toStdString(), std::move(locations));
}

}  // namespace cindral::assets
