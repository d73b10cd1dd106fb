/*
 * Stores each account's daily valuations as table rows, writes a compact form of the same rows per
 * account and year beside them, and reads the series back from whichever of the two fits. A full
 * write drops the old compact forms first, then feeds each valuation both to a row rewrite and to
 * an encoder, so that the two describe the same figures. A read first asks the table for its row
 * counts and first and last days, decodes the compact forms against those, and goes to the rows
 * themselves for an account whose forms do not match. A finished series can also be kept in the
 * store context for one later load, tied to the cache generation, the facts stamp and the row
 * shapes. Both forms hold a day as the seconds of its local midnight, so the conversions between
 * dates and seconds have to agree everywhere.
 */
#include "portfolio/data/valuation_store.h"

#include "features/portfolio/domain/kernel/fresh_memory.h"
#include "features/portfolio/domain/kernel/normalize.h"

#include <QByteArray>
#include <QTimeZone>

#include <unistd.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <exception>
#include <functional>
#include <future>
#include <mutex>
#include <map>
#include <set>
#include <span>
#include <thread>
#include <tuple>
#include <type_traits>
#include <unordered_map>
#include <unordered_set>


#include <sqlcipher/sqlite3.h>

#include <nlohmann/json.hpp>
#include <zlib.h>

#include "core/database/converters/decimal_text_converter.h"
#include "core/database/daos/daily_account_valuation_dao.h"
#include "core/database/daos/lot_dao.h"
#include "core/database/daos/projection_state_dao.h"
#include "core/database/schema.h"
#include "core/database/tables/daily_account_valuation_records.h"
#include "core/database/tables/lot_disposal_records.h"
#include "core/database/tables/lot_records.h"
#include "core/database/tables/projection_keyframe_records.h"
#include "core/database/tables/projection_snapshot_records.h"
#include "core/domain/domain_enums.h"
#include "features/portfolio/domain/kernel/decimal_text.h"
#include "portfolio/domain/projection/codec_support.h"
#include "portfolio/domain/projection/facts_codec.h"
#include "portfolio/domain/projection/facts_part_codec.h"
#include "portfolio/domain/projection/keyframe_codec.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/domain/projection/snapshot_payload.h"
#include "portfolio/data/ordered_encoding.h"
#include "portfolio/data/stored_series_codec.h"
#include "portfolio/data/store_internal.h"

namespace cindral::projection {

using namespace cindral::kernel;
using namespace detail;

namespace {

// A text that is no known status name reads as `complete` instead of failing the load of the row.
ValueStatus valueStatusOf(std::string_view text) { return valueStatusFromName(text).value_or(ValueStatus::complete); }

// An unknown basis status falls back to `notApplicable`, again without an error.
BasisStatus basisStatusOf(std::string_view text) {
  return basisStatusFromName(text).value_or(BasisStatus::notApplicable);
}

// An unknown flow source falls back to `noFlow`; the row's inflow and outflow are still taken as
// stored.
FlowSource flowSourceOf(std::string_view text) { return flowSourceFromName(text).value_or(FlowSource::noFlow); }

// `scope` and `currency` are the row's account id and currency as the
// series shares them.
DailyValuation valuationOf(const db::DailyAccountValuationRecord& r, SharedString scope, SharedString currency) {
  DailyValuation v;
  v.scope = std::move(scope);
  // The column holds seconds, not a calendar date, so the day depends on the local time zone.
  v.date = localDateOf(r.date);
  v.currency = std::move(currency);
  v.fxRateToBase = r.fxRateToBase;
  v.cashBalance = r.cashBalance;
  v.liabilityBalance = r.liabilityBalance;
  v.investmentMarketValue = r.investmentMarketValue;
  v.totalValue = r.totalValue;
  v.costBasis = r.costBasis;
  v.bookBasis = r.bookBasis;
  v.netContribution = r.netContribution;
  v.cashBalanceBase = r.cashBalanceBase;
  v.liabilityBalanceBase = r.liabilityBalanceBase;
  v.investmentMarketValueBase = r.investmentMarketValueBase;
  v.totalValueBase = r.totalValueBase;
  v.costBasisBase = r.costBasisBase;
  v.bookBasisBase = r.bookBasisBase;
  v.netContributionBase = r.netContributionBase;
  v.performanceEligibleValueBase = r.performanceEligibleValueBase;
  v.valueStatus = valueStatusOf(r.valueStatus);
  v.basisStatus = basisStatusOf(r.basisStatus);
  v.flow = DailyFlow{r.inflowBase, r.outflowBase, flowSourceOf(r.flowSource)};
  return v;
}

// "@series:6:<account id>:<year>": one row per account and local calendar
// year, so that a write from a day on rewrites only the years from it.
std::string seriesAccountPrefix(std::string_view accountId) {
  std::string scope(kSeriesScopePrefix);
  scope += accountId;
  // The closing colon keeps the prefix of account "a1" from also covering the rows of "a10" in the
  // range deletes.
  scope += ':';
  return scope;
}

// The year is padded to four digits so that text order is year order: 987 becomes "0987" and sorts
// before "2024". deleteSeriesRows relies on this when it deletes from a year on.
std::string seriesScope(std::string_view accountId, int year) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "%04d", year);
  return seriesAccountPrefix(accountId) + buf;
}

// The account id and year of a series row's scope.
std::optional<std::pair<std::string_view, int>> parseSeriesScope(std::string_view scope) {
  if (!scope.starts_with(kSeriesScopePrefix)) return std::nullopt;
  scope.remove_prefix(kSeriesScopePrefix.size());
  // The last colon is the separator, because an account id may hold colons itself: "a:b:2024"
  // after the prefix gives "a:b" and 2024. The id returned is a view into the caller's text and
  // lives no longer than that.
  const std::size_t colon = scope.rfind(':');
  if (colon == std::string_view::npos) return std::nullopt;
  const std::string_view digits = scope.substr(colon + 1);
  int year = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), year);
  // The digits must be used up to their end; an empty part, "2024x" or a number too large for an
  // int gives nothing.
  if (digits.empty() || ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return std::make_pair(scope.substr(0, colon), year);
}

