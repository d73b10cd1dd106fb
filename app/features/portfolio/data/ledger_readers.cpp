// The ledger's rows as a computation reads them: the live rows of a
// database file, mapped and checked as they are read, and the readers
// that serve the parts of the ledger a computation asks for.

#include "features/portfolio/data/projection_driver.h"

#include <QDate>
#include <QFuture>
#include <QTimeZone>
#include <QtConcurrent/QtConcurrentRun>

#include <qcoro/qcorofuture.h>

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <chrono>
#include <future>
#include <limits>
#include <set>
#include <stdexcept>
#include <unordered_map>
#include <unordered_set>
#include <variant>

#include "core/database/app_database.h"
#include "core/database/converters/decimal_text_converter.h"
#include "core/database/database_session.h"
#include "core/database/schema.h"
#include "core/database/tables/app_kv.h"
#include "core/domain/text_rules.h"
#include "core/money/currency.h"
#include "features/portfolio/data/facts_patch_service.h"
#include "features/portfolio/data/holdings_parts.h"
#include "features/portfolio/data/kernel_input_mapper.h"
#include "features/portfolio/data/ledger_row_filters.h"
#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/fresh_memory.h"
#include "features/portfolio/domain/kernel/normalize.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "platform/compute/projection_coordinator.h"
#include "portfolio/data/projection_repository.h"
#include "portfolio/domain/projection/cached_parts.h"
#include "portfolio/domain/projection/cached_projection.h"
#include "portfolio/domain/projection/codec_support.h"
#include "portfolio/domain/projection/facts_codec.h"
#include "portfolio/domain/projection/snapshot_payload.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/domain/projection/quote_revaluation.h"
#include "portfolio/domain/projection/refresh_plan.h"

