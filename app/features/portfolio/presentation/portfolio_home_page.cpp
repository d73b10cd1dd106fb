/*
 * Drives the portfolio home page. Provider listeners keep the latest summary, assets, accounts,
 * kernel result and filter choices, and rebuild the list, the cards or both from them. The filter,
 * grouping and sort setters write only to the providers; the change returns through the listeners,
 * which reread the choices and rebuild. Each list rebuild makes a new HoldingsPageData that holds
 * the summary and assets its entries point into, and the rows model shares it. Row actions go from
 * a row to its entry through entryAt, where -1 stands for a header or a bad row.
 */
#include "features/portfolio/presentation/portfolio_home_page.h"

#include <QLocale>
#include <QPointer>

#include "core/database/database_providers.h"
#include "core/domain/domain_enums.h"
#include "core/formatting/number_format.h"
#include "core/providers/providers.h"
#include "features/accounts/data/account_repository.h"
#include "features/accounts/presentation/page_feedback.h"
#include "features/accounts/presentation/portfolios_page_view_model.h"
#include "features/assets/data/asset_repository.h"
#include "features/portfolio/data/holdings_snapshot_repository.h"
#include "features/portfolio/data/portfolio_service.h"
#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/presentation/allocation_cards.h"
#include "features/portfolio/presentation/holding_quick_edit_dialog.h"
#include "features/portfolio/presentation/widgets/holding_tile.h"
#include "features/portfolio/presentation/widgets/holdings_treemap.h"
#include "features/portfolio/presentation/widgets/portfolio_summary_card.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "l10n/labels/enum_labels.h"
#include "portfolio/presentation/widgets/projection_status_views.h"

namespace cindral::portfolio {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString q(const std::string& s) { return QString::fromStdString(s); }

// Both tone keys are present even without a tone; "coloured" tells a plain figure from a gain that
// happens to be neutral.
QVariantMap metric(const QString& label, const QString& value, std::optional<GainTone> tone = std::nullopt) {
  return {{"label", label}, {"value", value}, {"coloured", tone.has_value()},
          {"tone", static_cast<int>(tone.value_or(GainTone::neutral))}};
}

}  // namespace

// --- rows

int HoldingsRowsModel::rowCount(const QModelIndex& parent) const {
  // The list is flat: headers and holdings are all top-level rows, so a valid parent has no
  // children.
  return parent.isValid() ? 0 : static_cast<int>(rows_.size());
}

QHash<int, QByteArray> HoldingsRowsModel::roleNames() const {
  // Delegates bind to these strings, so renaming one here breaks the QML that reads it without a
  // compile error.
  return {{KindRole, "kind"},
          {KeyRole, "groupKey"},
          {GroupValueRole, "groupValue"},
          {GroupGainRole, "groupGain"},
          {GroupToneRole, "groupTone"},
          {FirstRole, "first"},
          {LastRole, "last"},
          {EntryRole, "entry"},
          {TileRole, "tile"},
          {SymbolRole, "symbol"},
          {NameRole, "name"},
          {QuantityRole, "quantity"},
          {AverageCostRole, "averageCost"},
          {MarketValueRole, "marketValue"},
          {UnrealizedRole, "unrealized"},
          {UnrealizedToneRole, "unrealizedTone"},
          {WeightRole, "weight"},
          {EditableRole, "editable"}};
}

// Flattens the groups into rows: a header with entry -1, then one row for each entry. Groups of 2
// and 1 entries make 5 rows. Data and rows are swapped between beginResetModel and endResetModel
// because the row indices make sense only with the data they were built from. Null data leaves the
// model empty.
void HoldingsRowsModel::reset(std::shared_ptr<const HoldingsPageData> data) {
  beginResetModel();
  data_ = std::move(data);
  rows_.clear();
  if (data_) {
    // Each entry belongs to exactly one group, so entries plus one header per group is the exact
    // row count.
    rows_.reserve(data_->listing.entries.size() + data_->groups.size());
    for (std::size_t g = 0; g < data_->groups.size(); ++g) {
      const auto& entries = data_->groups[g].entries;
      rows_.push_back({static_cast<int>(g), -1, false, false});
      for (std::size_t i = 0; i < entries.size(); ++i) {
        // The entry index points into the whole listing, not into the group. A group with a single
        // entry is both first and last.
        rows_.push_back({static_cast<int>(g), static_cast<int>(entries[i]), i == 0, i + 1 == entries.size()});
      }
    }
  }
  endResetModel();
}

