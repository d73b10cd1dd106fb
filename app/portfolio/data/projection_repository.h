#pragma once
// ProjectionRepository: the persisted projection in the database: the
// "@cache" state row with the stored projection document, the dirty
// markers and per-account issue rows beside it, keyframes, compacted daily
// snapshots, daily account valuations, lots and disposals. All of it is
// derived and can be cleared and rebuilt from the ledger.
//
// Operations are tasks on the owner (UI) thread; each statement runs on the
// database's worker. Database errors surface as failed tasks.

#include <QCoroTask>

#include <chrono>
#include <cstdint>
#include <memory>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/daily_account_valuation_records.h"
#include "core/database/tables/projection_state_records.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/domain/projection/cached_projection.h"
#include "portfolio/domain/projection/projection_plan.h"

namespace cindral::projection {

struct KeyframeSeed {
  kernel::KernelDate date;  // the keyframe's day; the refold starts the day after
  kernel::AccountState state;
};

struct WriteSummary {
  std::string mode;  // "full" or "dirty"
  int accounts = 0;
  int rows = 0;
  std::chrono::microseconds duration{0};  // from the start to the end of the valuation write
  // Each step of the write, for profiling: keyframes, snapshots, lots,
  // valuations, the "@cache" row (with the document's size) and the issues.
  std::chrono::microseconds keyframes{0};
  std::chrono::microseconds snapshots{0};
  std::chrono::microseconds lots{0};
  std::chrono::microseconds valuations{0};
  std::chrono::microseconds document{0};  // encoding the "@cache" document
  std::chrono::microseconds cacheRow{0};  // writing it
  std::chrono::microseconds issues{0};
  std::size_t documentBytes = 0;
  std::size_t keyframeBytes = 0;
  std::size_t snapshotBytes = 0;
};

using StartDayMap = std::unordered_map<std::string, kernel::KernelDate>;

struct PersistOptions {
  // Restart keyframes of the run, by account.
  std::shared_ptr<const kernel::OrderedIdMap<kernel::Keyframes>> keyframes;
  bool persistLots = true;
  bool persistSnapshots = true;
  // The machine's zone id recorded with the stored days; the system zone
  // when empty.
  std::string zoneId;
  // A write with start days: snapshot payloads made already (spliced from
  // the stored ones), by account; the other written accounts' snapshots are
  // compacted from the result.
  std::unordered_map<std::string, std::string> snapshotPayloads;
  // Those payloads are every written account's that has snapshots: none is
  // compacted from the result.
  bool snapshotPayloadsComplete = false;
  // Of those payloads, the tails made already (see SplicedPayloads), and
  // the accounts whose payload is the one stored.
  std::unordered_map<std::string, SnapshotTail> snapshotTails;
  std::set<std::string> snapshotPayloadsAsStored;
  // A write with start days: the facts parts that changed. Without it every
  // part is written from the result's facts.
  struct FactsDelta {
    // The accounts whose activity part and the assets whose quote part are
    // replaced (removed when `facts` holds nothing of them).
    std::set<std::string, std::less<>> accounts;
    std::set<std::string, std::less<>> assets;
    // Whether the FX-rate part is replaced.
    bool fxRates = false;
    // The head of the new facts (policy, accounts, assets and diagnostics)
    // with at least those accounts' activities, those assets' quotes and,
    // when replaced, the FX rates; read instead of the result's facts.
    std::shared_ptr<const kernel::CanonicalFacts> facts;
  };
  std::optional<FactsDelta> factsDelta;
  // A write with start days: the series of the written accounts, read
  // instead of the result's (which may still be in the store).
  std::shared_ptr<const kernel::OrderedIdMap<kernel::ValuationSeries>> writtenSeries;
  // Which states a write with start days writes: every account's, only
  // the written accounts' (the result keeps the cached states of the
  // others), or none (the result has the cached states and disposals: a
  // revaluation, a facts-only refresh). A row whose text stays the same is
  // left as it is.
  enum class StatesWritten { all, writtenAccounts, none };
  StatesWritten statesWritten = StatesWritten::all;
  // The generation of the stored states index the cache was read from:
  // the rows it lists are kept only while the store still holds it (the
  // write otherwise writes every account's row from the result).
  std::optional<std::int64_t> statesGeneration;
  // With writtenAccounts: the result's states as the merge gave them,
  // read instead of the result's (which may come from the store).
  std::shared_ptr<const MergedStates> mergedStates;
  // A write with start days: the markers its computation consumes, cleared
  // in the write's own transaction (so only when the write succeeds, and
  // with one commit instead of two).
  std::vector<ProjectionMarker> consume;
  // The stamp written with the facts head (a fresh one when empty); the
  // loaders below that were given it accept the store this write leaves.
  std::string stamp;
};

// Keyframe rows that restore lots and the totals of closed positions; rows
// of an older version hold positions as one stand-in lot (1) or lack the
// closed positions (2) and never seed a refold. A row of version 3 holds
// the account state's text, of version 4 the same text deflated and in
// Base64, and from version 5 (the version written) the state's binary form
// (binaryAccountState, made by the run as it takes each keyframe) as a
// BLOB: a full write otherwise writes and deflates hundreds of MB of text.
// Rows of the three versions seed. The bytes are not deflated: on one core
// that costs more than writing the third it saves, and a BLOB is a third
// smaller than Base64. Shown by bench_projection BM_FullRunAndPersist.
inline constexpr std::int64_t kLotKeyframeVersion = 3;
inline constexpr std::int64_t kDeflatedKeyframeVersion = 4;
inline constexpr std::int64_t kBinaryKeyframeVersion = 5;

// The state of a stored keyframe payload (the bytes of its TEXT or BLOB)
// of `version`; nothing for a version that does not seed or a payload that
// does not read.
std::optional<kernel::AccountState> keyframeState(const std::string& accountId, std::string_view payload,
                                                  std::int64_t version);
// The account state text of such a payload (what accountStateText writes
// for its state); nothing as above.
std::optional<std::string> keyframeText(std::string_view payload, std::int64_t version);

// The rows beside "@cache" that held its facts and its quote-version table
// up to codec version 6 (the version of the "@cache" row they belong to as
// their version; a later layout writes other rows, and a facts row of
// another generation reads as missing facts).
inline constexpr std::string_view kLegacyFactsScope = "@facts:5";
inline constexpr std::string_view kLegacyQuoteVersionsScope = "@quoteVersions:5";
// From codec version 7 the facts are stored in parts (facts_codec.h): the
// head in "@facts:7", the FX rates in "@facts:7:fx", each account's activities in "@facts:7:a:" and the
// account id, each asset's quotes in "@facts:7:q:" and the asset id. The
// quote-version table is no longer stored: it is the quotes' closes,
// currencies and sources by day, which the quote parts hold. A write with
// start days rewrites the head and the parts of what changed; the head's
// fingerprint column holds the stamp of its last write. From codec version
// 9 the activity, quote and FX-rate parts are in their binary form, as
// BLOBs (the head stays JSON text); the same rows of the JSON form still
// read.
inline constexpr std::string_view kFactsScope = "@facts:7";
inline constexpr std::string_view kFactsActivitiesPrefix = "@facts:7:a:";
inline constexpr std::string_view kFactsQuotesPrefix = "@facts:7:q:";
inline constexpr std::string_view kFactsFxScope = "@facts:7:fx";
// From codec version 6: the result's states, disposals and issues beside
// the "@cache" row (same generation), and each account's valuation series
// in its compact stored form ("@series:6:" and the account id), written in
// the same transaction as the account's valuation rows.
inline constexpr std::string_view kLegacyStatesScope = "@states:6";
inline constexpr std::string_view kSeriesScopePrefix = "@series:6:";
// From codec version 8 each account's state and disposals are in a row of
// their own ("@states:8:" and the account id) and "@states:8" is the index
// of those rows (see StatesIndexEntry). The index row has the generation
// the document names; each row the one its entry gives. A write with start
// days rewrites the rows of its accounts and the index.
inline constexpr std::string_view kStatesIndexScope = "@states:8";
inline constexpr std::string_view kStatesRowPrefix = "@states:8:";

class ProjectionRepository {
 public:
  explicit ProjectionRepository(std::shared_ptr<db::AppDatabase> database);

