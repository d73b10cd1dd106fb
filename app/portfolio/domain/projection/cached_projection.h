#pragma once
// The projection as the store loaded it, turned back into kernel terms:
// hydration into a kernel result without running the kernel, the merge of
// a run that refolded some accounts, and the portfolio series summed from
// account series.

#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/domain/projection/projection_codec.h"
#include "portfolio/domain/projection/snapshot_payload.h"

namespace cindral::projection {

// What a merge over a cache whose states are still in the store gives a
// write of its result: the order of every account of the result's states
// and the states and disposals (all of them) of the accounts it refolded.
struct MergedStates {
  std::vector<std::string> order;
  kernel::OrderedIdMap<kernel::AccountState> states;
  kernel::OrderedIdMap<std::vector<kernel::LotDisposal>> disposals;
};

// The snapshot payloads a merge splices from the stored ones, by account;
// with the tail of each new payload where the stored tail gave it (the
// writer otherwise reads it off the payload), and the accounts whose new
// payload is the stored one.
struct SplicedPayloads {
  std::unordered_map<std::string, std::string> payloads;
  std::unordered_map<std::string, SnapshotTail> tails;
  std::set<std::string> asStored;
};

// Every stored account's states row text, by account, in the index's order.
using StoredStatesReader = std::function<std::vector<std::pair<std::string, std::string>>()>;

// The stored facts as read: the head (before version 7 the whole facts
// text) and, from version 7, the FX-rate part, every account's activity
// part and every asset's quote part (see facts_codec.h).
struct StoredFactsTexts {
  std::string head;
  std::vector<std::pair<std::string, std::string>> activities;  // account id, text
  std::vector<std::pair<std::string, std::string>> quotes;      // asset id, text
  std::string fxRates;
};

// The facts of stored texts; nothing when they do not read.
std::optional<kernel::CanonicalFacts> assembleStoredFacts(const StoredFactsTexts& texts, bool inParts);

// The stored snapshot tails of some accounts (see snapshotPayloadTail) that
// can be read from a cut: by account the tail's text; and the accounts whose
// tail is missing or was not made of their row as it stands, with the
// stamp of that row (a tail written for that stamp mends it).
struct SnapshotTailRead {
  kernel::OrderedIdMap<std::string> tails;
  std::vector<std::pair<std::string, std::string>> missing;
};

class CachedProjection {
 public:
  // Empty while statesPending (see decodeStates).
  kernel::OrderedIdMap<kernel::AccountState> accountStates;
  // Raw JSON of the document's "accountSnapshots" (read only when the
  // snapshot table is empty).
  std::optional<std::string> snapshotsJson;
  // payload_json of every stored snapshot row, by account; filled from
  // snapshotPayloadReader on first use when that is set (a cache hit
  // leaves the rows in the database until something reads snapshots).
  mutable kernel::OrderedIdMap<std::string> snapshotPayloads;
  mutable std::function<kernel::OrderedIdMap<std::string>()> snapshotPayloadReader;
  // While snapshotPayloadReader is pending: reads one account's payload
  // (nothing without a row), so that a path touching some accounts does not
  // read every row; and whether some stored payload holds snapshots.
  mutable std::function<std::optional<std::string>(const std::string&)> snapshotPayloadOf;
  // The same for several accounts in one read (those without a row left out).
  mutable std::function<kernel::OrderedIdMap<std::string>(const std::vector<std::string>&)> snapshotPayloadsOfAccounts;
  std::optional<bool> storedSnapshotsHeld;
  // While the payloads are pending: reads the stored tails of accounts usable
  // from a cut (see prefetchSnapshotTails).
  mutable std::function<SnapshotTailRead(const std::vector<std::string>&, kernel::KernelDate)> snapshotTailsOf;
  // The accounts of the last prefetchSnapshotTails without a usable stored
  // tail, with the stamp of their row then.
  mutable std::vector<std::pair<std::string, std::string>> snapshotTailsMissing;
  // The stamp of the write this cache's computation makes: the rows that
  // write leaves still read as this cache's snapshots (it rewrites only
  // rows that splice back to the same days), so a result can read them
  // after its own write.
  std::shared_ptr<std::string> writeStamp = std::make_shared<std::string>();
  // The stored document, and the raw text of the facts: inside the
  // document (before version 5) or in `factsText`, read with it.
  std::shared_ptr<const std::string> document;
  std::shared_ptr<const std::string> factsText;
  std::string_view factsJson;
  // Reads the stored facts when factsJson is empty (a cache hit leaves the
  // facts in their rows until something reads them); nothing when they are
  // gone or belong to another generation.
  std::function<std::optional<StoredFactsTexts>()> factsReader;
  // From version 7 the facts are stored in parts and factsJson is their
  // head: the parts are read through factsPartsReader (head left empty).
  bool factsInParts = false;
  std::function<std::optional<StoredFactsTexts>()> factsPartsReader;
  // The stamp the facts head carried when the cache was read.
  std::string factsStamp;
  // From version 6 the states, disposals and issues are kept beside the
  // document: their raw text ({"accountStates", "disposals", "issues"}),
  // read with the rest, or through statesReader on first use (a cache hit
  // leaves them in their row until something reads them); nothing when
  // the row is gone or belongs to another generation.
  mutable std::shared_ptr<const std::string> statesText;
  mutable std::function<std::optional<std::string>()> statesReader;
  // accountStates and disposals are not decoded yet.
  bool statesPending = false;
  // From version 8 (see kStatesIndexScope) the index of the states rows,
  // read with the document, and the rows' texts by account as far as read:
  // through stateRowsReader (the accounts given) when first needed. The
  // reader throws when a row is gone or not the one the index names.
  std::optional<std::vector<StatesIndexEntry>> statesIndex;
  mutable std::unordered_map<std::string, std::string> stateRows;
  mutable std::function<std::unordered_map<std::string, std::string>(const std::vector<std::string>&)>
      stateRowsReader;
  // With stateRowsReader: of the accounts' rows (those not read yet), the
  // texts of the disposals dated on or after each account's day, read from
  // the rows' ends alone (see disposalTextsFromRowEnd); an account whose
  // row's end does not read so is left out. Throws as stateRowsReader does.
  mutable std::function<std::unordered_map<std::string, std::vector<std::string>>(
      const std::vector<std::pair<std::string, kernel::KernelDate>>&)>
      stateRowDisposalsReader;
  // With statesIndex, when set: a merge decodes only the states of the
  // accounts it refolds, and its result reads the others' from this when
  // first asked for.
  StoredStatesReader restOfStates;
  // From version 6 the issues are read from the "@cache" row's own list on
  // first use (through issuesReader) when the load left them there.
  bool issuesPending = false;
  mutable std::function<std::optional<std::string>()> issuesReader;
  // Empty while seriesPending: a cache hit leaves the stored series in the
  // database until something reads them through seriesReader.
  kernel::OrderedIdMap<kernel::ValuationSeries> accountSeries;
  kernel::ValuationSeries portfolioSeries;
  bool seriesPending = false;
  // The series were the ones the last write read back, not read again.
  bool seriesReadBack = false;
  std::function<std::pair<kernel::OrderedIdMap<kernel::ValuationSeries>, kernel::ValuationSeries>()> seriesReader;
  // When set, accountSeries holds the series of some accounts only (and
  // portfolioSeries is empty): every account's series come from it when a
  // merged result's series are first read.
  std::function<kernel::OrderedIdMap<kernel::ValuationSeries>()> restOfSeries;
  // With restOfSeries and no accountSeries at all: the accounts that have
  // stored series (a merge splices the fresh days into those when read).
  std::optional<std::set<std::string>> storedSeriesAccounts;
  // Empty while statesPending.
  std::vector<kernel::LotDisposal> disposals;
  std::vector<kernel::ActivityIssue> issues;
  std::int64_t generation = 0;
  // The generation its states row carries (see ProjectionDocumentInfo).
  std::int64_t statesGeneration = 0;
  std::string asOfKey;  // "" when missing
  int codecVersion = 1;
  std::optional<std::string> zoneId;
  std::chrono::microseconds loadDuration{0};

