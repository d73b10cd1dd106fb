// Pairing of transfer and conversion legs: explicit groups only, never a
// search by amount or date.

#include <unordered_map>
#include <unordered_set>

#include "core/domain/text_rules.h"
#include "features/portfolio/domain/kernel/compile.h"

namespace cindral::kernel {
namespace {

// Groups in the order their keys were first met.
class Groups {
 public:
  std::vector<std::size_t>& operator[](const std::string& key) {
    // The index offered is the position the new key is about to take; for a key already known
    // try_emplace changes nothing. Keys a, b, a therefore give 0, 1, 0.
    auto [it, inserted] = index_.try_emplace(key, keys_.size());
    if (inserted) {
      keys_.push_back(key);
      members_.emplace_back();
    }
    // The reference holds only until the next new key, which may make members_ reallocate, so
    // callers push to it at once.
    return members_[it->second];
  }
  std::size_t size() const { return keys_.size(); }
  const std::string& key(std::size_t i) const { return keys_[i]; }
  const std::vector<std::size_t>& members(std::size_t i) const { return members_[i]; }

 private:
  std::unordered_map<std::string, std::size_t> index_;
  std::vector<std::string> keys_;
  std::vector<std::vector<std::size_t>> members_;
};

// The same for keys that outlive the groups (the activities' group ids):
// they are looked up as views and never copied.
class ViewGroups {
 public:
  // Sizes all three containers for n keys; more than n still works, at the price of a reallocation
  // or rehash.
  void reserve(std::size_t n) {
    index_.reserve(n);
    keys_.reserve(n);
    members_.reserve(n);
  }
  // Stores the view itself, so the text behind `key` must stay in place and unchanged for as long
  // as the groups are read.
  void add(std::string_view key, std::size_t member) {
    auto [it, inserted] = index_.try_emplace(key, keys_.size());
    if (inserted) {
      keys_.push_back(key);
      members_.emplace_back();
    }
    members_[it->second].push_back(member);
  }
  std::size_t size() const { return keys_.size(); }
  std::string_view key(std::size_t i) const { return keys_[i]; }
  const std::vector<std::size_t>& members(std::size_t i) const { return members_[i]; }

 private:
  std::unordered_map<std::string_view, std::size_t> index_;
  std::vector<std::string_view> keys_;
  std::vector<std::vector<std::size_t>> members_;
};

// Every pairing diagnostic is built here, so all share one code and severity and differ in message
// and in the activity they point at. Asset and date are filled in on request only.
void warn(Diagnostics& out, std::string message, const CanonicalActivity& a, bool withAsset = false,
          bool withDate = false) {
  KernelDiagnostic d;
  d.code = DiagnosticCode::invalidTransferPair;
  d.severity = DiagnosticSeverity::warning;
  d.message = std::move(message);
  d.activityId = a.id;
  d.accountId = a.accountId;
  if (withAsset) d.assetId = a.assetId.toOptional();
  if (withDate) d.date = a.date;
  out.push_back(std::move(d));
}

// An account that is not in the map counts as outside, just like an archived one or one tracked by
// holdings. This does not reject a transfer pair; it only ends up in the pair's external flag.
bool sidesOutside(const CanonicalActivity& leg, const OrderedIdMap<KernelAccount>& accounts) {
  const KernelAccount* account = accounts.find(leg.accountId);
  return !account || account->isArchived || account->trackingMode == KernelTrackingMode::holdings;
}

// Looks at the subtype alone. A leg with the wrong type still counts, so that conversionPairsOf
// can warn about it rather than pass over it.
bool isConversionLeg(const CanonicalActivity& a) {
  return a.subtype == ActivitySubtype::conversionOut || a.subtype == ActivitySubtype::conversionIn;
}

std::string splitKey(std::string_view assetId, KernelDate day) {
  std::string key(assetId);
  // The separator keeps id and day apart: without it asset A1 on day 23 and asset A12 on day 3
  // would both read A123.
  key += '\0';
  key += std::to_string(day.epochDay());
  return key;
}

using SplitDays = std::unordered_set<std::string>;

// Walks the whole list, for callers that have no split positions at hand. A split without an asset
// gives no key and so blocks no conversion.
SplitDays splitDaysOf(const std::vector<CanonicalActivity>& activities) {
  SplitDays days;
  for (const CanonicalActivity& a : activities) {
    if (a.type == ActivityType::split && a.assetId) days.insert(splitKey(*a.assetId, a.date));
  }
  return days;
}

// Conversion legs are left out even when their type is a transfer, so no activity can enter both
// pairings. A transfer without a group id is dropped here and gets no warning.
bool isTransferCandidate(const CanonicalActivity& a) {
  return a.sourceGroupId && !isConversionLeg(a) &&
         (a.type == ActivityType::transferIn || a.type == ActivityType::transferOut);
}

// The positions of the activities each pairing looks at, found in one pass
// over the (large) activities instead of one per pairing.
struct LegCandidates {
  std::vector<std::size_t> transfers;
  std::vector<std::size_t> conversions;
  std::vector<std::size_t> splits;  // with an asset
};

// Must apply the same tests as transferCandidatesOf, conversionCandidatesOf and splitDaysOf, or
// resolveAllPairs would find other pairs than the separate calls. The tests are independent: a
// split with a conversion subtype lands in two lists. Positions come out ascending, which fixes
// the order of groups and warnings later.
LegCandidates candidatesOf(const std::vector<CanonicalActivity>& activities) {
  LegCandidates c;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    const CanonicalActivity& a = activities[i];
    if (isConversionLeg(a)) c.conversions.push_back(i);
    if (a.type == ActivityType::split && a.assetId) c.splits.push_back(i);
    if (isTransferCandidate(a)) c.transfers.push_back(i);
  }
  return c;
}

std::vector<std::size_t> transferCandidatesOf(const std::vector<CanonicalActivity>& activities) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    if (isTransferCandidate(activities[i])) out.push_back(i);
  }
  return out;
}

