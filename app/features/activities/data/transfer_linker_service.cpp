/*
 * Reads the live posted transfers that carry no source group id, matches each outgoing one with at
 * most one incoming one, and writes a shared group id to both rows. Control runs from linkAccount
 * through unpairedTransfers to link, which checks anyPairable, gets rates, calls findLinks and
 * then writes in a single transaction; suggest takes the same reading and matching path but stops
 * before the write. The matching itself is static and touches no database, so its result depends
 * on the list, the list's order and the rate lookup. The service holds the database weakly, and an
 * operation that needs it after it is gone throws DatabaseClosedError.
 */
#include "features/activities/data/transfer_linker_service.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/database/daos/activity_dao.h"
#include "core/database/tables/activity_records.h"
#include "core/fx/fx_service.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::activities::linking {

namespace {

using db::ActivityRecord;

// Quantities may differ by the larger of the two limits, amounts by their sum: 0.5% of the larger
// side and 0.01.
const Decimal kAbsoluteTolerance = Decimal::parse("0.01");
const Decimal kRelativeTolerance = Decimal::parse("0.005");

// A missing text and a blank one both come back empty, so callers need only one test for "not
// set".
std::string trimmedText(const std::optional<std::string>& v) {
  return v ? QString::fromStdString(*v).trimmed().toStdString() : std::string();
}

std::string currencyKey(const std::string& c) { return QString::fromStdString(c).trimmed().toUpper().toStdString(); }

// The day is taken in the machine's local time zone, so the same instant can ask for the rate of a
// different day on another machine.
QDate localDate(db::UnixTime t) { return QDateTime::fromSecsSinceEpoch(t.seconds()).date(); }

// Does not look at deletedAt: whoever passes a list to findLinks or anyPairable must have left
// deleted rows out, as the query below does.
bool eligible(const ActivityRecord& a) {
  return a.status == "posted" && (a.type == "transfer_in" || a.type == "transfer_out") &&
         trimmedText(a.sourceGroupId).empty();
}

}  // namespace

TransferLinkerService::TransferLinkerService(std::shared_ptr<db::AppDatabase> database,
                                             std::optional<AppLogger> logger,
                                             std::shared_ptr<const sync::SyncOutboxService> outbox)
    : database_(database), logger_(std::move(logger)), outbox_(std::move(outbox)) {
  // Tests the parameter, since the member is only a weak reference. With neither database nor
  // outbox given, outbox_ stays null, but link throws on the closed database before it would use
  // it.
  if (!outbox_ && database) outbox_ = std::make_shared<const sync::SyncOutboxService>(*database);
}

TransferLinkerService::~TransferLinkerService() = default;

