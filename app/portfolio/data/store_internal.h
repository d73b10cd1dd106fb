#pragma once
// Helpers the table families of the stored projection share (internal to
// portfolio/data): each family's file defines its own; the whole-projection
// load and write reach into every family.

#include <sqlcipher/sqlite3.h>

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/lot_disposal_records.h"
#include "core/database/tables/lot_records.h"
#include "core/database/tables/projection_snapshot_records.h"
#include "portfolio/data/facts_parts_store.h"
#include "portfolio/data/keyframe_store.h"
#include "portfolio/data/projection_write.h"
#include "portfolio/data/state_row_store.h"
#include "portfolio/data/stored_rows.h"
#include "portfolio/data/valuation_store.h"
#include "portfolio/data/stored_series_codec.h"
#include "portfolio/domain/projection/cached_projection.h"

namespace cindral::projection::detail {

// The short names (DatabaseSession, UnixTime, the kernel's types) come with
// stored_rows.h.

// ------------------------------------------------ shared by every family

constexpr const char* kStateTable = "projection_state_records";

constexpr const char* kStateValuations = "daily_account_valuation_records";

// The page cache of a full write, in KiB (as PRAGMA cache_size takes it:
// negative). The write of a never-computed ledger runs while its result is
// shown, at the program's peak: with 32 MB instead of 64 the 200,000-activity
// cold start peaked 30-40 MB lower and its write took as long (2.5-3.0 s;
// bench_window BM_Window/200k/cold).
constexpr std::int64_t kFullWriteCacheKib = -32768;

std::chrono::microseconds since(Clock::time_point start);

std::string systemZoneId();

// Runs one write to the state table whose values `bind` binds (texts
// without a copy, as they outlive the call).
void writeBound(DatabaseSession& s, const char* sql, const std::function<void(sqlite3_stmt*)>& bind);

// How a side row's text is stored: as TEXT (JSON) or as a BLOB (bytes).
enum class SideRowForm : bool { text, blob };

// Upsert of a row that holds one stored text beside the "@cache" row, of
// the same generation; bound without a copy.
void writeSideRow(DatabaseSession& s, std::string_view scope, std::int64_t generation, const std::string& text,
                  UnixTime writeTime, SideRowForm form = SideRowForm::text);

// The version of a state row, without reading its texts (the "@cache" row
// holds the issue list: megabytes on a large ledger).
std::optional<std::int64_t> stateVersionOf(DatabaseSession& s, std::string_view scope);

// The facts or quote-version row of the cached projection: its generation
// and rowid when it holds text.
std::optional<std::pair<std::int64_t, std::int64_t>> sideRowOf(DatabaseSession& s, std::string_view scope);

// Runs `read` on the database's worker and waits for its value: the job
// hands the value over itself, so a waiting owner thread needs no turn of
// its event loop. On the worker it would wait for itself, so it refuses.
template <class T, class Read>
T waitForWorker(const std::shared_ptr<db::AppDatabase>& database, std::thread::id worker, Read read) {
  if (std::this_thread::get_id() == worker) {
    throw std::logic_error("the cached projection cannot be read on the database's own thread");
  }
  return database->runBlocking(std::move(read));
}

// The first scope after every scope that starts with `prefix`.
std::string prefixEnd(std::string prefix);

// Whether the stored row `rowid` of `table` holds `payload` in `column`,
// stored as `type`.
bool storedPayloadIs(DatabaseSession& s, std::string_view table, std::string_view column, std::int64_t rowid,
                     int type, std::string_view payload);

// --------------------- the "@cache" row, markers, issues and states rows

// The members a reader needs of a document this code wrote, found without
// scanning the whole text: the facts and the quote table come first and
// make up nearly all of it. A key written with unescaped quotes cannot
// occur inside a string, so the last ',"accountStates":' is the member
// unless an id inside the later members has that name; the tail after it
// must then read as exactly the members written after it, up to the end.
// Nothing when anything does not fit; the caller scans the whole document.
std::optional<std::vector<std::pair<std::string, std::string_view>>> documentTail(std::string_view text);

// Each account's issues row (one for every account of the facts); a row
// whose list is already the stored one is left as it is.
void writeAccountIssueRows(DatabaseSession& s, const OrderedIdMap<kernel::KernelAccount>& accounts,
                           const IssueListTexts& texts, UnixTime writeTime);

// Upsert of the "@cache" row; the document is bound without a copy.
void writeCacheRow(DatabaseSession& s, std::int64_t generation, const std::string& issues,
                   const std::string& document, const std::string& fingerprint, UnixTime writeTime);

// The "@cache" row's generation and stored document, without its other
// (large) columns.
struct CacheHead {
  std::int64_t version = 0;
  std::optional<std::string> document;
};

std::optional<CacheHead> cacheHeadOf(DatabaseSession& s);

// The issue list of the "@cache" row of `generation`, as storedFactsOf.
std::optional<std::string> storedIssuesOf(DatabaseSession& s, std::int64_t generation);

// The stored states text of `generation` (before version 8), as
// storedFactsOf.
std::optional<std::string> storedStatesOf(DatabaseSession& s, std::int64_t generation);

std::string stateRowScope(std::string_view accountId);

// The generation and rowid of every account's states row that holds text.
std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>> stateRowsOf(DatabaseSession& s);

// The stored index of the states rows: its generation and entries; nothing
// without one that reads.
std::optional<std::pair<std::int64_t, std::vector<StatesIndexEntry>>> storedStatesIndex(DatabaseSession& s);

// Whether every row the index lists holds text of the generation it names.
bool stateRowsMatch(const std::vector<StatesIndexEntry>& index,
                    const std::unordered_map<std::string, std::pair<std::int64_t, std::int64_t>>& rows);

// The texts of the accounts' states rows while the index of `generation`
// (as `index` lists it) is the stored one and each row the one it names;
// throws otherwise (another write came in between).
std::unordered_map<std::string, std::string> storedStateRowsOf(DatabaseSession& s, std::int64_t generation,
                                                               const std::vector<StatesIndexEntry>& index,
                                                               const std::vector<std::string>& ids);

// Of a states row, the texts of its disposals dated on or after `from`,
// read from the row's end through a blob handle (the bytes before are not
// copied); nothing when its end does not read so (see
// disposalTextsFromRowEnd).
std::optional<std::vector<std::string>> storedDisposalTextsFrom(DatabaseSession& s, std::int64_t rowid,
                                                                KernelDate from);

// Every states row goes, of this layout and the earlier one.
void deleteAllStateRows(DatabaseSession& s);

// An account's row as a write would store it.
struct StateRowText {
  std::string id;
  std::string text;
  std::vector<std::string> assets;
  std::string digest;
};

StateRowText stateRowText(const std::string& id, const AccountState& state,
                          const std::vector<const LotDisposal*>& disposals);

// The rows of a result's states, in its order: each account's state with
// its disposals.
std::vector<StateRowText> stateRowTexts(const KernelResult& r);

// The disposals of each account, in their order in `all` (which must
// outlive it); none for an account without.
class DisposalsByAccount {
 public:
  explicit DisposalsByAccount(const std::vector<LotDisposal>& all);
  const std::vector<const LotDisposal*>& of(std::string_view accountId) const;