namespace cindral::portfolio {

using namespace cindral::kernel;
using namespace cindral::projection;
using rowfilters::filtered;
using rowfilters::namesSplit;

namespace {

// A stored row that does not read: the table, the row's id and, for a
// decimal text, the column, ahead of the reader's own message.
std::runtime_error unreadableRow(std::string_view table, std::string_view id, std::string_view column,
                                 const std::exception& e) {
  std::string text(table);
  text += " 中 id \"";
  text += id;
  text += "\" 的行";
  if (!column.empty()) {
    text += "，列 ";
    text += column;
  }
  text += "：";
  text += e.what();
  return std::runtime_error(text);
}

// The decimal column of the current row whose text does not read, or "".
std::string_view badDecimalColumn(const db::TableDef& def, const db::SqliteStatement& row) {
  for (const db::ColumnDef& c : def.columns) {
    if (!c.isDecimal()) continue;
    const int at = row.columnIndex(c.sqlName);
    if (at < 0) continue;
    const db::SqlValueView v = row.valueAt(at);
    if (v.type == db::SqlType::Null || v.type == db::SqlType::Integer) continue;
    if (v.type != db::SqlType::Text) return c.sqlName;
    try {
      db::DecimalTextConverter::fromSql(v.text);
    } catch (const std::exception&) {
      return c.sqlName;
    }
  }
  return {};
}

// The error of a stored row that does not read, named by table, id and
// column.
std::runtime_error unreadableRowOf(const db::TableDef& def, const db::SqliteStatement& row, const std::exception& e) {
  const int idAt = def.primaryKey.empty() ? -1 : row.columnIndex(def.columns[def.primaryKey[0]].sqlName);
  std::string id;
  if (idAt >= 0) {
    const db::SqlValue v = row.value(idAt);
    id = std::holds_alternative<std::string>(v) ? std::get<std::string>(v) : db::describeSqlValue(v);
  }
  return unreadableRow(def.sqlName, id, badDecimalColumn(def, row), e);
}

// DatabaseSession::select of the live rows, with a row that does not read
// named by table, id and column.
// `where` narrows the rows further (with `args`); the rows then come in
// stored order, as the whole table's do.
template <class TableT>
std::vector<typename TableT::Row> selectLive(db::DatabaseSession& s, const TableT& table, std::string_view where = {},
                                             std::span<const db::SqlValue> args = {}) {
  std::vector<typename TableT::Row> rows;
  std::string sql = "SELECT * FROM " + db::quoteIdentifier(table.sqlName()) + " WHERE deleted_at IS NULL";
  if (!where.empty()) {
    sql += " AND (";
    sql += where;
    sql += ") ORDER BY rowid";
  }
  auto stmt = s.connection().prepare(sql);
  stmt->bindAll(args);
  std::optional<db::ColumnPlan> plan;
  while (stmt->step()) {
    if (!plan) plan.emplace(table.plan(*stmt));
    try {
      rows.push_back(table.map(*stmt, *plan));
    } catch (const std::exception& e) {
      throw unreadableRowOf(table.def(), *stmt, e);
    }
  }
  return rows;
}

// The activity of the current row read straight from its cells when each
// has its usual type: texts as text (or null where allowed), dates and
// flags as integers, decimals as plain texts of up to 18 digits (or null).
// False for any other row, which the table's row reader then reads (or
// refuses) as it does every row. `at` holds the columns' places, in table
// order.
bool readPlainActivity(const db::SqliteStatement& row, const std::array<int, db::ActivityRecordsTable::kColumnCount>& at,
                       KernelActivity& a) {
  using Col = db::ActivityRecordsTable::Col;
  auto cell = [&](std::size_t c) { return row.valueAt(at[c]); };
  auto text = [&](std::size_t c, std::string& out) {
    const db::SqlValueView v = cell(c);
    if (v.type != db::SqlType::Text) return false;
    out.assign(v.text);
    return true;
  };
  auto optText = [&](std::size_t c, std::optional<std::string>& out) {
    const db::SqlValueView v = cell(c);
    if (v.type == db::SqlType::Null) return true;
    if (v.type != db::SqlType::Text) return false;
    out.emplace(v.text);
    return true;
  };
  auto integer = [&](std::size_t c, std::int64_t& out) {
    const db::SqlValueView v = cell(c);
    if (v.type != db::SqlType::Integer) return false;
    out = v.integer;
    return true;
  };
  auto nullOrInteger = [&](std::size_t c) {
    const db::SqlType t = cell(c).type;
    return t == db::SqlType::Null || t == db::SqlType::Integer;
  };
  auto optDecimal = [&](std::size_t c, std::optional<Decimal>& out) {
    const db::SqlValueView v = cell(c);
    if (v.type == db::SqlType::Null) return true;
    if (v.type == db::SqlType::Integer) {
      out.emplace(static_cast<long long>(v.integer));
      return true;
    }
    std::int64_t coefficient = 0;
    int scale = 0;
    if (v.type != db::SqlType::Text || !db::DecimalTextConverter::fromSqlScaled64(v.text, coefficient, scale)) {
      return false;
    }
    out.emplace(Decimal::fromScaled64(coefficient, scale));
    return true;
  };
  std::int64_t activityDate = 0;
  std::int64_t needsReview = 0;
  std::int64_t userModified = 0;
  std::int64_t createdAt = 0;
  std::int64_t updatedAt = 0;
  if (!(text(Col::id, a.id) && text(Col::accountId, a.accountId) && optText(Col::assetId, a.assetId) &&
        text(Col::type, a.type) && optText(Col::subtype, a.subtype) && text(Col::status, a.status) &&
        integer(Col::activityDate, activityDate) && nullOrInteger(Col::settlementDate) &&
        optDecimal(Col::quantity, a.quantity) && optDecimal(Col::unitPrice, a.unitPrice) &&
        optDecimal(Col::amount, a.amount) && optDecimal(Col::fee, a.fee) && optDecimal(Col::tax, a.tax) &&
        optDecimal(Col::splitRatio, a.splitRatio) && text(Col::currency, a.currency) &&
        optText(Col::sourceGroupId, a.sourceGroupId) && optText(Col::sourceSystem, a.sourceSystem) &&
        nullOrInteger(Col::isExternal) && optDecimal(Col::fxRate, a.fxRate) &&
        optText(Col::activityTypeOverride, a.activityTypeOverride) && integer(Col::needsReview, needsReview) &&
        integer(Col::isUserModified, userModified) && integer(Col::createdAt, createdAt) &&
        integer(Col::updatedAt, updatedAt) && nullOrInteger(Col::deletedAt))) {
    return false;
  }
  const db::SqlValueView external = cell(Col::isExternal);
  if (external.type == db::SqlType::Integer) a.isExternal = external.integer != 0;
  a.activityDate = kernelTimeOf(db::UnixTime(activityDate));
  a.timestamp = a.activityDate;
  a.isUserModified = userModified != 0;
  a.createdAt = kernelTimeOf(db::UnixTime(createdAt));
  a.updatedAt = kernelTimeOf(db::UnixTime(updatedAt));
  return true;
}

// The number of quote rows, deleted ones included: enough to reserve for
// the live ones, and counted from the table's pages without reading a row
// (a count of the live rows reads every row's last column).
std::size_t storedQuoteRows(db::DatabaseSession& s) {
  const auto n = s.queryValue("SELECT count(*) FROM quote_records");
  if (!n || !std::holds_alternative<std::int64_t>(*n)) return 0;
  return static_cast<std::size_t>(std::max<std::int64_t>(0, std::get<std::int64_t>(*n)));
}

// The id of a quote row, for naming a row that does not read (the reads of
// every quote leave it out of their columns).
std::string quoteIdOf(db::DatabaseSession& s, std::int64_t rowid) {
  std::string id;
  const db::SqlValue args[] = {rowid};
  s.query("SELECT id FROM quote_records WHERE rowid = ?", args,
          [&](const db::SqliteStatement& row) { id = std::string(row.valueAt(0).text); });
  return id;
}

// The places of the quote columns the kernel reads, found once per statement
// by their names: a SELECT list may name them in any order. `id` and
// `rowid` are -1 where the statement leaves them out.
struct KernelQuoteColumns {
  int assetId = -1;
  int day = -1;
  int close = -1;
  int currency = -1;
  int source = -1;
  int createdAt = -1;
  int id = -1;
  int rowid = -1;