std::vector<std::size_t> conversionCandidatesOf(const std::vector<CanonicalActivity>& activities) {
  std::vector<std::size_t> out;
  for (std::size_t i = 0; i < activities.size(); ++i) {
    if (isConversionLeg(activities[i])) out.push_back(i);
  }
  return out;
}

// Returns the first rule the pair breaks, or nothing when it is valid. Order matters: the asset
// check has to pass before the ids are dereferenced for the split lookup, and the date check lets
// out.date stand for both legs there.
std::optional<std::string> invalidReason(const SplitDays& splitDays, const CanonicalActivity& in,
                                         const CanonicalActivity& out) {
  if (out.date != in.date) return std::string("跨日");
  if (!out.assetId || !in.assetId || *out.assetId == *in.assetId) return std::string("资产缺失或相同");
  // A quantity exactly at the dust threshold is still too small.
  if (out.quantity <= dustThreshold() || in.quantity <= dustThreshold()) return std::string("数量不足");
  if (out.fee.isPositive() || out.tax.isPositive() || in.fee.isPositive() || in.tax.isPositive()) {
    return std::string("带有费用或税");
  }
  if (splitDays.count(splitKey(*out.assetId, out.date)) != 0 || splitDays.count(splitKey(*in.assetId, out.date)) != 0) {
    return std::string("当日存在拆股");
  }
  return std::nullopt;
}