// Inserts the form of one account and year or replaces the one already there. The generation goes
// into `version`, and the dirty and failure columns are reset so that the row carries no state
// from an earlier write.
void writeSeriesRow(DatabaseSession& s, std::string_view accountId, int year, std::int64_t generation,
                    const std::string& blob, UnixTime writeTime) {
  static constexpr const char* sql =
      "INSERT INTO projection_state_records (scope, dirty_from, version, failed_version, snapshot_json, updated_at) "
      "VALUES (?1, NULL, ?2, 0, ?3, ?4) ON CONFLICT (scope) DO UPDATE SET dirty_from = NULL, "
      "version = excluded.version, failed_version = 0, last_error = NULL, snapshot_json = excluded.snapshot_json, "
      "updated_at = excluded.updated_at";
  const std::string scope = seriesScope(accountId, year);
  writeBound(s, sql, [&](sqlite3_stmt* stmt) {
    // SQLITE_STATIC makes SQLite read the buffer in place without a copy; `scope` and `blob` both
    // outlive the writeBound call.
    sqlite3_bind_text64(stmt, 1, scope.data(), scope.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(stmt, 2, generation);
    // Bound as a blob, not as text: the readers below reject a form whose column type is not
    // SQLITE_BLOB.
    sqlite3_bind_blob64(stmt, 3, blob.data(), blob.size(), SQLITE_STATIC);
    sqlite3_bind_int64(stmt, 4, writeTime.seconds());
  });
}

void deleteAllSeriesRows(DatabaseSession& s) {
  const std::string prefix(kSeriesScopePrefix);
  // A half-open range over the scope text picks out the series rows and leaves the other scopes of
  // this shared table alone.
  const SqlValue args[] = {prefix, prefixEnd(prefix)};
  s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
}

// Binds by position, so this order has to be that of valuationColumns(); swapping two decimals
// here would store each under the other's column with no error. The writer is a template parameter
// so that the same list serves both the insert and the comparison with a stored row.
template <class Writer>
void bindValuation(Writer& w, const db::DailyAccountValuationRecordsCompanion& row) {
  w.text(row.id);
  w.text(row.accountId);
  w.seconds(row.date);
  w.text(row.accountCurrency);
  w.text(row.baseCurrency);
  w.decimal(row.fxRateToBase);
  w.decimal(row.cashBalance);
  w.decimal(row.liabilityBalance);
  w.decimal(row.investmentMarketValue);
  w.decimal(row.totalValue);
  w.decimal(row.costBasis);
  w.decimal(row.bookBasis);
  w.decimal(row.netContribution);
  w.decimal(row.cashBalanceBase);
  w.decimal(row.liabilityBalanceBase);
  w.decimal(row.investmentMarketValueBase);
  w.decimal(row.totalValueBase);
  w.decimal(row.costBasisBase);
  w.decimal(row.bookBasisBase);
  w.decimal(row.netContributionBase);
  w.decimal(row.performanceEligibleValueBase);
  w.text(row.valueStatus);
  w.text(row.basisStatus);
  w.decimal(row.inflowBase);
  w.decimal(row.outflowBase);
  w.text(row.flowSource);
  // The two time stamps stay last: the rewrite compares the columns before them, so a row whose
  // figures are unchanged does not count as different merely because the write time moved on.
  w.seconds(row.calculatedAt);
  w.seconds(row.updatedAt);
}

using ValuationRows = DirectRows<db::DailyAccountValuationRecordsCompanion>;

// The one list of columns that both binders follow. writeAllValuations also depends on its ends:
// id, account_id and date come first as the key columns, and the two time stamps come last.
std::vector<std::string_view> valuationColumns() {
  return {"id", "account_id", "date", "account_currency", "base_currency", "fx_rate_to_base", "cash_balance",
          "liability_balance", "investment_market_value", "total_value", "cost_basis", "book_basis",
          "net_contribution", "cash_balance_base", "liability_balance_base", "investment_market_value_base",
          "total_value_base", "cost_basis_base", "book_basis_base", "net_contribution_base",
          "performance_eligible_value_base", "value_status", "basis_status", "inflow_base", "outflow_base",
          "flow_source", "calculated_at", "updated_at"};
}

ValuationRows valuationRows(DatabaseSession& s, const db::DailyAccountValuationRecordsTable& t) {
  return {s, t.def(), valuationColumns(), {}, bindValuation<ValuationRows>};
}

// A valuation row of the full write with each cell made once, for the
// comparison with the stored row, the compact series form and (where it
// differs) the write: the cells valuationRow gives, the figures as their
// stored texts and, where they have one, their 64-bit coefficients.
struct ValuationCells {
  // Figures 0 to 15 stand before the status columns, 16 and 17 (inflow and outflow) after them.
  static constexpr int kFigures = 18;  // in table order
  std::string id;
  // The views here point into the valuation, its base currency text and the enum names, so the
  // cells are good only while the valuation and the base text they were filled from are alive.
  std::string_view accountId;
  std::int64_t day = 0;
  std::string_view currency;
  std::string_view base;
  std::string_view valueStatus;
  std::string_view basisStatus;
  std::string_view flowSource;
  std::int64_t stamp = 0;
  // The texts of the figures one after another in a single buffer, which keeps its capacity from
  // row to row.
  std::string texts;
  // Where each figure starts in `texts`, with one more entry for the end. Figures "1" and "25"
  // would give 0, 1, 3, so figure 1 is the two characters from 1 to 3.
  std::array<std::uint32_t, kFigures + 1> at{};
  std::array<Figure, kFigures> figures{};
  std::array<bool, kFigures> small{};  // held in `figures` (else only as text)
  // The two flow amounts are held here so that `sources` has something lasting to point at.
  Decimal inflow;
  Decimal outflow;
  // The unrounded figures. The last two entries point at `inflow` and `outflow` of this same
  // object, so a copy of the struct would still point into the one it was copied from.
  std::array<const Decimal*, kFigures> sources{};

  // A view into `texts`; the next fill of these cells invalidates it.
  std::string_view figure(int i) const {
    return std::string_view(texts).substr(at[static_cast<std::size_t>(i)],
                                          at[static_cast<std::size_t>(i) + 1] - at[static_cast<std::size_t>(i)]);
  }
  // Figure 0 is the exchange rate, which keeps the kernel's scale; the money figures are rounded
  // to the stored scale. valuationRow makes the same distinction, and the two must agree.
  static int scaleOf(int i) { return i == 0 ? kKernelScale : kStoredScale; }

  // The stored form of figure i for the compact series.
  void addFigureTo(StoredSeriesEncoder& e, int i) const {
    const auto k = static_cast<std::size_t>(i);
    // The cheapest encoding comes first: a 64-bit coefficient goes in as a number, a wider one by
    // the text already made for the row.
    if (small[k] && figures[k].fits64()) {
      e.figure(figures[k].coefficient(), figures[k].scale);
    } else if (small[k]) {
      e.figureText(figure(i));
    } else {
      // With no figure form at hand, the decimal is rounded again from its source, exactly as
      // fillValuationCells did for the row's text, so the compact form and the row hold the same
      // value.
      e.value(normalizeKernelDecimal(*sources[k], scaleOf(i)));
    }
  }
};

// The days of one account's rows, their local midnights kept from the row
// before (a series is day after day).
class StoredDays {
 public:
  // Remembers one date. The answer depends on the date alone, so one object may serve rows of
  // several accounts; a change of date merely costs a new conversion.
  std::int64_t of(KernelDate date) {
    if (!known_ || !(date == date_)) {
      date_ = date;
      seconds_ = storedDay(date).seconds();
      known_ = true;
    }
    return seconds_;
  }

 private:
  KernelDate date_;
  std::int64_t seconds_ = 0;
  // Needed because a default `date_` could happen to equal the first date asked for, and
  // `seconds_` would then be returned unset.
  bool known_ = false;
};

// Gives the same id as valuationRowId, but into a buffer the caller reuses and has cleared. The
// two must stay in step, since the id is part of the row's key: for 2024-03-07 both append
// "_20240307" to the account id.
void appendValuationRowId(std::string& out, std::string_view accountId, KernelDate date) {
  const auto c = date.civil();
  if (c.year >= 1000 && c.year <= 9999) {
    // Nine more characters: the underscore and eight digits.
    out.reserve(accountId.size() + 9);
    out.append(accountId);
    out.push_back('_');
    const char digits[8] = {static_cast<char>('0' + c.year / 1000), static_cast<char>('0' + c.year / 100 % 10),
                            static_cast<char>('0' + c.year / 10 % 10), static_cast<char>('0' + c.year % 10),
                            static_cast<char>('0' + c.month / 10),    static_cast<char>('0' + c.month % 10),
                            static_cast<char>('0' + c.day / 10),      static_cast<char>('0' + c.day % 10)};
    out.append(digits, sizeof digits);
    return;
  }
  // Years without exactly four digits are left to the formatter there, so their ids cannot differ
  // between the two ways of writing.
  out += valuationRowId(std::string(accountId), date);
}

// Refills `c` for one valuation, replacing what the previous row left in it. `v` and `base` are
// referred to, not copied, and must stay alive until the cells have been bound and encoded.
void fillValuationCells(ValuationCells& c, const DailyValuation& v, std::string_view base, std::int64_t stamp,
                        StoredDays& days) {
  c.id.clear();
  appendValuationRowId(c.id, v.scope.view(), v.date);
  c.accountId = v.scope.view();
  c.day = days.of(v.date);
  c.currency = v.currency.view();
  c.base = base;
  c.valueStatus = enumName(v.valueStatus);
  c.basisStatus = enumName(v.basisStatus);
  c.flowSource = enumName(v.flow.source);
  c.stamp = stamp;
  c.inflow = v.flow.inflowBase();
  c.outflow = v.flow.outflowBase();
  // In table order with the text columns left out. The place in this list is the figure number
  // used by scaleOf, bindValuationCells and the encoder, and the flow amounts must be set before
  // it is used.
  c.sources = {&v.fxRateToBase,          &v.cashBalance,         &v.liabilityBalance,
               &v.investmentMarketValue, &v.totalValue,          &v.costBasis,
               &v.bookBasis,             &v.netContribution,     &v.cashBalanceBase,
               &v.liabilityBalanceBase,  &v.investmentMarketValueBase, &v.totalValueBase,
               &v.costBasisBase,         &v.bookBasisBase,       &v.netContributionBase,
               &v.performanceEligibleValueBase, &c.inflow,     &c.outflow};
  c.texts.clear();
  for (int i = 0; i < ValuationCells::kFigures; ++i) {
    const auto k = static_cast<std::size_t>(i);
    // The start is noted before the text is appended, so it is also the end of the figure before.
    c.at[k] = static_cast<std::uint32_t>(c.texts.size());
    const int scale = ValuationCells::scaleOf(i);
    // False when the figure cannot be held in the compact type; the text then comes from the
    // general decimal, rounded to the same scale.
    c.small[k] = normalizedFigure(*c.sources[k], scale, c.figures[k]);
    if (c.small[k]) {
      appendFigure(c.texts, c.figures[k]);
    } else {
      normalizeKernelDecimal(*c.sources[k], scale).appendTo(c.texts);
    }
  }
  // The end of the last figure, which figure() reads as the start of the one after it.
  c.at[ValuationCells::kFigures] = static_cast<std::uint32_t>(c.texts.size());
}

// The cells in the table's order, as bindValuation binds a row.
template <class Writer>
void bindValuationCells(Writer& w, const ValuationCells& c) {
  w.rawText(c.id);
  w.rawText(c.accountId);
  w.rawInteger(c.day);
  w.rawText(c.currency);
  w.rawText(c.base);
  // The figures are split 16 and 2 because the value and basis status columns stand between them
  // in the table.
  for (int i = 0; i < 16; ++i) w.rawText(c.figure(i));
  w.rawText(c.valueStatus);
  w.rawText(c.basisStatus);
  w.rawText(c.figure(16));
  w.rawText(c.figure(17));
  w.rawText(c.flowSource);
  // Bound twice, once for calculated_at and once for updated_at.
  w.rawInteger(c.stamp);
  w.rawInteger(c.stamp);
}

// Adds one row to a compact form. The five texts must come in the order startRow names, and the
// figures follow at once, since the encoder expects exactly 18 after each started row.
void addCellsTo(StoredSeriesEncoder& e, const ValuationCells& c) {
  const std::string_view texts[5] = {c.currency, c.base, c.valueStatus, c.basisStatus, c.flowSource};
  e.startRow(c.day, texts);
  for (int i = 0; i < ValuationCells::kFigures; ++i) c.addFigureTo(e, i);
}


}  // namespace