  explicit KernelQuoteColumns(const db::RowSource& row) {
    using Col = db::QuoteRecordsTable::Col;
    const db::ColumnPlan plan(db::schema::quoteRecords, row);
    assetId = plan.indexOf(Col::assetId);
    day = plan.indexOf(Col::day);
    close = plan.indexOf(Col::close);
    currency = plan.indexOf(Col::currency);
    source = plan.indexOf(Col::source);
    createdAt = plan.indexOf(Col::createdAt);
    id = plan.indexOf(Col::id);
    rowid = row.columnIndex("rowid");
    if (assetId < 0 || day < 0 || close < 0 || currency < 0 || source < 0 || createdAt < 0) {
      throw std::logic_error("a quote statement lacks a column the kernel reads");
    }
  }
};

// A quote row appended to `out` as the kernel's mappers read it; the
// statement names the row's id.
void appendKernelQuote(std::vector<db::QuoteRecord>& out, const db::SqliteStatement& row, const KernelQuoteColumns& at) {
  // Filled in place: a record is large, and moving it in would write it twice.
  db::QuoteRecord& q = out.emplace_back();
  q.assetId = row.valueAt(at.assetId).text;
  q.day = db::UnixTime(row.valueAt(at.day).integer);
  try {
    q.close = db::DecimalTextConverter::fromSql(row.valueAt(at.close).text);
  } catch (const std::exception& e) {
    out.pop_back();
    throw unreadableRow("quote_records", row.valueAt(at.id).text, "close", e);
  }
  q.currency = row.valueAt(at.currency).text;
  q.source = row.valueAt(at.source).text;
  q.createdAt = db::UnixTime(row.valueAt(at.createdAt).integer);
  q.id = row.valueAt(at.id).text;
}

// The quotes read column by column into rows holding what the kernel's
// mappers read (a ten-year ledger has millions of quotes).
std::vector<db::QuoteRecord> readQuoteRows(db::DatabaseSession& s) {
  std::vector<db::QuoteRecord> out;
  kernel::reserveFresh(out, storedQuoteRows(s));
  std::optional<KernelQuoteColumns> at;
  s.query("SELECT asset_id, day, close, currency, source, created_at, id FROM quote_records "
          "WHERE deleted_at IS NULL",
          {}, [&](const db::SqliteStatement& row) {
            if (!at) at.emplace(row);
            appendKernelQuote(out, row, *at);
          });
  return out;
}

// Seconds before a day's UTC midnight within which a stored quote of that
// business day may lie (a local midnight east of UTC), with a margin.
constexpr std::int64_t kQuoteDaySlack = 2 * 86'400;

// The live quotes of the assets (a JSON array of ids) in stored order; with
// `since` (a UTC midnight), only those stored from a few days before the
// latest one stored before that day's first possible instant on: every
// business day from the last quoted one before `since` is then read whole.
std::vector<db::QuoteRecord> readQuoteRowsOf(db::DatabaseSession& s, const std::string& assetIds,
                                             std::optional<std::int64_t> since, bool manyAssets = false) {
  std::vector<db::QuoteRecord> out;
  std::string sql;
  std::vector<db::SqlValue> args{assetIds};
  // Index ranges come by asset and day: their rows are put in stored order
  // here, by rowid, which costs far less than SQLite's sort of whole rows.
  bool byRowid = true;
  if (since) {
    sql = "WITH b(asset, low) AS (SELECT value, (SELECT max(day) FROM quote_records WHERE asset_id = value AND "
          "deleted_at IS NULL AND day < ?2) - ?3 FROM json_each(?1)) "
          "SELECT q.asset_id, q.day, q.close, q.currency, q.source, q.created_at, q.id, q.rowid FROM b JOIN "
          "quote_records q ON q.asset_id = b.asset AND q.day >= coalesce(b.low, -9223372036854775807) WHERE "
          "q.deleted_at IS NULL";
    args.emplace_back(*since - kQuoteDaySlack);
    args.emplace_back(kQuoteDaySlack + 86'400);
  } else if (manyAssets) {
    // Of many assets, one pass over the table in stored order costs less
    // than their index ranges.
    byRowid = false;
    sql = "SELECT asset_id, day, close, currency, source, created_at, id FROM quote_records WHERE "
          "deleted_at IS NULL AND +asset_id IN (SELECT value FROM json_each(?1))";
  } else {
    sql = "SELECT asset_id, day, close, currency, source, created_at, id, rowid FROM quote_records WHERE "
          "deleted_at IS NULL AND asset_id IN (SELECT value FROM json_each(?1))";
  }
  std::vector<std::int64_t> rowids;
  bool ordered = true;
  std::optional<KernelQuoteColumns> at;
  s.query(sql, args, [&](const db::SqliteStatement& row) {
    if (!at) at.emplace(row);
    appendKernelQuote(out, row, *at);
    if (byRowid) {
      const std::int64_t rowid = row.valueAt(at->rowid).integer;
      if (!rowids.empty() && rowid < rowids.back()) ordered = false;
      rowids.push_back(rowid);
    }
  });
  if (ordered) return out;
  std::vector<std::uint32_t> order(out.size());
  for (std::uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](std::uint32_t a, std::uint32_t b) { return rowids[a] < rowids[b]; });
  std::vector<db::QuoteRecord> sorted;
  sorted.reserve(out.size());
  for (std::uint32_t i : order) sorted.push_back(std::move(out[i]));
  return sorted;
}

// The accounts, assets and finance settings; no activities or quotes.
LedgerInputs readLedgerBasics(db::DatabaseSession& s) {
  LedgerInputs rows;
  rows.accountRows = std::make_shared<const std::vector<db::AccountRecord>>(selectLive(s, db::AccountRecordsTable()));
  rows.assetRows = std::make_shared<const std::vector<db::AssetRecord>>(selectLive(s, db::AssetRecordsTable()));
  for (const auto& kv : s.select(db::AppKvTable(), "WHERE key IN ('finance.base_currency', 'finance.timezone')")) {
    const std::string value(trimmedText(kv.value));
    if (value.empty()) continue;
    if (kv.key == "finance.base_currency") rows.baseCurrency = value;
    if (kv.key == "finance.timezone") rows.timezone = value;
  }
  return rows;
}

LedgerInputs readLedger(db::DatabaseSession& s) {
  LedgerInputs rows = readLedgerBasics(s);
  rows.activityRows = std::make_shared<const std::vector<db::ActivityRecord>>(selectLive(s, db::ActivityRecordsTable()));
  rows.quoteRows = std::make_shared<const std::vector<db::QuoteRecord>>(readQuoteRows(s));
  return rows;
}

// The request of a full run read straight from the tables: the activity
// rows are mapped and let go before the quotes are read, and the quotes
// become quote columns and FX rates row by row (the quotes and rates
// buildKernelRequest makes of readLedger's rows).
// Of the given accounts, assets and settings.
compute::KernelRequest readWholeRequest(db::DatabaseSession& s, const LedgerInputs& basics, const KernelTime& now) {
  compute::KernelRequest request;
  request.inputs.policy = mapKernelPolicy(now, basics.baseCurrency, basics.timezone);
  request.inputs.accounts = mapKernelAccounts(basics.accounts());
  request.inputs.assets = mapKernelAssets(basics.assets());
  request.inputs.activities = readKernelActivities(s);
  KernelQuoteBuilder quotes(basics.assets());
  // Stepped here rather than through a row callback; the id is read only for
  // a row that does not read.
  auto stmt = s.connection().prepare(
      "SELECT asset_id, day, close, currency, source, created_at, rowid FROM quote_records WHERE deleted_at IS NULL");
  std::optional<KernelQuoteColumns> at;
  while (stmt->step()) {
    const db::SqliteStatement& row = *stmt;
    if (!at) at.emplace(row);
    const std::string_view closeText = row.valueAt(at->close).text;
    const std::string_view assetId = row.valueAt(at->assetId).text;
    const db::UnixTime day(row.valueAt(at->day).integer);
    const std::string_view currency = row.valueAt(at->currency).text;
    const std::string_view source = row.valueAt(at->source).text;
    const db::UnixTime createdAt(row.valueAt(at->createdAt).integer);
    std::int64_t coefficient = 0;
    int scale = 0;
    if (db::DecimalTextConverter::fromSqlScaled64(closeText, coefficient, scale)) {
      quotes.add(assetId, day, coefficient, scale, currency, source, createdAt);
      continue;
    }
    Decimal close;
    try {
      close = db::DecimalTextConverter::fromSql(closeText);
    } catch (const std::exception& e) {
      throw unreadableRow("quote_records", quoteIdOf(s, row.valueAt(at->rowid).integer), "close", e);
    }
    quotes.add(assetId, day, close, currency, source, createdAt);
  }
  request.inputs.quoteColumns = quotes.takeQuotes();
  request.inputs.fxRates = std::move(quotes.fxRates());
  request.includeSnapshots = true;
  return request;
}

compute::KernelRequest readWholeRequest(db::DatabaseSession& s, const KernelTime& now) {
  return readWholeRequest(s, readLedgerBasics(s), now);
}

}  // namespace

// No row record in between, and the columns the kernel has no use for are
// not copied. Those that can fail to read are still read (and dropped), in
// column order, so that a row that does not read fails as its mapped row
// would. Rows of the usual cell types are read without the row reader.
std::vector<KernelActivity> readKernelActivities(db::DatabaseSession& s,
                                                 const std::unordered_set<std::string_view>* accounts,
                                                 std::size_t spare) {
  using Col = db::ActivityRecordsTable::Col;
  const db::ActivityRecordsTable table;
  const db::TableDef& def = table.def();

  std::vector<KernelActivity> out;
  // Enough for the live rows: all rows, or those of the listed accounts
  // counted through the account index alone (deleted ones included).
  std::int64_t rows = 0;
  auto add = [&rows](const std::optional<db::SqlValue>& n) {
    if (n && std::holds_alternative<std::int64_t>(*n)) rows += std::max<std::int64_t>(0, std::get<std::int64_t>(*n));
  };
  if (!accounts) {
    add(s.queryValue("SELECT count(*) FROM activity_records"));
  } else {
    for (const std::string_view id : *accounts) {
      const std::vector<db::SqlValue> args{std::string(id)};
      add(s.queryValue("SELECT count(*) FROM activity_records WHERE account_id = ?", args));
    }
  }
  reserveFresh(out, static_cast<std::size_t>(rows) + spare);
  auto stmt = s.connection().prepare("SELECT * FROM " + db::quoteIdentifier(table.sqlName()) +
                                     " WHERE deleted_at IS NULL");
  std::optional<db::ColumnPlan> plan;
  std::array<int, db::ActivityRecordsTable::kColumnCount> at{};
  bool plain = false;
  int accountAt = -1;
  while (stmt->step()) {
    if (!plan) {
      plan.emplace(table.plan(*stmt));
      plain = true;
      for (std::size_t i = 0; i < at.size(); ++i) {
        at[i] = plan->indexOf(i);
        if (at[i] < 0) plain = false;
      }
      accountAt = plan->indexOf(Col::accountId);
    }
    if (accounts) {
      // A row of no listed account, or whose account is not a text, is no
      // row of theirs.
      const db::SqlValueView account = accountAt < 0 ? db::SqlValueView{} : stmt->valueAt(accountAt);
      if (account.type != db::SqlType::Text || !accounts->contains(account.text)) continue;
    }
    // Filled in place: an activity is large, and moving it in would write it twice.
    KernelActivity& a = out.emplace_back();
    if (plain && readPlainActivity(*stmt, at, a)) continue;
    a = KernelActivity{};
    const db::RowReader r(def, *stmt, *plan);
    try {
      a.id = r.text(Col::id);
      a.accountId = r.text(Col::accountId);
      a.assetId = r.optText(Col::assetId);
      a.type = r.text(Col::type);
      a.subtype = r.optText(Col::subtype);
      a.status = r.text(Col::status);
      a.activityDate = kernelTimeOf(r.time(Col::activityDate));
      a.timestamp = a.activityDate;
      (void)r.optTime(Col::settlementDate);
      a.quantity = r.optDecimal(Col::quantity);
      a.unitPrice = r.optDecimal(Col::unitPrice);
      a.amount = r.optDecimal(Col::amount);
      a.fee = r.optDecimal(Col::fee);
      a.tax = r.optDecimal(Col::tax);
      a.splitRatio = r.optDecimal(Col::splitRatio);
      a.currency = r.text(Col::currency);
      a.sourceGroupId = r.optText(Col::sourceGroupId);
      a.sourceSystem = r.optText(Col::sourceSystem);
      a.isExternal = r.optBoolean(Col::isExternal);
      a.fxRate = r.optDecimal(Col::fxRate);
      a.activityTypeOverride = r.optText(Col::activityTypeOverride);
      (void)r.boolean(Col::needsReview);
      a.isUserModified = r.boolean(Col::isUserModified);
      a.createdAt = kernelTimeOf(r.time(Col::createdAt));
      a.updatedAt = kernelTimeOf(r.time(Col::updatedAt));
      (void)r.optTime(Col::deletedAt);
    } catch (const std::exception& e) {
      out.pop_back();
      throw unreadableRowOf(def, *stmt, e);
    }
  }
  return out;
}

QCoro::Task<SharedLedgerInputs> readLedgerInputs(std::shared_ptr<db::AppDatabase> database) {
  auto read = [](db::DatabaseSession& s) { return std::make_shared<const LedgerInputs>(readLedger(s)); };
  co_return co_await database->run(std::move(read));
}

namespace {

// The stored seconds from which an activity window starts: three days
// before the day (a stored local time lies within a day of its business
// day in any zone).
std::int64_t activityWindowStart(KernelDate from) { return (std::int64_t{from.epochDay()} - 3) * 86'400; }

bool isPosted(const db::ActivityRecord& a) { return equalsIgnoreAsciiCase(trimmedText(a.status), "posted"); }

}  // namespace

QCoro::Task<LedgerReader::Activities> LedgerReader::firstActivitiesOfAccounts(Ids accountIds) {
  const Activities rows = co_await activitiesOfAccounts(std::move(accountIds));
  std::unordered_map<std::string_view, const db::ActivityRecord*> first;
  for (const db::ActivityRecord& a : *rows) {
    if (!isPosted(a)) continue;
    const db::ActivityRecord*& f = first[a.accountId];
    if (!f || a.activityDate.seconds() < f->activityDate.seconds()) f = &a;
  }
  std::vector<db::ActivityRecord> out;
  for (const db::ActivityRecord& a : *rows) {
    auto it = first.find(a.accountId);
    if (it != first.end() && it->second == &a) out.push_back(a);
  }
  co_return std::make_shared<const std::vector<db::ActivityRecord>>(std::move(out));
}

QCoro::Task<LedgerReader::Activities> LedgerReader::activitiesOfAccountFrom(std::string accountId, KernelDate from) {
  Ids ids;
  ids.push_back(accountId);
  const Activities rows = co_await activitiesOfAccounts(std::move(ids));
  const std::int64_t low = activityWindowStart(from);
  co_return filtered(*rows, [&](const db::ActivityRecord& a) {
    return a.accountId == accountId && a.activityDate.seconds() >= low;
  });
}

QCoro::Task<LedgerReader::Activities> LedgerReader::groupedActivitiesFrom(Ids, KernelDate) {
  co_return co_await groupedActivities();
}

QCoro::Task<LedgerReader::Activities> LedgerReader::splitsOfAssets(Ids assetIds) {
  const Activities rows = co_await activitiesOfAssets(std::move(assetIds));
  co_return filtered(*rows, [](const db::ActivityRecord& a) { return namesSplit(a); });
}

QCoro::Task<LedgerReader::Activities> LedgerReader::holdingActivitiesOfAssets(Ids assetIds) {
  const Activities rows = co_await activitiesOfAssets(std::move(assetIds));
  std::set<std::pair<std::string_view, std::string_view>> seen;
  co_return filtered(*rows, [&](const db::ActivityRecord& a) {
    return namesSplit(a) || !a.assetId || seen.emplace(a.accountId, *a.assetId).second;
  });
}

namespace {

class WholeLedgerReader final : public LedgerReader {
 public:
  explicit WholeLedgerReader(std::function<QCoro::Task<SharedLedgerInputs>()> load) : load_(std::move(load)) {}