// The order of the list matters, because an earlier out keeps its in even if a later out fits
// better. With outs on days 1 and 2 and one matching in on day 2, the out of day 1 takes it and
// the other stays unpaired.
std::vector<TransferLink> TransferLinkerService::findLinks(const std::vector<ActivityRecord>& activities,
                                                           const TransferRateLookup& rate) {
  // These point into the caller's list, which must stay unchanged during the call; the links
  // returned hold copies of the ids.
  std::vector<const ActivityRecord*> outs;
  std::vector<const ActivityRecord*> ins;
  for (const auto& a : activities) {
    if (!eligible(a)) continue;
    (a.type == "transfer_out" ? outs : ins).push_back(&a);
  }
  std::vector<bool> paired(ins.size(), false);
  std::vector<TransferLink> links;
  // Only ins less than four days from an out can pair with it: the ins by
  // date narrow each scan, which then runs in list order as before.
  std::vector<std::size_t> byDate(ins.size());
  for (std::size_t i = 0; i < ins.size(); ++i) byDate[i] = i;
  std::stable_sort(byDate.begin(), byDate.end(), [&](std::size_t a, std::size_t b) {
    return ins[a]->activityDate < ins[b]->activityDate;
  });
  std::vector<std::size_t> window;
  for (const ActivityRecord* out : outs) {
    const std::string outAsset = trimmedText(out->assetId);
    std::optional<std::size_t> best;
    double bestScore = std::numeric_limits<double>::infinity();
    const std::int64_t t = out->activityDate.seconds();
    // Day gaps are cut to whole days, so anything short of four full days counts as at most 3. The
    // bounds exclude exactly four days on both sides: for t = 1,000,000 the window runs from
    // 654,401 to 1,345,599.
    auto first = std::lower_bound(byDate.begin(), byDate.end(), t - 4 * 86400 + 1, [&](std::size_t i, std::int64_t v) {
      return ins[i]->activityDate.seconds() < v;
    });
    window.clear();
    for (auto it = first; it != byDate.end() && ins[*it]->activityDate.seconds() < t + 4 * 86400; ++it) {
      window.push_back(*it);
    }
    // Back from date order to list order, so that among equal scores the in that comes first in
    // the list wins.
    std::sort(window.begin(), window.end());
    for (std::size_t i : window) {
      if (paired[i]) continue;
      const ActivityRecord* in = ins[i];
      const bool sameAccount = out->accountId == in->accountId;
      const std::int64_t seconds = in->activityDate.seconds() - out->activityDate.seconds();
      const std::int64_t days = std::llabs(seconds / 86400);
      // Within one account 47 hours still count as 1 day and pass, while 48 hours count as 2 and
      // do not.
      if (days > (sameAccount ? 1 : 3)) continue;
      const std::string inAsset = trimmedText(in->assetId);
      Decimal difference;
      if (!outAsset.empty() || !inAsset.empty()) {
        // Once either side names an asset, both must name the same one and the accounts must
        // differ; a cash leg never pairs with an asset leg.
        if (outAsset.empty() || inAsset.empty() || outAsset != inAsset || sameAccount) continue;
        // The sign is dropped, so -10 matches 10. A missing quantity becomes zero and rules the
        // pair out.
        const Decimal qOut = out->quantity.value_or(Decimal()).abs();
        const Decimal qIn = in->quantity.value_or(Decimal()).abs();
        if (!qOut.isPositive() || !qIn.isPositive()) continue;
        Decimal tolerance = std::max(qOut, qIn) * kRelativeTolerance;
        if (tolerance < kAbsoluteTolerance) tolerance = kAbsoluteTolerance;
        difference = (qOut - qIn).abs();
        if (difference > tolerance) continue;
      } else {
        if (!out->amount || !in->amount || !out->amount->isPositive() || !in->amount->isPositive()) continue;
        const std::string outCcy = currencyKey(out->currency);
        const std::string inCcy = currencyKey(in->currency);
        const bool currenciesDiffer = outCcy != inCcy;
        // Inside one account only a currency exchange can pair.
        if (sameAccount && !currenciesDiffer) continue;
        const QDate inDay = localDate(in->activityDate);
        Decimal converted = *in->amount;
        if (currenciesDiffer) {
          const auto r = rate(in->currency, out->currency, inDay);
          if (!r) continue;
          converted = *in->amount * *r;
        }
        // Both sides are in the out's currency here. Out 100 against in 720 at a rate of 0.14
        // compares 100 with 100.8: the tolerance is 0.504 + 0.01 = 0.514, the difference 0.8, so
        // the pair is refused.
        const Decimal tolerance = std::max(*out->amount, converted) * kRelativeTolerance + kAbsoluteTolerance;
        difference = (*out->amount - converted).abs();
        if (difference > tolerance) continue;
        // The score converts even between equal currencies when a rate exists.
        const auto scoreRate = rate(in->currency, out->currency, inDay);
        const Decimal scored = scoreRate ? *in->amount * *scoreRate : *in->amount;
        difference = (*out->amount - scored).abs();
      }
      // The day gap outweighs any difference below 1e9: same day with 0.40 off scores 0.4 and
      // beats one day apart with an exact match, which scores 1e9.
      const double score = static_cast<double>(days) * 1e9 + difference.toDouble();
      // A NaN taken as the first best would never be replaced, as every comparison with it is
      // false.
      if (std::isnan(score)) continue;
      if (!best || score < bestScore) {
        best = i;
        bestScore = score;
      }
    }
    if (best) {
      paired[*best] = true;
      links.push_back({"link:" + out->id + ":" + ins[*best]->id, out->id, ins[*best]->id});
    }
  }
  return links;
}