namespace detail {

// Streams the rows of one account, or of the whole table when `accountId` is null, into the
// builder in date order. It steps the raw statement and parses cells in place instead of making a
// record per row. A cell that cannot be read throws with the column's name, leaving the builder
// with the rows up to that point.
void readStoredValuations(DatabaseSession& s, StoredSeriesBuilder& builder, const std::string* accountId) {
  // The table's columns from account_id to flow_source, in table order: a
  // column's place in the result is its place in the table less the first's.
  using Col = db::DailyAccountValuationRecordsTable::Col;
  constexpr std::size_t kFirst = Col::accountId;
  constexpr std::size_t kLast = Col::flowSource;
  static_assert(kFirst < Col::date && Col::date < kLast, "the read columns run from account_id to flow_source");
  const std::span<const db::ColumnDef> columns = db::schema::dailyAccountValuationRecords.columns;
  std::string sql = "SELECT ";
  for (std::size_t c = kFirst; c <= kLast; ++c) sql += std::string(columns[c].sqlName) + ",";
  // Turns the comma after the last column into the space before FROM.
  sql.back() = ' ';
  sql += "FROM daily_account_valuation_records ";
  if (accountId) sql += "WHERE account_id = ?1 ";
  sql += "ORDER BY date ASC, account_id ASC";
  sqlite3* handle = s.connection().handle();
  sqlite3_stmt* stmt = nullptr;
  if (sqlite3_prepare_v2(handle, sql.c_str(), -1, &stmt, nullptr) != SQLITE_OK) {
    throw db::SqliteError(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle), sql);
  }
  // Finalizes the statement on every way out, including the exceptions thrown while a row is read.
  std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt*)> owner(stmt, sqlite3_finalize);
  if (accountId) sqlite3_bind_text64(stmt, 1, accountId->data(), accountId->size(), SQLITE_STATIC, SQLITE_UTF8);
  // Each reader takes the table's column (Col::…).
  auto text = [stmt](std::size_t column) -> std::optional<std::string_view> {
    // Column numbers of the table become result numbers here: account_id is the first column
    // selected, so it becomes 0.
    const int col = static_cast<int>(column - kFirst);
    if (sqlite3_column_type(stmt, col) == SQLITE_NULL) return std::nullopt;
    // The text is fetched before its byte count, because fetching may convert the cell and change
    // the count. The view lasts until the next step or a further conversion of the cell.
    const auto* p = reinterpret_cast<const char*>(sqlite3_column_text(stmt, col));
    return std::string_view(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, col)));
  };
  auto required = [&](std::size_t column) {
    auto v = text(column);
    if (!v) throw db::RowMappingError(kStateValuations, columns[column].sqlName, "NOT NULL column is missing or NULL");
    return *v;
  };
  // Takes whole numbers as they are and parses text. A REAL cell is refused, since a binary
  // fraction need not equal the decimal that was meant.
  auto decimal = [&](std::size_t column) -> Decimal {
    const int col = static_cast<int>(column - kFirst);
    switch (sqlite3_column_type(stmt, col)) {
      case SQLITE_INTEGER: return Decimal(static_cast<long long>(sqlite3_column_int64(stmt, col)));
      case SQLITE_TEXT: return db::DecimalTextConverter::fromSql(required(column));
      // required() throws for a NULL cell, so this case ends with the missing-column error and not
      // the one below.
      case SQLITE_NULL: required(column); break;
      default: break;
    }
    throw db::RowMappingError(kStateValuations, columns[column].sqlName,
                              "not decimal text: " + std::string(*text(column)));
  };
  // Reads a day in whichever storage class SQLite holds it: an integer as it is, a real cut toward
  // zero (12.9 gives 12), a text after trimming spaces.
  auto integer = [&](std::size_t column) -> std::int64_t {
    const int col = static_cast<int>(column - kFirst);
    switch (sqlite3_column_type(stmt, col)) {
      case SQLITE_INTEGER: return sqlite3_column_int64(stmt, col);
      case SQLITE_FLOAT: {
        const double t = std::trunc(sqlite3_column_double(stmt, col));
        // Converting a double outside the 64-bit range is undefined in C++, hence the check first.
        // The upper bound is excluded because 2^63 itself does not fit, while -2^63 does.
        if (std::isfinite(t) && t >= -9.2233720368547758e18 && t < 9.2233720368547758e18) {
          return static_cast<std::int64_t>(t);
        }
        break;
      }
      case SQLITE_TEXT: {
        std::string_view v = *text(column);
        while (!v.empty() && v.front() == ' ') v.remove_prefix(1);
        while (!v.empty() && v.back() == ' ') v.remove_suffix(1);
        // std::from_chars accepts a minus sign but no plus, so "+5" would otherwise be refused.
        if (!v.empty() && v.front() == '+') v.remove_prefix(1);
        std::int64_t out = 0;
        const auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), out);
        // Leftover characters or an overflow fall through to the error below; a number is not
        // taken from the front of a longer text.
        if (!v.empty() && ec == std::errc() && end == v.data() + v.size()) return out;
        break;
      }
      default: break;
    }
    throw db::RowMappingError(kStateValuations, columns[column].sqlName,
                              "not an integer: " + std::string(text(column).value_or("NULL")));
  };
  // Rows come by date: one conversion per day, not per row.
  std::int64_t lastSeconds = 0;
  KernelDate lastDate;
  bool haveDate = false;
  int rc = SQLITE_OK;
  while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
    const std::int64_t seconds = integer(Col::date);
    // `haveDate` covers the first row, whose seconds may be 0 like the initial `lastSeconds`.
    if (!haveDate || seconds != lastSeconds) {
      lastDate = localDateOf(UnixTime(seconds));
      lastSeconds = seconds;
      haveDate = true;
    }
    // The builder has already set scope and currency. The reference holds until the next append,
    // which may move the account's list.
    DailyValuation& v =
        builder.append(required(Col::accountId), required(Col::accountCurrency), required(Col::baseCurrency));
    v.date = lastDate;
    v.fxRateToBase = decimal(Col::fxRateToBase);
    v.cashBalance = decimal(Col::cashBalance);
    v.liabilityBalance = decimal(Col::liabilityBalance);
    v.investmentMarketValue = decimal(Col::investmentMarketValue);
    v.totalValue = decimal(Col::totalValue);
    v.costBasis = decimal(Col::costBasis);
    v.bookBasis = decimal(Col::bookBasis);
    v.netContribution = decimal(Col::netContribution);
    v.cashBalanceBase = decimal(Col::cashBalanceBase);
    v.liabilityBalanceBase = decimal(Col::liabilityBalanceBase);
    v.investmentMarketValueBase = decimal(Col::investmentMarketValueBase);
    v.totalValueBase = decimal(Col::totalValueBase);
    v.costBasisBase = decimal(Col::costBasisBase);
    v.bookBasisBase = decimal(Col::bookBasisBase);
    v.netContributionBase = decimal(Col::netContributionBase);
    v.performanceEligibleValueBase = decimal(Col::performanceEligibleValueBase);
    v.valueStatus = valueStatusOf(required(Col::valueStatus));
    v.basisStatus = basisStatusOf(required(Col::basisStatus));
    v.flow = DailyFlow{decimal(Col::inflowBase), decimal(Col::outflowBase), flowSourceOf(required(Col::flowSource))};
  }
  // The loop ends on whatever is not a row, so a failed step has to be told apart from the normal
  // end; otherwise a partly read series would pass for a whole one.
  if (rc != SQLITE_DONE) throw db::SqliteError(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle), sql);
}