  // The "@cache" row without its stored document (which can be large), or
  // nothing.
  QCoro::Task<std::optional<db::ProjectionStateRecord>> state();
  // Nothing without a "@cache" row, a readable document or valuation rows.
  // The facts are read with the rest.
  QCoro::Task<SharedCachedProjection> load();
  // The same, owned by the caller alone (a cache hit moves its parts out).
  // Without `readAll` the facts and the snapshot rows stay in the database:
  // the cache's readers read them on first use, waiting for the database
  // (so never on the database's own thread), or readDeferred() does.
  // With `seriesLater` (and `readAll`) the series still stay in the
  // database (see seriesOfAccounts and storedSeriesReader).
  // With `statesLater` (and `readAll`) the states text is read but not
  // decoded (see CachedProjection::decodeStates and positionAssets); with
  // `seriesLater` too, the states rows of version 8 stay in the database
  // (read through the cache's stateRowsReader, waiting for the database).
  QCoro::Task<std::shared_ptr<CachedProjection>> loadOwned(bool readAll = false, bool seriesLater = false,
                                                           bool statesLater = false);
  // Reads what a cache loaded without `readAll` left in the database;
  // without a facts row of its generation the cache is left without facts.
  // The states are decoded too (on the database's worker) unless
  // `decodeStates` is false: their text is then only read.
  QCoro::Task<void> readDeferred(CachedProjection& cache, bool decodeStates = true);
  // The cache's facts, read and decoded on the database's worker when they
  // are still in their row (off the owner thread); null when they cannot
  // be read.
  QCoro::Task<std::shared_ptr<const kernel::CanonicalFacts>> decodedFacts(const CachedProjection& cache);
  // The whole facts of the store as a later write with `stamp` leaves them
  // (or as they are now, with the cache's own stamp): the stored parts
  // except those `delta` replaces, and the delta's. Reads the database
  // (waiting for it; never on the database's own thread); throws when the
  // head carries neither stamp (another write came in between).
  kernel::FactsLoader factsLoader(const CachedProjection& cache, const PersistOptions::FactsDelta& delta,
                                  std::string stamp);
  // Every stored account series as the store is now or as a later write
  // with `stamp` leaves it, read when called (waiting for the database, as
  // factsLoader); throws when another write came in between.
  std::function<kernel::OrderedIdMap<kernel::ValuationSeries>()> storedSeriesReader(const CachedProjection& cache,
                                                                                    std::string stamp);
  // Every stored account's states row text, in the index's order, as the
  // store is now or as a later write with `stamp` leaves it, read when
  // called (waiting for the database, as factsLoader); throws when another
  // write came in between or a row is not the one its index names.
  StoredStatesReader storedStatesReader(const CachedProjection& cache, std::string stamp);
  // Of the accounts, those with stored valuation rows.
  QCoro::Task<std::set<std::string>> accountsWithSeries(std::vector<std::string> accounts);
  // The accounts' activities as the cache's facts parts hold them (an
  // account without a part has none); nothing when the stored facts are no
  // longer the cache's or a part does not read.
  QCoro::Task<std::optional<std::unordered_map<std::string, std::vector<kernel::CanonicalActivity>>>>
  storedActivitiesOf(const CachedProjection& cache, std::vector<std::string> accounts);
  // The assets' quotes as the cache's facts parts hold them, one block of
  // each asset with a part; nothing when the stored facts are no longer the
  // cache's or a part does not read.
  QCoro::Task<std::optional<std::vector<kernel::QuoteStore::Block>>> storedQuotesOf(const CachedProjection& cache,
                                                                                   std::vector<std::string> assets);
  // The number of quotes in the cache's stored quote parts but those of
  // `except` (counted in their text, not read).
  QCoro::Task<std::size_t> storedQuoteCount(const CachedProjection& cache, std::set<std::string, std::less<>> except);
  // The number of days with a stored valuation of some account.
  QCoro::Task<std::size_t> storedDayCount();
  // Writes the snapshot tails of the accounts whose tail the cache found
  // missing or stale and whose whole payload it read since, for rows that
  // still stand as they were then.
  QCoro::Task<void> mendSnapshotTails(const CachedProjection& cache);
  // Marker rows (not "@cache") with a dirty day, by scope then version.
  QCoro::Task<std::vector<ProjectionMarker>> pendingMarkers();
  // Clears account markers and deletes the others, each only when its row
  // still has the version that was read.
  QCoro::Task<void> consumeMarkers(std::vector<ProjectionMarker> markers);
  QCoro::Task<void> recordFailedMarkers(std::vector<ProjectionMarker> markers);
  QCoro::Task<void> saveFailure(std::int64_t generation, std::string message);
  // "@all" dirty from the day (kept when earlier).
  QCoro::Task<void> markDirty(db::UnixTime from);
  QCoro::Task<void> clear();
  QCoro::Task<void> rebuild();
  // The account's latest lot-keeping keyframe dated before `before`.
  QCoro::Task<std::optional<KeyframeSeed>> keyframeSeed(std::string accountId, kernel::KernelDate before);
  // The same for several accounts (each with its day), read in one job and
  // decoded side by side; an account without a seed is left out.
  QCoro::Task<std::unordered_map<std::string, KeyframeSeed>> keyframeSeeds(
      std::vector<std::pair<std::string, kernel::KernelDate>> before);
  // Of the accounts, those whose stored valuation rows from their day on
  // and keyframes from their run's first one on are exactly what writing
  // the run would leave (a refold replays transfer partners that it mostly
  // leaves as they were).
  QCoro::Task<std::set<std::string>> rowsUnchangedByRun(StartDayMap starts, kernel::SharedKernelResult run,
                                                        std::string baseCurrency);

