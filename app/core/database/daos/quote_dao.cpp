/*
 * Queries and maintains daily quotes. The overloads taking a session hold the SQL, and the task
 * overloads run them through onWorker with arguments the job owns. Reads return live rows only,
 * except findByAssetDaySource when asked to include deleted ones. Reads over many assets drop
 * repeated ids, query in chunks and then merge the chunks into one order. upsert, upsertAll and
 * softDeleteById log after their write, so a write that throws leaves no log line.
 */
#include "core/database/daos/quote_dao.h"

#include <algorithm>
#include <iterator>

namespace cindral::db {

using dao_detail::utf8;

namespace {

// Shared by getAll and watchAll, so a one-off read and the watched list use the same filter and
// order.
constexpr std::string_view kAllByDayDesc = "WHERE deleted_at IS NULL ORDER BY day DESC";

}  // namespace

QuoteDao quoteDao(AppDatabase& db) { return QuoteDao(db); }

std::vector<QuoteRecord> QuoteDao::getAll(DatabaseSession& s) const { return s.select(QuoteRecordsTable(), kAllByDayDesc); }

std::vector<QuoteRecord> QuoteDao::getPage(DatabaseSession& s, std::int64_t offset) const {
  // A negative offset counts as 0. Offset is in rows, not pages: 200 skips two full pages and
  // returns at most rows 201 to 300.
  const SqlValue args[] = {std::int64_t{kPageSize}, std::max<std::int64_t>(offset, 0)};
  return s.select(QuoteRecordsTable(), "WHERE deleted_at IS NULL ORDER BY day DESC LIMIT ? OFFSET ?", args);
}

std::vector<QuoteRecord> QuoteDao::getForAsset(DatabaseSession& s, const std::string& assetId) const {
  const SqlValue args[] = {assetId};
  return s.select(QuoteRecordsTable(), "WHERE asset_id = ? AND deleted_at IS NULL ORDER BY day ASC", args);
}

std::vector<QuoteRecord> QuoteDao::getForAssets(DatabaseSession& s, const std::vector<std::string>& assetIds) const {
  std::vector<QuoteRecord> out;
  // Repeats must go before chunking: within one IN list a repeated id is harmless, but in two
  // chunks it would return its quotes twice.
  const auto distinct = dao_detail::distinctInOrder(assetIds);
  const auto parts = dao_detail::chunks(distinct, dao_detail::inListCapacity(0));
  for (auto chunk : parts) {
    const auto args = dao_detail::textArgs(chunk);
    auto rows = s.select(QuoteRecordsTable(),
                         "WHERE deleted_at IS NULL AND asset_id IN " + dao_detail::inList(chunk.size()) +
                             " ORDER BY asset_id ASC, day ASC",
                         args);
    std::move(rows.begin(), rows.end(), std::back_inserter(out));
  }
  // A single chunk already has its order from the SQL. With several, say {c, a} and {b}, the rows
  // arrive as a, c, b and need sorting to a, b, c.
  if (parts.size() > 1) {
    // Each chunk came back ordered; put the chunks in one order.
    std::stable_sort(out.begin(), out.end(), [](const QuoteRecord& a, const QuoteRecord& b) {
      if (a.assetId != b.assetId) return a.assetId < b.assetId;
      return a.day < b.day;
    });
  }
  return out;
}

std::optional<QuoteRecord> QuoteDao::findByAssetDaySource(DatabaseSession& s, const std::string& assetId, UnixTime day,
                                                          const std::string& source, bool includeDeleted) const {
  const SqlValue args[] = {assetId, day.seconds(), source};
  // includeDeleted only drops the deleted_at condition; it does not ask for deleted rows alone, so
  // a live match is returned as well.
  return dao_detail::firstRow(
      s.select(QuoteRecordsTable(),
               includeDeleted ? "WHERE asset_id = ? AND day = ? AND source = ? LIMIT 1"
                              : "WHERE asset_id = ? AND day = ? AND source = ? AND deleted_at IS NULL LIMIT 1",
               args));
}

std::optional<QuoteRecord> QuoteDao::latestForAssetBefore(DatabaseSession& s, const std::string& assetId,
                                                          UnixTime day) const {
  const SqlValue args[] = {assetId, day.seconds()};
  // Descending order with LIMIT 1 picks the nearest day not after the given one: with quotes on
  // days 100, 200 and 300, asking for 250 or 200 gives 200, and asking for 50 gives nothing.
  return dao_detail::firstRow(s.select(
      QuoteRecordsTable(), "WHERE asset_id = ? AND day <= ? AND deleted_at IS NULL ORDER BY day DESC LIMIT 1", args));
}

QuoteDayBounds QuoteDao::boundsForAsset(DatabaseSession& s, const std::string& assetId,
                                        const std::string& source) const {
  QuoteDayBounds bounds;
  const SqlValue args[] = {assetId, source};
  // Column positions in the SELECT list below; keep them in step with it.
  enum : int { kMin, kMax };
  s.query("SELECT min(day), max(day) FROM quote_records WHERE asset_id = ? AND source = ? AND deleted_at IS NULL",
          args, [&](const SqliteStatement& row) {
            const SqlValue lo = row.value(kMin);
            const SqlValue hi = row.value(kMax);
            // An aggregate without GROUP BY yields one row even when no quote matches, with both
            // columns NULL. The checks turn that into empty bounds instead of reading NULL as a
            // day.
            if (sqlTypeOf(lo) != SqlType::Null) bounds.min = UnixTime(dao_detail::integerOf(lo));
            if (sqlTypeOf(hi) != SqlType::Null) bounds.max = UnixTime(dao_detail::integerOf(hi));
          });
  return bounds;
}

std::vector<std::pair<std::string, UnixTime>> QuoteDao::latestDays(DatabaseSession& s,
                                                                   const std::vector<std::string>& assetIds) const {
  std::vector<std::pair<std::string, UnixTime>> out;
  out.reserve(assetIds.size());
  for (const auto& id : dao_detail::distinctInOrder(assetIds)) {
    const SqlValue args[] = {id};
    // Declared inside the loop so that it starts empty for each asset; without a live quote the
    // callback does not run and the asset is skipped.
    std::optional<std::int64_t> day;
    s.query("SELECT day FROM quote_records WHERE asset_id = ? AND deleted_at IS NULL ORDER BY day DESC LIMIT 1", args,
            [&](const SqliteStatement& row) { day = dao_detail::integerOf(row.value(0)); });
    if (day) out.emplace_back(id, UnixTime(*day));
  }
  return out;
}

std::vector<QuoteRecord> QuoteDao::getOnSharedDays(DatabaseSession& s, const std::vector<std::string>& assetIds) const {
  std::vector<QuoteRecord> out;
  const auto distinct = dao_detail::distinctInOrder(assetIds);
  const auto parts = dao_detail::chunks(distinct, dao_detail::inListCapacity(0));
  for (auto chunk : parts) {
    const auto args = dao_detail::textArgs(chunk);
    // The subquery looks for another live row with the same asset and day. Without the rowid test
    // each quote would match itself and all would be returned. If an asset has two sources on day
    // 1 and one on day 2, both day 1 rows come back and the day 2 row does not. A soft-deleted
    // second source does not make a day shared.
    auto rows = s.select(QuoteRecordsTable(),
                         "AS q WHERE q.deleted_at IS NULL AND q.asset_id IN " + dao_detail::inList(chunk.size()) +
                             " AND EXISTS (SELECT 1 FROM quote_records o WHERE o.asset_id = q.asset_id AND o.day = q.day"
                             " AND o.rowid <> q.rowid AND o.deleted_at IS NULL)"
                             " ORDER BY q.asset_id ASC, q.day DESC, q.rowid ASC",
                         args);
    std::move(rows.begin(), rows.end(), std::back_inserter(out));
  }
  if (parts.size() > 1) {
    // The sort has to be stable: quotes of one asset and day compare equal here, and only their
    // arrival order still carries the rowid order. Ids are distinct, so one asset's rows all come
    // from a single chunk.
    std::stable_sort(out.begin(), out.end(), [](const QuoteRecord& a, const QuoteRecord& b) {
      if (a.assetId != b.assetId) return a.assetId < b.assetId;
      return a.day > b.day;
    });
  }
  return out;
}

void QuoteDao::upsert(DatabaseSession& s, const QuoteRecordsCompanion& quote) const {
  s.insertOrUpdate(QuoteRecordsTable(), quote);
  // A companion without a day is logged with a blank day, and a missing asset id or source
  // likewise becomes empty text.
  const QString day = quote.day.hasValue() ? dao_detail::logTime(quote.day.value()) : QString();
  logger().info(QStringLiteral("保存行情 | asset=") + utf8(quote.assetId.optional().value_or(std::string())) +
                QStringLiteral(" | day=") + day + QStringLiteral(" | source=") +
                utf8(quote.source.optional().value_or(std::string())));
}

void QuoteDao::upsertAll(DatabaseSession& s, const std::vector<QuoteRecordsCompanion>& quotes) const {
  // An empty list opens no transaction and writes no log line.
  if (quotes.empty()) return;
  s.transaction([&](DatabaseSession& tx) {
    writeBatch(tx, QuoteRecordsTable(), quotes, dao_detail::BatchMode::InsertOrUpdate);
  });
  // The count is the number of quotes passed in, not of rows that were new or changed.
  logger().info(QStringLiteral("批量保存行情 | 条数=") + QString::number(quotes.size()));
}

int QuoteDao::softDeleteById(DatabaseSession& s, const std::string& id, UnixTime at) const {
  const int affected = dao_detail::softDeleteRow(s, QuoteRecordsTable(), id, at);
  // Logged even when no row was affected, so a count of 0 shows up in the log.
  logger().info(QStringLiteral("软删除行情 | id=") + utf8(id) + QStringLiteral(" | 影响行数=") +
                QString::number(affected));
  return affected;
}

int QuoteDao::deleteForAssetDayExceptSource(DatabaseSession& s, const std::string& assetId, UnixTime day,
                                            const std::string& keepSource) const {
  // The kept source need not have a row: with sources a and c stored and b kept, both rows are
  // deleted and 2 is returned.
  return s.remove(QuoteRecordsTable(), "asset_id = ? AND day = ? AND source <> ?",
                  {assetId, day.seconds(), keepSource});
}

QCoro::Task<std::vector<QuoteRecord>> QuoteDao::getAll() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.getAll(s); });
}