  // Whether there are facts to read: their text, or a reader of their row.
  bool hasStoredFacts() const { return !factsJson.empty() || static_cast<bool>(factsReader); }
  // The facts decoded from their text (read through factsReader first
  // when needed); nothing when they cannot be read.
  std::optional<kernel::CanonicalFacts> decodeFacts() const;
  // Decoded on first use; null when they cannot be read.
  std::shared_ptr<const kernel::CanonicalFacts> facts() const;
  // The head of the facts alone: policy, accounts, assets and diagnostics,
  // without activities, quotes and (from version 7) FX rates (read through factsReader
  // first when needed); nothing when it cannot be read.
  std::optional<kernel::CanonicalFacts> decodeFactsHead() const;
  // Decoded and expanded to one snapshot per day on first use.
  const kernel::AccountSnapshots& accountSnapshots() const;
  // The expanded snapshots of one account (decoding only that one).
  std::vector<kernel::DailyAccountSnapshot> snapshotsOf(std::string_view accountId) const;
  // Of the expanded snapshots of one account, the last dated before `from`
  // followed by every one dated on or after it; empty when none is dated
  // before `from`. The days before that one are not built.
  std::vector<kernel::DailyAccountSnapshot> snapshotsFrom(std::string_view accountId, kernel::KernelDate from) const;
  // Whether snapshots are stored for at least one account.
  bool hasAccountSnapshots() const;
  // Reads the payloads of the accounts at once while they would otherwise
  // be read one by one.
  void prefetchSnapshotPayloads(const std::vector<std::string>& accountIds) const;
  // Reads the stored tails of the accounts that snapshotsFrom(id, from)
  // can read instead of their whole payloads (the others are read whole).
  // The same accounts and day again read nothing (a revaluation reads them
  // ahead, while the facts are patched).
  void prefetchSnapshotTails(const std::vector<std::string>& accountIds, kernel::KernelDate from) const;
  // Decodes snapshotsFrom(id, from) of the accounts now, so that the next
  // such call of each takes its list instead of decoding it (a revaluation
  // decodes them while the facts are patched: a whole payload is replayed
  // to reach its last days).
  void prefetchSnapshotsFrom(const std::vector<std::string>& accountIds, kernel::KernelDate from) const;
  // snapshotsFrom(id, from) of those accounts whose stored tail reads from
  // their `from`, the tails read at once (the others left out: their whole
  // payloads are not read here).
  std::unordered_map<std::string, std::vector<kernel::DailyAccountSnapshot>> snapshotsFromTails(
      const std::unordered_map<std::string, kernel::KernelDate>& fromOf) const;
  // The payload of one account if it was read already; null otherwise.
  const std::string* loadedSnapshotPayload(std::string_view accountId) const;
  // The stored snapshot payload of one account; null without one.
  const std::string* storedSnapshotPayload(std::string_view accountId) const;
  // The account's stored tail when it reaches back before `start` (see
  // snapshotTailsOf); none without one or that reader.
  std::optional<std::string> storedSnapshotTail(const std::string& accountId, kernel::KernelDate start) const;

