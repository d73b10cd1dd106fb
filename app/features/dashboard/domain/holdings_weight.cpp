/*
 * Splits a snapshot of accounts into weighted slices, and converts the widget's stored JSON and
 * target records into typed values. buildHoldingsWeightSlices picks one of three builders by
 * grouping; each walks the accounts, gathers amounts with the members behind them, and applies the
 * cash mode in its own way. Holdings without a positive value never become members. The cash mode
 * is a parameter of its own, so a caller holding a config obtains it from cashModeOfGrouping. No
 * state survives a call.
 */
#include "features/dashboard/domain/holdings_weight.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <array>
#include <unordered_map>

#include "core/domain/text_rules.h"
#include "features/dashboard/domain/widget_target_value_kind.h"

namespace cindral::dashboard {

namespace {

using json = nlohmann::ordered_json;
using Mode = HoldingsWeightCashMode;

// A non-object, a missing key and a non-string value all give none, so callers treat them alike
// and use their default.
std::optional<std::string> keyText(const json& props, const char* key) {
  if (!props.is_object()) return std::nullopt;
  const auto it = props.find(key);
  if (it == props.end() || !it->is_string()) return std::nullopt;
  return it->get<std::string>();
}

// Unknown or missing text gives the fallback, but a known "separate" where it is not allowed
// becomes include. For the asset mode, whose fallback is exclude, a stored "separate" therefore
// still shows cash.
Mode readCashMode(const json& props, const char* key, bool allowSeparate, Mode fallback) {
  const auto text = keyText(props, key);
  const auto mode = text ? tryParseHoldingsWeightCashMode(*text) : std::nullopt;
  if (!mode) return fallback;
  if (*mode == Mode::separate && !allowSeparate) return Mode::include;
  return *mode;
}

struct SliceBuilder {
  HoldingsWeightSlice slice;
  // Adds the amount and its member together, so the slice total matches its members as long as it
  // is filled only through here.
  void add(std::string label, const Decimal& amount, bool isCash) {
    slice.amount += amount;
    slice.members.push_back(HoldingsWeightSliceMember{std::move(label), amount, isCash});
  }
};

// Equal amounts are ordered by label, and full ties keep snapshot order. Callers append cash after
// sorting, so the cash slice stays last even when it is the largest.
void sortByValueDesc(std::vector<HoldingsWeightSlice>& slices) {
  std::stable_sort(slices.begin(), slices.end(), [](const HoldingsWeightSlice& a, const HoldingsWeightSlice& b) {
    if (a.amount != b.amount) return a.amount > b.amount;
    return a.label < b.label;
  });
}

// Counts positive balances only: accounts with 100 and -30 give a slice of 100, not 70. The label
// stays empty, and there is no slice when no account has positive cash.
std::optional<HoldingsWeightSlice> cashSlice(const HoldingsWeightSnapshot& s) {
  SliceBuilder b;
  b.slice.id = "cash";
  b.slice.kind = HoldingsWeightSliceKind::cash;
  for (const auto& a : s.accounts) {
    if (a.cash.isPositive()) b.add(a.name, a.cash, true);
  }
  if (!b.slice.amount.isPositive()) return std::nullopt;
  return std::move(b.slice);
}

std::vector<HoldingsWeightSlice> assetSlices(Mode mode, const HoldingsWeightSnapshot& s) {
  std::vector<SliceBuilder> builders;
  std::unordered_map<std::string, std::size_t> index;
  for (const auto& a : s.accounts) {
    for (const auto& h : a.holdings) {
      if (!h.marketValue.isPositive()) continue;
      // The index is the position the new builder will take, so a fresh entry must be followed by
      // exactly one push_back. Positions are stored instead of references because growing the
      // vector would invalidate those.
      auto [it, fresh] = index.emplace(h.id, builders.size());
      if (fresh) {
        SliceBuilder b;
        b.slice.id = "asset:" + h.id;
        b.slice.kind = HoldingsWeightSliceKind::asset;
        b.slice.label = h.displayName();
        builders.push_back(std::move(b));
      }
      SliceBuilder& b = builders[it->second];
      b.add(a.name, h.marketValue, false);
      // The first account that has a price for the asset sets the unit price; later ones do not
      // replace it.
      if (!b.slice.unitPrice && h.price) b.slice.unitPrice = h.price;
    }
  }
  std::vector<HoldingsWeightSlice> out;
  for (auto& b : builders) out.push_back(std::move(b.slice));
  sortByValueDesc(out);
  // Include and separate act alike in this grouping: both append cash as a slice of its own.
  if (mode != Mode::exclude) {
    if (auto cash = cashSlice(s)) out.push_back(std::move(*cash));
  }
  return out;
}

std::vector<HoldingsWeightSlice> accountSlices(Mode mode, const HoldingsWeightSnapshot& s) {
  std::vector<HoldingsWeightSlice> out;
  for (const auto& a : s.accounts) {
    SliceBuilder b;
    for (const auto& h : a.holdings) {
      if (h.marketValue.isPositive()) {
        b.slice.members.push_back(HoldingsWeightSliceMember{h.displayName(), h.marketValue, false});
      }
    }
    // The total is the account's own investment value, not the sum of the members pushed above,
    // which is why those bypass add().
    b.slice.amount = a.investmentValue;
    // Only include mode folds cash in: 900 invested and 100 cash make 1000, while cash of -100
    // leaves 900. The cash member has an empty label and is told apart by its flag.
    if (mode == Mode::include && a.cash.isPositive()) b.add(std::string(), a.cash, true);
    // A cash-only account gets no slice in separate mode, yet its cash still counts below, because
    // cashSlice reads the snapshot again.
    if (!b.slice.amount.isPositive()) continue;
    b.slice.id = "account:" + a.id;
    b.slice.kind = HoldingsWeightSliceKind::account;
    b.slice.label = a.name;
    out.push_back(std::move(b.slice));
  }
  sortByValueDesc(out);
  if (mode == Mode::separate) {
    if (auto cash = cashSlice(s)) out.push_back(std::move(*cash));
  }
  return out;
}

std::vector<HoldingsWeightSlice> riskSlices(Mode mode, const HoldingsWeightSnapshot& s,
                                            const HoldingRiskThresholds& thresholds) {
  // Indexed by the tier's enum value, so those values must stay within 0 to 4. A slot is filled on
  // first use, which leaves unused tiers out of the result and returns the others in enum order,
  // not by amount.
  std::array<std::optional<SliceBuilder>, 5> tiers;
  auto tierSlice = [&](HoldingRiskTier tier) -> SliceBuilder& {
    auto& slot = tiers[static_cast<std::size_t>(tier)];
    if (!slot) {
      slot.emplace();
      slot->slice.id = "risk:" + std::string(storageKey(tier));
      slot->slice.kind = HoldingsWeightSliceKind::risk;
      slot->slice.riskTier = tier;
    }
    return *slot;
  };
  for (const auto& a : s.accounts) {
    for (const auto& h : a.holdings) {
      if (h.marketValue.isPositive()) tierSlice(thresholds.tierFor(h.volatility)).add(h.displayName(), h.marketValue, false);
    }
  }
  // Cash counts as low risk and creates that tier when no holding did. Its total is added once and
  // the members are moved without add(), which would count the amounts twice.
  if (mode != Mode::exclude) {
    if (auto cash = cashSlice(s)) {
      SliceBuilder& low = tierSlice(HoldingRiskTier::low);
      low.slice.amount += cash->amount;
      for (auto& m : cash->members) low.slice.members.push_back(std::move(m));
    }
  }
  std::vector<HoldingsWeightSlice> out;
  for (auto& t : tiers) {
    if (t) out.push_back(std::move(t->slice));
  }
  return out;
}

}  // namespace

HoldingsWeightConfig HoldingsWeightConfig::fromProps(const json& props) {
  HoldingsWeightConfig c;
  if (!props.is_object()) return c;
  // Only a stored boolean false hides the title; any other type leaves it shown.
  if (const auto it = props.find("showTitle"); it != props.end() && it->is_boolean() && !it->get<bool>()) {
    c.showTitle = false;
  }
  if (const auto g = keyText(props, "grouping")) c.grouping = tryParseHoldingsWeightGrouping(*g).value_or(c.grouping);
  c.assetCashMode = readCashMode(props, "assetCashMode", false, Mode::exclude);
  c.riskCashMode = readCashMode(props, "riskCashMode", false, Mode::exclude);
  c.accountCashMode = readCashMode(props, "accountCashMode", true, Mode::separate);
  if (const auto it = props.find("riskThresholds"); it != props.end()) c.riskThresholds = HoldingRiskThresholds::fromJson(*it);
  if (const auto cur = keyText(props, "displayCurrency")) {
    // Trims and upper-cases, so " usd " becomes "USD", and blank text leaves the currency unset.
    // The lambda takes unsigned char because toupper is undefined for negative char values.
    std::string t(trimmedText(*cur));
    std::transform(t.begin(), t.end(), t.begin(), [](unsigned char ch) { return static_cast<char>(std::toupper(ch)); });
    if (!t.empty()) c.displayCurrency = std::move(t);
  }
  return c;
}

json HoldingsWeightConfig::toProps() const {
  json p = json::object();
  p["showTitle"] = showTitle;
  p["grouping"] = std::string(storageKey(grouping));
  p["assetCashMode"] = std::string(storageKey(assetCashMode));
  p["accountCashMode"] = std::string(storageKey(accountCashMode));
  p["riskCashMode"] = std::string(storageKey(riskCashMode));
  p["riskThresholds"] = riskThresholds.toJson();
  // An unset currency is written as null, which fromProps reads back as unset because keyText
  // accepts strings only.
  p["displayCurrency"] = displayCurrency ? json(*displayCurrency) : json();
  return p;
}

HoldingsWeightCashMode HoldingsWeightConfig::cashModeOfGrouping() const {
  switch (grouping) {
    case HoldingsWeightGrouping::asset: return assetCashMode;
    case HoldingsWeightGrouping::account: return accountCashMode;
    case HoldingsWeightGrouping::risk: return riskCashMode;
  }
  return assetCashMode;
}

json defaultHoldingsWeightProps() { return HoldingsWeightConfig().toProps(); }

std::string HoldingsWeightHolding::displayName() const { return isBlankText(name) ? symbol : name; }

std::vector<HoldingsWeightSlice> buildHoldingsWeightSlices(HoldingsWeightCashMode cashMode,
                                                           HoldingsWeightGrouping grouping,
                                                           const HoldingsWeightSnapshot& snapshot,
                                                           const HoldingRiskThresholds& thresholds) {
  std::vector<HoldingsWeightSlice> slices;
  switch (grouping) {
    case HoldingsWeightGrouping::asset: slices = assetSlices(cashMode, snapshot); break;
    case HoldingsWeightGrouping::account: slices = accountSlices(cashMode, snapshot); break;
    case HoldingsWeightGrouping::risk: slices = riskSlices(cashMode, snapshot, thresholds); break;
  }
  std::erase_if(slices, [](const HoldingsWeightSlice& s) { return !s.amount.isPositive(); });
  return slices;
}

// Values outside 0 to 1 are skipped, not clamped. The last valid record for a trimmed subject
// wins: 0.2 followed by 0.3 gives 0.3, while 0.2 followed by 1.5 keeps 0.2.
std::map<std::string, Decimal> buildHoldingsWeightTargetMap(const std::vector<db::WidgetTargetRecord>& records) {
  std::map<std::string, Decimal> out;
  const Decimal one(1);
  for (const auto& r : records) {
    if (r.targetKey != "weight") continue;
    const std::string subject(trimmedText(r.subjectKey));
    if (subject.empty()) continue;
    const auto kind = r.valueKind ? tryParseWidgetTargetValueKind(*r.valueKind) : std::nullopt;
    if (kind && *kind != WidgetTargetValueKind::ratio) continue;
    if (r.targetValue.isNegative() || r.targetValue > one) continue;
    out.insert_or_assign(subject, r.targetValue);
  }
  return out;
}

}  // namespace cindral::dashboard