// `candidates`: the positions of the transfer legs with a group, in order.
std::vector<TransferPair> transferPairsOf(const std::vector<CanonicalActivity>& activities,
                                          const std::vector<std::size_t>& candidates,
                                          const OrderedIdMap<KernelAccount>& accounts, Diagnostics& diagnostics,
                                          std::vector<PairLegPositions>* legs) {
  ViewGroups groups;
  groups.reserve(candidates.size() / 2 + 1);
  // Reads sourceGroupId without a check, which relies on the candidates having passed
  // isTransferCandidate. The views point into `activities`, which stays unchanged during the
  // pairing.
  for (std::size_t i : candidates) groups.add(*activities[i].sourceGroupId, i);

  const Decimal tolerance = Decimal::fromScaled(5, 3);  // 0.005
  std::vector<TransferPair> pairs;
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string_view key = groups.key(g);
    const std::vector<std::size_t>& members = groups.members(g);
    const CanonicalActivity* out = nullptr;
    const CanonicalActivity* in = nullptr;
    std::size_t outAt = 0, inAt = 0;
    int outs = 0, ins = 0;
    for (std::size_t m : members) {
      if (activities[m].type == ActivityType::transferOut) {
        ++outs;
        out = &activities[m];
        outAt = m;
      } else {
        ++ins;
        in = &activities[m];
        inAt = m;
      }
    }
    // Past this test `out` and `in` are both set. A group exists only once it has a member, so
    // front() is valid; the whole group gets one warning, tied to its first leg.
    if (members.size() != 2 || outs != 1 || ins != 1) {
      warn(diagnostics, messages::transferGroupNotOneOutOneIn(key), activities[members.front()]);
      continue;
    }
    const CanonicalActivity& O = *out;
    const CanonicalActivity& I = *in;
    const bool isExternal = sidesOutside(O, accounts) || sidesOutside(I, accounts);
    const bool sameAccount = O.accountId == I.accountId;
    bool sameAccountExchange = false;

    // One leg with an asset is enough to treat the group as a security transfer, so an asset on
    // one side only is reported as a mismatch and not taken for cash.
    if (O.assetId || I.assetId) {
      if (!O.assetId || !I.assetId || *O.assetId != *I.assetId) {
        warn(diagnostics, messages::transferGroupAssetMismatch(key), O, true);
        continue;
      }
      if (sameAccount) {
        warn(diagnostics, messages::transferGroupSameAccountSecurity(key), O, true);
        continue;
      }
      if (O.quantity <= dustThreshold() || I.quantity <= dustThreshold()) {
        warn(diagnostics, messages::transferGroupMissingQuantity(key), O, true);
        continue;
      }
      // The larger side sets the tolerance: 1000 out and 996 in allow 5 and differ by 4, so they
      // pair; 994 in differs by 6 and is refused. For very small quantities the dust threshold
      // takes over as the floor.
      const Decimal t = std::max(O.quantity, I.quantity) * tolerance;
      const Decimal allowed = std::max(t, dustThreshold());
      if ((O.quantity - I.quantity).abs() > allowed) {
        warn(diagnostics, messages::transferGroupQuantityMismatch(key, O.quantity, I.quantity), O, true);
        continue;
      }
    } else {
      // Neither leg has an asset from here on, so a quantity above dust contradicts a cash
      // transfer.
      if (O.quantity > dustThreshold() || I.quantity > dustThreshold()) {
        warn(diagnostics, messages::transferGroupCashWithQuantity(key), O);
        continue;
      }
      // Inside one account the legs must be a currency exchange: different currencies and a
      // positive amount on both. Cash between two accounts passes with neither check.
      if (sameAccount) {
        // Case and surrounding blanks do not make a currency different: "usd " and "USD" compare
        // equal.
        const bool currenciesDiffer = upperAscii(trimmedText(O.currency)) != upperAscii(trimmedText(I.currency));
        if (!currenciesDiffer) {
          warn(diagnostics, messages::transferGroupSameCurrency(key), O);
          continue;
        }
        const bool amounts = O.amount && O.amount->isPositive() && I.amount && I.amount->isPositive();
        if (!amounts) {
          warn(diagnostics, messages::transferGroupExchangeMissingAmount(key), O);
          continue;
        }
        // Set nowhere else, so it stays false for securities and for cash between accounts. When
        // either leg's externalTransfer is not false the pair is still made, just without this
        // flag.
        sameAccountExchange = O.externalTransfer == false && I.externalTransfer == false;
      }
    }
    pairs.push_back(TransferPair{*O.sourceGroupId, O.id, I.id, O.accountId, I.accountId, sameAccountExchange, false,
                                 isExternal});
    // Pushed together with the pair and never for a skipped group, so entry i of `legs` belongs to
    // pair i, provided the list came in empty.
    if (legs) legs->push_back(PairLegPositions{outAt, inAt});
  }
  return pairs;
}