  // Fills accountStates and disposals from the states text (read through
  // statesReader first when needed) and clears statesPending; throws when
  // the text cannot be read.
  void decodeStates();
  // The states or the disposals decoded from the states text, leaving the
  // cache as it is (for a result's loaders); throw as decodeStates does.
  kernel::OrderedIdMap<kernel::AccountState> decodedAccountStates() const;
  std::vector<kernel::LotDisposal> decodedDisposals() const;
  // The issues read through issuesReader; throws when they cannot be read.
  std::vector<kernel::ActivityIssue> readIssues() const;
  // Each account's position asset ids (open and closed positions), in the
  // order of the states: of the decoded states, or, while they are pending,
  // read from their text without decoding it; throws as decodeStates does.
  using PositionAssets = std::vector<std::pair<std::string, std::vector<std::string>>>;
  const PositionAssets& positionAssets() const;
  // The stored states and disposals of some accounts (those of them the
  // cache holds), decoded, with the stored text of each state; the others
  // stay as they are. Without `withStates` only the texts of the states are
  // given (and their disposals). Throws as decodeStates does.
  // With `rowTexts` (and without `withStates`) a stored row's state and
  // disposals list are given as views of its text, which the cache holds
  // (disposalsRaw), neither copied nor decoded; the others' are decoded as
  // before.
  struct AccountStatesOf {
    kernel::AccountState state;
    std::vector<kernel::LotDisposal> disposals;
    std::string stateText;
    std::string_view stateView;
    std::string_view disposalsText;
    bool disposalsRaw = false;
  };
  std::unordered_map<std::string, AccountStatesOf> statesOfAccounts(const std::set<std::string>& ids,
                                                                    bool withStates = true,
                                                                    bool rowTexts = false) const;