// Adds the portfolio series, aggregated from the accounts in the base currency read with them.
std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries> storedSeriesOf(DatabaseSession& s,
                                                                          std::int64_t generation) {
  auto [accounts, base] = storedAccountSeriesOf(s, generation);
  ValuationSeries portfolio = aggregateProjectionSeries(accounts, base);
  return std::make_pair(std::move(accounts), std::move(portfolio));
}

// Reads the account series that belong to a given cache generation. Throws when the cache row now
// has another version, and also when no valuation rows are left, so a caller never gets series of
// a different projection or an empty result.
std::pair<OrderedIdMap<ValuationSeries>, std::string> storedAccountSeriesOf(DatabaseSession& s,
                                                                            std::int64_t generation) {
  if (stateVersionOf(s, kCacheScope) != generation) {
    throw std::runtime_error("the cached projection was replaced before its series were read");
  }
  auto series = readAccountSeriesWithStoredForms(s);
  if (!series) throw std::runtime_error("the cached projection's series are gone");
  return std::move(*series);
}

// The years that seriesScope can write in exactly four digits. Others would break the text order
// of the scopes, so their rows get no compact form and are read from the table.
bool chunkableYear(int year) { return year >= 1 && year <= 9999; }

// The stored seconds of a year as a half-open range, from local midnight of 1 January to that of
// the next 1 January, so 31 December is in and the following day is not.
std::pair<std::int64_t, std::int64_t> yearRange(int year) {
  return {storedDay(KernelDate::fromCivil(year, 1, 1)).seconds(),
          storedDay(KernelDate::fromCivil(year + 1, 1, 1)).seconds()};
}

// Removes an account's compact forms from a year on: with 2023, the forms of 2023 and 2024 go and
// that of 2022 stays. Without a year, or with one that has no form of its own, all of the
// account's forms go.
void deleteSeriesRows(DatabaseSession& s, std::string_view accountId, std::optional<int> fromYear) {
  const std::string prefix = seriesAccountPrefix(accountId);
  const std::string from = fromYear && chunkableYear(*fromYear) ? seriesScope(accountId, *fromYear) : prefix;
  const SqlValue args[] = {from, prefixEnd(prefix)};
  s.execute("DELETE FROM projection_state_records WHERE scope >= ? AND scope < ?", args, {kStateTable});
}

// Gives a copy of the stored form, since SQLite's buffer does not outlive the row; nothing when
// there is no such row or its column is no blob.
std::optional<std::string> seriesRowOf(DatabaseSession& s, std::string_view accountId, int year) {
  std::optional<std::string> out;
  const SqlValue args[] = {seriesScope(accountId, year)};
  s.query("SELECT snapshot_json FROM projection_state_records WHERE scope = ? LIMIT 1", args,
          [&](const db::SqliteStatement& row) {
            sqlite3_stmt* stmt = row.handle();
            if (sqlite3_column_type(stmt, 0) != SQLITE_BLOB) return;
            const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, 0));
            // SQLite returns a null pointer for a blob of length zero, which must not reach the
            // string constructor.
            out.emplace(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, 0)));
          });
  return out;
}

// The number of rows and first and last day an account has in the table from `from` up to but not
// including `to`, for comparison with what an encoder recorded.
std::optional<StoredSeriesShape> tableShapeOf(DatabaseSession& s, std::string_view accountId, std::int64_t from,
                                              std::int64_t to) {
  std::optional<StoredSeriesShape> out;
  const SqlValue args[] = {std::string(accountId), from, to};
  enum Column : int { kCount, kFirstDay, kLastDay };
  s.query("SELECT count(*), min(date), max(date) FROM daily_account_valuation_records "
          "WHERE account_id = ? AND date >= ? AND date < ?",
          args, [&](const db::SqliteStatement& row) {
            sqlite3_stmt* stmt = row.handle();
            const std::int64_t count = sqlite3_column_int64(stmt, kCount);
            // With no rows, min and max are NULL. That is an answer too, an empty shape, and not
            // the failure that an unset result stands for.
            if (count == 0) {
              out.emplace();
              return;
            }
            // SQLite sorts text and blobs after numbers, so a day stored as one of those shows up
            // in max(date). No shape is given then, and the caller will not keep a form.
            if (sqlite3_column_type(stmt, kFirstDay) != SQLITE_INTEGER ||
                sqlite3_column_type(stmt, kLastDay) != SQLITE_INTEGER) {
              return;
            }
            out.emplace(StoredSeriesShape{static_cast<std::size_t>(count), sqlite3_column_int64(stmt, kFirstDay),
                                          sqlite3_column_int64(stmt, kLastDay)});
          });
  return out;
}