// The first call loads the FX service and later calls reuse it. The lookup shares its ownership,
// so it stays usable after this object is gone.
QCoro::Task<TransferRateLookup> TransferLinkerService::rates() {
  if (!fx_) {
    auto db = database_.lock();
    if (!db) throw db::DatabaseClosedError();
    fx_ = co_await FxService::load(db);
  }
  std::shared_ptr<FxService> fx = fx_;
  co_return TransferRateLookup([fx](std::string_view from, std::string_view to, QDate day) {
    return fx->rate(from, to, day);
  });
}

QCoro::Task<std::vector<ActivityRecord>> TransferLinkerService::unpairedTransfers() const {
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  // Only these can pair, so the rest of the ledger is never loaded; the
  // order is the one of all live activities.
  co_return co_await db->run([](db::DatabaseSession& s) { return readUnpairedTransfers(s); });
}

// The ordering by date and then creation decides which out chooses first in findLinks.
std::vector<ActivityRecord> TransferLinkerService::readUnpairedTransfers(db::DatabaseSession& s) {
  return s.select(db::ActivityRecordsTable(),
                  "WHERE deleted_at IS NULL AND status = 'posted' AND type IN ('transfer_in', 'transfer_out') "
                  "AND (source_group_id IS NULL OR trim(source_group_id) = '') ORDER BY activity_date, created_at");
}

// Must change together with the query's WHERE clause. A group holding only a tab is not blank
// here, though eligible would treat it as blank.
bool TransferLinkerService::isUnpairedTransfer(const ActivityRecord& a) {
  // The query's condition: SQL's trim() takes spaces only.
  const auto blank = [](const std::optional<std::string>& group) {
    return !group || group->find_first_not_of(' ') == std::string::npos;
  };
  return !a.deletedAt && a.status == "posted" && (a.type == "transfer_in" || a.type == "transfer_out") &&
         blank(a.sourceGroupId);
}

// Ignores dates, amounts and accounts, so true does not promise that findLinks returns a link.
bool TransferLinkerService::anyPairable(const std::vector<ActivityRecord>& activities) {
  bool anyOut = false;
  bool anyIn = false;
  for (const auto& a : activities) {
    if (eligible(a)) (a.type == "transfer_out" ? anyOut : anyIn) = true;
  }
  return anyOut && anyIn;
}

QCoro::Task<std::vector<TransferLink>> TransferLinkerService::suggest() {
  std::vector<ActivityRecord> transfers = co_await unpairedTransfers();
  TransferRateLookup rate = co_await rates();
  co_return findLinks(transfers, rate);
}

// The count covers every pair made, including those with neither leg in the given account.
QCoro::Task<int> TransferLinkerService::linkAccount(std::string accountId) {
  // The account's own activities that are not unpaired transfers could
  // never pair, so the unpaired transfers of every account are the set.
  (void)accountId;
  std::vector<ActivityRecord> transfers = co_await unpairedTransfers();
  co_return co_await link(std::move(transfers));
}

QCoro::Task<int> TransferLinkerService::link(std::vector<ActivityRecord> activities) {
  // Without an out and an in nothing can pair: the FX rates are not loaded.
  if (!anyPairable(activities)) co_return 0;
  TransferRateLookup rate = co_await rates();
  const std::vector<TransferLink> links = findLinks(activities, rate);
  if (links.empty()) co_return 0;
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  std::shared_ptr<const sync::SyncOutboxService> outbox = outbox_;
  const db::ActivityDao dao = db::activityDao(*db);
  // Captures by value, so the work owns the links, outbox and dao it uses.
  auto write = [links, outbox, dao](db::DatabaseSession& s) {
    std::vector<std::string> ids;
    for (const auto& l : links) {
      dao.setSourceGroupId(s, l.outId, l.groupId);
      dao.setSourceGroupId(s, l.inId, l.groupId);
      ids.push_back(l.outId);
      ids.push_back(l.inId);
    }
    // Other devices learn of the pair only through the outbox.
    std::vector<ActivityRecord> rows;
    // Read back after both updates, so the outbox records carry the new group id; an id that finds
    // no row is skipped.
    for (const auto& id : ids) {
      if (auto row = dao.getById(s, id)) rows.push_back(std::move(*row));
    }
    outbox->recordActivities(s, rows);
  };
  co_await db->transaction(std::move(write));
  if (logger_) logger_->info(QStringLiteral("[转账配对] 已配对 ") + QString::number(links.size()) + QStringLiteral(" 组"));
  co_return static_cast<int>(links.size());
}

}  // namespace cindral::activities::linking
