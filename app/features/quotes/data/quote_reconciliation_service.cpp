/*
 * Finds asset-days whose stored quotes differ in their close, keeps them in a conflict table, and
 * settles one by keeping a single source. rebuild() compares the quotes and replaces the table's
 * rows; resolve() records the choice, has the other sources' quotes deleted and ends in rebuild().
 * Each path returns the list as read back from the table. The overloads that take a session do the
 * work, and those without one run them as a job on the database.
 */
#include "features/quotes/data/quote_reconciliation_service.h"

#include <QDateTime>
#include <QUuid>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <map>

#include "core/database/daos/dao_support.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/tables/fx_conflict_resolution_records.h"
#include "core/database/tables/quote_records.h"

namespace cindral::quotes {

namespace {

// Each rebuild gives its rows fresh ids, so a conflict's id does not survive the next rebuild.
std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// The date is in the machine's time zone: 16:00 UTC on 1 March is already 2 March at UTC+8.
QDate localDateOf(db::UnixTime t) { return QDateTime::fromSecsSinceEpoch(t.seconds()).date(); }

}  // namespace

std::vector<db::FxConflictRecord> QuoteReconciliationService::list(db::DatabaseSession& s) const {
  return s.select(db::FxConflictRecordsTable(), "ORDER BY day DESC");
}

std::vector<db::FxConflictRecord> QuoteReconciliationService::rebuild(db::DatabaseSession& s) const {
  const std::vector<db::QuoteRecord> quotes = s.select(db::QuoteRecordsTable(), "WHERE deleted_at IS NULL");
  // Per asset and exact day: the first quote met for each distinct close.
  std::map<std::pair<std::string, db::UnixTime>, std::vector<const db::QuoteRecord*>> groups;
  for (const db::QuoteRecord& q : quotes) {
    // The groups hold pointers into quotes, which must stay alive and unchanged until the rows are
    // built.
    auto& distinct = groups[{q.assetId, q.day}];
    const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const db::QuoteRecord* d) {
      return d->close.toString() == q.close.toString();
    });
    if (!seen) distinct.push_back(&q);
  }
  const db::UnixTime now = db::UnixTime::now();
  std::vector<db::FxConflictRecordsCompanion> rows;
  for (auto& [key, distinct] : groups) {
    // Closes of 7.10 from A, 7.10 from B and 7.12 from C, met in that order, leave A and C here,
    // and the row names A as the low and C as the high. A single distinct close means the sources
    // agree. Closes between the two ends are not recorded.
    if (distinct.size() <= 1) continue;
    std::stable_sort(distinct.begin(), distinct.end(),
                     [](const db::QuoteRecord* a, const db::QuoteRecord* b) { return a->close < b->close; });
    const db::QuoteRecord& lo = *distinct.front();
    const db::QuoteRecord& hi = *distinct.back();
    rows.push_back(db::FxConflictRecordsCompanion::insert(newId(), key.first, key.second, lo.source, hi.source,
                                                          lo.close, hi.close, now));
  }
  s.transaction([&](db::DatabaseSession& tx) {
    // The condition matches every row. Delete and insert share one transaction, so the table is
    // not left empty if the insert fails.
    tx.remove(db::FxConflictRecordsTable(), "1 = 1");
    if (!rows.empty()) db::writeBatch(tx, db::FxConflictRecordsTable(), rows, db::dao_detail::BatchMode::Insert);
  });
  return list(s);
}

std::vector<db::FxConflictRecord> QuoteReconciliationService::resolve(db::DatabaseSession& s,
                                                                      const db::FxConflictRecord& conflict,
                                                                      const std::string& keepSource) const {
  const QDate date = localDateOf(conflict.day);
  std::optional<db::QuoteRecord> kept;
  // Filled before the delete below, because the resolution record needs the closes of the other
  // sources' quotes.
  std::vector<db::QuoteRecord> removed;
  for (db::QuoteRecord& q : db::quoteDao(*db_).getForAsset(s, conflict.assetId)) {
    if (localDateOf(q.day) != date) continue;
    if (q.source == keepSource) {
      if (!kept) kept = q;
    } else {
      removed.push_back(std::move(q));
    }
  }
  if (kept && !removed.empty()) {
    nlohmann::json sources = nlohmann::json::array();
    nlohmann::json rates = nlohmann::json::array();
    // The two arrays run in parallel: sources A, B with rates 7.10, 7.12 mean that A had 7.10 and
    // B had 7.12.
    for (const auto& q : removed) {
      sources.push_back(q.source);
      rates.push_back(q.close.toString());
    }
    s.insert(db::FxConflictResolutionRecordsTable(),
             db::FxConflictResolutionRecordsCompanion::insert(newId(), conflict.assetId, conflict.day, keepSource,
                                                              sources.dump(), kept->close, rates.dump(),
                                                              db::UnixTime::now()));
  }
  db::quoteDao(*db_).deleteForAssetDayExceptSource(s, conflict.assetId, conflict.day, keepSource);
  return rebuild(s);
}

QCoro::Task<std::vector<db::FxConflictRecord>> QuoteReconciliationService::list() const {
  // The job holds a copy of the service, and with it a share of the database, so it does not
  // depend on the service object staying alive.
  return db_->run([self = *this](db::DatabaseSession& s) { return self.list(s); });
}

QCoro::Task<std::vector<db::FxConflictRecord>> QuoteReconciliationService::rebuild() const {
  return db_->run([self = *this](db::DatabaseSession& s) { return self.rebuild(s); });
}

QCoro::Task<std::vector<db::FxConflictRecord>> QuoteReconciliationService::resolve(db::FxConflictRecord conflict,
                                                                                   std::string keepSource) const {
  return db_->run([self = *this, conflict = std::move(conflict), keepSource = std::move(keepSource)](db::DatabaseSession& s) {
    return self.resolve(s, conflict, keepSource);
  });
}

}  // namespace cindral::quotes