  QCoro::Task<SharedLedgerInputs> basics() override { co_return co_await all(); }
  QCoro::Task<SharedLedgerInputs> all() override {
    if (!rows_) rows_ = co_await load_();
    co_return SharedLedgerInputs(rows_);
  }
  QCoro::Task<Activities> activitiesOfAccounts(Ids accountIds) override {
    const SharedLedgerInputs rows = co_await all();
    const std::unordered_set<std::string_view> ids(accountIds.begin(), accountIds.end());
    co_return filtered(rows->activities(), [&](const db::ActivityRecord& a) { return ids.count(a.accountId) > 0; });
  }
  QCoro::Task<Activities> activitiesOfAssets(Ids assetIds) override {
    const SharedLedgerInputs rows = co_await all();
    const std::unordered_set<std::string_view> ids(assetIds.begin(), assetIds.end());
    co_return filtered(rows->activities(),
                       [&](const db::ActivityRecord& a) { return a.assetId && ids.count(*a.assetId) > 0; });
  }
  QCoro::Task<Activities> groupedActivities() override {
    const SharedLedgerInputs rows = co_await all();
    co_return filtered(rows->activities(),
                       [](const db::ActivityRecord& a) { return a.sourceGroupId && !a.sourceGroupId->empty(); });
  }
  QCoro::Task<Quotes> quotesOfAssets(Ids assetIds) override {
    const SharedLedgerInputs rows = co_await all();
    const std::unordered_set<std::string_view> ids(assetIds.begin(), assetIds.end());
    co_return filtered(rows->quotes(), [&](const db::QuoteRecord& q) { return ids.count(q.assetId) > 0; });
  }
  QCoro::Task<Activities> activityWindow(Ids accountIds, Ids assetIds, KernelDate from) override {
    const SharedLedgerInputs rows = co_await all();
    const std::unordered_set<std::string_view> ids(accountIds.begin(), accountIds.end());
    const std::unordered_set<std::string_view> assets(assetIds.begin(), assetIds.end());
    const std::int64_t low = activityWindowStart(from);
    std::unordered_set<std::string_view> groups;
    for (const db::ActivityRecord& a : rows->activities()) {
      if (ids.count(a.accountId) && a.activityDate.seconds() >= low && a.sourceGroupId && !a.sourceGroupId->empty()) {
        groups.insert(*a.sourceGroupId);
      }
    }
    co_return filtered(rows->activities(), [&](const db::ActivityRecord& a) {
      return (ids.count(a.accountId) && a.activityDate.seconds() >= low) ||
             (a.sourceGroupId && groups.count(*a.sourceGroupId)) ||
             (a.assetId && assets.count(*a.assetId) && a.activityDate.seconds() >= low && namesSplit(a));
    });
  }
  QCoro::Task<Quotes> recentQuotesOfAssets(Ids assetIds, KernelDate from) override {
    const SharedLedgerInputs rows = co_await all();
    // As the file's reader: from a few days before each asset's latest
    // quote stored before the day's first possible stored instant.
    const std::int64_t cutoff = std::int64_t{from.epochDay()} * 86'400 - kQuoteDaySlack;
    std::unordered_map<std::string_view, std::optional<std::int64_t>> low;
    for (const std::string& id : assetIds) low.emplace(id, std::nullopt);
    for (const db::QuoteRecord& q : rows->quotes()) {
      auto it = low.find(q.assetId);
      if (it == low.end() || q.day.seconds() >= cutoff) continue;
      if (!it->second || *it->second < q.day.seconds()) it->second = q.day.seconds();
    }
    co_return filtered(rows->quotes(), [&](const db::QuoteRecord& q) {
      auto it = low.find(q.assetId);
      return it != low.end() && (!it->second || q.day.seconds() >= *it->second - kQuoteDaySlack - 86'400);
    });
  }

 private:
  std::function<QCoro::Task<SharedLedgerInputs>()> load_;
  SharedLedgerInputs rows_;
};

std::string idArray(const std::vector<std::string>& ids) {
  nlohmann::json array = nlohmann::json::array();
  for (const std::string& id : ids) array.push_back(id);
  return array.dump();
}

// From this many assets their quotes are read in one pass over the table.
constexpr std::size_t kManyAssets = 32;

class DatabaseLedgerReader final : public LedgerReader {
 public:
  explicit DatabaseLedgerReader(std::shared_ptr<db::AppDatabase> database) : database_(std::move(database)) {}

