/*
 * Joins activities with accounts and assets into one view and derives from it what the ledger
 * pages show: filtered indexes, day headers, tile texts and review lists. The two providers await
 * their sources and pass them to ActivityViewData::build, which makes the id indexes and lowered
 * search texts once. Filtering then yields positions in the activity list, and
 * buildTransactionRows turns a prefix of those into rows. Positions are valid only for the view
 * data they were computed from. The remaining functions work on plain records and keep no state.
 */
#include "features/activities/presentation/ledger_page_logic.h"

#include <QDateTime>

#include <algorithm>

#include "core/formatting/number_format.h"
#include "features/accounts/data/account_repository.h"
#include "features/activities/domain/activity_charge_line.h"
#include "features/assets/data/asset_repository.h"
#include "features/activities/presentation/activity_form_logic.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::activities {

namespace {

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

const FutureProvider<ActivityViewData> activityViewProvider{
    "activityViewProvider", [](Ref ref) -> QCoro::Task<ActivityViewData> {
      // Watch all three before the first wait, so a change of any of them
      // rebuilds this one.
      auto activities = ref.watchFuture(activityEntriesProvider);
      auto accounts = ref.watchFuture(accounts::allAccountsProvider);
      auto assets = ref.watchFuture(assets::assetsProvider);
      // The three reads were started above, so waiting for them one after another costs about as
      // long as the slowest. An exception from one of them leaves the coroutine and becomes the
      // provider's error.
      ActivityEntryList list = co_await std::move(activities);
      std::vector<db::AccountRecord> accountList = co_await std::move(accounts);
      std::vector<db::AssetRecord> assetList = co_await std::move(assets);
      // The view keeps its default complete = true, as this list is the whole ledger.
      co_return ActivityViewData::build(std::move(list), std::move(accountList), std::move(assetList));
    }};

const FutureProvider<ActivityViewData> activityViewHeadProvider{
    "activityViewHeadProvider", [](Ref ref) -> QCoro::Task<ActivityViewData> {
      auto activities = ref.watchFuture(newestActivityEntriesProvider(kActivityViewHeadCount));
      auto accounts = ref.watchFuture(accounts::allAccountsProvider);
      auto assets = ref.watchFuture(assets::assetsProvider);
      ActivityEntryList list = co_await std::move(activities);
      std::vector<db::AccountRecord> accountList = co_await std::move(accounts);
      std::vector<db::AssetRecord> assetList = co_await std::move(assets);
      // Has to be computed before the list is moved away. Fewer rows than asked for proves the
      // ledger has no more: 99 rows are complete, but exactly 100 count as incomplete, since a
      // further one cannot be ruled out. A missing list counts as complete.
      const bool complete = !list || list->size() < kActivityViewHeadCount;
      ActivityViewData data = ActivityViewData::build(std::move(list), std::move(accountList), std::move(assetList));
      data.complete = complete;
      co_return data;
    }};

// Copies full records into the compact entry store and hands over to the other overload, so both
// inputs get the same indexes and search texts. A null list gives an empty store.
ActivityViewData ActivityViewData::build(const ActivityList& activities, std::vector<db::AccountRecord> accounts,
                                         std::vector<db::AssetRecord> assets) {
  auto entries = std::make_shared<ActivityEntries>();
  if (activities) {
    entries->reserve(activities->size());
    for (const auto& a : *activities) entries->add(a);
  }
  return build(std::move(entries), std::move(accounts), std::move(assets));
}

ActivityViewData ActivityViewData::build(ActivityEntryList activities, std::vector<db::AccountRecord> accounts,
                                         std::vector<db::AssetRecord> assets) {
  ActivityViewData data;
  // A null list leaves the default empty one in place, so later code can dereference
  // data.activities without a check.
  if (activities) data.activities = std::move(activities);
  data.accounts = std::move(accounts);
  data.assets = std::move(assets);
  data.accountIndex.reserve(data.accounts.size());
  // The index stores positions, not pointers, so it stays right when the whole view data is copied
  // or moved. With a repeated id, emplace keeps the first.
  for (std::size_t i = 0; i < data.accounts.size(); ++i) data.accountIndex.emplace(data.accounts[i].id, i);
  data.assetIndex.reserve(data.assets.size());
  for (std::size_t i = 0; i < data.assets.size(); ++i) data.assetIndex.emplace(data.assets[i].id, i);

  // Symbol and name are shared by many activities: lower them once per asset.
  std::vector<QString> assetTexts;
  assetTexts.reserve(data.assets.size());
  for (const auto& asset : data.assets) {
    // The leading space parts the asset from the notes put before it. Symbol "AAPL" and name
    // "Apple" give " aapl apple", and with the note "Gift" the search text becomes "gift aapl
    // apple".
    assetTexts.push_back(QLatin1Char(' ') + (qs(asset.symbol) + QLatin1Char(' ') + qs(asset.name)).toLower());
  }
  // Stands for a missing asset and has the same shape as one with a blank symbol and name: two
  // separators with nothing between them.
  static const QString noAsset = QStringLiteral("  ");
  const ActivityEntries& list = *data.activities;
  data.searchTexts.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    const auto notes = list.notes(i);
    QString text = notes ? QString::fromUtf8(notes->data(), static_cast<qsizetype>(notes->size())).toLower() : QString();
    // Points at a text instead of copying it. The target stays put because assetTexts is complete
    // before this loop and no longer grows.
    const QString* assetText = &noAsset;
    if (const std::string* assetId = list.assetId(i)) {
      // An asset id without a matching record is treated like no asset, so the activity can still
      // be found by its notes.
      if (auto it = data.assetIndex.find(*assetId); it != data.assetIndex.end()) {
        assetText = &assetTexts[it->second];
      }
    }
    text += *assetText;
    // One text is pushed per activity, also for those without notes, because filterActivities
    // reads searchTexts with the activity's own index.
    data.searchTexts.push_back(std::move(text));
  }
  return data;
}

