/*
 * Turns the stored ledger and the kernel's results into CSV. A dataset is built as a header row
 * followed by rows of text cells, which the service encodes into one file; the database datasets
 * are read inside a transaction, while the kernel's are derived from a result handed in. Counting
 * takes its own path and mostly asks SQL instead of building rows. Activities can also be
 * streamed: the row order is fixed once at the start, then pages are read by rowid, so the file is
 * never held whole in memory. A dataset's header and the cells pushed under it must keep the same
 * column order.
 */
#include "features/export/data/csv_export_service.h"

#include <algorithm>
#include <ctime>
#include <unordered_map>

#include "features/reports/domain/realized_gains.h"
#include "core/database/app_database.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/daily_account_valuation_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/lot_records.h"
#include "core/database/tables/platform_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "features/export/data/stored_cells.h"
#include "features/export/domain/export_bundle.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/net_worth.h"

namespace cindral::exporting {

using db::DatabaseSession;
using db::UnixTime;

namespace {

// ------------------------------------------------------------ value formatting

// A stored instant as local wall-clock time: "2024-03-05T00:00:00.000".
std::string dateTimeText(UnixTime t) {
  std::string out;
  appendExportLocalTime(out, t);
  return out;
}

// A kernel day is a calendar date: its local midnight.
std::string dateTimeText(kernel::KernelDate d) {
  // Gives the same form as a stored instant, so date columns look alike whichever source they come
  // from: 5 March 2024 reads "2024-03-05T00:00:00.000".
  const auto c = d.civil();
  char buffer[64];  // room for any int fields, so nothing is cut
  std::snprintf(buffer, sizeof buffer, "%04d-%02d-%02dT00:00:00.000", c.year, c.month, c.day);
  return buffer;
}

// Makes a calendar day comparable with the range bounds, which are instants. The day counts as its
// local midnight, so a start bound at noon on 5 March leaves 5 March out.
UnixTime midnightOf(kernel::KernelDate d) {
  const auto c = d.civil();
  return UnixTime(QDateTime(QDate(c.year, c.month, c.day), QTime(0, 0)).toSecsSinceEpoch());
}

// An absent value becomes an empty cell, which in the file looks the same as an empty text.
std::string text(const std::optional<std::string>& v) { return v.value_or(std::string()); }
std::string dec(const Decimal& v) { return v.toString(); }
std::string dec(const std::optional<Decimal>& v) { return v ? v->toString() : std::string(); }
std::string flag(bool v) { return v ? "true" : "false"; }

// Both bounds are inclusive and a missing bound is open, as in rangeCondition, which states the
// same test in SQL.
bool inRange(UnixTime t, const std::optional<UnixTime>& start, const std::optional<UnixTime>& end) {
  return !(start && t < *start) && !(end && t > *end);
}

// " AND activity_date >= ? AND activity_date <= ?" for the bounds given.
std::string rangeCondition(const char* column, const std::optional<UnixTime>& start,
                           const std::optional<UnixTime>& end, std::vector<db::SqlValue>& args) {
  // The column name is spliced into the SQL, so it must be a constant of this code, while the
  // bounds are bound as values. They are appended to args in the order of their marks, start
  // before end, so values for earlier marks must already be there. The text begins with AND, so
  // the caller's WHERE needs a condition before it.
  std::string sql;
  if (start) {
    sql += std::string(" AND ") + column + " >= ?";
    args.emplace_back(start->seconds());
  }
  if (end) {
    sql += std::string(" AND ") + column + " <= ?";
    args.emplace_back(end->seconds());
  }
  return sql;
}

// No row, a null and a value that is not an integer all count as 0.
std::int64_t countOf(DatabaseSession& s, const std::string& sql, const std::vector<db::SqlValue>& args = {}) {
  auto v = s.queryValue(sql, args);
  if (!v) return 0;
  if (const auto* n = std::get_if<std::int64_t>(&*v)) return *n;
  return 0;
}

// ------------------------------------------------------------ lookups

struct TextHash {
  using is_transparent = void;
  // With is_transparent and std::equal_to<> the map can be searched by string_view without
  // building a string. The standard guarantees that a string and a view of the same characters
  // hash alike.
  std::size_t operator()(std::string_view t) const noexcept { return std::hash<std::string_view>()(t); }
};

// Rows with an index by id. The index holds positions in `rows`, so the rows must not be reordered
// or removed afterwards. The pointers that find returns point into `rows` and live no longer than
// the lookup does.
template <class Row>
struct Lookup {
  std::vector<Row> rows;
  std::unordered_map<std::string, std::size_t, TextHash, std::equal_to<>> byId;

