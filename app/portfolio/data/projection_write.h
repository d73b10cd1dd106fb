#pragma once
// What a write of the projection takes and reports.

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/domain/projection/cached_projection.h"
#include "portfolio/domain/projection/projection_plan.h"

namespace cindral::projection {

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
  // A full write's end: the foreign-key check of the rewritten tables, and
  // the commit (the write's pages reach the file).
  std::chrono::microseconds checks{0};
  std::chrono::microseconds commit{0};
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
  // A write with start days: once committed, the series are read back in
  // its job for the next load that reads them whole (a computation with a
  // facts cache), which then takes them instead of reading them itself.
  bool readSeriesBack = false;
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

}  // namespace cindral::projection