// The pointer leads into this object's accounts and is good until they are replaced. An unknown
// account id gives nullptr, which the tile code accepts.
const db::AccountRecord* ActivityViewData::accountOf(std::size_t i) const {
  auto it = accountIndex.find(activities->accountId(i));
  return it == accountIndex.end() ? nullptr : &accounts[it->second];
}

const db::AssetRecord* ActivityViewData::assetOf(std::size_t i) const {
  const std::string* assetId = activities->assetId(i);
  if (!assetId) return nullptr;
  auto it = assetIndex.find(*assetId);
  return it == assetIndex.end() ? nullptr : &assets[it->second];
}

// The order matters beyond display: the type picker's positions are this list's positions plus
// one, so the list must be the same when labels are made and when a choice is read back.
std::vector<ActivityType> offeredActivityTypes(bool extraTypes) {
  using T = ActivityType;
  if (!extraTypes) return {T::buy, T::sell, T::deposit, T::withdrawal, T::split};
  return {T::buy,        T::sell,        T::dividend, T::interest, T::deposit, T::withdrawal,
          T::transferIn, T::transferOut, T::fee,      T::tax,      T::split,   T::credit, T::adjustment};
}

// A stored key that is no longer offered filters nothing. If dividend was chosen and the extra
// types are then switched off, the result is nullopt and activities of every type pass, instead of
// an empty list the user could not explain.
std::optional<ActivityType> effectiveTypeFilter(const std::string& selectedKey,
                                                const std::vector<ActivityType>& offered) {
  if (selectedKey.empty()) return std::nullopt;
  for (ActivityType type : offered) {
    if (storageKey(type) == selectedKey) return type;
  }
  return std::nullopt;
}

std::vector<std::size_t> filterActivities(const ActivityViewData& data, const TransactionFilter& filter) {
  // The search texts were lowered when the view was built, so lowering the needle here makes the
  // match ignore case. Blank input becomes empty and skips the text test.
  const QString needle = filter.search.trimmed().toLower();
  const auto& list = *data.activities;
  std::vector<std::size_t> out;
  out.reserve(list.size());
  for (std::size_t i = 0; i < list.size(); ++i) {
    // The cheap comparisons come first, so the substring search runs only for activities that
    // passed account and type.
    if (!filter.accountId.empty() && list.accountId(i) != filter.accountId) continue;
    if (filter.type && list.type(i) != *filter.type) continue;
    if (!needle.isEmpty() && !data.searchTexts[i].contains(needle)) continue;
    out.push_back(i);
  }
  return out;
}