QCoro::Task<std::vector<QuoteRecord>> QuoteDao::getPage(std::int64_t offset) const {
  return onWorker([self = *this, offset](DatabaseSession& s) { return self.getPage(s, offset); });
}

QCoro::Task<std::vector<QuoteRecord>> QuoteDao::getForAsset(std::string assetId) const {
  return onWorker([self = *this, assetId](DatabaseSession& s) { return self.getForAsset(s, assetId); });
}

QCoro::Task<std::vector<QuoteRecord>> QuoteDao::getForAssets(std::vector<std::string> assetIds) const {
  if (assetIds.empty()) co_return std::vector<QuoteRecord>{};  // no query at all
  // As a coroutine this overload keeps assetIds in its frame, so the list can be moved into the
  // job rather than copied.
  auto job = [self = *this, assetIds = std::move(assetIds)](DatabaseSession& s) { return self.getForAssets(s, assetIds); };
  co_return co_await onWorker(std::move(job));
}

QCoro::Task<std::optional<QuoteRecord>> QuoteDao::findByAssetDaySource(std::string assetId, UnixTime day,
                                                                       std::string source, bool includeDeleted) const {
  // The strings are copied into the job because the parameters end when this function returns its
  // task.
  return onWorker([self = *this, assetId, day, source, includeDeleted](DatabaseSession& s) {
    return self.findByAssetDaySource(s, assetId, day, source, includeDeleted);
  });
}