// Stores a year's form if the table holds just as many rows of that year with the same first and
// last day, and otherwise deletes the form that may be there, so that no outdated one stays
// behind. The year's rows must therefore be in the table before this is called.
void keepSeriesRowIfExact(DatabaseSession& s, std::string_view accountId, int year, const StoredSeriesEncoder& encoder,
                          std::int64_t generation, UnixTime writeTime) {
  if (!chunkableYear(year)) return;
  const auto [from, to] = yearRange(year);
  const std::optional<StoredSeriesShape> table = tableShapeOf(s, accountId, from, to);
  const StoredSeriesShape written{encoder.rows(), encoder.firstDay(), encoder.lastDay()};
  // An encoder without rows is not stored even when the table agrees that the year is empty; the
  // old form is deleted instead.
  if (encoder.rows() > 0 && table && *table == written) {
    writeSeriesRow(s, accountId, year, generation, encoder.finish(), writeTime);
  } else {
    const SqlValue args[] = {seriesScope(accountId, year)};
    s.execute("DELETE FROM projection_state_records WHERE scope = ?", args, {kStateTable});
  }
}

namespace {

// Every account's valuation rows: number, first and last day, by account
// id; none when a day is not an integer.
std::optional<std::vector<SeriesReadBack::Shape>> seriesShapesOf(DatabaseSession& s) {
  std::vector<SeriesReadBack::Shape> out;
  bool integerDays = true;
  enum Column : int { kAccountId, kCount, kFirstDay, kLastDay };
  s.query("SELECT account_id, count(*), min(date), max(date) FROM daily_account_valuation_records GROUP BY account_id "
          "ORDER BY account_id",
          {}, [&](const db::SqliteStatement& row) {
            sqlite3_stmt* stmt = row.handle();
            if (sqlite3_column_type(stmt, kFirstDay) != SQLITE_INTEGER ||
                sqlite3_column_type(stmt, kLastDay) != SQLITE_INTEGER ||
                sqlite3_column_type(stmt, kAccountId) != SQLITE_TEXT) {
              // One such account voids the whole answer: the caller then reads every row from the
              // table or keeps nothing for later.
              integerDays = false;
              return;
            }
            out.push_back({std::string(row.valueAt(kAccountId).text), sqlite3_column_int64(stmt, kCount),
                           sqlite3_column_int64(stmt, kFirstDay), sqlite3_column_int64(stmt, kLastDay)});
          });
  if (!integerDays) return std::nullopt;
  return out;
}

// Whether the rows still have these shapes (as seriesShapesOf gave them,
// each of an account with rows): each account's number, first and last day
// through the (account, date) index, and no rows of any other account (the
// table's count is their sum). The same answer as comparing seriesShapesOf,
// in a third of its time: grouping the whole index compares every row's
// account id, on every load after an edit (bench_portfolio_data
// BM_OneEditOnTheScaledLedger, cacheLoad).
bool seriesShapesStill(DatabaseSession& s, const std::vector<SeriesReadBack::Shape>& shapes) {
  // Summed to find accounts that are not in `shapes`: with shapes of 3 and 5 rows and a table of
  // 9, each known account may match and the answer is still false.
  std::int64_t total = 0;
  for (const SeriesReadBack::Shape& shape : shapes) {
    bool same = false;
    const SqlValue args[] = {shape.accountId};
    s.query("SELECT (SELECT count(*) FROM daily_account_valuation_records WHERE account_id = ?1), "
            "(SELECT min(date) FROM daily_account_valuation_records WHERE account_id = ?1), "
            "(SELECT max(date) FROM daily_account_valuation_records WHERE account_id = ?1)",
            args, [&](const db::SqliteStatement& row) {
              sqlite3_stmt* stmt = row.handle();
              for (int column = 0; column < 3; ++column) {
                // For an account whose rows are gone, min and max are NULL, and `same` stays
                // false.
                if (sqlite3_column_type(stmt, column) != SQLITE_INTEGER) return;
              }
              same = sqlite3_column_int64(stmt, 0) == shape.rows && sqlite3_column_int64(stmt, 1) == shape.firstDay &&
                     sqlite3_column_int64(stmt, 2) == shape.lastDay;
            });
    if (!same) return false;
    total += shape.rows;
  }
  std::optional<std::int64_t> stored;
  s.query("SELECT count(*) FROM daily_account_valuation_records", {}, [&](const db::SqliteStatement& row) {
    if (sqlite3_column_type(row.handle(), 0) == SQLITE_INTEGER) stored = sqlite3_column_int64(row.handle(), 0);
  });
  // An unset count compares unequal to any total, so a failed reading counts as changed.
  return stored == total;
}

}  // namespace

// The account series as read below, together with the portfolio series aggregated from them;
// nothing when there are no rows.
std::optional<std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries>> readSeriesWithStoredForms(
    DatabaseSession& s) {
  auto accounts = readAccountSeriesWithStoredForms(s);
  if (!accounts) return std::nullopt;
  ValuationSeries portfolio = aggregateProjectionSeries(accounts->first, accounts->second);
  return std::make_pair(std::move(accounts->first), std::move(portfolio));
}