// Uses the machine's time zone, so one stored instant can fall on different days on different
// machines.
QDate localDay(db::UnixTime time) { return QDateTime::fromSecsSinceEpoch(time.seconds()).date(); }

// The count limits activities, not rows; headers come on top. With three activities on two days
// and a count of 3, the result has five rows. A larger count only adds rows at the end, which the
// transactions page relies on to append instead of rebuilding.
std::vector<TransactionRow> buildTransactionRows(const ActivityViewData& data, const std::vector<std::size_t>& shown,
                                                 std::size_t count) {
  const std::size_t n = std::min(count, shown.size());
  std::vector<TransactionRow> rows;
  // Room for one header per four activities: 100 activities reserve 126 rows. It is an estimate,
  // and the vector grows if there are more days.
  rows.reserve(n + n / 4 + 1);
  QDate last;
  for (std::size_t k = 0; k < n; ++k) {
    const std::size_t i = shown[k];
    const QDate day = localDay(data.activities->activityDate(i));
    // The invalid starting date forces a header before the first activity. Only neighbours are
    // compared, so the input should be sorted by date; otherwise a day that returns gets a second
    // header.
    if (!last.isValid() || day != last) {
      // A header also carries the index of the first activity below it.
      rows.push_back({true, day, i});
      last = day;
    }
    rows.push_back({false, day, i});
  }
  return rows;
}

std::optional<Decimal> activityShownAmount(const db::ActivityRecord& activity) {
  using T = ActivityType;
  const T type = activityTypeFromStorage(activity.type);
  // Leaves early because a split's amount can hold its ratio, as activityTile reads it, and that
  // is not money.
  if (type == T::split) return std::nullopt;
  std::optional<Decimal> amount = activity.amount;
  // Without a stored amount the value is quantity times price: a buy of 3 at 10.5 gives 31.5 and
  // is returned as -31.5.
  if (!amount && activity.quantity && activity.unitPrice) amount = *activity.quantity * *activity.unitPrice;
  if (!amount) return std::nullopt;
  switch (type) {
    case T::buy:
    case T::withdrawal:
    case T::transferOut:
    case T::fee:
    case T::tax:
      // The sign comes from the type: money leaving the account is negated, so the stored amount
      // is expected to be unsigned.
      return -*amount;
    case T::sell:
    case T::dividend:
    case T::interest:
    case T::deposit:
    case T::transferIn:
    case T::credit:
      return amount;
    default:
      // Adjustments and unknown types have no set direction, so no amount is claimed for them.
      return std::nullopt;
  }
}

QString splitDetail(const std::optional<Decimal>& ratio) {
  // A missing, zero or negative ratio cannot be worded as a split, and a ratio of 1 changes
  // nothing; both give an empty text, which activityTile drops.
  if (!ratio || ratio->signum() <= 0 || *ratio == Decimal(1)) return {};
  // Below 1 the holding shrinks and the factor stands before the arrow; above 1 it grows and the
  // factor stands after it, so a ratio of 3 reads "1→3".
  const SplitMode mode = *ratio < Decimal(1) ? SplitMode::consolidation : SplitMode::split;
  const auto factor = splitFactorFromRatio(ratio, mode);
  if (!factor) return {};
  const QString text = plainDecimal(*factor);
  return mode == SplitMode::consolidation ? text + QStringLiteral("→1") : QStringLiteral("1→") + text;
}

QString activityStatusLabel(const AppLocalizations& texts, const std::string& status) {
  const QString s = qs(status).trimmed().toLower();
  if (s == QLatin1String("pending")) return texts.activityStatusPending();
  if (s == QLatin1String("draft")) return texts.activityFormStatusDraft();
  if (s == QLatin1String("void")) return texts.activityStatusVoid();
  // An unknown status also reads as posted. activityTile compares with the exact text "posted", so
  // "Posted" would still get a label.
  return texts.activityStatusPosted();
}