  QCoro::Task<SharedLedgerInputs> basics() override {
    if (whole_) co_return SharedLedgerInputs(whole_);
    if (!basics_) {
      auto read = [](db::DatabaseSession& s) {
        auto rows = std::make_shared<LedgerInputs>(readLedgerBasics(s));
        rows->activityRows = std::make_shared<const std::vector<db::ActivityRecord>>();
        rows->quoteRows = std::make_shared<const std::vector<db::QuoteRecord>>();
        return SharedLedgerInputs(std::move(rows));
      };
      basics_ = co_await database_->run(std::move(read));
    }
    co_return SharedLedgerInputs(basics_);
  }
  QCoro::Task<SharedLedgerInputs> all() override {
    if (!whole_) whole_ = co_await readLedgerInputs(database_);
    co_return SharedLedgerInputs(whole_);
  }
  QCoro::Task<std::shared_ptr<compute::KernelRequest>> wholeRequest(KernelTime now) override {
    auto read = [now](db::DatabaseSession& s) {
      return std::make_shared<compute::KernelRequest>(readWholeRequest(s, now));
    };
    co_return co_await database_->run(std::move(read));
  }
  QCoro::Task<Activities> activitiesOfAccounts(Ids accountIds) override {
    co_return co_await activities("account_id IN (SELECT value FROM json_each(?))", idArray(accountIds));
  }
  QCoro::Task<Activities> activitiesOfAssets(Ids assetIds) override {
    co_return co_await activities("asset_id IN (SELECT value FROM json_each(?))", idArray(assetIds));
  }
  QCoro::Task<Activities> holdingActivitiesOfAssets(Ids assetIds) override {
    // In one pass: the first live row of each account and asset, and each
    // split (a widely held asset has thousands of rows, its holders are few).
    co_return co_await activities(
        "rowid IN (SELECT min(rowid) FROM activity_records WHERE deleted_at IS NULL AND asset_id IN (SELECT value "
        "FROM json_each(?)) GROUP BY account_id, asset_id, CASE WHEN lower(trim(type)) = 'split' OR "
        "lower(trim(activity_type_override)) = 'split' THEN rowid END)",
        idArray(assetIds));
  }
  QCoro::Task<Activities> groupedActivities() override {
    co_return co_await activities("source_group_id IS NOT NULL AND source_group_id <> ''", std::nullopt);
  }
  QCoro::Task<Activities> activityWindow(Ids accountIds, Ids assetIds, KernelDate from) override {
    auto read = [ids = idArray(accountIds), assets = idArray(assetIds),
                 low = activityWindowStart(from)](db::DatabaseSession& s) {
      const std::vector<db::SqlValue> args{ids, low, assets};
      // Each part through its index: by account and day, by group, by asset.
      return std::make_shared<const std::vector<db::ActivityRecord>>(selectLive(
          s, db::ActivityRecordsTable(),
          "rowid IN (SELECT rowid FROM activity_records WHERE account_id IN (SELECT value FROM json_each(?1)) AND "
          "activity_date >= ?2 UNION SELECT rowid FROM activity_records WHERE source_group_id IN (SELECT "
          "source_group_id FROM activity_records WHERE account_id IN (SELECT value FROM json_each(?1)) AND "
          "activity_date >= ?2 AND deleted_at IS NULL AND source_group_id <> '') UNION SELECT rowid FROM "
          "activity_records WHERE asset_id IN (SELECT value FROM json_each(?3)) AND activity_date >= ?2 AND "
          "(lower(trim(type)) = 'split' OR lower(trim(activity_type_override)) = 'split'))",
          args));
    };
    Activities rows = co_await database_->run(std::move(read));
    co_return rows;
  }
  QCoro::Task<Activities> groupedActivitiesFrom(Ids accountIds, KernelDate from) override {
    auto read = [ids = idArray(accountIds), low = activityWindowStart(from)](db::DatabaseSession& s) {
      const std::vector<db::SqlValue> args{ids, low};
      return std::make_shared<const std::vector<db::ActivityRecord>>(selectLive(
          s, db::ActivityRecordsTable(),
          "source_group_id IN (SELECT source_group_id FROM activity_records WHERE account_id IN (SELECT value FROM "
          "json_each(?1)) AND activity_date >= ?2 AND deleted_at IS NULL AND source_group_id <> '')",
          args));
    };
    Activities rows = co_await database_->run(std::move(read));
    co_return rows;
  }
  QCoro::Task<Activities> activitiesOfAccountFrom(std::string accountId, KernelDate from) override {
    auto read = [id = std::move(accountId), low = activityWindowStart(from)](db::DatabaseSession& s) {
      const std::vector<db::SqlValue> args{id, low};
      return std::make_shared<const std::vector<db::ActivityRecord>>(
          selectLive(s, db::ActivityRecordsTable(), "account_id = ?1 AND activity_date >= ?2", args));
    };
    Activities rows = co_await database_->run(std::move(read));
    co_return rows;
  }
  QCoro::Task<Activities> firstActivitiesOfAccounts(Ids accountIds) override {
    co_return co_await activities(
        "rowid IN (SELECT (SELECT b.rowid FROM activity_records b WHERE b.account_id = j.value AND b.deleted_at IS "
        "NULL AND lower(trim(b.status)) = 'posted' ORDER BY b.activity_date, b.rowid LIMIT 1) FROM json_each(?) j)",
        idArray(accountIds));
  }
  QCoro::Task<Activities> splitsOfAssets(Ids assetIds) override {
    // Through the partial index of splits (this exact condition): only the
    // few splits are read, not every row naming an asset.
    co_return co_await activities(
        "asset_id IN (SELECT value FROM json_each(?)) AND (lower(trim(type)) = 'split' OR "
        "lower(trim(activity_type_override)) = 'split')",
        idArray(assetIds));
  }
  QCoro::Task<Quotes> quotesOfAssets(Ids assetIds) override {
    auto read = [ids = idArray(assetIds), many = assetIds.size() >= kManyAssets](db::DatabaseSession& s) {
      return std::make_shared<const std::vector<db::QuoteRecord>>(readQuoteRowsOf(s, ids, std::nullopt, many));
    };
    Quotes rows = co_await database_->run(std::move(read));
    co_return rows;
  }
  QCoro::Task<Quotes> recentQuotesOfAssets(Ids assetIds, KernelDate from) override {
    auto read = [ids = idArray(assetIds), since = std::int64_t{from.epochDay()} * 86'400](db::DatabaseSession& s) {
      return std::make_shared<const std::vector<db::QuoteRecord>>(readQuoteRowsOf(s, ids, since));
    };
    Quotes rows = co_await database_->run(std::move(read));
    co_return rows;
  }