// Headers and rows out of range both give -1, so callers need one check before they index the
// listing.
int HoldingsRowsModel::entryAt(int row) const {
  if (row < 0 || row >= static_cast<int>(rows_.size())) return -1;
  return rows_[static_cast<std::size_t>(row)].entry;
}

QVariant HoldingsRowsModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= static_cast<int>(rows_.size()) || !data_) return {};
  const Row& row = rows_[static_cast<std::size_t>(index.row())];
  const HoldingsGroup& group = data_->groups[static_cast<std::size_t>(row.group)];
  const QString base = q(data_->summary->baseCurrency);
  const QLocale locale;
  if (role == KindRole) return row.entry < 0 ? QStringLiteral("header") : QStringLiteral("holding");
  if (role == FirstRole) return row.first;
  if (role == LastRole) return row.last;
  if (role == EntryRole) return row.entry;
  // A header has no holding behind it. This branch must return in every case, as the code below
  // indexes the listing with row.entry, which is -1 here.
  if (row.entry < 0) {
    switch (role) {
      case KeyRole:
        return group.key;
      case GroupValueRole:
        return formatMoney(locale, group.marketValue, base);
      case GroupGainRole:
        return formatMoney(locale, group.unrealized, base, {.isSigned = true});
      case GroupToneRole:
        return static_cast<int>(gainTone(group.unrealized));
      default:
        return {};
    }
  }
  const HoldingEntry& e = data_->listing.entries[static_cast<std::size_t>(row.entry)];
  // The holding lives in the summary that data_ keeps alive.
  const kernel::HoldingResult& h = *e.holding;
  switch (role) {
    case KeyRole:
      return group.key;
    case TileRole:
      return toVariant(buildHoldingTile(texts(), locale, h, e.holdingsMode));
    case SymbolRole:
      return q(h.symbol);
    case NameRole:
      return q(h.name);
    case QuantityRole:
      return formatQuantity(locale, h.quantity);
    case AverageCostRole:
      return formatMoney(locale, h.averageCost(), q(h.currency));
    // A holding without a price says so: $0.00 would read as worthless.
    case MarketValueRole:
      return h.marketValue ? formatMoney(locale, *h.marketValue, base) : texts().portfolioNoPrice();
    case UnrealizedRole:
      return h.unrealizedGain ? formatMoney(locale, *h.unrealizedGain, base, {.isSigned = true})
                              : texts().portfolioNoPrice();
    case UnrealizedToneRole:
      return static_cast<int>(gainTone(h.unrealizedGain));
    case WeightRole:
      return formatPercent(locale, h.weight);
    case EditableRole:
      return e.holdingsMode;
    default:
      return {};
  }
}

// --- page