 private:
  std::unordered_map<std::string_view, std::vector<const LotDisposal*>> byAccount_;
};

void consumeMarkersIn(DatabaseSession& s, const std::vector<ProjectionMarker>& markers);

// Marker rows (not "@cache") with a dirty day, by scope then version.
std::vector<ProjectionMarker> pendingMarkersIn(DatabaseSession& s);

// ----------------------------------------------------------- facts parts

// The scope of the facts head (or whole facts) of a codec version.
std::string_view factsScopeOf(int codecVersion);

// The stored facts head (before version 7 the whole facts text) of
// `generation`; nothing when the row is missing or was written by another
// generation (a newer write, or a torn older one).
std::optional<std::string> storedFactsHeadOf(DatabaseSession& s, std::int64_t generation, int codecVersion);

// The stamp of the facts head, "" when it has none.
std::string storedFactsStampOf(DatabaseSession& s);

// The facts parts of version 7 (the head left empty): the FX rates and
// every account's and asset's part.
StoredFactsTexts storedFactsPartsOf(DatabaseSession& s);

// The stored facts of `generation`: the head and, from version 7, every part.
std::optional<StoredFactsTexts> storedFactsOf(DatabaseSession& s, std::int64_t generation, int codecVersion);

// The facts rows of a write: with `delta` its head and the parts it
// replaces, else every row of the facts anew (the rows of earlier layouts
// go too). `stamp` goes with the head.
void writeFactsRows(DatabaseSession& s, const CanonicalFacts& facts, const PersistOptions::FactsDelta* delta,
                    std::int64_t generation, UnixTime writeTime, const std::string& stamp, std::size_t& bytes);

// A stamp no earlier write gave (the time, the process and a counter).
std::string freshFactsStamp();

// Every facts row anew, as writeFactsRows without a delta, the parts made
// in groups on threads of their own while the earlier ones go in.
void writeAllFactsRows(DatabaseSession& s, const CanonicalFacts& facts, std::int64_t generation, UnixTime writeTime,
                       const std::string& stamp, std::size_t& bytes);

// ------------------------------------------------------------- keyframes

// Keyframe rows of the version written, each payload bound as a BLOB as it
// is; a row of the same account and day is replaced.
class KeyframeInserter {
 public:
  explicit KeyframeInserter(DatabaseSession& s) : session_(s) {
    static constexpr const char* sql =
        "INSERT INTO projection_keyframe_records (account_id, date, payload_json, version, created_at) "
        "VALUES (?1, ?2, ?3, ?4, ?5) ON CONFLICT (account_id, date) DO UPDATE SET payload_json = "
        "excluded.payload_json, version = excluded.version, created_at = excluded.created_at";
    sqlite3* handle = s.connection().handle();
    if (sqlite3_prepare_v2(handle, sql, -1, &stmt_, nullptr) != SQLITE_OK) {
      throw db::SqliteError(sqlite3_extended_errcode(handle), sqlite3_errmsg(handle), sql);
    }
  }
  KeyframeInserter(const KeyframeInserter&) = delete;
  KeyframeInserter& operator=(const KeyframeInserter&) = delete;
  ~KeyframeInserter() { sqlite3_finalize(stmt_); }

