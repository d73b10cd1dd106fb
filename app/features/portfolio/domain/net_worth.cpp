#include "features/portfolio/domain/net_worth.h"

#include <algorithm>
#include <unordered_map>

#include "core/money/currency.h"
#include "features/portfolio/domain/allocation.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::kernel {

namespace {

// The value of one alternative position in `target`, or none without a rate.
std::optional<Decimal> inCurrency(const KernelResult& result, const Decimal& value, const std::string& from,
                                  const std::string& target, KernelDate day, bool normalizeEqual) {
  if (from == target) return normalizeEqual ? normalizeKernelDecimal(value) : value;
  const std::optional<Decimal> rate = result.surfaces().fx.rate(from, target, day);
  if (!rate) return std::nullopt;
  return normalizeKernelDecimal(value * *rate);
}

// Alternative assets of one account over the days of the history, from the
// snapshot of each day (or, for an account without snapshots, its final
// positions).
class AlternativeWalk {
 public:
  AlternativeWalk(const KernelResult& result, const std::string& accountId) : result_(result) {
    const CanonicalFacts& facts = result.facts();
    if (!facts.accounts.find(accountId)) return;
    snapshots_ = result.accountSnapshots().find(accountId);
    if (snapshots_ && snapshots_->empty()) snapshots_ = nullptr;
    if (!snapshots_) {
      if (const AccountState* state = result.accountStates().find(accountId)) {
        for (std::size_t slot = 0; slot < state->positionCount(); ++slot) {
          const PositionState& p = state->positionAt(slot);
          if (const KernelAsset* a = alternativeAsset(p.assetId)) {
            finalPositions_.push_back(Held{a, p.currency, p.quantity()});
          }
        }
      }
    }
  }

  // The base value on `day`; days must not decrease between calls.
  Decimal valueOn(KernelDate day) {
    if (!snapshots_) return sum(finalPositions_, day);
    while (next_ < snapshots_->size() && (*snapshots_)[next_].date() <= day) ++next_;
    if (next_ == 0) return Decimal();
    const DailyAccountSnapshot& s = (*snapshots_)[next_ - 1];
    auto [it, added] = bodies_.try_emplace(s.body().get());
    if (added) {
      for (const PositionSnapshot& p : s.positions()) {
        if (const KernelAsset* a = alternativeAsset(p.assetId)) it->second.push_back(Held{a, p.currency, p.quantity});
      }
    }
    return sum(it->second, day);
  }

 private:
  struct Held {
    const KernelAsset* asset;
    std::string currency;
    Decimal quantity;
  };

  const KernelAsset* alternativeAsset(const std::string& assetId) const {
    const KernelAsset* a = result_.facts().assets.find(assetId);
    return (a && a->isAlternative) ? a : nullptr;
  }

  Decimal sum(const std::vector<Held>& held, KernelDate day) const {
    Decimal total;
    const std::string& base = result_.facts().policy.baseCurrency;
    for (const Held& h : held) {
      const std::optional<Decimal> value = alternativePositionValue(result_, *h.asset, h.currency, h.quantity, day);
      if (!value) continue;
      if (auto b = inCurrency(result_, *value, normalizeCurrencyCode(h.currency), base, day, true)) total += *b;
    }
    return total;
  }

  const KernelResult& result_;
  const std::vector<DailyAccountSnapshot>* snapshots_ = nullptr;
  std::size_t next_ = 0;
  std::vector<Held> finalPositions_;
  std::unordered_map<const SnapshotBody*, std::vector<Held>> bodies_;
};

bool anyAlternative(const CanonicalFacts& facts) {
  for (const auto& [id, asset] : facts.assets) {
    if (asset.isAlternative) return true;
  }
  return false;
}

}  // namespace