PortfolioHomeViewModel::PortfolioHomeViewModel(ProviderContainer& scope, PageServices services,
                                               QString (*assetDetail)(const QString&), QObject* bridge,
                                               QObject* parent)
    : QObject(parent), scope_(scope), services_(std::move(services)), assetDetail_(assetDetail), bridge_(bridge),
      rows_(new HoldingsRowsModel(this)), selector_(new accounts::PortfolioSelectorViewModel(scope, this)),
      status_(new projection::ProjectionStatusModel(texts(), this)) {
  // makePortfolioHomeViewModel creates the bridge without a parent; adopting it here ties its
  // lifetime to the page.
  if (bridge_ && !bridge_->parent()) bridge_->setParent(this);
  // All view choices share one reaction: reread every choice, then rebuild the list. These
  // listeners do not fire at once, which is why readFilters is called by hand after them.
  auto listenState = [this](const auto& provider) {
    // The callback captures this, so the subscription must not outlive the page; subs_ owns it.
    subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(provider, [this](const auto&) {
      readFilters();
      rebuildList();
    })));
  };
  listenState(holdingsSearchProvider);
  listenState(holdingsTypeFilterProvider);
  listenState(holdingsAccountFilterProvider);
  listenState(holdingsOnlyOpenProvider);
  listenState(holdingsGroupingProvider);
  listenState(holdingsSortProvider);
  listenState(holdingsSortAscendingProvider);
  readFilters();
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      assets::assetsProvider,
      [this](const AsyncValue<std::vector<db::AssetRecord>>& v) {
        // Each update makes a new vector and leaves the old one alone, because the page data on
        // show still points into the records it was built from.
        assets_ = std::make_shared<const std::vector<db::AssetRecord>>(
            v.hasValue() && !v.hasError() ? v.value() : std::vector<db::AssetRecord>{});
        // The index holds raw pointers into the vector just replaced, so it must be refilled
        // before rebuildList uses it. If an id occurs twice, the first record wins.
        assetIndex_.clear();
        for (const auto& a : *assets_) assetIndex_.emplace(a.id, &a);
        rebuildList();
      },
      {.fireImmediately = true})));
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      accounts::allAccountsProvider,
      [this](const AsyncValue<std::vector<db::AccountRecord>>& v) {
        // While the accounts are loading or have failed the set is empty, so no holding is
        // editable.
        holdingsModeAccounts_.clear();
        if (v.hasValue() && !v.hasError()) {
          for (const auto& a : v.value()) {
            if (isHoldingsTrackingMode(a.trackingMode)) holdingsModeAccounts_.insert(a.id);
          }
        }
        rebuildList();
      },
      {.fireImmediately = true})));
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      holdingsDataProvider,
      [this](const AsyncValue<SharedHoldingsData>& v) {
        // No rebuild here: the stored positions only pre-fill the dialog in editHolding, which
        // reads them when it is opened.
        holdingsData_ = v.hasValue() && !v.hasError() ? v.value() : nullptr;
      },
      {.fireImmediately = true})));
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      kernelResultProvider,
      [this](const AsyncValue<kernel::SharedKernelResult>& v) {
        // The kernel result feeds only the allocation and alternative cards, so the list is left
        // as it is.
        result_ = v.hasValue() && !v.hasError() ? v.value() : nullptr;
        rebuildCards();
      },
      {.fireImmediately = true})));
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      projectionIssuesProvider,
      [this](const AsyncValue<std::vector<kernel::ActivityIssue>>& v) {
        status_->setIssues(v.hasValue() && !v.hasError() ? v.value() : std::vector<kernel::ActivityIssue>{});
      },
      {.fireImmediately = true})));
  subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
      portfolioSummaryProvider,
      [this](const AsyncValue<kernel::PortfolioSummary>& v) {
        // A refresh that still carries the earlier value does not count as loading, so the page
        // keeps its content meanwhile.
        loading_ = v.isLoading() && !v.hasValue();
        error_ = v.hasError() ? failureText(v.error()) : QString();
        summary_.reset();
        // An error wins over an older value: the summary stays empty and the list is cleared.
        if (v.hasValue() && !v.hasError()) {
          // Works on a copy, since filling in the weights must not change the value the provider
          // shares with others.
          auto summary = std::make_shared<kernel::PortfolioSummary>(v.value());
          fillAccountWeights(*summary);
          summary_ = std::move(summary);
        }
        rebuildList();
        rebuildCards();
      },
      {.fireImmediately = true})));
  // The listeners that fire at once call back before the later ones are set up. Until ready_ is
  // set their rebuilds do nothing, so the first build runs once here with all the inputs in place.
  ready_ = true;
  rebuildList();
  rebuildCards();
  // Labels, group keys and formatted amounts are stored as finished text, so a new language needs
  // a full rebuild.
  connect(L10n::instance(), &L10n::localeChanged, this, [this] {
    rebuildList();
    rebuildCards();
  });
}

PortfolioHomeViewModel::~PortfolioHomeViewModel() = default;

QAbstractItemModel* PortfolioHomeViewModel::rows() const { return rows_; }
QObject* PortfolioHomeViewModel::selector() const { return selector_; }
QObject* PortfolioHomeViewModel::status() const { return status_; }

// False without a summary, so loading or a failure is not taken for a portfolio without accounts.
bool PortfolioHomeViewModel::noAccounts() const { return summary_ && summary_->accounts.empty(); }