  void add(const std::string& accountId, UnixTime date, std::string_view payload, UnixTime createdAt) {
    sqlite3_bind_text64(stmt_, 1, accountId.data(), accountId.size(), SQLITE_STATIC, SQLITE_UTF8);
    sqlite3_bind_int64(stmt_, 2, date.seconds());
    sqlite3_bind_blob64(stmt_, 3, payload.data(), payload.size(), SQLITE_STATIC);
    sqlite3_bind_int64(stmt_, 4, kBinaryKeyframeVersion);
    sqlite3_bind_int64(stmt_, 5, createdAt.seconds());
    const int rc = sqlite3_step(stmt_);
    sqlite3* handle = session_.connection().handle();
    const int code = sqlite3_extended_errcode(handle);
    const std::string message = rc == SQLITE_DONE ? std::string() : std::string(sqlite3_errmsg(handle));
    sqlite3_reset(stmt_);
    sqlite3_clear_bindings(stmt_);
    if (rc != SQLITE_DONE) throw db::SqliteError(code, message, "INSERT INTO projection_keyframe_records");
    written_ = true;
  }

  void finish() {
    if (written_) session_.markWritten("projection_keyframe_records");
    written_ = false;
  }

 private:
  DatabaseSession& session_;
  sqlite3_stmt* stmt_ = nullptr;
  bool written_ = false;
};

// The payloads of a run's keyframes: the bytes the run made as it took
// them; those of the few without (states of aggregates without positions)
// are made here.
class KeyframePayloads {
 public:
  const std::string& of(const kernel::Keyframe& frame) {
    if (const std::string* bytes = frame.storedBytes()) return *bytes;
    return made_.emplace_back(binaryAccountState(frame.state()));
  }