ActivityTileView activityTile(const AppLocalizations& texts, const QLocale& locale, const db::ActivityRecord& activity,
                              const db::AccountRecord* account, const db::AssetRecord* asset) {
  const ActivityType type = activityTypeFromStorage(activity.type);
  ActivityTileView view;
  view.icon = QString::fromLatin1(activityTypeIcon(type));
  view.typeColor = activityTypeColor(type);
  view.title = activityTypeLabel(texts, type);

  QStringList parts;
  if (account) parts << qs(account->name);
  if (activity.assetId && asset) parts << qs(asset->symbol);
  QString detail;
  const QString currency = qs(activity.currency);
  if (type == ActivityType::split) {
    // Uses the amount as the ratio when no split ratio is stored.
    detail = splitDetail(activity.splitRatio ? activity.splitRatio : activity.amount);
  } else if (activity.quantity && activity.unitPrice) {
    // Quantity and price take precedence over notes; notes serve as the detail only when one of
    // those two is missing.
    detail = formatQuantity(locale, *activity.quantity) + QStringLiteral(" @ ") +
             formatMoney(locale, activity.unitPrice, currency);
  } else if (activity.notes && !activity.notes->empty()) {
    detail = qs(*activity.notes);
  }
  parts << detail;
  if (activity.status != "posted") parts << activityStatusLabel(texts, activity.status);
  const auto lines = ActivityChargeLine::listFromMetadata(activity.metadataJson);
  if (!lines.empty()) {
    QStringList charges;
    for (const auto& line : lines)
      charges << QString::fromStdString(line.label) + QLatin1Char(' ') + formatMoney(locale, line.amount, qs(activity.currency));
    parts << charges.join(QLatin1Char('/'));
  }
  // Drops the empty detail added above, so no separator is left hanging. Qt treats null and empty
  // strings as equal here, so both kinds go.
  parts.removeAll(QString());
  view.subtitle = parts.join(QStringLiteral(" · "));

  const auto amount = activityShownAmount(activity);
  if (!amount) {
    view.amountText = QStringLiteral("—");
    view.amountColor = ThemeColorRole::onSurfaceVariant;
  } else {
    view.amountText = formatMoney(locale, amount, currency, {.isSigned = true});
    // Only negative amounts take the error colour; zero is shown like income.
    view.amountColor = amount->signum() < 0 ? ThemeColorRole::error : ThemeColorRole::primary;
  }
  return view;
}

std::vector<db::ActivityRecord> flaggedActivities(const std::vector<db::ActivityRecord>& activities) {
  std::vector<db::ActivityRecord> out;
  for (const auto& a : activities) {
    if (a.needsReview) out.push_back(a);
  }
  // The sort is stable, so activities with the same time keep the order they came in and the rows
  // do not swap places between rebuilds.
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.activityDate > y.activityDate; });
  return out;
}

// A leg is left out as soon as it carries a group, or is marked external because its other side
// lies outside the ledger. Both are the ways the transfer review page settles a leg.
std::vector<db::ActivityRecord> unpairedTransferLegs(const std::vector<db::ActivityRecord>& activities) {
  std::vector<db::ActivityRecord> out;
  for (const auto& a : activities) {
    if (a.type != "transfer_in" && a.type != "transfer_out") continue;
    // A group of blanks counts as no group, so such a leg still shows up for review.
    if (a.sourceGroupId && !qs(*a.sourceGroupId).trimmed().isEmpty()) continue;
    // A flag that was not set reads as not external.
    if (a.isExternal.value_or(false)) continue;
    out.push_back(a);
  }
  std::stable_sort(out.begin(), out.end(), [](const auto& x, const auto& y) { return x.activityDate > y.activityDate; });
  return out;
}

QString describeTransferLeg(const db::ActivityRecord& activity, const db::AccountRecord* account,
                            const db::AssetRecord* asset) {
  QStringList parts;
  parts << dayKey(activity.activityDate);
  if (account) parts << qs(account->name);
  if (activity.assetId && asset) parts << qs(asset->symbol);
  // Binds to one of two members of the same optional type, so nothing is copied.
  const auto& value = activity.amount ? activity.amount : activity.quantity;
  const QLocale locale;
  if (activity.amount) {
    parts << formatMoney(locale, *activity.amount, qs(activity.currency));
  } else {
    // A transfer of shares without a money amount shows its quantity after the currency, as in
    // "USD 10" for a quantity of 10.
    parts << qs(activity.currency) + QLatin1Char(' ') + (value ? formatQuantity(locale, *value) : QString());
  }
  return parts.join(QStringLiteral(" · "));
}

}  // namespace cindral::activities
