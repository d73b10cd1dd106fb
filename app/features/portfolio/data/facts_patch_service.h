#pragma once
// The canonical facts of the persisted projection, patched where the
// pending markers say the ledger changed (the changed accounts and their
// activities, the changed assets, their quotes and, after a currency-pair
// change, the FX rates) instead of normalising the whole ledger again; and
// the one-entry cache of the latest written facts. Pure: no database, no
// clock, no logging.

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/quote_records.h"
#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/domain/projection/projection_plan.h"

namespace cindral::portfolio {

// A dirty account whose rows were read from a day on only (an edit late in
// a long history): its activities dated before `from` that are not among
// the rows read are the cached ones. The rows read must hold every live row
// of the account with a business day from `from` on, and no change may
// reach back before it.
struct ActivityWindow {
  kernel::KernelDate from;
  // The account's cached activities when the cached facts are a head
  // without activities; else they are taken from the cached facts.
  std::optional<std::vector<kernel::CanonicalActivity>> cached;
};
using ActivityWindows = std::map<std::string, ActivityWindow, std::less<>>;

// Patched facts, or nothing when the markers do not allow a safe patch
// ("@all", another base currency or time zone, an account or asset that
// appeared or vanished without its marker). The cached facts are never
// changed. `activities` holds every row of each dirty account, or for one
// of `windows` its rows from the window on.
std::optional<kernel::CanonicalFacts> patchCachedFacts(const std::vector<db::AccountRecord>& accounts,
                                                       const std::vector<db::ActivityRecord>& activities,
                                                       const std::vector<db::AssetRecord>& assets,
                                                       const kernel::CanonicalFacts& cached,
                                                       const projection::HoldersByAsset& holders,
                                                       const std::vector<projection::ProjectionMarker>& markers,
                                                       const kernel::KernelPolicy& policy,
                                                       const std::vector<db::QuoteRecord>& quotes,
                                                       const ActivityWindows* windows = nullptr);

// The parts of the facts a patch replaces: the activities of the marked
// accounts and of every holder of a changed asset row, and the quotes of
// every marked asset, and the FX rates after a pair's quotes changed. Given
// the head of the facts alone (no activities, quotes or FX rates),
// patchCachedFacts gives the new head with exactly those parts.
struct FactsPatchScope {
  std::set<std::string, std::less<>> accounts;
  std::set<std::string, std::less<>> assets;
  bool fxRates = false;  // a currency pair's quotes changed
};
FactsPatchScope factsPatchScope(const std::vector<projection::ProjectionMarker>& markers,
                                const projection::HoldersByAsset& holders);

// The facts without their activities and quotes.
kernel::CanonicalFacts factsHeadOf(const kernel::CanonicalFacts& facts);

// The account and asset fields that no dirty marker names and that change
// no number (names, groups, classes, sectors, purchase data): the rows'
// values differ from the cached facts'. Rows missing from the facts are
// left to the markers.
bool descriptiveFieldsDiffer(const std::vector<db::AccountRecord>& accounts, const std::vector<db::AssetRecord>& assets,
                             const kernel::CanonicalFacts& facts);
// Those fields of the facts set from the rows, in place.
void refreshDescriptiveFields(kernel::CanonicalFacts& facts, const std::vector<db::AccountRecord>& accounts,
                              const std::vector<db::AssetRecord>& assets);

// The facts of the latest persisted projection by key ("gen:" and the
// generation). One entry: storing evicts the previous one.
class FactsCache {
 public:
  std::shared_ptr<const kernel::CanonicalFacts> get(const std::string& key) const {
    return key_ && *key_ == key ? facts_ : nullptr;
  }
  // With `owner`, the result whose own facts these are (its compiled ledger
  // is then the ledger of these facts).
  void store(std::string key, std::shared_ptr<const kernel::CanonicalFacts> facts,
             kernel::SharedKernelResult owner = nullptr) {
    key_ = std::move(key);
    facts_ = std::move(facts);
    owner_ = owner && &owner->facts() == facts_.get() ? std::move(owner) : nullptr;
  }
  // The result the entry of `key` is the facts of, when it was stored with it.
  kernel::SharedKernelResult ownerOf(const std::string& key) const {
    return key_ && *key_ == key ? owner_ : nullptr;
  }

 private:
  std::optional<std::string> key_;
  std::shared_ptr<const kernel::CanonicalFacts> facts_;
  kernel::SharedKernelResult owner_;
};

inline std::string factsCacheKey(std::int64_t generation) { return "gen:" + std::to_string(generation); }

}  // namespace cindral::portfolio