// Copies every choice at once, so a rebuild works from one set and does not read the providers
// halfway through.
void PortfolioHomeViewModel::readFilters() {
  filter_.search = scope_.read(holdingsSearchProvider);
  filter_.type = scope_.read(holdingsTypeFilterProvider);
  filter_.account = scope_.read(holdingsAccountFilterProvider);
  filter_.onlyOpen = scope_.read(holdingsOnlyOpenProvider);
  filter_.sort = scope_.read(holdingsSortProvider);
  filter_.ascending = scope_.read(holdingsSortAscendingProvider);
  filterGrouping_ = scope_.read(holdingsGroupingProvider);
}

void PortfolioHomeViewModel::rebuildList() {
  if (!ready_) return;
  const QLocale locale;
  // Without a summary everything built from it is dropped too, so no old rows or totals stay on
  // the page.
  if (!summary_) {
    data_.reset();
    typeOptions_.clear();
    summaryCard_.clear();
    summaryBar_.clear();
    rows_->reset(nullptr);
  } else {
    auto data = std::make_shared<HoldingsPageData>();
    // The entries hold raw pointers into the summary and the assets; storing both owners beside
    // the listing keeps those pointers valid as long as the page data is in use.
    data->summary = summary_;
    data->assets = assets_;
    data->listing = listHoldings(*summary_, assetIndex_, holdingsModeAccounts_, filter_);
    data->groups = groupHoldings(texts(), data->listing.entries, filterGrouping_);
    typeOptions_ = data->listing.typeOptions;
    // The card covers the whole summary, while the bar below it is built from the filtered
    // entries. The two can rightly show different market values.
    summaryCard_ = toVariant(buildPortfolioSummaryCard(texts(), locale, *summary_));
    const HoldingsSummaryTotals t = summarizeHoldings(data->listing.entries, data->listing.cash);
    const QString base = q(summary_->baseCurrency);
    summaryBar_ = {metric(texts().portfolioMarketValue(), formatMoney(locale, t.marketValue, base)),
                   metric(texts().portfolioCost(), formatMoney(locale, t.costBasis, base)),
                   metric(texts().portfolioUnrealized(), formatMoney(locale, t.unrealized, base, {.isSigned = true}),
                          gainTone(t.unrealized)),
                   metric(texts().portfolioDayChange(), formatMoney(locale, t.dayChange, base, {.isSigned = true}),
                          gainTone(t.dayChange)),
                   metric(texts().dashboardDataOverviewMetricCash(), formatMoney(locale, t.cash, base)),
                   metric(texts().holdingsCoverage(), t.coverage)};
    data_ = data;
    rows_->reset(data_);
  }
  ++revision_;
  // New data can change the type and account options while the filters stay the same, so both
  // signals go out whatever caused the rebuild.
  emit filtersChanged();
  emit changed();
}

void PortfolioHomeViewModel::rebuildCards() {
  if (!ready_) return;
  const QLocale locale;
  // Everything is cleared first, so a missing input or an exception leaves a card empty instead of
  // showing old rows.
  allocationRows_.clear();
  allocationRoutes_.clear();
  alternativeRows_.clear();
  alternativeIds_.clear();
  // Allocation needs the result and the summary together; the alternatives below need only the
  // result, and a failure in one does not stop the other.
  if (result_ && summary_) {
    try {
      const auto rows = buildAllocationRows(locale, kernel::buildAllocation(*result_, *summary_),
                                            allocationGroupingKey(allocationIndex_), q(summary_->baseCurrency));
      // Routes are kept in the same order as the rows, as openAllocation finds its route by the
      // index of the row.
      for (const auto& r : rows) allocationRoutes_.push_back(r.route);
      allocationRows_ = toVariant(rows);
    } catch (...) {
      // A result the report cannot read shows no card, not a broken page.
    }
  }
  if (result_) {
    try {
      const auto rows = buildAlternativeRows(locale, *result_);
      // Same order as the rows again, for openAlternative.
      for (const auto& r : rows) alternativeIds_.push_back(r.assetId);
      alternativeRows_ = toVariant(rows);
    } catch (...) {
    }
  }
  emit changed();
}

QString PortfolioHomeViewModel::search() const { return q(filter_.search); }