 private:
  QCoro::Task<Activities> activities(std::string where, std::optional<std::string> arg) {
    auto read = [where = std::move(where), arg = std::move(arg)](db::DatabaseSession& s) {
      std::vector<db::SqlValue> args;
      if (arg) args.emplace_back(*arg);
      return std::make_shared<const std::vector<db::ActivityRecord>>(
          selectLive(s, db::ActivityRecordsTable(), where, args));
    };
    Activities rows = co_await database_->run(std::move(read));
    co_return rows;
  }

  std::shared_ptr<db::AppDatabase> database_;
  SharedLedgerInputs basics_;
  SharedLedgerInputs whole_;
};

// The given accounts, assets and settings, and the file's activities and
// quotes, read in the parts a computation needs (whole only when asked).
class BasicsLedgerReader final : public LedgerReader {
 public:
  BasicsLedgerReader(SharedLedgerInputs basics, std::shared_ptr<db::AppDatabase> database)
      : database_(database), file_(std::move(database)) {
    auto rows = std::make_shared<LedgerInputs>(*basics);
    rows->activityRows = std::make_shared<const std::vector<db::ActivityRecord>>();
    rows->quoteRows = std::make_shared<const std::vector<db::QuoteRecord>>();
    basics_ = std::move(rows);
  }