std::pair<Decimal, Decimal> alternativeValues(const std::string& accountId, KernelDate day,
                                              const KernelResult& result) {
  const CanonicalFacts& facts = result.facts();
  const KernelAccount* account = facts.accounts.find(accountId);
  const AccountState* state = result.accountStates().find(accountId);
  Decimal inAccount;
  Decimal inBase;
  if (!account || !state) return {inAccount, inBase};
  for (std::size_t slot = 0; slot < state->positionCount(); ++slot) {
    const PositionState& p = state->positionAt(slot);
    const KernelAsset* asset = facts.assets.find(p.assetId);
    if (!asset || !asset->isAlternative) continue;
    const std::optional<Decimal> value = alternativePositionValue(result, *asset, p.currency, p.quantity(), day);
    if (!value) continue;
    const std::string pc = normalizeCurrencyCode(p.currency);
    if (auto a = inCurrency(result, *value, pc, account->currency, day, false)) inAccount += *a;
    if (auto b = inCurrency(result, *value, pc, facts.policy.baseCurrency, day, false)) inBase += *b;
  }
  return {inAccount, inBase};
}

NetWorthBreakdown buildNetWorth(const KernelResult& result, const std::optional<std::vector<std::string>>& accountIds) {
  const CanonicalFacts& facts = result.facts();
  const KernelDate day = facts.policy.asOf;
  NetWorthBreakdown out;
  for (const auto& [id, account] : facts.accounts) {
    if (accountIds && std::find(accountIds->begin(), accountIds->end(), id) == accountIds->end()) continue;
    const ValuationSeries* series = result.accountSeries().find(id);
    const DailyValuation* v = series ? series->last() : nullptr;
    if (!v) continue;
    const Decimal alternatives = alternativeValues(id, day, result).second;
    const Decimal lineValue = v->totalValueBase + alternatives;
    const Decimal& liability = v->liabilityBalanceBase;
    if (liability.isPositive()) {
      out.assets += lineValue + liability;
      out.liabilities += liability;
    } else if (lineValue.isNegative()) {
      out.liabilities += lineValue.abs();
    } else {
      out.assets += lineValue;
    }
    out.lines.push_back(NetWorthLine{account.name, lineValue, liability.isPositive() || lineValue.isNegative()});
  }
  std::stable_sort(out.lines.begin(), out.lines.end(),
                   [](const NetWorthLine& a, const NetWorthLine& b) { return a.value.abs() > b.value.abs(); });
  return out;
}

NetWorthHistory buildNetWorthHistory(const KernelResult& result, std::optional<KernelDate> firstDay,
                                     std::optional<KernelDate> lastDay) {
  const CanonicalFacts& facts = result.facts();
  NetWorthHistory out;
  out.baseCurrency = facts.policy.baseCurrency;
  const bool alternatives = anyAlternative(facts);

  struct Walk {
    const KernelAccount* account;
    const std::vector<DailyValuation>* valuations;
    std::size_t next = 0;
    std::optional<AlternativeWalk> alternatives;
  };
  std::vector<Walk> walks;
  for (const auto& [id, account] : facts.accounts) {
    const ValuationSeries* series = result.accountSeries().find(id);
    if (!series || series->valuations.empty()) continue;
    Walk w{&account, &series->valuations, 0, std::nullopt};
    if (alternatives && account.kind != KernelAccountKind::creditCard) w.alternatives.emplace(result, id);
    walks.push_back(std::move(w));
  }

  for (const DailyValuation& p : result.portfolioSeries().valuations) {
    if ((firstDay && p.date < *firstDay) || (lastDay && p.date > *lastDay)) continue;
    Decimal portfolio;
    Decimal alternativeValue;
    Decimal liabilities;
    for (Walk& w : walks) {
      while (w.next < w.valuations->size() && (*w.valuations)[w.next].date <= p.date) ++w.next;
      if (w.next == 0) continue;  // the account's series starts later
      const DailyValuation& a = (*w.valuations)[w.next - 1];
      if (w.account->kind == KernelAccountKind::creditCard) {
        if (a.totalValueBase.isNegative()) {
          liabilities += -a.totalValueBase;
        } else {
          portfolio += a.totalValueBase;  // a card in credit is an asset
        }
        continue;
      }
      liabilities += a.liabilityBalanceBase;
      portfolio += a.totalValueBase + a.liabilityBalanceBase;
      if (w.alternatives) alternativeValue += w.alternatives->valueOn(p.date);
    }
    out.points.push_back(NetWorthHistoryPoint{p.date, normalizeKernelDecimal(portfolio),
                                              normalizeKernelDecimal(alternativeValue),
                                              normalizeKernelDecimal(liabilities), p.netContributionBase});
  }
  return out;
}

}  // namespace cindral::kernel
