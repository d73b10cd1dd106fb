#include "features/dashboard/domain/volatility_index.h"

#include <unordered_set>

#include "features/portfolio/domain/kernel/account_state.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/kernel/number_rules.h"
#include "features/portfolio/domain/symbol_volatility.h"

namespace cindral::dashboard {

namespace {

using kernel::CanonicalFacts;
using kernel::KernelResult;

bool indexable(const CanonicalFacts& facts, const std::string& assetId) {
  const kernel::KernelAsset* asset = facts.assets.find(assetId);
  return asset && !asset->isAlternative && !kernel::isCashPlaceholderSymbol(asset->symbol);
}

struct Collector {
  const CanonicalFacts& facts;
  std::vector<std::string> ids;
  std::unordered_set<std::string> seen;

  void add(const std::string& assetId) {
    if (seen.count(assetId) || !indexable(facts, assetId)) return;
    seen.insert(assetId);
    ids.push_back(assetId);
  }
  void addOpenPositions(const kernel::AccountState& state) {
    for (std::size_t slot = 0; slot < state.positionCount(); ++slot) {
      const kernel::PositionState& p = state.positionAt(slot);
      if (!p.aggregate().quantity.isZero()) add(p.assetId);
    }
  }
};

VolatilityIndex volatilities(const std::vector<std::string>& ids, const KernelResult& result,
                             kernel::SymbolVolatilityService& service, QuoteGroups& groups) {
  VolatilityIndex index;
  if (ids.empty()) return index;
  const CanonicalFacts& facts = result.facts();
  index.reserve(ids.size());
  for (const auto& id : ids) index.put(id, service.volatilityFor(facts.policy.asOf, id, groups.of(facts.quotes, id)));
  return index;
}

}  // namespace

const std::vector<kernel::QuoteObservation>& QuoteGroups::of(const kernel::SharedList<kernel::QuoteObservation>& quotes,
                                                             std::string_view assetId) {
  const auto& list = quotes.shared();
  if (source_.lock() != list) {
    groups_.clear();
    for (const auto& q : *list) {
      auto it = groups_.find(q.assetId);
      if (it == groups_.end()) it = groups_.emplace(q.assetId, std::vector<kernel::QuoteObservation>()).first;
      it->second.push_back(q);
    }
    source_ = list;
  }
  const auto it = groups_.find(assetId);
  return it == groups_.end() ? none_ : it->second;
}

VolatilityIndex buildSymbolVolatilityIndex(const KernelResult& result, kernel::SymbolVolatilityService& service,
                                           QuoteGroups& groups) {
  Collector c{result.facts(), {}, {}};
  for (const auto& [id, state] : result.accountStates()) c.addOpenPositions(state);
  return volatilities(c.ids, result, service, groups);
}

VolatilityIndex buildCumulativePnlVolatilityIndex(const std::optional<std::vector<std::string>>& accountIds,
                                                  const KernelResult& result, kernel::SymbolVolatilityService& service,
                                                  QuoteGroups& groups) {
  const CanonicalFacts& facts = result.facts();
  std::unordered_set<std::string_view> wanted;
  if (accountIds) wanted.insert(accountIds->begin(), accountIds->end());
  auto inScope = [&](std::string_view id) {
    if (accountIds && !wanted.count(id)) return false;
    if (!result.accountStates().contains(id)) return false;
    const kernel::KernelAccount* account = facts.accounts.find(id);
    return account && !account->isArchived && !account->accountingIssue &&
           account->kind != kernel::KernelAccountKind::creditCard;
  };
  Collector c{facts, {}, {}};
  for (const auto& [id, state] : result.accountStates()) {
    if (inScope(id)) c.addOpenPositions(state);
  }
  for (const auto& d : result.disposals()) {
    if (inScope(d.accountId)) c.add(d.assetId);
  }
  return volatilities(c.ids, result, service, groups);
}

}  // namespace cindral::dashboard