QCoro::Task<std::optional<QuoteRecord>> QuoteDao::latestForAssetBefore(std::string assetId, UnixTime day) const {
  return onWorker([self = *this, assetId, day](DatabaseSession& s) { return self.latestForAssetBefore(s, assetId, day); });
}

QCoro::Task<QuoteDayBounds> QuoteDao::boundsForAsset(std::string assetId, std::string source) const {
  return onWorker([self = *this, assetId, source](DatabaseSession& s) { return self.boundsForAsset(s, assetId, source); });
}

QCoro::Task<void> QuoteDao::upsert(QuoteRecordsCompanion quote) const {
  return onWorker([self = *this, quote](DatabaseSession& s) { self.upsert(s, quote); });
}

QCoro::Task<void> QuoteDao::upsertAll(std::vector<QuoteRecordsCompanion> quotes) const {
  if (quotes.empty()) co_return;  // no batch at all
  // The job owns the quotes and passes them on by reference, so the batch is not copied again for
  // the write.
  auto job = [self = *this, quotes = std::move(quotes)](DatabaseSession& s) { self.upsertAll(s, quotes); };
  co_await onWorker(std::move(job));
}

QCoro::Task<int> QuoteDao::softDeleteById(std::string id, UnixTime at) const {
  return onWorker([self = *this, id, at](DatabaseSession& s) { return self.softDeleteById(s, id, at); });
}

QCoro::Task<int> QuoteDao::deleteForAssetDayExceptSource(std::string assetId, UnixTime day,
                                                         std::string keepSource) const {
  return onWorker([self = *this, assetId, day, keepSource](DatabaseSession& s) {
    return self.deleteForAssetDayExceptSource(s, assetId, day, keepSource);
  });
}

Stream<std::vector<QuoteRecord>> QuoteDao::watchAll() const {
  // The query captures nothing and reads through the session it is handed, so it does not depend
  // on this object staying alive.
  return watchQuery<std::vector<QuoteRecord>>({std::string(QuoteRecordsTable::kTableName)}, [](DatabaseSession& s) {
    return s.select(QuoteRecordsTable(), kAllByDayDesc);
  });
}

}  // namespace cindral::db
