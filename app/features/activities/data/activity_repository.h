#pragma once
// ActivityRepository: the hand-made writes of the ledger (save, delete,
// review, external flag, pairing, same-account exchange, merge), each in one
// transaction with the outbox record of every activity row it changed. The
// projection markers come from the activity table's own triggers.

#include <QCoroTask>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/activity_records.h"
#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "core/providers/providers.h"
#include "core/providers/stream.h"
#include "features/activities/data/activity_entries.h"
#include "features/activities/domain/activity_charge_line.h"
#include "features/activities/domain/activity_save_request.h"

namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::activities {

// The metadata texts of the live activities that may hold charge lines, in
// watchAll's order: what a charges summary reads, without the ledger's full
// records.
using ChargeMetadataList = std::shared_ptr<const std::vector<std::optional<std::string>>>;

// A list of activities as the streams hand it on: built once on the database
// worker and shared, so a ledger of 200,000 rows is never copied on the UI
// thread.
using ActivityList = std::shared_ptr<const std::vector<db::ActivityRecord>>;

// The two legs of a same-account currency exchange.
struct SameAccountFxRequest {
  std::string accountId;
  std::string accountCurrency;
  db::UnixTime activityDate;
  Decimal fromAmount;
  std::string fromCurrency;
  Decimal toAmount;
  std::string toCurrency;
};

struct SameAccountFxResult {
  std::string groupId;
  std::string outgoingId;
  std::string incomingId;
};

class ActivityRepository {
 public:
  ActivityRepository(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<const sync::SyncOutboxService> outbox);

  // The id of the saved activity. Saving the id of a soft-deleted activity
  // revives it as a new row.
  QCoro::Task<std::string> save(ActivitySaveRequest request) const;
  // Records the outbox delete whether or not a row matched.
  QCoro::Task<void> remove(std::string id) const;
  QCoro::Task<void> markReviewed(std::vector<std::string> ids) const;
  QCoro::Task<void> setExternal(std::string id) const;
  // Blank group: "link:<first>:<second>". updated_at stays.
  QCoro::Task<void> linkPair(std::string firstId, std::string secondId,
                             std::optional<std::string> groupId = std::nullopt) const;
  QCoro::Task<void> unlinkPair(std::string groupId) const;
  // Both legs or neither.
  QCoro::Task<SameAccountFxResult> createSameAccountFx(SameAccountFxRequest request) const;
  // Folds charges and notes of the others into the kept one and deletes them.
  QCoro::Task<void> mergeDuplicates(std::vector<std::string> ids, std::string keepId) const;

  // Deleted activities too; a blank key asks nothing.
  QCoro::Task<std::optional<db::ActivityRecord>> findByIdempotencyKey(std::string key) const;
  QCoro::Task<std::optional<db::ActivityRecord>> getById(std::string id) const;
  // Oldest first.
  QCoro::Task<std::vector<db::ActivityRecord>> getAll() const;
  // Newest first; again after every change of the table.
  Stream<ActivityList> watchAll() const;
  // The same, of the rows dated in [from, until) (seconds since the epoch)
  // alone: a reader of one month never holds the whole ledger.
  Stream<ActivityList> watchDatedBetween(std::int64_t from, std::int64_t until) const;
  // The rows of watchAll as compact entries; with a count its first rows
  // only: what a page shows first, read in a fraction of the whole list's
  // time.
  Stream<ActivityEntryList> watchEntries(std::optional<std::size_t> count = std::nullopt) const;
  Stream<ChargeMetadataList> watchChargeMetadata() const;

 private:
  std::shared_ptr<db::AppDatabase> database() const;

  std::weak_ptr<db::AppDatabase> database_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
};

// The same-account exchange rates of both legs: the outgoing leg's rate and
// the incoming leg's, each 1 where the leg is in the account's currency.
struct SameAccountFxRates {
  Decimal outgoing;
  Decimal incoming;
};
SameAccountFxRates sameAccountFxRates(const std::string& accountCurrency, const Decimal& fromAmount,
                                      const std::string& fromCurrency, const Decimal& toAmount,
                                      const std::string& toCurrency);

extern const Provider<std::shared_ptr<ActivityRepository>> activityRepositoryProvider;
extern const StreamProvider<ActivityList> activitiesProvider;
// watchDatedBetween of (from, until).
extern const StreamProviderFamily<ActivityList, std::pair<std::int64_t, std::int64_t>> activitiesDatedBetweenProvider;
// watchEntries of the whole list; let go when nothing listens.
extern const StreamProvider<ActivityEntryList> activityEntriesProvider;
// watchChargeMetadata; let go when nothing listens.
extern const StreamProvider<ChargeMetadataList> chargeMetadataProvider;
// watchEntries of the count.
extern const StreamProviderFamily<ActivityEntryList, std::size_t> newestActivityEntriesProvider;

}  // namespace cindral::activities