  // Writes a kernel result. Without start days everything is replaced;
  // with them only those accounts, their valuations from their day on.
  QCoro::Task<void> persist(std::string asOfKey, std::string baseCurrency, std::optional<StartDayMap> startDates,
                            std::string fingerprint, std::int64_t generation, kernel::SharedKernelResult result,
                            PersistOptions options = {});

  const std::optional<WriteSummary>& lastWrite() const noexcept { return lastWrite_; }
  // (persist with start days: every step in one transaction on the
  // database's worker, so a failed step leaves the store as it was.)
  const std::shared_ptr<db::AppDatabase>& database() const noexcept { return database_; }

 private:
  QCoro::Task<void> persistDirty(std::string asOfKey, std::string baseCurrency, StartDayMap startDates,
                                 std::string fingerprint, std::int64_t generation, kernel::SharedKernelResult result,
                                 PersistOptions options);

  std::shared_ptr<db::AppDatabase> database_;
  std::optional<WriteSummary> lastWrite_;
  // The database's worker thread, known from the first load.
  std::thread::id worker_;
};

// A stamp for the facts head of a write that no other write gives.
std::string newFactsStamp();

// ------------------------------------------------------- exposed for tests

// The stored day of a kernel date: its local midnight.
db::UnixTime storedDay(kernel::KernelDate date);
// The local calendar date of a stored time.
kernel::KernelDate localDateOf(db::UnixTime time);
// "acct-1_20240305".
std::string valuationRowId(const std::string& accountId, kernel::KernelDate date);
db::DailyAccountValuationRecordsCompanion valuationRow(const kernel::DailyValuation& v, const std::string& baseCurrency,
                                                        db::UnixTime writeTime);
// Per-account series and the "@scope" series of stored valuation rows, fed
// one row at a time (rows of one account in date order need no sort).
class StoredSeriesBuilder {
 public:
  // The number of rows an account will get, so its list grows once.
  void reserve(const std::string& accountId, std::size_t count);
  void add(const db::DailyAccountValuationRecord& row);
  // A new valuation at the end of the account's list, built in place for
  // the caller to fill (scope and currency set).
  kernel::DailyValuation& append(std::string_view accountId, std::string_view accountCurrency,
                                 std::string_view baseCurrency);
  bool hasRows() const { return !accounts_.empty(); }
  // The base currency of the first row fed.
  const std::string& baseCurrency() const noexcept { return base_; }
  std::pair<kernel::OrderedIdMap<kernel::ValuationSeries>, kernel::ValuationSeries> finish() &&;
  // The account series alone, without the "@scope" series.
  kernel::OrderedIdMap<kernel::ValuationSeries> finishAccounts() &&;

 private:
  kernel::OrderedIdMap<kernel::ValuationSeries> accounts_;
  std::unordered_map<std::string, std::size_t> counts_;
  std::string base_;
  kernel::SharedString lastScope_;
  kernel::SharedString lastCurrency_;
};

// Per-account series and the "@scope" series of stored valuation rows.
std::pair<kernel::OrderedIdMap<kernel::ValuationSeries>, kernel::ValuationSeries> buildStoredSeries(
    const std::vector<db::DailyAccountValuationRecord>& rows);

}  // namespace cindral::projection