QStringList PortfolioHomeViewModel::typeLabels() const {
  // "All types" takes position 0, so type option i sits at i + 1; typeIndex and setTypeIndex count
  // the same way.
  QStringList labels{texts().holdingsAllTypes()};
  for (const auto& key : typeOptions_) labels << l10n::instrumentTypeLabel(texts(), instrumentTypeFromStorage(key));
  return labels;
}

int PortfolioHomeViewModel::typeIndex() const {
  if (!filter_.type) return 0;
  const auto it = std::find(typeOptions_.begin(), typeOptions_.end(), *filter_.type);
  // A filter on the second option gives 2. A type that is no longer among the options gives -1,
  // not 0, because the filter is still in force.
  return it == typeOptions_.end() ? -1 : static_cast<int>(it - typeOptions_.begin()) + 1;
}

bool PortfolioHomeViewModel::showAccountFilter() const {
  // A set filter keeps its drop-down, so it can always be cleared.
  return (summary_ && summary_->accounts.size() > 1) || filter_.account.has_value();
}

QStringList PortfolioHomeViewModel::accountLabels() const {
  // As with the types, position 0 means all and the accounts follow in the summary's order, which
  // accountIndex and setAccountIndex rely on.
  QStringList labels{texts().portfolioAllAccounts()};
  if (summary_) {
    for (const auto& a : summary_->accounts) labels << q(a.name);
  }
  return labels;
}

int PortfolioHomeViewModel::accountIndex() const {
  if (!filter_.account) return 0;
  if (summary_) {
    for (std::size_t i = 0; i < summary_->accounts.size(); ++i) {
      if (summary_->accounts[i].accountId == *filter_.account) return static_cast<int>(i) + 1;
    }
  }
  // The chosen account is not in the summary, or there is no summary yet.
  return -1;
}

QStringList PortfolioHomeViewModel::groupingLabels() const {
  // Must stay in the order of HoldingsGrouping, since setGroupingIndex casts the position straight
  // to the enum.
  return {texts().holdingsGroupAccount(), texts().holdingsGroupType(), texts().holdingsGroupSector(),
          texts().holdingsGroupCountry()};
}

QStringList PortfolioHomeViewModel::sortLabels() const {
  // Positions are cast to HoldingsSort in setSortIndex, so a new sort needs its label at the
  // matching place.
  return {texts().portfolioMarketValue(), texts().portfolioUnrealized(), texts().portfolioDayChange(),
          texts().importFieldSymbol()};
}

QStringList PortfolioHomeViewModel::allocationSegments() const {
  // The three positions are the values 0 to 2 that setAllocationIndex accepts.
  return {texts().taxonomyKindAssetClass(), texts().taxonomyKindSector(), texts().assetsCountry()};
}

void PortfolioHomeViewModel::setSearch(const QString& text) {
  const std::string s = text.toStdString();
  // Text equal to the current search is ignored, which avoids a rebuild that would change nothing.
  if (s == filter_.search) return;
  scope_.notifier(holdingsSearchProvider)->setState(s);
}

void PortfolioHomeViewModel::setTypeIndex(int index) {
  // The upper bound is included because position 0 is "all": with 3 options, 0 to 3 are valid. A
  // -1 is ignored and does not clear the filter.
  if (index < 0 || index > static_cast<int>(typeOptions_.size())) return;
  std::optional<std::string> type;
  if (index > 0) type = typeOptions_[static_cast<std::size_t>(index - 1)];
  scope_.notifier(holdingsTypeFilterProvider)->setState(type);
}

void PortfolioHomeViewModel::setAccountIndex(int index) {
  const std::size_t count = summary_ ? summary_->accounts.size() : 0;
  // Without a summary only 0 passes, so the summary is read below only when it exists.
  if (index < 0 || static_cast<std::size_t>(index) > count) return;
  std::optional<std::string> account;
  if (index > 0) account = summary_->accounts[static_cast<std::size_t>(index - 1)].accountId;
  scope_.notifier(holdingsAccountFilterProvider)->setState(account);
}

