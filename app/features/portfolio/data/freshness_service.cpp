/*
 * Measures how old the newest stored valuation of each account and the newest quote of each asset
 * are. One read lambda loads both sets of latest days into maps, then walks the account and asset
 * rows and turns the ones it keeps into entries through freshnessEntry. That function reads no
 * database and no clock, so the health check can use it for its own day counts. The start of today
 * is taken once before the read, so the whole report is measured against the same midnight.
 */
#include "features/portfolio/data/freshness_service.h"

#include <QDate>
#include <QDateTime>
#include <QTime>

#include <unordered_map>

#include "core/database/app_database.h"
#include "core/database/daos/account_dao.h"
#include "core/database/daos/asset_dao.h"

namespace cindral::portfolio {

namespace {

// The latest date per id, grouped in SQL so no row is loaded.
constexpr std::string_view kLatestValuations =
    "SELECT account_id, MAX(date) FROM daily_account_valuation_records GROUP BY account_id";
constexpr std::string_view kLatestQuotes =
    "SELECT asset_id, MAX(day) FROM quote_records WHERE deleted_at IS NULL GROUP BY asset_id";
// Both queries select an id and its latest day, in this order.
enum LatestColumn : int { kLatestId, kLatestDay };

using Latest = std::unordered_map<std::string, db::UnixTime>;

// Rows whose id is not text or whose day is not an integer are left out, so such an id later
// counts as having no date.
Latest latestOf(db::DatabaseSession& s, std::string_view sql) {
  Latest out;
  s.query(sql, {}, [&](const db::SqliteStatement& row) {
    const auto id = row.value(kLatestId);
    const auto day = row.value(kLatestDay);
    if (std::holds_alternative<std::string>(id) && std::holds_alternative<std::int64_t>(day)) {
      out.emplace(std::get<std::string>(id), db::UnixTime(std::get<std::int64_t>(day)));
    }
  });
  return out;
}

std::optional<db::UnixTime> find(const Latest& latest, const std::string& id) {
  auto it = latest.find(id);
  return it == latest.end() ? std::nullopt : std::optional<db::UnixTime>(it->second);
}

// Each instant is shifted by its own UTC offset. Two local midnights around a spring clock change
// are only 23 hours apart, yet their results differ by the full 86400.
std::int64_t wallSeconds(db::UnixTime t) {
  return t.seconds() + QDateTime::fromSecsSinceEpoch(t.seconds()).offsetFromUtc();
}

}  // namespace

FreshnessEntry freshnessEntry(std::string id, std::optional<db::UnixTime> latest, db::UnixTime todayStart,
                              std::int64_t limitDays) {
  // Without a latest date the entry stays as it starts here: no age, and stale.
  FreshnessEntry e{std::move(id), latest, std::nullopt, true};
  if (!latest) return e;
  // On the local wall clock, so a clock change between the two does not
  // cost a day; fractions dropped.
  e.ageDays = (wallSeconds(todayStart) - wallSeconds(*latest)) / 86'400;
  // The limit itself still passes: against a limit of 3 an age of 3 days is fresh and 4 is stale.
  e.stale = *e.ageDays > limitDays;
  return e;
}

QCoro::Task<FreshnessReport> FreshnessService::check() const {
  const db::UnixTime todayStart(QDateTime(QDate::currentDate(), QTime(0, 0)).toSecsSinceEpoch());
  db::AppDatabase* database = database_.get();
  auto read = [todayStart, database](db::DatabaseSession& s) {
    const Latest valuations = latestOf(s, kLatestValuations);
    const Latest quotes = latestOf(s, kLatestQuotes);
    FreshnessReport report;
    for (const auto& a : db::accountDao(*database).getAll(s, false)) {
      if (!a.isActive || a.isArchived) continue;
      report.accounts.push_back(freshnessEntry(a.id, find(valuations, a.id), todayStart, kAccountLimitDays));
    }
    for (const auto& a : db::assetDao(*database).getAll(s)) {
      if (!a.isActive) continue;
      report.assets.push_back(freshnessEntry(a.id, find(quotes, a.id), todayStart, kAssetLimitDays));
    }
    return report;
  };
  co_return co_await database_->run(std::move(read));
}

}  // namespace cindral::portfolio
