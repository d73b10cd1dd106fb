#pragma once
// The rules of the ledger pages that need no window: the joined view data of
// the transactions page, its filters, day headers and tile texts, and the
// lines of the needs-review and transfer review pages. Value types in, value
// types out.

#include <QDate>
#include <QLocale>
#include <QString>

#include <cstddef>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "features/activities/data/activity_entries.h"
#include "features/activities/data/activity_repository.h"
#include "features/activities/domain/activity_presentation.h"

namespace cindral {
class AppLocalizations;
}

namespace cindral::activities {

// The activity list joined with the accounts (archived ones too) and assets
// it refers to, plus each activity's lower-cased search text, made once per
// change of the ledger so a keystroke only scans.
struct ActivityViewData {
  ActivityEntryList activities = std::make_shared<const ActivityEntries>();
  std::vector<db::AccountRecord> accounts;  // as the account list orders them
  std::vector<db::AssetRecord> assets;
  std::unordered_map<std::string, std::size_t> accountIndex;
  std::unordered_map<std::string, std::size_t> assetIndex;
  std::vector<QString> searchTexts;  // per activity: notes, symbol, name, lower-cased
  // False: the activities are only the newest of the ledger (the whole list
  // is still being read); a filter or a longer list waits for the rest.
  bool complete = true;

  static ActivityViewData build(ActivityEntryList activities, std::vector<db::AccountRecord> accounts,
                                std::vector<db::AssetRecord> assets);
  // The same of full records, kept as entries.
  static ActivityViewData build(const ActivityList& activities, std::vector<db::AccountRecord> accounts,
                                std::vector<db::AssetRecord> assets);
  // Of the activity at `i`.
  const db::AccountRecord* accountOf(std::size_t i) const;
  const db::AssetRecord* assetOf(std::size_t i) const;
};

// The activities with the accounts and assets they refer to; again whenever
// any of the three changes.
extern const FutureProvider<ActivityViewData> activityViewProvider;

// How many of the newest activities activityViewHeadProvider holds.
inline constexpr std::size_t kActivityViewHeadCount = 100;
// The newest activities with the accounts and assets; complete when the
// ledger holds no more. A 200,000-activity ledger takes seconds to read
// whole, its newest rows a few milliseconds: the transactions page shows
// these first (bench_window BM_WindowPages, transactions_list_ms).
extern const FutureProvider<ActivityViewData> activityViewHeadProvider;

// Every type but unknown with the extra types, else buy, sell, deposit,
// withdrawal and split.
std::vector<ActivityType> offeredActivityTypes(bool extraTypes);
// The selected key when an offered type has it; nothing (all types) else.
std::optional<ActivityType> effectiveTypeFilter(const std::string& selectedKey,
                                                const std::vector<ActivityType>& offered);

struct TransactionFilter {
  std::string accountId;  // empty: all
  std::optional<ActivityType> type;
  QString search;  // as typed
  bool inForce() const { return !accountId.empty() || type.has_value() || !search.trimmed().isEmpty(); }
};

// Indexes of the activities that pass, in the list's order.
std::vector<std::size_t> filterActivities(const ActivityViewData& data, const TransactionFilter& filter);

// A day header or one activity (index into the view data's list).
struct TransactionRow {
  bool header = false;
  QDate day;
  std::size_t activity = 0;
};
// The first `count` of `shown` with a header before each new local day.
std::vector<TransactionRow> buildTransactionRows(const ActivityViewData& data, const std::vector<std::size_t>& shown,
                                                 std::size_t count);
QDate localDay(db::UnixTime time);

// What a tile shows of one activity.
struct ActivityTileView {
  QString icon;
  ThemeColorRole typeColor = ThemeColorRole::onSurfaceVariant;
  QString title;
  QString subtitle;
  QString amountText;  // "—" for none
  ThemeColorRole amountColor = ThemeColorRole::onSurfaceVariant;
};
// The signed amount a tile shows; nothing for split, adjustment, unknown.
std::optional<Decimal> activityShownAmount(const db::ActivityRecord& activity);
// "2→1" for a consolidation, "1→3" for a split, empty for none or ratio 1.
QString splitDetail(const std::optional<Decimal>& ratio);
// Pending, draft, void, else posted (compared trimmed and lower-cased).
QString activityStatusLabel(const AppLocalizations& texts, const std::string& status);
ActivityTileView activityTile(const AppLocalizations& texts, const QLocale& locale, const db::ActivityRecord& activity,
                              const db::AccountRecord* account, const db::AssetRecord* asset);

// Needs review: the flagged activities, newest first.
std::vector<db::ActivityRecord> flaggedActivities(const std::vector<db::ActivityRecord>& activities);

// Transfer legs with a blank or missing group that are not external, of
// every status, newest first.
std::vector<db::ActivityRecord> unpairedTransferLegs(const std::vector<db::ActivityRecord>& activities);
// "2024-03-01 · Broker · AAPL · USD 10": local day, account, symbol, then
// the currency and the amount (the quantity when there is no amount).
QString describeTransferLeg(const db::ActivityRecord& activity, const db::AccountRecord* account,
                            const db::AssetRecord* asset);

}  // namespace cindral::activities