void PortfolioHomeViewModel::setGroupingIndex(int index) {
  // The bound is the last enum value; a value added after it stays out of reach until this check
  // changes.
  if (index < 0 || index > static_cast<int>(HoldingsGrouping::country)) return;
  scope_.notifier(holdingsGroupingProvider)->setState(static_cast<HoldingsGrouping>(index));
}

void PortfolioHomeViewModel::setSortIndex(int index) {
  if (index < 0 || index > static_cast<int>(HoldingsSort::symbol)) return;
  scope_.notifier(holdingsSortProvider)->setState(static_cast<HoldingsSort>(index));
}

void PortfolioHomeViewModel::toggleAscending() {
  // Flips the page's own copy, which the listener keeps equal to the provider's value.
  scope_.notifier(holdingsSortAscendingProvider)->setState(!filter_.ascending);
}

void PortfolioHomeViewModel::setOnlyOpen(bool on) { scope_.notifier(holdingsOnlyOpenProvider)->setState(on); }

void PortfolioHomeViewModel::setWidth(double width) {
  const bool wide = width >= kHoldingsTableMinWidth;
  // Signals only when the width crosses the limit, not at each step of a resize.
  if (wide == wide_) return;
  wide_ = wide;
  emit wideChanged();
}

void PortfolioHomeViewModel::setAllocationIndex(int index) {
  // This choice belongs to the page and has no provider, so the cards are rebuilt directly.
  if (index < 0 || index > 2 || index == allocationIndex_) return;
  allocationIndex_ = index;
  rebuildCards();
}

// One filtered holding with a positive market value is enough; zero, negative and unpriced ones do
// not count.
bool PortfolioHomeViewModel::hasTreemap() const {
  if (!data_) return false;
  for (const auto& e : data_->listing.entries) {
    if (e.holding->marketValue && e.holding->marketValue->isPositive()) return true;
  }
  return false;
}

// Computed on each call because the layout depends on the width. It uses the filtered entries, so
// the treemap shows the same holdings as the list.
QVariantList PortfolioHomeViewModel::treemapTiles(double width) const {
  if (!data_) return {};
  std::vector<const kernel::HoldingResult*> holdings;
  holdings.reserve(data_->listing.entries.size());
  for (const auto& e : data_->listing.entries) holdings.push_back(e.holding);
  return toVariant(buildTreemap(QLocale(), holdings, q(data_->summary->baseCurrency), width));
}

void PortfolioHomeViewModel::retry() { scope_.invalidate(portfolioSummaryProvider); }

void PortfolioHomeViewModel::openRow(int row) {
  const int entry = rows_->entryAt(row);
  // A tap on a header gives -1 and does nothing.
  if (entry < 0 || !data_ || !assetDetail_ || !services_.navigator) return;
  services_.navigator->push(assetDetail_(q(data_->listing.entries[static_cast<std::size_t>(entry)].holding->assetId)));
}

void PortfolioHomeViewModel::openAllocation(int index) {
  // The index comes from the view and is checked against the current routes, which a rebuild may
  // have shortened.
  if (index < 0 || index >= static_cast<int>(allocationRoutes_.size()) || !services_.navigator) return;
  services_.navigator->push(allocationRoutes_[static_cast<std::size_t>(index)]);
}

void PortfolioHomeViewModel::openAlternative(int index) {
  if (index < 0 || index >= static_cast<int>(alternativeIds_.size()) || !assetDetail_ || !services_.navigator) return;
  services_.navigator->push(assetDetail_(alternativeIds_[static_cast<std::size_t>(index)]));
}

void PortfolioHomeViewModel::addTransaction() {
  if (services_.navigator) services_.navigator->push(QStringLiteral("/transactions/new"));
}