// Reads every account's series, by compact form where it fits the table and by rows where it does
// not. The shapes come first, then the forms are decoded in one pass, and after that each account
// is checked on its own, so one bad form costs a reread of that account alone. The result is
// ordered by first day and then id, and comes with the base currency; nothing is returned when the
// table is empty.
std::optional<std::pair<OrderedIdMap<ValuationSeries>, std::string>> readAccountSeriesWithStoredForms(
    DatabaseSession& s) {
  struct Account {
    std::string id;
    StoredSeriesShape shape;
    ValuationSeries series;
    // The base currency of the account's earliest row; one of these becomes the base of the whole
    // result.
    std::string firstBase;
    // Cleared at the first form that does not fit; the account's remaining forms are then skipped.
    bool fromForms = true;
    // Starts at 0, below the first year that can have a form, so the first one passes the check
    // for rising years.
    int lastYear = 0;
    // The last day of the form decoded most recently, compared with the table's once the forms are
    // through.
    std::int64_t lastDay = 0;
  };
  std::vector<Account> accounts;
  const std::optional<std::vector<SeriesReadBack::Shape>> shapes = seriesShapesOf(s);
  const bool integerDays = shapes.has_value();
  if (shapes) {
    for (const SeriesReadBack::Shape& shape : *shapes) {
      Account a;
      a.id = shape.accountId;
      a.shape = StoredSeriesShape{static_cast<std::size_t>(shape.rows), shape.firstDay, shape.lastDay};
      accounts.push_back(std::move(a));
    }
  }
  if (!integerDays) {
    // Rows no stored form describes: read them all as they are.
    StoredSeriesBuilder builder;
    readStoredValuations(s, builder);
    if (!builder.hasRows()) return std::nullopt;
    std::string base = builder.baseCurrency();
    return std::make_pair(std::move(builder).finishAccounts(), std::move(base));
  }
  if (accounts.empty()) return std::nullopt;
  // The keys are views into the ids held by `accounts`, so that vector must not grow, shrink or be
  // sorted while the index is in use. The erase and the sort come after its last use.
  std::unordered_map<std::string_view, std::size_t> index;
  for (std::size_t i = 0; i < accounts.size(); ++i) index.emplace(accounts[i].id, i);

  // Stored days repeat across accounts: each is converted once.
  std::unordered_map<std::int64_t, KernelDate> days;
  const StoredDayReader dateOf = [&days](std::int64_t seconds) {
    // try_emplace adds an empty entry for a new day in the same lookup that finds a known one, and
    // only a new one is converted.
    auto [it, added] = days.try_emplace(seconds);
    if (added) it->second = localDateOf(UnixTime(seconds));
    return it->second;
  };
  {
    // The rows come by scope: per account, year after year. Each is decoded
    // straight from SQLite's buffer onto the end of its account's list.
    const std::string prefix(kSeriesScopePrefix);
    const SqlValue args[] = {prefix, prefixEnd(prefix)};
    enum FormColumn : int { kScope, kForm };
    s.query("SELECT scope, snapshot_json FROM projection_state_records WHERE scope >= ? AND scope < ?", args,
            [&](const db::SqliteStatement& row) {
              sqlite3_stmt* stmt = row.handle();
              const auto parsed = parseSeriesScope(row.valueAt(kScope).text);
              if (!parsed) return;
              auto at = index.find(parsed->first);
              // A form of an account that has no rows in the table is passed over; the rows decide
              // which accounts exist.
              if (at == index.end()) return;
              Account& a = accounts[at->second];
              if (!a.fromForms) return;
              // Years must rise strictly, since each form is appended behind the last; a repeated
              // or earlier year sends the account to its rows.
              if (sqlite3_column_type(stmt, kForm) != SQLITE_BLOB || parsed->second <= a.lastYear) {
                a.fromForms = false;
                return;
              }
              a.lastYear = parsed->second;
              const auto* p = static_cast<const char*>(sqlite3_column_blob(stmt, kForm));
              const std::string_view blob(p ? p : "", static_cast<std::size_t>(sqlite3_column_bytes(stmt, kForm)));
              std::vector<DailyValuation>& list = a.series.valuations;
              // Room for the account's full row count at once, so later years are appended without
              // moving the earlier ones.
              if (list.empty()) kernel::reserveFresh(list, a.shape.rows);
              const bool first = list.empty();
              StoredSeriesHead head;
              // A form that fails to decode leaves the list as it was. The years before it stay
              // there for now and are thrown away when the account is read again.
              if (!appendStoredSeries(blob, a.id, dateOf, list, head)) {
                a.fromForms = false;
                return;
              }
              a.lastDay = head.shape.lastDay;
              if (first) {
                a.series.currency = head.accountCurrency;
                a.firstBase = head.baseCurrency;
                // The first form has to begin on the table's first day; if the earliest year has
                // no form, the account falls back to its rows.
                a.fromForms = head.shape.firstDay == a.shape.firstDay;
              }
            });
  }
  for (Account& a : accounts) {
    auto& list = a.series.valuations;
    // The count catches a gap in the middle: 730 rows in the table but forms for 365 of them fail
    // here. An account without forms arrives with `fromForms` still true, and its empty list fails
    // the same test, as a listed account has at least one row.
    if (a.fromForms && list.size() == a.shape.rows && a.lastDay == a.shape.lastDay) {
      auto byDate = [](const DailyValuation& x, const DailyValuation& y) { return x.date < y.date; };
      // Years in order, days in order within each: a list out of order is
      // no form of these rows.
      if (std::is_sorted(list.begin(), list.end(), byDate) &&
          std::adjacent_find(list.begin(), list.end(), [](const DailyValuation& x, const DailyValuation& y) {
            return !(x.date < y.date);
          }) == list.end()) {
        a.series.scope = a.id;
        continue;
      }
    }
    // The forms did not fit, so the account is read from the table, with room reserved for the
    // known number of rows.
    StoredSeriesBuilder builder;
    builder.reserve(a.id, a.shape.rows);
    readStoredValuations(s, builder, &a.id);
    // Drops what was decoded from the forms, so that nothing of it mixes with the rows.
    a.series = ValuationSeries();
    if (!builder.hasRows()) continue;
    a.firstBase = builder.baseCurrency();
    OrderedIdMap<ValuationSeries> one = std::move(builder).finishAccounts();
    // The query was limited to one account, so the builder holds exactly one series.
    a.series = std::move(one.at(0).second);
  }
  std::erase_if(accounts, [](const Account& a) { return a.series.valuations.empty(); });
  if (accounts.empty()) return std::nullopt;
  // As all rows read by date, then account id, would list them.
  std::sort(accounts.begin(), accounts.end(), [](const Account& x, const Account& y) {
    if (x.shape.firstDay != y.shape.firstDay) return x.shape.firstDay < y.shape.firstDay;
    return x.id < y.id;
  });
  // Taken after the sort: the front account has the earliest row, and its base currency is the one
  // a read of all rows by date would meet first.
  const std::string base = accounts.front().firstBase;
  OrderedIdMap<ValuationSeries> series;
  for (Account& a : accounts) series.put(a.id, std::move(a.series));
  return std::make_pair(std::move(series), base);
}

// Reads the stored series and keeps it in the context for the next load, labelled with the cache
// version, the facts stamp and the row shapes that takeSeriesReadBack checks. If one of the labels
// is missing, there are no rows or the series would be too large, nothing is kept.
void keepSeriesReadBack(DatabaseSession& s, ProjectionStoreContext& context) {
  // Done first, so that each early return below leaves the context without an older series.
  context.seriesReadBack.reset();
  std::optional<std::int64_t> generation;
  const SqlValue args[] = {std::string(kCacheScope)};
  s.query("SELECT version FROM projection_state_records WHERE scope = ? LIMIT 1", args,
          [&](const db::SqliteStatement& row) {
            if (sqlite3_column_type(row.handle(), 0) == SQLITE_INTEGER) {
              generation = sqlite3_column_int64(row.handle(), 0);
            }
          });
  std::string stamp = storedFactsStampOf(s);
  if (!generation || stamp.empty()) return;
  std::optional<std::vector<SeriesReadBack::Shape>> shapes = seriesShapesOf(s);
  if (!shapes || shapes->empty()) return;
  std::size_t rows = 0;
  for (const SeriesReadBack::Shape& shape : *shapes) rows += static_cast<std::size_t>(shape.rows);
  // Judged from the row counts before the read, so a series over the limit is not built just to be
  // dropped. The size counts the valuations themselves, not memory they refer to.
  if (rows * sizeof(DailyValuation) > kSeriesReadBackMaxBytes) return;
  auto series = readSeriesWithStoredForms(s);
  if (!series) return;
  auto kept = std::make_shared<SeriesReadBack>();
  kept->generation = *generation;
  kept->factsStamp = std::move(stamp);
  kept->shapes = std::move(*shapes);
  kept->accounts = std::move(series->first);
  kept->portfolio = std::move(series->second);
  // Put into the context only when complete; an exception during the read leaves it empty.
  context.seriesReadBack = std::move(kept);
}

// Hands the kept series to a load that asks for the same generation and facts stamp, and nothing
// otherwise.
std::optional<std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries>> takeSeriesReadBack(
    DatabaseSession& s, ProjectionStoreContext& context, std::int64_t generation, const std::string& factsStamp) {
  // Taken out of the context before the checks, so the series is used up whether or not it fits; a
  // second call finds nothing until keepSeriesReadBack has run again.
  std::shared_ptr<SeriesReadBack> kept = std::move(context.seriesReadBack);
  context.seriesReadBack.reset();
  if (!kept || factsStamp.empty() || kept->generation != generation || kept->factsStamp != factsStamp) {
    return std::nullopt;
  }
  // Generation and stamp speak for the cache, not for the valuation rows, so the rows' counts and
  // days are compared as well. This query comes last because the checks above cost nothing.
  if (!seriesShapesStill(s, kept->shapes)) return std::nullopt;
  return std::make_pair(std::move(kept->accounts), std::move(kept->portfolio));
}