 private:
  const kernel::OrderedIdMap<std::string>& payloads() const;
  // One account's payload: read alone while the whole map is pending.
  const std::string* payloadOf(std::string_view accountId) const;
  bool payloadsPending() const { return static_cast<bool>(snapshotPayloadReader); }
  // A member of the states text, read and split on first use.
  std::string_view statesMember(std::string_view key) const;

  // From version 8: every row's text read (through stateRowsReader for
  // those not read yet), and every row decoded once for both the states and
  // the disposals (each taken by the first that asks).
  void readStateRows(const std::vector<std::string>& missing) const;
  void readAllStateRows() const;
  void decodeAllStateRows() const;
  struct DecodedRows {
    kernel::OrderedIdMap<kernel::AccountState> states;
    std::vector<kernel::LotDisposal> disposals;
    bool statesTaken = false;
    bool disposalsTaken = false;
  };
  mutable std::optional<DecodedRows> decodedRows_;

  mutable std::optional<std::vector<std::pair<std::string, std::string_view>>> statesMembers_;
  mutable std::optional<PositionAssets> positionAssets_;

  mutable bool factsDecoded_ = false;
  mutable std::shared_ptr<const kernel::CanonicalFacts> decodedFacts_;
  mutable std::optional<kernel::AccountSnapshots> expandedSnapshots_;
  // Payloads read one account at a time (see snapshotPayloadOf).
  mutable std::unordered_map<std::string, std::optional<std::string>> payloadOfAccount_;
  // Tails read by prefetchSnapshotTails, usable for snapshotsFrom's cut of tailCut_.
  mutable std::unordered_map<std::string, std::string> tailOfAccount_;
  mutable kernel::KernelDate tailCut_;
  // The accounts those tails were asked for.
  mutable std::optional<std::vector<std::string>> tailsAskedFor_;
  // Lists decoded by prefetchSnapshotsFrom for the day `decodedFrom_`, each
  // taken by the first snapshotsFrom of its account.
  mutable std::unordered_map<std::string, std::vector<kernel::DailyAccountSnapshot>> decodedFromOf_;
  mutable kernel::KernelDate decodedFrom_;
};

using SharedCachedProjection = std::shared_ptr<const CachedProjection>;

// Per date the plain sums of the base figures of every account valuation
// of that date, statuses and flows combined; scope "@scope".
kernel::ValuationSeries aggregateProjectionSeries(const kernel::OrderedIdMap<kernel::ValuationSeries>& accountSeries,
                                                  const std::string& baseCurrency);
// The same when `earlier` is the sum of series equal to these on every day
// before `from`: its days before `from` are kept, the rest summed again.
kernel::ValuationSeries aggregateProjectionSeriesFrom(
    const kernel::OrderedIdMap<kernel::ValuationSeries>& accountSeries, const std::string& baseCurrency,
    kernel::ValuationSeries earlier, kernel::KernelDate from);

// What a result's series loader gives: the series of the accounts still in
// the ledger, in their order in `all`, and the portfolio series of them.
std::pair<kernel::OrderedIdMap<kernel::ValuationSeries>, kernel::ValuationSeries> ledgerSeriesOf(
    kernel::OrderedIdMap<kernel::ValuationSeries> all, const std::set<std::string>& ledger,
    const std::string& baseCurrency);

// Each state given its account's issues, as a run's state holds them (the
// store keeps them in one list).
void holdIssues(kernel::OrderedIdMap<kernel::AccountState>& states, const std::vector<kernel::ActivityIssue>& issues);

// The series with those of `order` first, in that order (the rest after
// them as they came).
kernel::OrderedIdMap<kernel::ValuationSeries> inOrderOf(kernel::OrderedIdMap<kernel::ValuationSeries> series,
                                                        const std::vector<std::string>& order);

// The cached projection as a kernel result with the given facts; its
// snapshots are decoded only when read.
kernel::SharedKernelResult hydrateCachedProjection(SharedCachedProjection cache, kernel::CanonicalFacts facts);
// The same with facts that come from the loader on first read (and, when
// the cache's series are still pending, with series from its seriesReader).
kernel::SharedKernelResult hydrateCachedProjection(SharedCachedProjection cache, kernel::FactsLoader facts);

// A cache hit: the cache's parts move into the result (nothing else reads
// this cache), and the facts are decoded from the stored text on first
// read; a text that does not decode then throws. Call only with a cache
// that hasStoredFacts().
kernel::SharedKernelResult hydrateCacheHit(std::shared_ptr<CachedProjection> cache);

// The cache overlaid with a run that refolded `refolded`:
// - `startDates`: per refolded account the first day taken from the run
//   (the plan's days); earlier days keep the cached series and snapshots.
// - `restartDays`: the day each account's run began from its seed (the day
//   after the keyframe); accounts without one were projected from their
//   beginning. Cached issues of events before that day are not reproduced
//   by the run and are kept, unless their activity is gone from the facts.
kernel::SharedKernelResult mergeProjection(const CachedProjection& cache, const kernel::KernelResult& partial,
                                           const std::unordered_map<std::string, kernel::KernelDate>& startDates,
                                           kernel::CanonicalFacts facts, const std::set<std::string>& refolded,
                                           const std::unordered_map<std::string, kernel::KernelDate>& restartDays);

// The same merge of a cache that nothing else reads any more: its series,
// states, disposals and issues move into the result, and the snapshots are
// spliced only when a reader asks for them. With the cache's restOfStates
// set, the states and disposals of the accounts not refolded are read when
// the result's are first asked for, and `mergedStates` receives what a
// write of the result needs of them. With `payloads`, the stored
// snapshot payload of every refolded account with a start date, spliced as
// persisting the result would write it, is put there (an account whose
// payload cannot be spliced is left out; the writer compacts its days).
// With `ledger`, the one `facts` compile to: the result holds it instead
// of compiling them on first read.
kernel::SharedKernelResult mergeProjectionConsuming(std::shared_ptr<CachedProjection> cache,
                                                    kernel::SharedKernelResult partial,
                                                    const std::unordered_map<std::string, kernel::KernelDate>& startDates,
                                                    kernel::CanonicalFacts facts, const std::set<std::string>& refolded,
                                                    const std::unordered_map<std::string, kernel::KernelDate>& restartDays,
                                                    SplicedPayloads* payloads = nullptr,
                                                    std::shared_ptr<const kernel::OrderedIdMap<kernel::ValuationSeries>>*
                                                        mergedSeries = nullptr,
                                                    std::shared_ptr<const MergedStates>* mergedStates = nullptr,
                                                    std::shared_ptr<const kernel::CompiledLedger> ledger = nullptr);

// The same merge with the head of the new facts only (policy, accounts and
// diagnostics are read of it): the result's facts come from `loader` on
// first read, and the refolded accounts' activities are those given. When
// the cache's restOfSeries is set, `mergedSeries` receives the merged
// series of the accounts the cache held series of (those a write of the
// result needs). Of the accounts in `windowed` only the activities from
// some day before their restart are given: a cached issue of an activity
// not among them is one of an earlier day, and stays.
kernel::SharedKernelResult mergeProjectionConsuming(std::shared_ptr<CachedProjection> cache,
                                                    kernel::SharedKernelResult partial,
                                                    const std::unordered_map<std::string, kernel::KernelDate>& startDates,
                                                    const kernel::CanonicalFacts& head, kernel::FactsLoader loader,
                                                    const std::vector<kernel::CanonicalActivity>& refoldedActivities,
                                                    const std::set<std::string>& refolded,
                                                    const std::unordered_map<std::string, kernel::KernelDate>& restartDays,
                                                    SplicedPayloads* payloads = nullptr,
                                                    std::shared_ptr<const kernel::OrderedIdMap<kernel::ValuationSeries>>*
                                                        mergedSeries = nullptr,
                                                    const std::set<std::string>& windowed = {},
                                                    std::shared_ptr<const MergedStates>* mergedStates = nullptr);

// Of `candidates` (refolded accounts with start dates), those that merging
// the run would leave as the cache holds them: the same final state, the
// same disposals from the start on, the same issues after the merge's rule
// and the stored snapshots from the start (the stored tails read where they
// reach back to it, else the whole payloads). `activities`
// and `windowed` are what the merge is given. None while the cache's states
// or issues are not decoded.
std::set<std::string> accountsLeftAsCached(const CachedProjection& cache, const kernel::KernelResult& run,
                                           const std::unordered_map<std::string, kernel::KernelDate>& startDates,
                                           const std::unordered_map<std::string, kernel::KernelDate>& restartDays,
                                           const std::set<std::string>& candidates,
                                           const std::vector<kernel::CanonicalActivity>& activities,
                                           const std::set<std::string>& windowed = {});

}  // namespace cindral::projection
