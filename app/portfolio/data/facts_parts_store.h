#pragma once
// FactsPartsStore: the facts of the stored projection, in parts (rows of
// projection_state_records beside "@cache").

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/daily_account_valuation_records.h"
#include "core/database/tables/projection_state_records.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/data/projection_store.h"
#include "portfolio/data/projection_write.h"
#include "portfolio/domain/projection/cached_projection.h"
#include "portfolio/domain/projection/projection_plan.h"

namespace cindral::projection {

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


class FactsPartsStore {
 public:
  explicit FactsPartsStore(std::shared_ptr<ProjectionStoreContext> context) : context_(std::move(context)) {}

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

 private:
  std::shared_ptr<ProjectionStoreContext> context_;
};

// A stamp for the facts head of a write that no other write gives.
std::string newFactsStamp();

}  // namespace cindral::projection