// Brings the whole valuation table in line with `result` and writes new compact forms along the
// way. It prefers a path that makes each cell once and binds it directly, and falls back to whole
// row objects where the table does not allow that. In both, a rewrite that declines ends in
// clearing the table and inserting all rows.
void writeAllValuations(DatabaseSession& s, const KernelResult& r, const SharedKernelResult& result,
                        const PersistOptions& options, WriteSummary& summary, UnixTime writeTime,
                        std::vector<std::string_view>& rewritten, std::int64_t generation, const std::string& base,
                        int count) {
  const db::DailyAccountValuationRecordsTable table;
  // Before anything is written, so that a year or account which gets no form this time does not
  // keep an old one.
  deleteAllSeriesRows(s);
  // Accounts by id, as the stored rows come.
  std::vector<std::pair<const std::string*, const ValuationSeries*>> accounts;
  // Pointers into `result`, sorted in place of the series themselves; `result` has to stay
  // unchanged until the rows are written.
  for (const auto& [id, series] : result->accountSeries()) accounts.emplace_back(&id, &series);
  std::sort(accounts.begin(), accounts.end(), [](const auto& a, const auto& b) { return *a.first < *b.first; });
  const std::int64_t stamp = writeTime.seconds();
  // Each account's compact form by year, from the rows exactly as
  // written (a series in date order; anything else is left to the
  // rows alone).
  struct YearForm {
    std::optional<StoredSeriesEncoder> encoder;
    int year = 0;
    // Once false it stays false for the account, and no further year is stored. Forms of earlier
    // years may remain, but their row count then falls short of the table's and the reader goes to
    // the rows.
    bool ordered = true;
    std::optional<KernelDate> previous;
  };
  // Must run before the row is added to the encoder. When the year changes it stores the finished
  // year and starts an empty encoder: going from 2023-12-31 to 2024-01-01 writes the form of 2023,
  // and the new row opens 2024.
  auto startYear = [&](YearForm& f, const std::string& id, KernelDate date) {
    // A repeated date counts as out of order too, since the reader demands strictly rising days.
    if (f.previous && !(*f.previous < date)) f.ordered = false;
    f.previous = date;
    if (!f.encoder || date.year() != f.year) {
      if (f.encoder && f.ordered && chunkableYear(f.year) && f.encoder->rows() > 0) {
        writeSeriesRow(s, id, f.year, generation, f.encoder->finish(), writeTime);
      }
      f.encoder.emplace();
      f.year = date.year();
    }
  };
  // Stores the last year, which has no later row to trigger it. An account without valuations
  // never got an encoder and writes nothing.
  auto finishYears = [&](YearForm& f, const std::string& id) {
    if (f.encoder && f.ordered && chunkableYear(f.year) && f.encoder->rows() > 0) {
      writeSeriesRow(s, id, f.year, generation, f.encoder->finish(), writeTime);
    }
  };
  bool written = false;
  {
    // The rows made cell by cell where the table has the usual columns.
    using Rewrite = RowRewrite<ValuationCells>;
    Rewrite::Shape shape;
    shape.def = &table.def();
    shape.columns = valuationColumns();
    shape.compared = shape.columns.size() - 2;  // all but calculated_at and updated_at
    shape.keyColumns = 3;                       // id, account_id, date
    shape.textKey = 1;
    shape.dayKey = 2;
    shape.insert = bindValuationCells<DirectRows<ValuationCells>>;
    shape.match = bindValuationCells<Rewrite::Match>;
    // A writer made just to ask whether this table can take raw cells. It uses `shape` before the
    // next line moves it away.
    if (DirectRows<ValuationCells>(s, table.def(), shape.columns, {}, shape.insert).direct()) {
      Rewrite rewrite(s, std::move(shape));
      std::vector<const DailyValuation*> items;
      items.reserve(static_cast<std::size_t>(count));
      ValuationCells cells;
      for (const auto& [idOf, seriesOf] : accounts) {
        const std::string& id = *idOf;
        YearForm form;
        StoredDays days;
        for (const DailyValuation& v : seriesOf->valuations) {
          startYear(form, id, v.date);
          fillValuationCells(cells, v, base, stamp, days);
          // The row is put with its key and its number in `items`, the place it takes on the next
          // line. The number lets the row be made again later, as `cells` is overwritten by the
          // next valuation.
          rewrite.put(cells, {cells.accountId, cells.day}, static_cast<std::uint32_t>(items.size()));
          items.push_back(&v);
          addCellsTo(*form.encoder, cells);
        }
        finishYears(form, id);
      }
      StoredDays days;
      // One buffer for every row: the cells point into it.
      ValuationCells row;
      // The callback makes a row again from its number when the rewrite asks for it. What it
      // returns is valid until the next call, because the same buffer is refilled.
      written = rewrite.finish([&](std::uint32_t i) -> const ValuationCells& {
        fillValuationCells(row, *items[i], base, stamp, days);
        return row;
      });
      // The rewrite declined, so the table is emptied and filled afresh. The compact forms stored
      // above still hold, as the rows come from the same valuations and the same cells.
      if (!written) {
        s.remove(table, {});
        DirectRows<ValuationCells> writer(s, table.def(), valuationColumns(), {},
                                          bindValuationCells<DirectRows<ValuationCells>>);
        for (const auto& [id, series] : result->accountSeries()) {
          for (const DailyValuation& v : series.valuations) {
            fillValuationCells(cells, v, base, stamp, days);
            writer.add(cells);
          }
        }
        writer.finish();
        written = true;
      }
    }
  }
  // The same steps with row objects, for a table that cannot be written by raw cells. Keys and
  // compared columns are set as above, because the column list is the same.
  if (!written) {
    using Rewrite = RowRewrite<db::DailyAccountValuationRecordsCompanion>;
    Rewrite::Shape shape;
    shape.def = &table.def();
    shape.columns = valuationColumns();
    shape.compared = shape.columns.size() - 2;
    shape.keyColumns = 3;
    shape.textKey = 1;
    shape.dayKey = 2;
    shape.insert = bindValuation<ValuationRows>;
    shape.match = bindValuation<Rewrite::Match>;
    Rewrite rewrite(s, std::move(shape));
    std::vector<const DailyValuation*> items;
    items.reserve(static_cast<std::size_t>(count));
    for (const auto& [idOf, seriesOf] : accounts) {
      const std::string& id = *idOf;
      YearForm form;
      for (const DailyValuation& v : seriesOf->valuations) {
        startYear(form, id, v.date);
        const db::DailyAccountValuationRecordsCompanion row = valuationRow(v, base, writeTime);
        rewrite.put(row, {row.accountId.value(), row.date.value().seconds()}, static_cast<std::uint32_t>(items.size()));
        items.push_back(&v);
        // The encoder gets the row as rounded for the table, not the valuation, so that the form
        // matches what a read of the row would give.
        form.encoder->add(row);
      }
      finishYears(form, id);
    }
    if (!rewrite.finish([&](std::uint32_t i) { return valuationRow(*items[i], base, writeTime); })) {
      s.remove(table, {});
      auto writer = valuationRows(s, table);
      for (const auto& [id, series] : result->accountSeries()) {
        for (const DailyValuation& v : series.valuations) writer.add(valuationRow(v, base, writeTime));
      }
      writer.finish();
    }
  }
  summary.mode = "full";
  summary.accounts = static_cast<int>(result->accountSeries().size());
  // The caller's number of valuations, not the number of rows that actually differed.
  summary.rows = count;
}


}  // namespace detail

// The day as seconds of its local midnight; fractions of a second are dropped by the division.
UnixTime storedDay(KernelDate date) {
  return UnixTime(KernelTime::localWall(date).instantMicros() / KernelTime::kMicrosPerSecond);
}

// Goes back through the local time zone, so the zone matters: midnight in Berlin, read under UTC,
// falls on the evening of the day before.
KernelDate localDateOf(UnixTime time) { return KernelTime::localFromUnixSeconds(time.seconds()).date(); }

// Account id, underscore and the date as digits: "acc" and 2024-03-07 give "acc_20240307". The id
// is a key column, so a change of format would make the stored rows look like different ones.
std::string valuationRowId(const std::string& accountId, KernelDate date) {
  const auto c = date.civil();
  std::string id;
  if (c.year >= 1000 && c.year <= 9999) {
    // Four-digit years (every day a ledger holds) without the formatter.
    id.reserve(accountId.size() + 9);
    id += accountId;
    id += '_';
    const int digits[] = {c.year / 1000, c.year / 100 % 10, c.year / 10 % 10, c.year % 10,
                          c.month / 10,  c.month % 10,      c.day / 10,       c.day % 10};
    for (int d : digits) id += static_cast<char>('0' + d);
    return id;
  }
  char buf[32];
  // The year is not padded here: 987-03-07 gives "9870307".
  std::snprintf(buf, sizeof buf, "%d%02d%02d", c.year, c.month, c.day);
  return accountId + "_" + buf;
}