// Gives a dialog view model owned by the page, or null for a header, a bad row or an account that
// is not in holdings mode. It deletes itself after it has finished.
QObject* PortfolioHomeViewModel::editHolding(int row) {
  const int entry = rows_->entryAt(row);
  if (entry < 0 || !data_) return nullptr;
  const HoldingEntry& e = data_->listing.entries[static_cast<std::size_t>(entry)];
  if (!e.holdingsMode) return nullptr;
  HoldingQuickEditTarget target;
  target.accountId = q(e.accountId);
  target.assetId = q(e.holding->assetId);
  target.symbol = q(e.holding->symbol);
  // The asset's quote currency comes first, then the holding's own. A stored position found below
  // overrides both.
  target.currency = e.asset && !e.asset->quoteCurrency.empty() ? q(e.asset->quoteCurrency) : q(e.holding->currency);
  target.quantity = e.holding->quantity;
  target.averageCost = e.holding->averageCost();
  // The result's average cost is in the base currency; the stored cost is in
  // the position's. Pre-fill from the latest stored position so saving
  // unchanged values keeps the cost as it is.
  if (holdingsData_) {
    const auto it = holdingsData_->byAccount.find(e.accountId);
    // The last element is taken as the latest snapshot, so the list must run from oldest to
    // newest.
    if (it != holdingsData_->byAccount.end() && !it->second.empty()) {
      for (const auto& p : it->second.back().positions) {
        // If the latest snapshot lacks this asset, the values taken from the result above stay in
        // place.
        if (p.assetId != e.holding->assetId) continue;
        target.quantity = p.quantity;
        target.currency = q(p.currency);
        // The stored cost is for the whole position, so it is divided by the quantity: 1000 for 8
        // units gives 125 each. No cost or a zero quantity gives 0, which also avoids dividing by
        // zero.
        target.averageCost = p.costBasis && !p.quantity.isZero() ? Decimal::divideExactOrTruncate(*p.costBasis, p.quantity, 12)
                                                                 : Decimal();
        break;
      }
    }
  }
  std::shared_ptr<db::AppDatabase> database = scope_.read(db::appDatabaseProvider);
  std::shared_ptr<const HoldingsSnapshotRepository> snapshots = scope_.read(holdingsSnapshotRepositoryProvider);
  // The lambda is not a coroutine itself: it passes the shared pointers by value into the task it
  // returns, so a running save needs neither the lambda nor the page.
  auto save = [database, snapshots](HoldingQuickEdit edit) -> QCoro::Task<void> {
    return saveHoldingQuickEdit(database, snapshots, std::move(edit));
  };
  auto notifier = services_.notifier;
  auto showError = [notifier](const QString& message) {
    if (notifier) notifier->showMessage(message, true);
  };
  auto clock = services_.clock;
  HoldingQuickEditViewModel::Clock today;
  // A function instead of a fixed date, so the day and time need not be those of opening the
  // dialog. Without a clock service it stays empty, like the constructor's default.
  if (clock) today = [clock] { return std::make_pair(clock->today(), db::UnixTime::now()); };
  auto* dialog = new HoldingQuickEditViewModel(std::move(target), std::move(save), std::move(showError),
                                               std::move(today), this);
  // The guard turns null if the dialog is destroyed while editSaved runs.
  QPointer<HoldingQuickEditViewModel> guard(dialog);
  connect(dialog, &HoldingQuickEditViewModel::finished, this, [this, guard](bool saved) {
    if (saved) editSaved();
    // The dialog is still inside its own finished signal here, so it must be deleted later and not
    // on the spot.
    if (guard) guard->deleteLater();
  });
  return dialog;
}

// A saved snapshot changes the stored positions as well as the summary and the result computed
// from them. Refreshing the stored positions also lets the next edit start from the new values.
void PortfolioHomeViewModel::editSaved() {
  scope_.invalidate(holdingsDataProvider);
  scope_.invalidate(portfolioSummaryProvider);
  scope_.invalidate(kernelResultProvider);
  if (services_.notifier) services_.notifier->showMessage(texts().commonSaveSuccess(), false);
}

QObject* makePortfolioHomeViewModel(ProviderContainer& scope, QString (*assetDetail)(const QString& assetId)) {
  // The bridge must exist before the view model, whose services are built on it.
  auto* bridge = new QmlPageBridge();
  auto* vm = new PortfolioHomeViewModel(scope, bridgedServices(bridge), assetDetail, bridge);
  // status() gives a plain QObject, so the signals are connected by name. The names are checked
  // only at run time: a changed signature fails with a warning, not a compile error.
  QObject::connect(vm->status(), SIGNAL(snackbarRequested(QString, bool)), bridge,
                   SIGNAL(snackbarRequested(QString, bool)));
  return vm;
}

}  // namespace cindral::portfolio
