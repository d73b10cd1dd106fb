#include "features/portfolio/data/facts_patch_service.h"

#include <algorithm>
#include <future>
#include <set>
#include <unordered_map>
#include <unordered_set>

#include "features/portfolio/data/kernel_input_mapper.h"
#include "features/portfolio/domain/kernel/normalize.h"

namespace cindral::portfolio {

using namespace cindral::kernel;
using projection::classifyScope;
using projection::MarkerScopeKind;

namespace {

void append(Diagnostics& into, Diagnostics&& more) {
  into.insert(into.end(), std::make_move_iterator(more.begin()), std::make_move_iterator(more.end()));
}

// The fields the row triggers do not watch; the kernel reads none of them
// for a number.
bool sameDescriptive(const KernelAccount& a, const KernelAccount& b) {
  return a.name == b.name && a.groupName == b.groupName;
}
bool sameDescriptive(const KernelAsset& a, const KernelAsset& b) {
  return a.name == b.name && a.assetClass == b.assetClass && a.sector == b.sector && a.country == b.country &&
         a.subType == b.subType && a.linkedLiabilityId == b.linkedLiabilityId && a.riskCategory == b.riskCategory &&
         a.customGroup == b.customGroup && a.purchasePrice == b.purchasePrice && a.purchaseDate == b.purchaseDate;
}
void copyDescriptive(KernelAccount& into, KernelAccount&& from) {
  into.name = std::move(from.name);
  into.groupName = std::move(from.groupName);
}
void copyDescriptive(KernelAsset& into, KernelAsset&& from) {
  into.name = std::move(from.name);
  into.assetClass = std::move(from.assetClass);
  into.sector = std::move(from.sector);
  into.country = std::move(from.country);
  into.subType = std::move(from.subType);
  into.linkedLiabilityId = std::move(from.linkedLiabilityId);
  into.riskCategory = std::move(from.riskCategory);
  into.customGroup = std::move(from.customGroup);
  into.purchasePrice = std::move(from.purchasePrice);
  into.purchaseDate = std::move(from.purchaseDate);
}

}  // namespace

FactsPatchScope factsPatchScope(const std::vector<projection::ProjectionMarker>& markers,
                                const projection::HoldersByAsset& holders) {
  FactsPatchScope scope;
  for (const auto& m : markers) {
    switch (classifyScope(m.scope)) {
      case MarkerScopeKind::asset: {
        const std::string id(*projection::scopeAssetId(m.scope));
        if (auto it = holders.find(id); it != holders.end()) scope.accounts.insert(it->second.begin(), it->second.end());
        scope.assets.insert(id);
        break;
      }
      case MarkerScopeKind::quote:
        scope.assets.emplace(*projection::scopeAssetId(m.scope));
        break;
      case MarkerScopeKind::fx:
        scope.assets.emplace(*projection::scopeAssetId(m.scope));
        scope.fxRates = true;
        break;
      case MarkerScopeKind::account:
        scope.accounts.insert(m.scope);
        break;
      case MarkerScopeKind::all:
      case MarkerScopeKind::reserved:
        break;
    }
  }
  return scope;
}

CanonicalFacts factsHeadOf(const CanonicalFacts& facts) {
  CanonicalFacts head;
  head.policy = facts.policy;
  head.accounts = facts.accounts;
  head.assets = facts.assets;
  head.fxRates = facts.fxRates;
  head.diagnostics = facts.diagnostics;
  return head;
}

bool descriptiveFieldsDiffer(const std::vector<db::AccountRecord>& accounts, const std::vector<db::AssetRecord>& assets,
                             const CanonicalFacts& facts) {
  // Row by row: one mapped value at a time, no copy of the lists.
  for (const db::AccountRecord& row : accounts) {
    const KernelAccount* cached = facts.accounts.find(row.id);
    if (!cached) continue;
    const std::vector<KernelAccount> mapped = mapKernelAccounts({row});
    if (!sameDescriptive(mapped.front(), *cached)) return true;
  }
  for (const db::AssetRecord& row : assets) {
    const KernelAsset* cached = facts.assets.find(row.id);
    if (!cached) continue;
    const std::vector<KernelAsset> mapped = mapKernelAssets({row});
    if (!sameDescriptive(mapped.front(), *cached)) return true;
  }
  return false;
}

void refreshDescriptiveFields(CanonicalFacts& facts, const std::vector<db::AccountRecord>& accounts,
                              const std::vector<db::AssetRecord>& assets) {
  for (const db::AccountRecord& row : accounts) {
    KernelAccount* cached = facts.accounts.find(row.id);
    if (!cached) continue;
    std::vector<KernelAccount> mapped = mapKernelAccounts({row});
    copyDescriptive(*cached, std::move(mapped.front()));
  }
  for (const db::AssetRecord& row : assets) {
    KernelAsset* cached = facts.assets.find(row.id);
    if (!cached) continue;
    std::vector<KernelAsset> mapped = mapKernelAssets({row});
    copyDescriptive(*cached, std::move(mapped.front()));
  }
}

std::optional<CanonicalFacts> patchCachedFacts(const std::vector<db::AccountRecord>& accounts,
                                               const std::vector<db::ActivityRecord>& activities,
                                               const std::vector<db::AssetRecord>& assets,
                                               const CanonicalFacts& cached, const projection::HoldersByAsset& holders,
                                               const std::vector<projection::ProjectionMarker>& markers,
                                               const KernelPolicy& policy, const std::vector<db::QuoteRecord>& quotes) {
  std::set<std::string, std::less<>> markedAccounts;
  std::set<std::string, std::less<>> markedAssets;
  std::vector<std::string> assetMarkers;  // "a:" ids, in marker order
  // The earliest day a quote marker names, by asset.
  std::unordered_map<std::string, KernelDate> quoteDays;
  auto noteQuoteDay = [&](const projection::ProjectionMarker& m) {
    const std::string id(*projection::scopeAssetId(m.scope));
    auto [it, fresh] = quoteDays.emplace(id, m.dirtyFrom);
    if (!fresh) it->second = std::min(it->second, m.dirtyFrom);
  };
  bool fxChanged = false;
  for (const auto& m : markers) {
    switch (classifyScope(m.scope)) {
      case MarkerScopeKind::all:
        return std::nullopt;
      case MarkerScopeKind::asset:
        assetMarkers.emplace_back(*projection::scopeAssetId(m.scope));
        markedAssets.emplace(*projection::scopeAssetId(m.scope));
        break;
      case MarkerScopeKind::quote:
        markedAssets.emplace(*projection::scopeAssetId(m.scope));
        noteQuoteDay(m);
        break;
      case MarkerScopeKind::fx:
        markedAssets.emplace(*projection::scopeAssetId(m.scope));
        noteQuoteDay(m);
        fxChanged = true;
        break;
      case MarkerScopeKind::reserved:
        break;
      case MarkerScopeKind::account:
        markedAccounts.insert(m.scope);
        break;
    }
  }
  if (cached.policy.baseCurrency != policy.baseCurrency || cached.policy.timezone != policy.timezone) {
    return std::nullopt;
  }

  // Accounts and assets that appeared or vanished must carry their marker.
  std::unordered_map<std::string_view, const db::AccountRecord*> accountRows;
  for (const auto& a : accounts) accountRows.emplace(a.id, &a);
  for (const auto& a : accounts) {
    if (!cached.accounts.contains(a.id) && !markedAccounts.contains(a.id)) return std::nullopt;
  }
  for (const auto& [id, _] : cached.accounts) {
    if (!accountRows.contains(id) && !markedAccounts.contains(id)) return std::nullopt;
  }
  std::unordered_map<std::string_view, const db::AssetRecord*> assetRows;
  for (const auto& a : assets) assetRows.emplace(a.id, &a);
  for (const auto& a : assets) {
    if (!cached.assets.contains(a.id) && !markedAssets.contains(a.id)) return std::nullopt;
  }
  for (const auto& [id, _] : cached.assets) {
    if (!assetRows.contains(id) && !markedAssets.contains(id)) return std::nullopt;
  }

  CanonicalFacts out;
  out.policy = policy;

  // Assets: marked ones replaced in place, appended when new, removed when gone.
  std::unordered_map<std::string, KernelAsset> freshAssets;
  {
    std::vector<db::AssetRecord> rows;
    for (const auto& id : markedAssets) {
      if (auto it = assetRows.find(id); it != assetRows.end()) rows.push_back(*it->second);
    }
    for (auto& a : mapKernelAssets(rows)) freshAssets.emplace(a.id, std::move(a));
  }
  out.assets.reserve(cached.assets.size() + freshAssets.size());
  for (const auto& [id, asset] : cached.assets) {
    if (!markedAssets.contains(id)) {
      out.assets.put(id, asset);
    } else if (auto it = freshAssets.find(id); it != freshAssets.end()) {
      out.assets.put(id, it->second);
    }
  }
  for (const auto& id : markedAssets) {
    if (out.assets.contains(id)) continue;
    if (auto it = freshAssets.find(id); it != freshAssets.end()) out.assets.put(id, it->second);
  }
  std::vector<KernelAsset> patchedAssets;
  patchedAssets.reserve(out.assets.size());
  for (const auto& [_, asset] : out.assets) patchedAssets.push_back(asset);

  // Dirty accounts: the marked ones and every holder of a changed asset row.
  std::set<std::string, std::less<>> dirty(markedAccounts.begin(), markedAccounts.end());
  for (const auto& assetId : assetMarkers) {
    if (auto it = holders.find(assetId); it != holders.end()) dirty.insert(it->second.begin(), it->second.end());
  }
  std::vector<db::AccountRecord> dirtyRows;
  for (const auto& a : accounts) {
    if (dirty.contains(a.id)) dirtyRows.push_back(a);
  }
  std::unordered_map<std::string, KernelAccount> freshAccounts;
  for (auto& a : mapKernelAccounts(dirtyRows)) freshAccounts.emplace(a.id, std::move(a));
  for (const auto& [id, account] : cached.accounts) {
    if (!dirty.contains(id)) {
      out.accounts.put(id, account);
    } else if (auto it = freshAccounts.find(id); it != freshAccounts.end()) {
      out.accounts.put(id, it->second);
    }
  }
  for (const auto& a : dirtyRows) {
    if (!out.accounts.contains(a.id)) out.accounts.put(a.id, freshAccounts.at(a.id));
  }

  Diagnostics activityDiagnostics;
  // Unchanged activities are copied beside the quotes' patch (both copies
  // are large and read nothing of each other).
  std::future<std::vector<CanonicalActivity>> keptActivities;
  if (dirty.empty()) {
    keptActivities = std::async(std::launch::async, [&cached] { return cached.activities; });
  } else {
    std::vector<db::ActivityRecord> dirtyActivities;
    for (const auto& a : activities) {
      if (dirty.contains(a.accountId)) dirtyActivities.push_back(a);
    }
    std::vector<KernelAccount> dirtyAccounts;
    for (const auto& a : dirtyRows) dirtyAccounts.push_back(freshAccounts.at(a.id));
    CanonicalFacts part =
        normalizeKernelFacts(dirtyAccounts, mapKernelActivities(dirtyActivities), patchedAssets, {}, policy, {});
    std::vector<CanonicalActivity> joined;
    joined.reserve(cached.activities.size() + part.activities.size());
    for (const auto& a : cached.activities) {
      if (!dirty.contains(a.accountId)) joined.push_back(a);
    }
    for (auto& a : part.activities) joined.push_back(std::move(a));
    out.activities = resequenceCanonicalActivities(joined);
    activityDiagnostics = std::move(part.diagnostics);
  }

  // An asset whose quotes alone changed (its row unchanged, on both sides)
  // keeps its cached observations before the first marked day: each day's
  // observation and diagnostics come from that day's rows only. Two days of
  // margin, as the markers count days in the ledger's zone. Only where the
  // cached facts hold the asset's quotes: a head alone holds none.
  std::unordered_map<std::string_view, KernelDate> keptBefore;
  for (const auto& [id, day] : quoteDays) {
    if (std::find(assetMarkers.begin(), assetMarkers.end(), id) != assetMarkers.end()) continue;
    if (!cached.assets.contains(id) || !assetRows.contains(id)) continue;
    auto it = std::lower_bound(cached.quotes.begin(), cached.quotes.end(), id,
                               [](const QuoteObservation& q, const std::string& asset) { return q.assetId < asset; });
    if (it == cached.quotes.end() || it->assetId != id) continue;
    keptBefore.emplace(id, day.plusDays(-2));
  }
  auto keptCachedDay = [&](std::string_view asset, KernelDate day) {
    auto it = keptBefore.find(asset);
    return it != keptBefore.end() && day < it->second;
  };

  Diagnostics quoteDiagnostics;
  if (markedAssets.empty()) {
    out.quotes = cached.quotes;
  } else {
    std::vector<db::QuoteRecord> rows;
    for (const auto& q : quotes) {
      if (!markedAssets.contains(q.assetId)) continue;
      if (!keptBefore.empty() && keptCachedDay(q.assetId, kernelQuoteDayOf(q.day).date())) continue;
      rows.push_back(q);
    }
    CanonicalFacts part = normalizeKernelFacts({}, {}, patchedAssets, {}, policy, mapKernelQuotes(rows));
    auto byAssetThenDay = [](const QuoteObservation& a, const QuoteObservation& b) {
      if (a.assetId != b.assetId) return a.assetId < b.assetId;
      return a.day < b.day;
    };
    std::vector<QuoteObservation> fresh(part.quotes.begin(), part.quotes.end());
    std::stable_sort(fresh.begin(), fresh.end(), byAssetThenDay);
    // Nothing of the marked assets on either side (a renamed asset without
    // quotes): the cached list as it is, found without copying it.
    bool anyMarkedCached = false;
    for (const auto& id : markedAssets) {
      auto it = std::lower_bound(cached.quotes.begin(), cached.quotes.end(), id,
                                 [](const QuoteObservation& q, const std::string& asset) { return q.assetId < asset; });
      // Past the days an asset keeps (its observations are by day).
      while (it != cached.quotes.end() && it->assetId == id && keptCachedDay(id, it->day)) ++it;
      if (it != cached.quotes.end() && it->assetId == id) {
        anyMarkedCached = true;
        break;
      }
    }
    if (!anyMarkedCached && fresh.empty()) {
      out.quotes = cached.quotes;
      quoteDiagnostics = std::move(part.diagnostics);
    } else {
      // The cached list is in order and grouped by asset, and the marked
      // assets' observations form blocks of their own: one pass that drops the
      // marked blocks and merges the fresh ones in keeps the order of a full
      // build (an asset's mark is looked up once per block, not per day).
      std::vector<QuoteObservation> joined;
      joined.reserve(cached.quotes.size() + fresh.size());
      bool anyCached = false;
      bool first = true;
      std::string_view blockAsset;
      bool blockMarked = false;
      std::optional<KernelDate> blockKeptBefore;
      auto next = fresh.begin();
      for (const auto& q : cached.quotes) {
        if (first || q.assetId != blockAsset) {
          first = false;
          blockAsset = q.assetId;
          blockMarked = markedAssets.contains(q.assetId);
          blockKeptBefore.reset();
          if (auto it = blockMarked ? keptBefore.find(blockAsset) : keptBefore.end(); it != keptBefore.end()) {
            blockKeptBefore = it->second;
          }
        }
        if (blockMarked && !(blockKeptBefore && q.day < *blockKeptBefore)) {
          anyCached = true;
          continue;
        }
        while (next != fresh.end() && byAssetThenDay(*next, q)) joined.push_back(std::move(*next++));
        joined.push_back(q);
      }
      while (next != fresh.end()) joined.push_back(std::move(*next++));
      // Nothing of the marked assets on either side: the cached list as it is.
      out.quotes = anyCached || !fresh.empty() ? SharedList<QuoteObservation>(std::move(joined)) : cached.quotes;
      quoteDiagnostics = std::move(part.diagnostics);
    }
  }

  // FX rates after a pair changed: from the quote rows of the pair assets,
  // exactly as a full build reads them, so a patch reproduces it.
  Diagnostics fxDiagnostics;
  if (!fxChanged) {
    out.fxRates = cached.fxRates;
  } else {
    CanonicalFacts part = normalizeKernelFacts({}, {}, patchedAssets, mapKernelFxRates(assets, quotes), policy, {});
    out.fxRates = std::move(part.fxRates);
    fxDiagnostics = std::move(part.diagnostics);
  }

  for (const auto& d : cached.diagnostics) {
    if (d.accountId && dirty.contains(*d.accountId)) continue;
    // Quote diagnostics carry their day.
    if (d.assetId && markedAssets.contains(*d.assetId) && !(d.date && keptCachedDay(*d.assetId, *d.date))) continue;
    out.diagnostics.push_back(d);
  }
  if (keptActivities.valid()) out.activities = keptActivities.get();
  append(out.diagnostics, std::move(activityDiagnostics));
  append(out.diagnostics, std::move(quoteDiagnostics));
  append(out.diagnostics, std::move(fxDiagnostics));
  return out;
}

}  // namespace cindral::portfolio