// `candidates`: the positions of the conversion legs, in order; `splits`,
// when given, those of the splits with an asset (else found here).
std::vector<TransferPair> conversionPairsOf(const std::vector<CanonicalActivity>& activities,
                                            const std::vector<std::size_t>& candidates,
                                            const std::vector<std::size_t>* splits,
                                            const OrderedIdMap<KernelAccount>& accounts,
                                            const OrderedIdMap<KernelAsset>& assets, Diagnostics& diagnostics,
                                            std::vector<PairLegPositions>* legs) {
  Groups groups;
  bool any = false;
  for (std::size_t i : candidates) {
    const CanonicalActivity& a = activities[i];
    if (a.type != ActivityType::adjustment) {
      warn(diagnostics, messages::conversionNotAdjustment(a.id), a);
      continue;
    }
    const KernelAsset* asset = a.assetId ? assets.find(*a.assetId) : nullptr;
    // A missing asset id, an id unknown to `assets` and a cash placeholder all end in the same
    // warning, and the leg joins no group.
    if (!asset || isCashPlaceholderSymbol(asset->symbol)) {
      warn(diagnostics, messages::conversionNotConvertible(a.id), a);
      continue;
    }
    const std::string_view group = a.sourceGroupId ? trimmedText(*a.sourceGroupId) : std::string_view();
    // Legs without a usable group id meet by account and day. A group " g1 " becomes conv:g1,
    // while a blank one shares a key with the account's other ungrouped legs of that day; two
    // ungrouped conversions on one day thus form a group of four, which is refused below.
    std::string key = group.empty() ? "conv:auto:" + a.accountId + ":" + a.date.dayKey()
                                    : "conv:" + std::string(group);
    groups[key].push_back(i);
    any = true;
  }
  std::vector<TransferPair> pairs;
  // Leaves before the split days are collected, which may mean a walk over all activities.
  if (!any) return pairs;

  SplitDays splitDays;
  if (splits) {
    // The asset id is read unchecked because `splits` holds only splits that have one.
    for (std::size_t i : *splits) splitDays.insert(splitKey(*activities[i].assetId, activities[i].date));
  } else {
    splitDays = splitDaysOf(activities);
  }
  for (std::size_t g = 0; g < groups.size(); ++g) {
    const std::string& key = groups.key(g);
    const std::vector<std::size_t>& members = groups.members(g);
    const CanonicalActivity* out = nullptr;
    const CanonicalActivity* in = nullptr;
    std::size_t outAt = 0, inAt = 0;
    int outs = 0, ins = 0;
    for (std::size_t m : members) {
      if (activities[m].subtype == ActivitySubtype::conversionOut) {
        ++outs;
        out = &activities[m];
        outAt = m;
      } else {
        ++ins;
        in = &activities[m];
        inAt = m;
      }
    }
    if (members.size() != 2 || outs != 1 || ins != 1) {
      // Unlike transferPairsOf, which warns once per group, each leg gets its own warning here.
      for (std::size_t m : members) {
        warn(diagnostics, messages::conversionGroupNotOneOutOneIn(key, activities[m].id), activities[m]);
      }
      continue;
    }
    const CanonicalActivity& O = *out;
    const CanonicalActivity& I = *in;
    const KernelAccount* outAccount = accounts.find(O.accountId);
    const KernelAccount* inAccount = accounts.find(I.accountId);
    // An archived account drops the pair without a diagnostic. An unknown account is no reason to
    // stop, unlike in sidesOutside.
    if ((outAccount && outAccount->isArchived) || (inAccount && inAccount->isArchived)) continue;
    if (O.accountId != I.accountId) {
      warn(diagnostics, messages::conversionGroupCrossAccount(key), O);
      continue;
    }
    // The in leg goes first in this call. A refusal is reported on both legs, with asset and date
    // filled in.
    if (auto reason = invalidReason(splitDays, I, O)) {
      for (std::size_t m : members) {
        warn(diagnostics, messages::conversionGroupInvalid(key, *reason), activities[m], true, true);
      }
      continue;
    }
    // The stored group is the prefixed key, not the activity's own group id. Both legs share one
    // account by now, hence the fixed exchange flag.
    pairs.push_back(TransferPair{key, O.id, I.id, O.accountId, I.accountId, true, true, false});
    if (legs) legs->push_back(PairLegPositions{outAt, inAt});
  }
  return pairs;
}

}  // namespace

std::vector<TransferPair> resolveTransferPairs(const std::vector<CanonicalActivity>& activities,
                                               const OrderedIdMap<KernelAccount>& accounts,
                                               Diagnostics& diagnostics) {
  return transferPairsOf(activities, transferCandidatesOf(activities), accounts, diagnostics, nullptr);
}

std::vector<TransferPair> resolveConversionPairs(const std::vector<CanonicalActivity>& activities,
                                                 const OrderedIdMap<KernelAccount>& accounts,
                                                 const OrderedIdMap<KernelAsset>& assets, Diagnostics& diagnostics) {
  return conversionPairsOf(activities, conversionCandidatesOf(activities), nullptr, accounts, assets, diagnostics,
                           nullptr);
}

std::vector<TransferPair> resolveAllPairs(const std::vector<CanonicalActivity>& activities,
                                          const OrderedIdMap<KernelAccount>& accounts,
                                          const OrderedIdMap<KernelAsset>& assets, Diagnostics& diagnostics,
                                          std::vector<PairLegPositions>& legs) {
  const LegCandidates c = candidatesOf(activities);
  // Transfers run before conversions so that `legs`, the diagnostics and the joined list all
  // follow the same order; swapping the calls would break the match between `legs` and pairs.
  std::vector<TransferPair> pairs = transferPairsOf(activities, c.transfers, accounts, diagnostics, &legs);
  std::vector<TransferPair> conversions =
      conversionPairsOf(activities, c.conversions, &c.splits, accounts, assets, diagnostics, &legs);
  pairs.insert(pairs.end(), std::make_move_iterator(conversions.begin()), std::make_move_iterator(conversions.end()));
  pairs.shrink_to_fit();  // the ledger keeps the list as it is
  return pairs;
}

// Applies the pair rules of conversionPairsOf to two given legs, without its grouping, account or
// asset lookups. Each call collects the split days anew, so its cost grows with the whole activity
// list.
std::optional<std::string> conversionPairInvalidReason(const std::vector<CanonicalActivity>& activities,
                                                       const CanonicalActivity& in, const CanonicalActivity& out) {
  return invalidReason(splitDaysOf(activities), in, out);
}

}  // namespace cindral::kernel