// The row as the table stores it: the exchange rate at the kernel's scale, the amounts rounded to
// the stored scale, the day as local midnight, and both time stamps set to the write time.
db::DailyAccountValuationRecordsCompanion valuationRow(const DailyValuation& v, const std::string& baseCurrency,
                                                        UnixTime writeTime) {
  auto row = db::DailyAccountValuationRecordsCompanion::insert(
      valuationRowId(v.scope, v.date), v.scope, storedDay(v.date), v.currency, baseCurrency,
      normalizeKernelDecimal(v.fxRateToBase), roundStored(v.cashBalance), roundStored(v.investmentMarketValue),
      roundStored(v.totalValue), roundStored(v.costBasis), roundStored(v.bookBasis), roundStored(v.netContribution),
      roundStored(v.cashBalanceBase), roundStored(v.investmentMarketValueBase), roundStored(v.totalValueBase),
      roundStored(v.costBasisBase), roundStored(v.bookBasisBase), roundStored(v.netContributionBase),
      roundStored(v.performanceEligibleValueBase), std::string(enumName(v.valueStatus)),
      std::string(enumName(v.basisStatus)), roundStored(v.flow.inflowBase()), roundStored(v.flow.outflowBase()),
      std::string(enumName(v.flow.source)), writeTime, writeTime);
  // The two liability figures are not among the arguments of insert() and are set by name
  // afterwards.
  row.liabilityBalance = roundStored(v.liabilityBalance);
  row.liabilityBalanceBase = roundStored(v.liabilityBalanceBase);
  return row;
}

// Has to be called before the account's first row: the count is looked up once, when its series is
// created.
void StoredSeriesBuilder::reserve(const std::string& accountId, std::size_t count) { counts_[accountId] = count; }

void StoredSeriesBuilder::add(const db::DailyAccountValuationRecord& r) {
  DailyValuation& v = append(r.accountId, r.accountCurrency, r.baseCurrency);
  // The assignment replaces the whole valuation, so the shared scope and currency that append()
  // put there are moved through valuationOf and come back with the rest.
  v = valuationOf(r, std::move(v.scope), std::move(v.currency));
}

// Adds an empty valuation to the account's series, creating the series at its first row, and
// returns it with scope and currency set for the caller to fill. The next append may move the list
// and invalidate the reference.
DailyValuation& StoredSeriesBuilder::append(std::string_view accountId, std::string_view accountCurrency,
                                            std::string_view baseCurrency) {
  // The first base currency text that is not empty stands for the whole result; later rows do not
  // change it.
  if (base_.empty()) base_ = baseCurrency;
  ValuationSeries* s = accounts_.find(accountId);
  if (!s) {
    ValuationSeries fresh;
    fresh.scope = accountId;
    // The series takes the currency of the account's first row, while each valuation keeps its
    // own.
    fresh.currency = accountCurrency;
    if (auto it = counts_.find(std::string(accountId)); it != counts_.end()) {
      kernel::reserveFresh(fresh.valuations, it->second);
    }
    accounts_.put(std::string(accountId), std::move(fresh));
    // Looked up again because the series was moved into the map; `fresh` is no longer the one to
    // fill.
    s = accounts_.find(accountId);
  }
  // Rows come account by account: one text of each for a run of them.
  if (lastScope_ != accountId) lastScope_ = SharedString(accountId);
  if (lastCurrency_ != accountCurrency) lastCurrency_ = SharedString(accountCurrency);
  DailyValuation& v = s->valuations.emplace_back();
  v.scope = lastScope_;
  v.currency = lastCurrency_;
  return v;
}

// Gives up the account series in date order and leaves the builder spent, hence the call on an
// rvalue. Rows with equal dates keep the order in which they were added.
OrderedIdMap<ValuationSeries> StoredSeriesBuilder::finishAccounts() && {
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    auto& list = accounts_.at(i).second.valuations;
    auto byDate = [](const DailyValuation& a, const DailyValuation& b) { return a.date < b.date; };
    // Rows are read by date: the lists are usually in order already, and a
    // stable sort would still move every valuation through its buffer.
    if (!std::is_sorted(list.begin(), list.end(), byDate)) std::stable_sort(list.begin(), list.end(), byDate);
  }
  return std::move(accounts_);
}

// The portfolio is aggregated after finishAccounts, so it sees each account's valuations in date
// order.
std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries> StoredSeriesBuilder::finish() && {
  const std::string base = base_;
  OrderedIdMap<ValuationSeries> accounts = std::move(*this).finishAccounts();
  ValuationSeries portfolio = aggregateProjectionSeries(accounts, base);
  return {std::move(accounts), std::move(portfolio)};
}

// Goes over the rows twice: once to count them per account, so that each list is allocated at its
// full size, and once to add them.
std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries> buildStoredSeries(
    const std::vector<db::DailyAccountValuationRecord>& rows) {
  StoredSeriesBuilder builder;
  {
    std::unordered_map<std::string, std::size_t> counts;
    for (const auto& r : rows) ++counts[r.accountId];
    for (const auto& [id, n] : counts) builder.reserve(id, n);
  }
  for (const auto& r : rows) builder.add(r);
  return std::move(builder).finish();
}

// Returns a function that reads the account series later, on the database worker, and waits for
// the result. It copies what it needs and does not refer to `cache` or to this store.
std::function<OrderedIdMap<ValuationSeries>()> ValuationStore::storedSeriesReader(const CachedProjection& cache,
                                                                                        std::string stamp) {
  return [database = context_->database, worker = context_->worker, before = cache.factsStamp, stamp = std::move(stamp)] {
    return waitForWorker<OrderedIdMap<ValuationSeries>>(database, worker, [&](DatabaseSession& s) {
      const std::string now = storedFactsStampOf(s);
      // Two stamps are accepted, the one the cache was loaded with and the one passed in, as
      // either may be stored by the time the function runs. An empty or different stamp means
      // another projection is stored, and that is an error.
      if (now.empty() || (now != stamp && now != before)) {
        throw std::runtime_error("the cached projection was replaced before its series were read");
      }
      auto series = readSeriesWithStoredForms(s);
      // No valuation rows gives an empty map here, where storedAccountSeriesOf would throw.
      return series ? std::move(series->first) : OrderedIdMap<ValuationSeries>();
    });
  };
}

// Which of the given accounts have at least one valuation row. Each is asked for with LIMIT 1, so
// the cost does not grow with the length of its series; duplicates in the input merge in the set.
QCoro::Task<std::set<std::string>> ValuationStore::accountsWithSeries(std::vector<std::string> accounts) {
  // The job owns the list of ids, as it runs while this coroutine is suspended.
  auto job = [accounts = std::move(accounts)](DatabaseSession& s) {
    std::set<std::string> out;
    for (const std::string& id : accounts) {
      const SqlValue args[] = {id};
      s.query("SELECT 1 FROM daily_account_valuation_records WHERE account_id = ? LIMIT 1", args,
              [&](const db::SqliteStatement&) { out.insert(id); });
    }
    return out;
  };
  std::set<std::string> out = co_await context_->database->run(std::move(job));
  co_return std::set<std::string>(std::move(out));
}

// Counts days, not rows: two accounts with a valuation on the same day count once.
QCoro::Task<std::size_t> ValuationStore::storedDayCount() {
  auto job = [](DatabaseSession& s) {
    std::size_t n = 0;
    s.query("SELECT count(DISTINCT date) FROM daily_account_valuation_records", {},
            [&](const db::SqliteStatement& row) { n = static_cast<std::size_t>(std::get<std::int64_t>(row.value(0))); });
    return n;
  };
  const std::size_t n = co_await context_->database->run(std::move(job));
  co_return n;
}

// Acts on the valuation rows and leaves the compact forms in the state table. With no rows in the
// table, the series readers above ignore such forms and report nothing.
QCoro::Task<void> ValuationStore::clear() { co_await db::dailyAccountValuationDao(*context_->database).deleteAll(); }

}  // namespace cindral::projection