  QCoro::Task<SharedLedgerInputs> basics() override {
    if (whole_) co_return SharedLedgerInputs(whole_);
    co_return SharedLedgerInputs(basics_);
  }
  QCoro::Task<SharedLedgerInputs> all() override {
    if (!whole_) {
      const SharedLedgerInputs given = basics_;
      auto read = [given](db::DatabaseSession& s) {
        auto rows = std::make_shared<LedgerInputs>(*given);
        rows->activityRows =
            std::make_shared<const std::vector<db::ActivityRecord>>(selectLive(s, db::ActivityRecordsTable()));
        rows->quoteRows = std::make_shared<const std::vector<db::QuoteRecord>>(readQuoteRows(s));
        return SharedLedgerInputs(std::move(rows));
      };
      SharedLedgerInputs rows = co_await database_->run(std::move(read));
      whole_ = std::move(rows);
    }
    co_return SharedLedgerInputs(whole_);
  }
  // Of the given basics and the file's activities and quotes, as a request
  // mapped from all() (once those are read, they are mapped instead).
  QCoro::Task<std::shared_ptr<compute::KernelRequest>> wholeRequest(KernelTime now) override {
    if (whole_) co_return std::shared_ptr<compute::KernelRequest>();
    auto read = [given = basics_, now](db::DatabaseSession& s) {
      return std::make_shared<compute::KernelRequest>(readWholeRequest(s, *given, now));
    };
    co_return co_await database_->run(std::move(read));
  }
  QCoro::Task<Activities> activitiesOfAccounts(Ids ids) override {
    co_return co_await file_.activitiesOfAccounts(std::move(ids));
  }
  QCoro::Task<Activities> activitiesOfAssets(Ids ids) override {
    co_return co_await file_.activitiesOfAssets(std::move(ids));
  }
  QCoro::Task<Activities> groupedActivities() override { co_return co_await file_.groupedActivities(); }
  QCoro::Task<Activities> activityWindow(Ids ids, Ids assets, KernelDate from) override {
    co_return co_await file_.activityWindow(std::move(ids), std::move(assets), from);
  }
  QCoro::Task<Activities> groupedActivitiesFrom(Ids ids, KernelDate from) override {
    co_return co_await file_.groupedActivitiesFrom(std::move(ids), from);
  }
  QCoro::Task<Activities> activitiesOfAccountFrom(std::string id, KernelDate from) override {
    co_return co_await file_.activitiesOfAccountFrom(std::move(id), from);
  }
  QCoro::Task<Activities> firstActivitiesOfAccounts(Ids ids) override {
    co_return co_await file_.firstActivitiesOfAccounts(std::move(ids));
  }
  QCoro::Task<Activities> splitsOfAssets(Ids ids) override { co_return co_await file_.splitsOfAssets(std::move(ids)); }
  QCoro::Task<Activities> holdingActivitiesOfAssets(Ids ids) override {
    co_return co_await file_.holdingActivitiesOfAssets(std::move(ids));
  }
  QCoro::Task<Quotes> quotesOfAssets(Ids ids) override { co_return co_await file_.quotesOfAssets(std::move(ids)); }
  QCoro::Task<Quotes> recentQuotesOfAssets(Ids ids, KernelDate from) override {
    co_return co_await file_.recentQuotesOfAssets(std::move(ids), from);
  }

 private:
  std::shared_ptr<db::AppDatabase> database_;
  DatabaseLedgerReader file_;
  SharedLedgerInputs basics_;
  SharedLedgerInputs whole_;
};

}  // namespace

std::shared_ptr<LedgerReader> wholeLedgerReader(std::function<QCoro::Task<SharedLedgerInputs>()> load) {
  return std::make_shared<WholeLedgerReader>(std::move(load));
}

std::shared_ptr<LedgerReader> databaseLedgerReader(std::shared_ptr<db::AppDatabase> database) {
  return std::make_shared<DatabaseLedgerReader>(std::move(database));
}

std::shared_ptr<LedgerReader> basicsLedgerReader(SharedLedgerInputs basics, std::shared_ptr<db::AppDatabase> database) {
  return std::make_shared<BasicsLedgerReader>(std::move(basics), std::move(database));
}

}  // namespace cindral::portfolio