 private:
  std::deque<std::string> made_;
};

// The bytes of a payload cell: the text of the older versions, the BLOB of
// the binary one; nothing for a cell of another type.
std::optional<std::string_view> payloadBytes(const db::SqliteStatement& row, int column);

// The keyframes of a write with start days: those of the run; an earlier
// run's from a start on no longer describe the account.
void writeDirtyKeyframes(DatabaseSession& tx, const PersistOptions& options, WriteSummary& w, UnixTime writeTime,
                         const std::vector<std::pair<std::string, KernelDate>>& order);

// ------------------------------------ valuations and their stored series

// The stored valuation rows by date, each read straight into its place in
// the account's list: no record in between, one decimal parse per cell.
// Cells that do not read fail as a mapped row would. With `accountId` only
// that account's rows.
void readStoredValuations(DatabaseSession& s, StoredSeriesBuilder& builder, const std::string* accountId = nullptr);

// The stored series of the cache of `generation`; throws when the cache
// was replaced meanwhile or its rows are gone.
std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries> storedSeriesOf(DatabaseSession& s,
                                                                          std::int64_t generation);

// The years a series row can stand for (four digits keep the rows of an
// account in year order).
bool chunkableYear(int year);

// The stored seconds of the first day of a year and of the next.
std::pair<std::int64_t, std::int64_t> yearRange(int year);

// Every series row of the account from `fromYear` on (all of them without).
void deleteSeriesRows(DatabaseSession& s, std::string_view accountId, std::optional<int> fromYear = std::nullopt);

// The stored form of an account's year, or nothing.
std::optional<std::string> seriesRowOf(DatabaseSession& s, std::string_view accountId, int year);

// The number and the first and last stored day of an account's valuation
// rows in [from, to); nothing when a day is not an integer.
std::optional<StoredSeriesShape> tableShapeOf(DatabaseSession& s, std::string_view accountId, std::int64_t from,
                                              std::int64_t to);

// Writes the year's form when it describes the year's rows in the table
// exactly, and removes it otherwise (the reader then reads those rows).
void keepSeriesRowIfExact(DatabaseSession& s, std::string_view accountId, int year, const StoredSeriesEncoder& encoder,
                          std::int64_t generation, UnixTime writeTime);

// Every account's stored series, ordered as reading all rows by date, then
// account id, gives them: from the accounts' compact stored forms where
// those match the account's valuation rows (their number, first and last
// day), from the rows otherwise. Nothing when there are no rows.
std::optional<std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries>> readSeriesWithStoredForms(
    DatabaseSession& s);
// The series a load reads (readSeriesWithStoredForms), read back right
// after a write of some accounts committed, for the next load to take
// instead of reading and decoding every account's rows again: one edit
// waits for that load (bench_portfolio_data BM_OneEditOnTheScaledLedger),
// while the write runs behind the published result. Kept for the store
// of one "@cache" generation and facts stamp, and taken only while every
// account's valuation rows have the number, first and last day they had.
struct SeriesReadBack {
  struct Shape {
    std::string accountId;
    std::int64_t rows = 0;
    std::int64_t firstDay = 0;
    std::int64_t lastDay = 0;
    friend bool operator==(const Shape&, const Shape&) = default;
  };
  std::int64_t generation = 0;
  std::string factsStamp;
  std::vector<Shape> shapes;
  OrderedIdMap<ValuationSeries> accounts;
  ValuationSeries portfolio;
};
// At most this much of series is kept beside the published result (a
// larger ledger's next load reads them again).
inline constexpr std::size_t kSeriesReadBackMaxBytes = std::size_t{48} << 20;
// Replaces the context's read-back with the series the store holds now
// (none without a facts stamp, or over kSeriesReadBackMaxBytes).
void keepSeriesReadBack(DatabaseSession& s, ProjectionStoreContext& context);
// The read-back when it is of this generation and stamp and the rows still
// have its shapes, moved out of the context (which keeps none after).
std::optional<std::pair<OrderedIdMap<ValuationSeries>, ValuationSeries>> takeSeriesReadBack(
    DatabaseSession& s, ProjectionStoreContext& context, std::int64_t generation, const std::string& factsStamp);

// The same without the portfolio's series, and the base currency to sum
// it in (aggregateProjectionSeries), for a caller that sums it elsewhere.
std::optional<std::pair<OrderedIdMap<ValuationSeries>, std::string>> readAccountSeriesWithStoredForms(
    DatabaseSession& s);
// storedSeriesOf's account series and base currency.
std::pair<OrderedIdMap<ValuationSeries>, std::string> storedAccountSeriesOf(DatabaseSession& s,
                                                                            std::int64_t generation);

// A full write's valuations and the accounts' compact series, built on
// the worker a row at a time.
void writeAllValuations(DatabaseSession& s, const KernelResult& r, const SharedKernelResult& result,
                        const PersistOptions& options, WriteSummary& summary, UnixTime writeTime,
                        std::vector<std::string_view>& rewritten, std::int64_t generation, const std::string& base,
                        int count);

// ---------------------------------------------------- lots and disposals

std::string methodOf(const CanonicalFacts& facts, const std::string& accountId);

db::LotRecordsCompanion lotRow(const std::string& accountId, const PositionState& p, const Lot& lot,
                               UnixTime writeTime);

db::LotDisposalRecordsCompanion disposalRow(const std::string& accountId, const LotDisposal& d,
                                            const std::string& method, UnixTime writeTime);

// A full write's lots and disposals, built a row at a time as the
// valuations; rows equal to those stored stay.
void writeAllLots(DatabaseSession& s, const KernelResult& r, const SharedKernelResult& result,
                  const PersistOptions& options, WriteSummary& summary, UnixTime writeTime,
                  std::vector<std::string_view>& rewritten, std::int64_t generation);

// --------------------------------------------- snapshots and their tails

// The payload of every stored snapshot row, by account.
OrderedIdMap<std::string> snapshotPayloadsOf(DatabaseSession& s);

// Which snapshot tails a write made.
enum class TailsWritten : bool { some, all };

// Before the "@cache" row of `generation` is written: the tails stay trusted
// when they were (or when the write made all of them).
void carrySnapshotTailTrust(DatabaseSession& s, std::int64_t generation, TailsWritten written, UnixTime writeTime);

void removeSnapshotTails(DatabaseSession& s);

// The tail of the account's payload as its row now stands (`stamp`, when
// given, must still be the row's); no tail when the payload is in another
// layout.
void putSnapshotTail(DatabaseSession& s, const std::string& accountId, const std::optional<SnapshotTail>& tail,
                     UnixTime writeTime, const std::optional<std::string>& expected = std::nullopt);

// Of the accounts, the tails usable from `cut` (see SnapshotTailRead).
SnapshotTailRead snapshotTailsOf(DatabaseSession& s, const std::vector<std::string>& accountIds, KernelDate cut);

DirectRows<db::ProjectionSnapshotRecordsCompanion> snapshotRows(DatabaseSession& s,
                                                                const db::ProjectionSnapshotRecordsTable& t);

// The snapshots of a write with start days: the payloads made already as
// they are, the others compacted from the result.
void writeDirtySnapshots(DatabaseSession& tx, const KernelResult& r, const SharedKernelResult& result,
                         const PersistOptions& options, WriteSummary& w, UnixTime writeTime, std::int64_t generation,
                         const std::set<std::string>& accounts);
}  // namespace cindral::projection::detail
