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
                                               const KernelPolicy& policy, const std::vector<db::QuoteRecord>& quotes,
                                               const ActivityWindows* windows) {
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

  // The windowed dirty accounts (only those the cached facts know) and the
  // ids of the rows read of them.
  std::map<std::string_view, const ActivityWindow*> windowOf;
  if (windows) {
    for (const auto& [id, window] : *windows) {
      if (!dirty.contains(id)) continue;
      if (!cached.accounts.contains(id)) return std::nullopt;
      windowOf.emplace(id, &window);
    }
  }
  std::unordered_set<std::string_view> readIds;
  if (!windowOf.empty()) {
    for (const auto& a : activities) {
      if (windowOf.contains(a.accountId)) readIds.insert(a.id);
    }
  }
  // A windowed account's cached activity that stays: dated before its
  // window and not read again.
  auto keptOfWindow = [&](const CanonicalActivity& a, const ActivityWindow& w) {
    return a.date < w.from && !readIds.contains(a.id.view());
  };
  std::unordered_set<std::string_view> keptIds;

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
      if (!dirty.contains(a.accountId)) {
        joined.push_back(a);
      } else if (auto w = windowOf.find(a.accountId.view()); w != windowOf.end() && !w->second->cached &&
                                                             keptOfWindow(a, *w->second)) {
        keptIds.insert(a.id.view());
        joined.push_back(a);
      }
    }
    for (const auto& [id, w] : windowOf) {
      if (!w->cached) continue;
      for (const CanonicalActivity& a : *w->cached) {
        if (a.accountId.view() != id || !keptOfWindow(a, *w)) continue;
        keptIds.insert(a.id.view());
        joined.push_back(a);
      }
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
    if (!cached.quotes.find(id)) continue;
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
    {
      // Rows come in runs of one asset: its mark is looked up once a run.
      std::string_view runAsset;
      bool runMarked = false;
      bool first = true;
      for (const auto& q : quotes) {
        if (first || q.assetId != runAsset) {
          first = false;
          runAsset = q.assetId;
          runMarked = markedAssets.contains(q.assetId);
        }
        if (!runMarked) continue;
        if (!keptBefore.empty() && keptCachedDay(q.assetId, kernelQuoteDayOf(q.day).date())) continue;
        rows.push_back(q);
      }
    }
    CanonicalFacts part = normalizeKernelFacts({}, {}, patchedAssets, {}, policy, mapKernelQuotes(rows));
    quoteDiagnostics = std::move(part.diagnostics);
    // The cached blocks and the fresh ones (normalisation orders those by
    // asset id, then day) merged by asset id, the list being in that order:
    // an unmarked asset's block is kept as it is (shared, not copied), a
    // marked one keeps its cached rows before its kept day, and the fresh
    // rows of an asset join them by day, the cached first on a tie. This is
    // the list a full build gives.
    const std::vector<QuoteStore::Block>& cachedBlocks = cached.quotes.blocks();
    const std::vector<QuoteStore::Block>& freshBlocks = part.quotes.blocks();
    std::vector<QuoteStore::Block> blocks;
    blocks.reserve(cachedBlocks.size() + freshBlocks.size());
    bool changed = false;
    // The rows of a cached block that stay, in order.
    std::vector<std::uint32_t> kept;
    auto keptRows = [&](const AssetQuotes& block) {
      kept.clear();
      const bool marked = markedAssets.contains(block.assetId().view());
      auto it = marked ? keptBefore.find(block.assetId().view()) : keptBefore.end();
      for (std::size_t i = 0; i < block.size(); ++i) {
        if (!marked || (it != keptBefore.end() && block.day(i) < it->second)) kept.push_back(static_cast<std::uint32_t>(i));
      }
    };
    // The kept rows of `was` and the rows of `now` (when given) by day, a
    // kept row first on a tie.
    auto joined = [&](const QuoteStore::Block& was, const QuoteStore::Block* fresh) -> QuoteStore::Block {
      const AssetQuotes* now = fresh ? fresh->get() : nullptr;
      const std::size_t n = now ? now->size() : 0;
      if (n == 0 && kept.size() == was->size()) return was;
      if (kept.empty() && now) return *fresh;
      AssetQuotes::Builder out(was->assetId());
      out.reserve(kept.size() + n);
      std::size_t i = 0;
      std::size_t j = 0;
      while (i < kept.size() || j < n) {
        if (j < n && (i == kept.size() || now->day(j) < was->day(kept[i]))) {
          out.add(now->at(j++));
        } else {
          out.add(was->at(kept[i++]));
        }
      }
      return out.finish();
    };
    auto c = cachedBlocks.begin();
    auto f = freshBlocks.begin();
    while (c != cachedBlocks.end() || f != freshBlocks.end()) {
      if (f != freshBlocks.end() && (c == cachedBlocks.end() || (*f)->assetId() < (*c)->assetId())) {
        blocks.push_back(*f++);
        changed = true;
        continue;
      }
      const bool withFresh = f != freshBlocks.end() && (*f)->assetId() == (*c)->assetId();
      keptRows(**c);
      QuoteStore::Block block = joined(*c, withFresh ? &*f : nullptr);
      // Rows written again as they stood (a close saved unchanged) keep the
      // cached block: nothing after it need be valued again.
      if (block != *c && AssetQuotes::sameRows(*block, **c)) block = *c;
      changed = changed || block != *c;
      blocks.push_back(std::move(block));
      ++c;
      if (withFresh) ++f;
    }
    // Nothing of the marked assets on either side: the cached list as it is.
    out.quotes = changed ? QuoteStore(std::move(blocks)) : cached.quotes;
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

  // Of a windowed account, the cached diagnostics of the kept activities
  // stay (one of an activity that did not count carries its day); the
  // account's own come again with the rows read.
  auto keptOfWindowedAccount = [&](const KernelDiagnostic& d) {
    if (!d.activityId || readIds.contains(*d.activityId)) return false;
    auto w = windowOf.find(*d.accountId);
    if (w == windowOf.end()) return false;
    return d.date ? *d.date < w->second->from : keptIds.contains(*d.activityId);
  };
  for (const auto& d : cached.diagnostics) {
    if (d.accountId && dirty.contains(*d.accountId) && !keptOfWindowedAccount(d)) continue;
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