  explicit Lookup(std::vector<Row> r) : rows(std::move(r)) {
    byId.reserve(rows.size());
    // emplace keeps the first row should an id occur twice.
    for (std::size_t i = 0; i < rows.size(); ++i) byId.emplace(rows[i].id, i);
  }
  // An absent id and an unknown id both give null, so callers need one test for the two.
  const Row* find(const std::optional<std::string>& id) const {
    if (!id) return nullptr;
    auto it = byId.find(*id);
    return it == byId.end() ? nullptr : &rows[it->second];
  }
  const Row* find(std::string_view id) const {
    auto it = byId.find(id);
    return it == byId.end() ? nullptr : &rows[it->second];
  }
  // A std::string converts equally well to the optional and to the view; without this overload
  // such a call would be ambiguous.
  const Row* find(const std::string& id) const { return find(std::string_view(id)); }
};

using AccountLookup = Lookup<db::AccountRecord>;
using AssetLookup = Lookup<db::AssetRecord>;

// Soft-deleted accounts are left out, so rows that still refer to one show its id instead of a
// name, by way of accountNameOr.
AccountLookup accountLookup(DatabaseSession& s) {
  return AccountLookup(s.select(db::AccountRecordsTable(), "WHERE deleted_at IS NULL"));
}
// Soft-deleted assets are left out; most callers then leave symbol and name empty.
AssetLookup assetLookup(DatabaseSession& s) {
  return AssetLookup(s.select(db::AssetRecordsTable(), "WHERE deleted_at IS NULL"));
}

// Falls back to the id so that the account column still tells accounts apart.
std::string accountNameOr(const AccountLookup& accounts, const std::string& id) {
  const auto* a = accounts.find(id);
  return a ? a->name : id;
}

// ------------------------------------------------------------ accounts and activities

CsvRows accountRows(DatabaseSession& s, bool includeArchived) {
  std::unordered_map<std::string, std::string> platforms, portfolios;
  // Platforms and portfolios are read without a filter into id-to-name maps, which saves a query
  // per account.
  for (const auto& p : s.select(db::PlatformRecordsTable())) platforms.emplace(p.id, p.name);
  for (const auto& p : s.select(db::PortfolioRecordsTable())) portfolios.emplace(p.id, p.name);
  CsvRows rows{{"id", "name", "type", "currency", "platform", "account_number", "provider", "provider_account_id",
                "group", "portfolio", "cost_basis_method", "tracking_mode", "is_archived", "created_at"}};
  // An account without a platform or portfolio and one whose id is not in the map both get an
  // empty cell.
  auto nameIn = [](const auto& map, const std::optional<std::string>& id) {
    if (!id) return std::string();
    auto it = map.find(*id);
    return it == map.end() ? std::string() : it->second;
  };
  for (const auto& a : s.select(db::AccountRecordsTable(), "WHERE deleted_at IS NULL ORDER BY name ASC")) {
    // Archived accounts are dropped here rather than in the SQL; databaseCount applies the same
    // rule with is_archived = 0.
    if (a.isArchived && !includeArchived) continue;
    rows.push_back({a.id, a.name, a.type, a.currency, nameIn(platforms, a.platformId), text(a.accountNumber),
                    text(a.provider), text(a.providerAccountId), text(a.groupName), nameIn(portfolios, a.portfolioId),
                    a.costBasisMethod, a.trackingMode, flag(a.isArchived), dateTimeText(a.createdAt)});
  }
  return rows;
}

// The one header for both the built file and the stream. Its 25 columns are filled in this order
// by activityFields and by activityLineFromCells, so a new column needs a change in all three
// places.
const CsvRow& activityHeader() {
  static const CsvRow header{"id",        "date",           "type",     "subtype",         "status",
                             "account",   "account_id",     "asset_symbol", "asset_name",  "asset_id",
                             "quantity",  "unit_price",     "amount",   "fee",             "tax",
                             "currency",  "fx_rate",        "split_ratio", "source_group_id", "activity_type_override",
                             "notes",     "charges",        "idempotency_key", "source_system", "source_record_id"};
  return header;
}

// The charge lines of an activity's metadata as compact JSON.
std::string charges(const std::optional<std::string>& metadata) {
  // Blank metadata gives an empty cell without being parsed.
  if (!metadata || metadata->find_first_not_of(" \t\r\n") == std::string::npos) return {};
  // Parsing with exceptions off turns malformed JSON into a discarded value, so one bad record
  // leaves its cell empty instead of ending the export.
  Json parsed = Json::parse(*metadata, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return {};
  auto it = parsed.find("charges");
  if (it == parsed.end() || !it->is_array()) return {};
  // An indent of -1 puts everything on one line: {"charges": [ {"a": 1} ]} yields [{"a":1}]. The
  // replace handler keeps dump from throwing on text that is not valid UTF-8.
  return it->dump(-1, ' ', false, Json::error_handler_t::replace);
}

// Builds the cells from a mapped record. An unknown asset leaves symbol and name empty but keeps
// its id in asset_id; an unknown account shows its id in both account columns.
CsvRow activityFields(const db::ActivityRecord& a, const AccountLookup& accounts, const AssetLookup& assets) {
  const db::AssetRecord* asset = assets.find(a.assetId);
  return {a.id,
          dateTimeText(a.activityDate),
          a.type,
          text(a.subtype),
          a.status,
          accountNameOr(accounts, a.accountId),
          a.accountId,
          asset ? asset->symbol : std::string(),
          asset ? asset->name : std::string(),
          text(a.assetId),
          dec(a.quantity),
          dec(a.unitPrice),
          dec(a.amount),
          dec(a.fee),
          dec(a.tax),
          a.currency,
          dec(a.fxRate),
          dec(a.splitRatio),
          text(a.sourceGroupId),
          text(a.activityTypeOverride),
          text(a.notes),
          charges(a.metadataJson),
          text(a.idempotencyKey),
          text(a.sourceSystem),
          text(a.sourceRecordId)};
}

// An activity's stream line (without its CR LF) straight from the row's
// cells: encodeCsvRow of activityFields of the mapped row, without mapping
// it. False, with `out` as it was, when a cell is not in the form the
// record's reading takes as it stands; the caller then maps the row.
bool activityLineFromCells(std::string& out, const db::SqliteStatement& row, const db::ColumnPlan& plan,
                           const AccountLookup& accounts, const AssetLookup& assets) {
  StoredCells c(row, plan);
  const ActivityCells a = readActivityCells(c);
  // This test comes after the cells are read and before the first append, which is what leaves
  // `out` untouched on false.
  if (!c.ok()) return false;
  const db::AssetRecord* asset = a.assetId ? assets.find(*a.assetId) : nullptr;
  const db::AccountRecord* account = accounts.find(a.accountId);
  // Writes the separator after the value, so it serves the columns up to the last but one; the
  // last is appended directly to avoid a trailing comma.
  auto field = [&out](std::string_view v) {
    appendCsvField(out, v);
    out += ',';
  };
  // An absent cell becomes an empty field, as text and dec do for a mapped record. Decimals pass
  // through as text here, without a Decimal being built.
  auto optional = [&field](const std::optional<std::string_view>& v) { field(v.value_or(std::string_view())); };
  // From here on the order must equal that of activityFields: one page can mix lines written by
  // either way.
  field(a.id);
  appendExportLocalTime(out, a.activityDate);  // digits and punctuation only
  out += ',';
  field(a.type);
  optional(a.subtype);
  field(a.status);
  // The same fallback as accountNameOr, but as a view, so the name is not copied.
  field(account ? std::string_view(account->name) : a.accountId);
  field(a.accountId);
  field(asset ? std::string_view(asset->symbol) : std::string_view());
  field(asset ? std::string_view(asset->name) : std::string_view());
  optional(a.assetId);
  optional(a.quantity);
  optional(a.unitPrice);
  optional(a.amount);
  optional(a.fee);
  optional(a.tax);
  field(a.currency);
  optional(a.fxRate);
  optional(a.splitRatio);
  optional(a.sourceGroupId);
  optional(a.activityTypeOverride);
  optional(a.notes);
  field(a.metadataJson ? charges(std::string(*a.metadataJson)) : std::string());
  optional(a.idempotencyKey);
  optional(a.sourceSystem);
  // The last column, hence no comma after it; the caller adds the CR LF.
  appendCsvField(out, a.sourceRecordId.value_or(std::string_view()));
  return true;
}

// Builds the whole table in memory. Activities that share both activity_date and created_at have
// no fixed order here; streamOrder settles such ties by id.
CsvRows activityRows(DatabaseSession& s, const std::optional<UnixTime>& start, const std::optional<UnixTime>& end) {
  const AccountLookup accounts = accountLookup(s);
  const AssetLookup assets = assetLookup(s);
  std::vector<db::SqlValue> args;
  // rangeCondition fills args while the text is put together, so the select must come after this
  // statement.
  const std::string tail = "WHERE deleted_at IS NULL" + rangeCondition("activity_date", start, end, args) +
                           " ORDER BY activity_date ASC, created_at ASC";
  CsvRows rows{activityHeader()};
  for (const auto& a : s.select(db::ActivityRecordsTable(), tail, args)) {
    rows.push_back(activityFields(a, accounts, assets));
  }
  return rows;
}

// ------------------------------------------------------------ holdings and lots

CsvRows holdingRows(DatabaseSession& s) {
  const AccountLookup accounts = accountLookup(s);
  const AssetLookup assets = assetLookup(s);
  std::unordered_map<std::string, std::vector<db::SnapshotPositionRecord>> positions;
  std::unordered_map<std::string, std::vector<db::SnapshotBalanceRecord>> balances;
  // Positions and balances are read once and grouped by snapshot, instead of being queried per
  // snapshot. Those of a soft-deleted snapshot are read too, but the loop below never asks for
  // them.
  for (auto& p : s.select(db::SnapshotPositionRecordsTable())) positions[p.snapshotId].push_back(std::move(p));
  for (auto& b : s.select(db::SnapshotBalanceRecordsTable())) balances[b.snapshotId].push_back(std::move(b));
  CsvRows rows{{"snapshot_id", "snapshot_date", "account", "account_id", "source", "kind", "asset_symbol",
                "asset_name", "asset_id", "quantity", "price", "market_value", "cost_basis", "currency",
                "balance_amount", "balance_label"}};
  for (const auto& sn : s.select(db::HoldingsSnapshotRecordsTable(),
                                 "WHERE deleted_at IS NULL ORDER BY snapshot_date ASC, account_id ASC")) {
    // The five cells that the rows of one snapshot have in common. The header has 16 columns, so
    // each list passed to `with` must hold eleven.
    const CsvRow lead{sn.id, dateTimeText(sn.snapshotDate), accountNameOr(accounts, sn.accountId), sn.accountId,
                      sn.source};
    auto with = [&lead](std::initializer_list<std::string> rest) {
      CsvRow row = lead;
      row.insert(row.end(), rest);
      return row;
    };
    auto p = positions.find(sn.id);
    auto b = balances.find(sn.id);
    const bool anyPositions = p != positions.end() && !p->second.empty();
    const bool anyBalances = b != balances.end() && !b->second.empty();
    // A snapshot with neither positions nor balances still gets one row, with its remaining cells
    // empty, so that it does not vanish from the file.
    if (!anyPositions && !anyBalances) {
      rows.push_back(with({"", "", "", "", "", "", "", "", "", "", ""}));
      continue;
    }
    if (anyPositions) {
      for (const auto& pos : p->second) {
        const db::AssetRecord* asset = assets.find(pos.assetId);
        // Position rows leave the two balance columns empty.
        rows.push_back(with({"position", asset ? asset->symbol : "", asset ? asset->name : "", pos.assetId,
                             dec(pos.quantity), dec(pos.price), dec(pos.marketValue), dec(pos.costBasis),
                             pos.currency, "", ""}));
      }
    }
    if (anyBalances) {
      for (const auto& bal : b->second) {
        // Balance rows carry their own kind and leave the seven asset, quantity and value columns
        // empty; the amount goes into balance_amount, not market_value.
        rows.push_back(with({bal.kind, "", "", "", "", "", "", "", bal.currency, dec(bal.amount), text(bal.label)}));
      }
    }
  }
  return rows;
}

// One row per lot, with the range applied to the day of acquisition.
CsvRows lotRows(DatabaseSession& s, const std::optional<UnixTime>& start, const std::optional<UnixTime>& end) {
  const AccountLookup accounts = accountLookup(s);
  const AssetLookup assets = assetLookup(s);
  CsvRows rows{{"account", "asset_symbol", "asset_name", "currency", "acquired_at", "quantity", "remaining_quantity",
                "cost_basis_account", "cost_basis_base"}};
  for (const auto& lot : s.select(db::LotRecordsTable(), "ORDER BY acquired_at ASC")) {
    // Filtered after reading; databaseCount puts the same bounds on acquired_at in SQL.
    if (!inRange(lot.acquiredAt, start, end)) continue;
    const db::AssetRecord* asset = assets.find(lot.assetId);
    // An unknown asset shows its id in the symbol column, since this dataset has no asset_id
    // column that would identify it.
    rows.push_back({accountNameOr(accounts, lot.accountId), asset ? asset->symbol : lot.assetId,
                    asset ? asset->name : std::string(), lot.currency, dateTimeText(lot.acquiredAt),
                    dec(lot.originalQuantity), dec(lot.remainingQuantity), dec(lot.costBasisAccount),
                    dec(lot.costBasisBase)});
  }
  return rows;
}

// ------------------------------------------------------------ history, income, classification, market data

CsvRows netWorthRows(const kernel::KernelResult* result, const std::optional<UnixTime>& start,
                     const std::optional<UnixTime>& end) {
  CsvRows rows{{"date", "currency", "portfolio_value", "alternative_value", "liabilities", "net_worth",
                "net_contribution"}};
  // Without a kernel result the file consists of the header alone.
  if (!result) return rows;
  // The history is derived from the result on the calling thread, not read from the database.
  const kernel::NetWorthHistory history = kernel::buildNetWorthHistory(*result);
  for (const auto& p : history.points) {
    if (!inRange(midnightOf(p.date), start, end)) continue;
    // Liabilities are subtracted: a portfolio of 1000, alternatives of 500 and liabilities of 200
    // give a net worth of 1300.
    rows.push_back({dateTimeText(p.date), history.baseCurrency, dec(p.portfolioValue), dec(p.alternativeValue),
                    dec(p.liabilities), dec(p.portfolioValue + p.alternativeValue - p.liabilities),
                    dec(p.netContribution)});
  }
  return rows;
}

// Reads the valuations of the kernel's portfolio series as they stand. Like netWorthRows it gives
// the header alone when there is no result.
CsvRows portfolioHistoryRows(const kernel::KernelResult* result, const std::optional<UnixTime>& start,
                             const std::optional<UnixTime>& end) {
  CsvRows rows{{"date", "currency", "total_value", "total_value_base", "cash", "cash_base", "investment_value",
                "cost_basis", "net_contribution"}};
  if (!result) return rows;
  // The currency column comes from the result's policy and is therefore the same in every row.
  const std::string base = result->facts().policy.baseCurrency;
  for (const auto& v : result->portfolioSeries().valuations) {
    if (!inRange(midnightOf(v.date), start, end)) continue;
    rows.push_back({dateTimeText(v.date), base, dec(v.totalValue), dec(v.totalValueBase), dec(v.cashBalance),
                    dec(v.cashBalanceBase), dec(v.investmentMarketValue), dec(v.costBasis), dec(v.netContribution)});
  }
  return rows;
}

CsvRows assetValuationRows(DatabaseSession& s, const std::optional<UnixTime>& start,
                           const std::optional<UnixTime>& end) {
  const AccountLookup accounts = accountLookup(s);
  CsvRows rows{{"date", "account", "account_currency", "base_currency", "cash_balance", "liability_balance",
                "investment_market_value", "total_value", "cost_basis", "book_basis", "net_contribution"}};
  for (const auto& v : s.select(db::DailyAccountValuationRecordsTable(), "ORDER BY date ASC, account_id ASC")) {
    // The stored date is already an instant, so it meets the bounds without midnightOf.
    if (!inRange(v.date, start, end)) continue;
    rows.push_back({dateTimeText(v.date), accountNameOr(accounts, v.accountId), v.accountCurrency, v.baseCurrency,
                    dec(v.cashBalance), dec(v.liabilityBalance), dec(v.investmentMarketValue), dec(v.totalValue),
                    dec(v.costBasis), dec(v.bookBasis), dec(v.netContribution)});
  }
  return rows;
}

// Shared by the income rows and countActivities, so that both select the same types. It is spliced
// into SQL and must stay a constant.
constexpr const char* kIncomeTypes = "('dividend', 'interest', 'credit')";

// The query has no ORDER BY, so callers must not rely on the order of the activities.
std::vector<db::ActivityRecord> incomeActivities(DatabaseSession& s, const std::optional<UnixTime>& start,
                                                 const std::optional<UnixTime>& end) {
  std::vector<db::SqlValue> args;
  const std::string tail = std::string("WHERE deleted_at IS NULL AND type IN ") + kIncomeTypes +
                           rangeCondition("activity_date", start, end, args);
  return s.select(db::ActivityRecordsTable(), tail, args);
}

CsvRows incomeRows(DatabaseSession& s, const std::optional<UnixTime>& start, const std::optional<UnixTime>& end) {
  const AccountLookup accounts = accountLookup(s);
  const AssetLookup assets = assetLookup(s);
  CsvRows rows{{"date", "account", "asset_symbol", "asset_name", "type", "subtype", "currency", "amount", "fx_rate",
                "notes"}};
  for (const auto& a : incomeActivities(s, start, end)) {
    const db::AssetRecord* asset = assets.find(a.assetId);
    // A missing amount is written as "0" here, while the activities dataset leaves the cell empty.
    rows.push_back({dateTimeText(a.activityDate), accountNameOr(accounts, a.accountId),
                    asset ? asset->symbol : std::string(), asset ? asset->name : std::string(), a.type,
                    text(a.subtype), a.currency, a.amount ? dec(*a.amount) : std::string("0"), dec(a.fxRate),
                    text(a.notes)});
  }
  return rows;
}

// Sums income per symbol, type and currency. Nothing is converted: dividends of 10 and 5 USD on
// one symbol make one row of 15, and a dividend of 5 HKD on it makes a second row.
CsvRows incomeBySourceRows(DatabaseSession& s, const std::optional<UnixTime>& start,
                           const std::optional<UnixTime>& end) {
  const AssetLookup assets = assetLookup(s);
  struct Group {
    std::string symbol, type, currency;
    Decimal sum;
  };
  // The vector keeps groups in the order they are first met; the map only finds a group's place in
  // it.
  std::vector<Group> groups;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& a : incomeActivities(s, start, end)) {
    const db::AssetRecord* asset = assets.find(a.assetId);
    // Activities without a known asset share the empty symbol and are summed together when type
    // and currency agree.
    const std::string symbol = asset ? asset->symbol : std::string();
    // Unit separators keep the three parts of the key apart.
    const std::string key = symbol + '\x1f' + a.type + '\x1f' + a.currency;
    // groups.size() is the place the next group will take. For a known key emplace changes nothing
    // and `it` points at the existing place, so the push must happen only when a key was inserted.
    auto [it, inserted] = index.emplace(key, groups.size());
    if (inserted) groups.push_back({symbol, a.type, a.currency, Decimal()});
    // A missing amount adds a default Decimal, so its group is still listed.
    groups[it->second].sum = groups[it->second].sum + a.amount.value_or(Decimal());
  }
  CsvRows rows{{"asset_symbol", "type", "currency", "amount"}};
  for (const auto& g : groups) rows.push_back({g.symbol, g.type, g.currency, dec(g.sum)});
  return rows;
}

// One row per assignment, so an asset with three assignments appears three times with the same
// asset cells.
CsvRows classificationRows(DatabaseSession& s) {
  const AssetLookup assets = assetLookup(s);
  std::unordered_map<std::string, std::string> taxonomies, categories;
  for (const auto& t : s.select(db::TaxonomyRecordsTable(), "WHERE deleted_at IS NULL")) taxonomies.emplace(t.id, t.name);
  for (const auto& c : s.select(db::TaxonomyCategoryRecordsTable(), "WHERE deleted_at IS NULL")) {
    categories.emplace(c.id, c.name);
  }
  std::unordered_map<std::string, std::vector<db::AssetTaxonomyAssignmentRecord>> byAsset;
  for (auto& a : s.select(db::AssetTaxonomyAssignmentRecordsTable(), "WHERE deleted_at IS NULL")) {
    byAsset[a.assetId].push_back(std::move(a));
  }
  // Soft-deleted taxonomies and categories are not in the maps; an assignment to one keeps its row
  // with an empty name.
  auto nameIn = [](const auto& map, const std::string& id) {
    auto it = map.find(id);
    return it == map.end() ? std::string() : it->second;
  };
  CsvRows rows{{"asset_id", "asset_symbol", "asset_name", "taxonomy", "category", "source", "asset_class", "sector",
                "country", "risk_category", "custom_group"}};
  // Walking the assets rather than the assignments keeps unassigned assets in the file and leaves
  // out assignments whose asset is soft-deleted.
  for (const auto& asset : assets.rows) {
    // Captures the current asset by reference and is used within this iteration only.
    auto row = [&](std::string taxonomy, std::string category, std::string source) {
      rows.push_back({asset.id, asset.symbol, asset.name, std::move(taxonomy), std::move(category), std::move(source),
                      text(asset.assetClass), text(asset.sector), text(asset.country), text(asset.riskCategory),
                      text(asset.customGroup)});
    };
    auto it = byAsset.find(asset.id);
    if (it == byAsset.end()) {
      // An asset without assignments gets one row with taxonomy, category and source empty.
      row("", "", "");
      continue;
    }
    for (const auto& a : it->second) row(nameIn(taxonomies, a.taxonomyId), nameIn(categories, a.categoryId), a.source);
  }
  return rows;
}

CsvRows quoteRows(DatabaseSession& s) {
  // Quotes can outlast their asset; with deleted assets in the lookup their rows keep a symbol and
  // a name.
  const AssetLookup assets(s.select(db::AssetRecordsTable()));  // soft-deleted assets too
  CsvRows rows{{"id", "asset_symbol", "asset_name", "asset_id", "day", "open", "high", "low", "close", "adj_close",
                "volume", "currency", "source", "is_adjusted", "adjustment_note", "created_at"}};
  for (const auto& q : s.select(db::QuoteRecordsTable(), "WHERE deleted_at IS NULL ORDER BY day ASC, asset_id ASC")) {
    const db::AssetRecord* asset = assets.find(q.assetId);
    rows.push_back({q.id, asset ? asset->symbol : std::string(), asset ? asset->name : std::string(), q.assetId,
                    dateTimeText(q.day), dec(q.open), dec(q.high), dec(q.low), dec(q.close), dec(q.adjClose),
                    dec(q.volume), q.currency, q.source, flag(q.isAdjusted), text(q.adjustmentNote),
                    dateTimeText(q.createdAt)});
  }
  return rows;
}

// The quotes whose source is exactly 'manual', with fewer columns than quoteRows.
CsvRows manualPriceRows(DatabaseSession& s) {
  const AssetLookup assets = assetLookup(s);
  CsvRows rows{{"asset_symbol", "asset_name", "day", "close", "currency", "source", "created_at"}};
  for (const auto& q : s.select(db::QuoteRecordsTable(),
                                "WHERE deleted_at IS NULL AND source = 'manual' ORDER BY day ASC, asset_id ASC")) {
    const db::AssetRecord* asset = assets.find(q.assetId);
    rows.push_back({asset ? asset->symbol : std::string(), asset ? asset->name : std::string(), dateTimeText(q.day),
                    dec(q.close), q.currency, q.source, dateTimeText(q.createdAt)});
  }
  return rows;
}

// Exchange rates are stored as quotes of assets with the instrument type 'fx'. The pair comes from
// the asset's symbol and the rate is the quote's close.
CsvRows fxRows(DatabaseSession& s) {
  const AssetLookup fx(s.select(db::AssetRecordsTable(), "WHERE deleted_at IS NULL AND instrument_type = 'fx'"));
  CsvRows rows{{"asset_symbol", "asset_name", "asset_id", "from", "to", "day", "rate", "source", "created_at"}};
  // Without fx assets the quote table need not be read.
  if (fx.rows.empty()) return rows;
  std::unordered_map<std::string, std::optional<std::pair<std::string, std::string>>> pairs;
  // A symbol that does not parse as a pair is stored as an empty optional, and the loop below
  // skips its quotes.
  for (const auto& a : fx.rows) pairs.emplace(a.id, parseFxPair(a.symbol));
  for (const auto& q : s.select(db::QuoteRecordsTable(), "WHERE deleted_at IS NULL ORDER BY day ASC, asset_id ASC")) {
    auto it = pairs.find(q.assetId);
    if (it == pairs.end() || !it->second) continue;
    // Not null at this point: the ids in `pairs` were taken from the rows of this same lookup.
    const db::AssetRecord* asset = fx.find(q.assetId);
    rows.push_back({asset->symbol, asset->name, q.assetId, it->second->first, it->second->second, dateTimeText(q.day),
                    dec(q.close), q.source, dateTimeText(q.createdAt)});
  }
  return rows;
}

// Used when there is no kernel result; otherwise the rows function set in the constructor supplies
// the rows.
const CsvRow& realizedHeader() {
  static const CsvRow header{"disposed_at", "asset_symbol", "asset_name", "account", "quantity",
                             "cost_basis", "proceeds", "realized", "currency", "cost_basis_base",
                             "proceeds_base", "realized_base", "base_currency"};
  return header;
}

// The datasets for which databaseRows has no case. buildRows and countRows must handle them before
// anything is sent to the database.
bool readsKernelResult(CsvExportDataset d) {
  return d == CsvExportDataset::realizedGains || d == CsvExportDataset::netWorthHistory ||
         d == CsvExportDataset::portfolioHistory;
}

// The rows of a dataset that reads the database only.
CsvRows databaseRows(DatabaseSession& s, CsvExportDataset dataset, const std::optional<UnixTime>& start,
                     const std::optional<UnixTime>& end, bool includeArchived) {
  // The default gives no rows at all, not even a header, so code that subtracts the header has to
  // test for an empty result first.
  switch (dataset) {
    case CsvExportDataset::accounts: return accountRows(s, includeArchived);
    case CsvExportDataset::activities: return activityRows(s, start, end);
    case CsvExportDataset::holdings: return holdingRows(s);
    case CsvExportDataset::lots: return lotRows(s, start, end);
    case CsvExportDataset::income: return incomeRows(s, start, end);
    case CsvExportDataset::incomeBySource: return incomeBySourceRows(s, start, end);
    case CsvExportDataset::assetValuations: return assetValuationRows(s, start, end);
    case CsvExportDataset::quotes: return quoteRows(s);
    case CsvExportDataset::manualPrices: return manualPriceRows(s);
    case CsvExportDataset::classifications: return classificationRows(s);
    case CsvExportDataset::fxRates: return fxRows(s);
    default: return {};
  }
}

// Counts with the same conditions as activityRows or, with incomeOnly, as incomeActivities.
std::int64_t countActivities(DatabaseSession& s, const std::optional<UnixTime>& start,
                             const std::optional<UnixTime>& end, bool incomeOnly) {
  std::vector<db::SqlValue> args;
  std::string sql = "SELECT count(id) FROM activity_records WHERE deleted_at IS NULL";
  if (incomeOnly) sql += std::string(" AND type IN ") + kIncomeTypes;
  sql += rangeCondition("activity_date", start, end, args);
  return countOf(s, sql, args);
}

// Counts in SQL where a row of the file corresponds to a row of one table, which avoids building
// the text cells.
std::int64_t databaseCount(DatabaseSession& s, CsvExportDataset dataset, const std::optional<UnixTime>& start,
                           const std::optional<UnixTime>& end, bool includeArchived) {
  switch (dataset) {
    case CsvExportDataset::accounts:
      // Leaves archived accounts out unless asked for, as accountRows does.
      return countOf(s, std::string("SELECT count(id) FROM account_records WHERE deleted_at IS NULL") +
                            (includeArchived ? "" : " AND is_archived = 0"));
    case CsvExportDataset::activities: return countActivities(s, start, end, false);
    case CsvExportDataset::income: return countActivities(s, start, end, true);
    case CsvExportDataset::lots: {
      std::vector<db::SqlValue> args;
      // The condition 1 = 1 gives the leading AND of the range text something to follow. args is
      // passed by reference, so the bounds added while the first argument is built are there when
      // countOf reads them.
      return countOf(s, "SELECT count(id) FROM lot_records WHERE 1 = 1" + rangeCondition("acquired_at", start, end, args),
                     args);
    }
    case CsvExportDataset::assetValuations: return countOf(s, "SELECT count(id) FROM daily_account_valuation_records");
    case CsvExportDataset::quotes: return countOf(s, "SELECT count(id) FROM quote_records WHERE deleted_at IS NULL");
    case CsvExportDataset::manualPrices:
      return countOf(s, "SELECT count(id) FROM quote_records WHERE deleted_at IS NULL AND source = 'manual'");
    case CsvExportDataset::fxRates: {
      std::vector<db::SqlValue> ids;
      // The ids are kept as SQL values because they go straight back in as arguments of the count.
      s.query("SELECT id FROM asset_records WHERE deleted_at IS NULL AND instrument_type = 'fx'", {},
              [&](const db::SqliteStatement& row) { ids.push_back(row.value(0)); });
      if (ids.empty()) return 0;
      std::string marks;
      // One mark per id: three ids give "?, ?, ?".
      for (std::size_t i = 0; i < ids.size(); ++i) marks += i ? ", ?" : "?";
      return countOf(s, "SELECT count(id) FROM quote_records WHERE deleted_at IS NULL AND asset_id IN (" + marks + ")",
                     ids);
    }
    default: {
      // Holdings, income by source and classifications end up here: their rows come from grouping
      // or from combining tables, so they are built and counted.
      CsvRows rows = databaseRows(s, dataset, start, end, includeArchived);
      // Takes off the header row; the test keeps an empty result from counting as -1.
      return rows.empty() ? 0 : static_cast<std::int64_t>(rows.size()) - 1;
    }
  }
}

// ------------------------------------------------------------ the stream

struct ActivityStream {
  // Held by the stream itself, so reading can go on after the service is gone.
  std::shared_ptr<db::AppDatabase> database;
  std::optional<UnixTime> start, end;
  bool includeBom = false;
  // Moves forward only: lookups, then bom if one was asked for, header, pages, done.
  enum class Phase { lookups, bom, header, pages, done } phase = Phase::lookups;
  std::shared_ptr<const AccountLookup> accounts;
  std::shared_ptr<const AssetLookup> assets;
  // The rows of the file in their order (activity_date, created_at, id),
  // fixed by one sorted read at the start: the table has no index on that
  // key, so keyset or offset pages would sort the whole ledger once per
  // page. Eight bytes per row; each page then reads its 1000 rows by rowid.
  std::shared_ptr<const std::vector<std::int64_t>> order;
  // Index into `order` of the first row that has not yet been put into a page.
  std::size_t next = 0;
};

// The stream's rows by (activity_date, created_at, id), as rowids. Sorted
// here, as SQLite's ORDER BY would, while every key cell has its column's
// type (integers compare as numbers, texts byte by byte and then by length;
// ids are unique, so the order is total); by SQLite otherwise.
std::vector<std::int64_t> streamOrder(DatabaseSession& s, const std::optional<UnixTime>& start,
                                      const std::optional<UnixTime>& end) {
  std::vector<db::SqlValue> args;
  // Shared by both queries below, so the fallback sorts the same selection with the same
  // arguments.
  const std::string where = " FROM activity_records WHERE deleted_at IS NULL" + rangeCondition("activity_date", start, end, args);
  struct Key {
    std::int64_t date, created, rowid;
    // The id is kept as offset and length in `ids`, not as a view: the string grows while rows are
    // read, and a reallocation would leave views dangling.
    std::size_t idAt, idSize;
  };
  std::vector<Key> keys;
  // The ids one after another in a single buffer, which spares an allocation per row.
  std::string ids;
  bool typed = true;
  // Positions in the SELECT list below; the two must be kept in step.
  enum : int { kRowid, kDate, kCreated, kId };
  s.query("SELECT rowid, activity_date, created_at, id" + where, args, [&](const db::SqliteStatement& row) {
    // After one cell of another type the keys are of no use; the remaining rows are passed over
    // and the fallback query decides the order.
    if (!typed) return;
    const db::SqlValueView rowid = row.valueAt(kRowid), date = row.valueAt(kDate), created = row.valueAt(kCreated),
                           id = row.valueAt(kId);
    if (rowid.type != db::SqlType::Integer || date.type != db::SqlType::Integer ||
        created.type != db::SqlType::Integer || id.type != db::SqlType::Text) {
      typed = false;
      return;
    }
    // ids.size() is the offset at which this id will start, so the key must be pushed before the
    // id is appended.
    keys.push_back({date.integer, created.integer, rowid.integer, ids.size(), id.text.size()});
    ids += id.text;
  });
  std::vector<std::int64_t> order;
  // SQLite has its own order among values of different types; letting it sort avoids copying those
  // rules here.
  if (!typed) {
    s.query("SELECT rowid" + where + " ORDER BY activity_date ASC, created_at ASC, id ASC", args,
            [&](const db::SqliteStatement& row) { order.push_back(std::get<std::int64_t>(row.value(0))); });
    return order;
  }
  // Taken once the buffer is complete, so it stays valid throughout the sort.
  const std::string_view text(ids);
  std::sort(keys.begin(), keys.end(), [text](const Key& a, const Key& b) {
    if (a.date != b.date) return a.date < b.date;
    if (a.created != b.created) return a.created < b.created;
    // Reached only when both times are equal. string_view compares bytes as unsigned, with a
    // shorter text before a longer one that it begins.
    return text.substr(a.idAt, a.idSize) < text.substr(b.idAt, b.idSize);
  });
  order.reserve(keys.size());
  for (const Key& k : keys) order.push_back(k.rowid);
  return order;
}

// Copies the bytes, so the result does not depend on the string's lifetime.
QByteArray utf8(const std::string& s) { return QByteArray(s.data(), static_cast<qsizetype>(s.size())); }

// Gives one chunk per call: the byte order mark if wanted, the header, then pages, and nullopt at
// the end. The calls share the state and must not overlap; each chunk has to be awaited before the
// next is asked for.
QCoro::Task<std::optional<QByteArray>> nextChunk(std::shared_ptr<ActivityStream> st) {
  using Phase = ActivityStream::Phase;
  if (st->phase == Phase::lookups) {
    const auto start = st->start;
    const auto end = st->end;
    // The order and both lookups are read in one transaction, so they show the same state of the
    // database. The bounds are captured by value, and the job does not touch the stream's state.
    auto read = [start, end](DatabaseSession& s) {
      auto order = std::make_shared<std::vector<std::int64_t>>(streamOrder(s, start, end));
      return std::tuple{std::make_shared<const AccountLookup>(accountLookup(s)),
                        std::make_shared<const AssetLookup>(assetLookup(s)),
                        std::shared_ptr<const std::vector<std::int64_t>>(std::move(order))};
    };
    auto [accounts, assets, order] = co_await st->database->transaction(std::move(read));
    st->accounts = std::move(accounts);
    st->assets = std::move(assets);
    st->order = std::move(order);
    // Set after the read has succeeded; if it throws, the phase stays at lookups and a further
    // call reads again.
    st->phase = st->includeBom ? Phase::bom : Phase::header;
  }
  if (st->phase == Phase::bom) {
    st->phase = Phase::header;
    co_return QByteArray("\xEF\xBB\xBF", 3);
  }
  if (st->phase == Phase::header) {
    st->phase = Phase::pages;
    // The header goes out even when no activity matches, so an empty export is still a valid
    // table.
    co_return utf8(encodeCsvRow(activityHeader()) + "\r\n");
  }
  // Covers an empty order as well, where no page is ever read.
  if (st->phase == Phase::done || st->next >= st->order->size()) {
    st->phase = Phase::done;
    co_return std::nullopt;
  }

  const std::size_t first = st->next;
  // The last page may be short: with 1000 rows a page, 2500 rows give 0 to 999, 1000 to 1999 and
  // 2000 to 2499.
  const std::size_t last = std::min(first + CsvExportService::kStreamPageSize, st->order->size());
  st->next = last;
  // The job gets its own references to the shared data, so it does not reach into the stream's
  // state while the coroutine is suspended.
  auto accounts = st->accounts;
  auto assets = st->assets;
  auto order = st->order;
  auto page = [first, last, order, accounts, assets](DatabaseSession& s) {
    std::vector<db::SqlValue> args;
    args.reserve(last - first);
    // From rowid to line number within the page. An IN list does not fix the order in which rows
    // arrive, so this map restores the order of the file.
    std::unordered_map<std::int64_t, std::size_t> position;
    position.reserve(last - first);
    std::string marks;
    for (std::size_t i = first; i < last; ++i) {
      args.emplace_back((*order)[i]);
      position.emplace((*order)[i], i - first);
      marks += i == first ? "?" : ", ?";
    }
    // A row deleted since the start is left out (its line stays empty; a
    // written one never is); one edited keeps its place.
    const db::ActivityRecordsTable table;
    std::vector<std::string> lines(last - first);
    std::optional<db::ColumnPlan> plan;
    std::size_t size = 0;
    // The rowid comes first under an alias so that column 0 can be read without the plan; the star
    // then brings the table's own columns. deleted_at is tested again because time has passed
    // since the order was fixed.
    s.query("SELECT rowid AS stream_rowid, * FROM activity_records WHERE deleted_at IS NULL AND rowid IN (" + marks +
                ") LIMIT " + std::to_string(CsvExportService::kStreamPageSize),
            args, [&](const db::SqliteStatement& row) {
              // The columns are the same for all rows of this statement, so the plan is made from
              // the first row and reused.
              if (!plan) plan.emplace(table.plan(row));
              std::string& line = lines[position.at(std::get<std::int64_t>(row.value(0)))];
              // The direct way avoids mapping a record; a row it refuses is mapped and encoded
              // instead. Neither way adds the CR LF.
              if (!activityLineFromCells(line, row, *plan, *accounts, *assets)) {
                line = encodeCsvRow(activityFields(table.map(row, *plan), *accounts, *assets));
              }
              // The 2 stands for the CR LF, so the reserve below fits the page exactly.
              size += line.size() + 2;
            });
    std::string out;
    out.reserve(size);
    for (const auto& line : lines) {
      // Even a row with empty cells has its 24 commas, so an empty line can only mean that the row
      // was not found.
      if (line.empty()) continue;
      out += line;
      out += "\r\n";
    }
    return out;
  };
  // If the whole page has been deleted meanwhile, this chunk is empty but the stream goes on; only
  // nullopt marks the end.
  std::string chunk = co_await st->database->transaction(std::move(page));
  // The page just read is still returned; the call after it gives nullopt.
  if (st->next >= st->order->size()) st->phase = Phase::done;
  co_return utf8(chunk);
}

}  // namespace

// ------------------------------------------------------------ service

CsvExportService::CsvExportService(std::shared_ptr<db::AppDatabase> database, std::optional<AppLogger> logger,
                                   KernelResultSource kernelResults, RealizedGainsCsvRows realizedRows, Clock clock)
    : database_(std::move(database)),
      logger_(std::move(logger)),
      kernelResults_(std::move(kernelResults)),
      realizedRows_(realizedRows ? std::move(realizedRows) : RealizedGainsCsvRows(reports::realizedGainsCsvRowsFor)),
      clock_(clock ? std::move(clock) : Clock([] { return QDateTime::currentDateTime(); })) {}

// Gives a dataset as rows with the header first. The kernel result matters only for the three
// kernel datasets and may be null, which leaves them with a header alone. Parameters are taken by
// value because the coroutine can be suspended after the caller's arguments are gone.
QCoro::Task<CsvRows> CsvExportService::buildRows(CsvExportDataset dataset, std::optional<UnixTime> start,
                                                 std::optional<UnixTime> end, bool includeArchived,
                                                 SharedKernelResultRef kernelResult) const {
  auto database = database_;
  // The kernel's datasets are read on this thread: the result's lazy
  // parts belong to the thread that received it.
  switch (dataset) {
    case CsvExportDataset::netWorthHistory: co_return netWorthRows(kernelResult.get(), start, end);
    case CsvExportDataset::portfolioHistory: co_return portfolioHistoryRows(kernelResult.get(), start, end);
    case CsvExportDataset::realizedGains: {
      if (!kernelResult) co_return CsvRows{realizedHeader()};
      // Fetches just the accounts and assets in the transaction; the kernel result is not passed
      // into the job.
      auto read = [](DatabaseSession& s) {
        return std::pair{s.select(db::AccountRecordsTable(), "WHERE deleted_at IS NULL"),
                         s.select(db::AssetRecordsTable(), "WHERE deleted_at IS NULL")};
      };
      auto lookups = co_await database->transaction(std::move(read));
      // Uses a member after the await, so the service must still exist at this point.
      co_return realizedRows_(lookups.first, lookups.second, *kernelResult, start, end);
    }
    default: break;
  }
  // Captures plain values, so the job needs neither the service nor the coroutine's parameters.
  auto build = [dataset, start, end, includeArchived](DatabaseSession& s) {
    return databaseRows(s, dataset, start, end, includeArchived);
  };
  co_return co_await database->transaction(std::move(build));
}

// Builds the rows, encodes them and names the file. The clock and the logger are members used
// after the await, so the service must outlive the task.
QCoro::Task<ExportedFile> CsvExportService::exportFile(CsvExportDataset dataset, std::optional<UnixTime> start,
                                                       std::optional<UnixTime> end, bool includeArchived,
                                                       bool includeBom, SharedKernelResultRef kernelResult) const {
  const CsvRows rows = co_await buildRows(dataset, start, end, includeArchived, std::move(kernelResult));
  // The byte order mark tells programs that would otherwise assume a local encoding that the text
  // is UTF-8.
  std::string text = includeBom ? std::string("\xEF\xBB\xBF") : std::string();
  text += encodeCsvFile(rows);
  ExportedFile file;
  file.bytes = utf8(text);
  // The clock is read after the rows are built, so the name reflects the end of the export rather
  // than its start.
  file.fileName = csvFileName(dataset, clock_());
  file.mimeType = QStringLiteral("text/csv; charset=utf-8");
  if (logger_) {
    // Logs the dataset, the number of rows without the header, the mark and the size, but none of
    // the cells.
    logger_->info(QStringLiteral("[导出] CSV 完成 | 数据集=%1 | 行数=%2 | BOM=%3 | 字节=%4")
                      .arg(csvFileKey(dataset))
                      .arg(rows.empty() ? 0 : rows.size() - 1)
                      .arg(includeBom ? QStringLiteral("true") : QStringLiteral("false"))
                      .arg(file.bytes.size()));
  }
  co_return file;
}

QCoro::Task<std::int64_t> CsvExportService::countRows(CsvExportDataset dataset, std::optional<UnixTime> start,
                                                      std::optional<UnixTime> end, bool includeArchived,
                                                      SharedKernelResultRef kernelResult) const {
  // The kernel's datasets are counted here, on the thread that holds the result, as buildRows does
  // for their rows.
  if (readsKernelResult(dataset)) {
    if (!kernelResult) co_return 0;
    std::int64_t n = 0;
    if (dataset == CsvExportDataset::realizedGains) {
      // inRange gives a bool, which adds 1 for a day inside the bounds and 0 otherwise.
      for (const auto& d : kernelResult->disposals()) n += inRange(midnightOf(d.date), start, end);
    } else {
      for (const auto& v : kernelResult->portfolioSeries().valuations) n += inRange(midnightOf(v.date), start, end);
    }
    co_return n;
  }
  auto database = database_;
  auto count = [dataset, start, end, includeArchived](DatabaseSession& s) {
    return databaseCount(s, dataset, start, end, includeArchived);
  };
  co_return co_await database->transaction(std::move(count));
}

ExportChunkSource CsvExportService::activityCsvStream(std::optional<UnixTime> start, std::optional<UnixTime> end,
                                                      bool includeBom) const {
  // Nothing is read yet; the first call of the returned source does the sorted read.
  auto state = std::make_shared<ActivityStream>();
  state->database = database_;
  state->start = start;
  state->end = end;
  state->includeBom = includeBom;
  // The source captures the state and not the service. Copies of it share that state and advance
  // the same stream, so starting over needs a new call of activityCsvStream.
  return [state]() { return nextChunk(state); };
}

QCoro::Task<SharedKernelResultRef> CsvExportService::kernelFor(CsvExportDataset dataset) const {
  // Datasets that need no kernel skip what may be a costly computation. Without a configured
  // source the result is null, and the row builders then give a header alone.
  if (!csvNeedsKernel(dataset) || !kernelResults_) co_return SharedKernelResultRef();
  // A local copy keeps the function object alive while its task is awaited.
  auto source = kernelResults_;
  co_return co_await source();
}

// Obtains the kernel result first where the dataset needs one, then exports with the given
// options. The service must outlive the task, since it is used again after the first await.
QCoro::Task<ExportedFile> CsvExportService::exportDataset(CsvExportDataset dataset, CsvExportOptions options) const {
  SharedKernelResultRef result = co_await kernelFor(dataset);
  co_return co_await exportFile(dataset, options.start, options.end, options.includeArchived, options.includeBom,
                                std::move(result));
}

// The counting counterpart of exportDataset, with the same way of getting the kernel result and
// the same demand on the service's lifetime.
QCoro::Task<std::int64_t> CsvExportService::countDataset(CsvExportDataset dataset, CsvExportOptions options) const {
  SharedKernelResultRef result = co_await kernelFor(dataset);
  co_return co_await countRows(dataset, options.start, options.end, options.includeArchived, std::move(result));
}

}  // namespace cindral::exporting
