/*
 * Invents holdings or weights for the preview of a target group, so that its targets have
 * something to be measured against. The entry point indexes assets and accounts by id and picks a
 * path by the group's kind. Each path filters the targets, merges duplicates and makes up amounts
 * from a hash of the subject key, so the same group gives the same preview each time. The targets
 * themselves go into the result unchanged. A group with no usable target gets general sample data
 * instead.
 */
#include "features/dashboard/presentation/widgets/holdings_weight/target_group_preview_data.h"

#include <QString>

#include <algorithm>
#include <cctype>
#include <cmath>
#include <map>
#include <optional>
#include <unordered_map>

#include "features/dashboard/domain/holding_targets.h"

namespace cindral::dashboard {
namespace {

constexpr const char* kPreviewCurrency = "HKD";

std::string trimmed(std::string_view s) {
  const auto b = s.find_first_not_of(" \t\r\n");
  if (b == std::string_view::npos) return {};
  const auto e = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(b, e - b + 1));
}

// Not a clamp: zero, negative and non-finite values all become 1. decimalOf(0) is therefore 1.00,
// while decimalOrZero(0) is 0, so values that may be absent, such as cash, need the latter.
double positive(double x) { return std::isfinite(x) && x > 0 ? x : 1; }

// Goes through text with a fixed two digits, so neither an exponent nor binary rounding noise
// reaches the decimal. Callers filter out NaN and infinity first, as those would print as words.
Decimal twoPlaces(double x) { return Decimal::parse(QString::number(x, 'f', 2).toStdString()); }
Decimal decimalOf(double x) { return twoPlaces(positive(x)); }
Decimal decimalOrZero(double x) { return std::isfinite(x) && x > 0 ? twoPlaces(x) : Decimal(); }
Decimal signedDecimal(double x) { return std::isfinite(x) ? twoPlaces(x) : Decimal(); }

struct FakeHolding {
  double price = 0;
  double quantity = 0;
  double marketValue = 0;
  double costBasis = 0;
  double volatility = 0;
};

std::optional<double> targetOf(const std::map<HoldingTargetKind, Decimal>& t, HoldingTargetKind k) {
  const auto it = t.find(k);
  if (it == t.end()) return std::nullopt;
  return it->second.toDouble();
}

// Dearer assets get fewer units: 0.5 to 5.4 from a price of 1000, 2 to 51 from 100, and 10 to 209
// below that. With price 250 and seed 73, 73 % 50 = 23 gives 25 units.
double quantityFor(double price, std::uint32_t s) {
  if (price >= 1000) return (s % 50) / 10.0 + 0.5;
  if (price >= 100) return (s % 50) + 2.0;
  return (s % 200) + 10.0;
}

// Derives price first, then quantity and value, then cost, as each step uses the one before. With
// stop loss 80, take profit 120, no build target and seed 10, the price is 80 + 40 * 0.60 = 104,
// the quantity 12, the value 1248, the cost per unit 81.6 and the cost basis 979.2.
FakeHolding fakeHolding(const std::string& subject, const std::map<HoldingTargetKind, Decimal>& targets) {
  const std::uint32_t s = targetGroupStableSeed(std::string_view(subject));
  const auto B = targetOf(targets, HoldingTargetKind::build);
  const auto T = targetOf(targets, HoldingTargetKind::takeProfit);
  const auto S = targetOf(targets, HoldingTargetKind::stopLoss);
  FakeHolding f;
  // With both limits in order the price lies 50 to 74 % of the way up from the stop loss.
  // Otherwise take profit wins and the price is 82 to 94 % of it; with a stop loss alone it is 104
  // to 116 % of that.
  if (T && S && *S < *T) {
    f.price = *S + (*T - *S) * (0.50 + (s % 25) / 100.0);
  } else {
    const double e = (s % 13) / 100.0;
    if (T) f.price = *T * (0.82 + e);
    else if (S) f.price = *S * (1.04 + e);
    else f.price = 20.0 + (s % 300);
  }
  // A build target fixes the value at 90 to 100 % of itself, and the quantity follows from the
  // price. Without one it is the other way round.
  if (B && *B > 0) {
    f.marketValue = *B * (0.90 + (s % 11) / 100.0);
    f.quantity = f.marketValue / f.price;
  } else {
    f.quantity = quantityFor(f.price, s);
    f.marketValue = f.quantity * f.price;
  }
  double cost;
  // A cost just above the stop loss usually shows a gain, but not in each case: with only a stop
  // loss and seed 26, the price is 1.04 and the cost 1.09 times the stop.
  if (S && *S > 0 && f.price > *S) cost = *S * (1.01 + (s % 9) / 100.0);
  else if (T && f.price < *T) cost = f.price * (0.83 + (s % 12) / 100.0);
  else cost = f.price * (0.88 + (s % 23) / 100.0);
  // Written as !(cost > 0) so that it covers zero and negative costs alike. Cost then equals price
  // and the holding shows no gain or loss.
  if (!std::isfinite(cost) || !(cost > 0)) cost = f.price;
  f.costBasis = cost * f.quantity;
  f.volatility = 0.05 + (s % 55) / 100.0;
  return f;
}

DashboardWidgetPreviewData holdingsPreview(const DashboardTargetGroup& group,
                                           const std::unordered_map<std::string, const db::AssetRecord*>& assets) {
  // The list keeps subjects in the group's order, so the preview does not depend on how the map
  // orders its keys.
  std::vector<std::string> order;
  ResolvedHoldingTargets recorded;
  for (const auto& t : group.targets) {
    const std::string key = trimmed(t.targetKey);
    std::optional<HoldingTargetKind> kind;
    for (auto k : {HoldingTargetKind::build, HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss}) {
      if (storageKey(k) == key) kind = k;
    }
    if (!kind) continue;
    const std::string subject = trimmed(t.subjectKey);
    if (subject.empty()) continue;
    // Has to run before the next line, whose operator[] creates the entry. If a subject has two
    // targets of the same kind, the later one wins.
    if (!recorded.count(subject)) order.push_back(subject);
    recorded[subject][*kind] = t.targetValue;
  }
  DashboardWidgetPreviewData out;
  if (order.empty()) {
    out.holdings = holdingsPreviewData();
    return out;
  }
  HoldingsPreviewData data;
  for (const auto& subject : order) {
    const FakeHolding f = fakeHolding(subject, recorded[subject]);
    const auto it = assets.find(subject);
    const db::AssetRecord* asset = it != assets.end() ? it->second : nullptr;
    HoldingDetailItem item;
    item.id = subject;
    // An asset that is not in the list still gets a row, with its key as symbol and no name.
    item.symbol = asset ? asset->symbol : subject;
    item.name = asset ? asset->name : std::string();
    // Each figure is rounded on its own, so they need not multiply out: a value of 5000 at price
    // 104 gives quantity 48.08, and 48.08 * 104 is 5000.32.
    item.quantity = decimalOf(f.quantity);
    item.costBasis = decimalOf(f.costBasis);
    item.marketValue = decimalOf(f.marketValue);
    // A loss has to keep its sign; decimalOf() would turn it into 1.
    item.unrealizedPnl = signedDecimal(f.marketValue - f.costBasis);
    // Eight places, as two would be too coarse for a ratio: a value of 1248 on a cost of 979.2
    // gives 0.27450980.
    item.unrealizedPnlRatio =
        f.costBasis > 0
            ? Decimal::parse(QString::number((f.marketValue - f.costBasis) / f.costBasis, 'f', 8).toStdString())
            : Decimal();
    item.price = decimalOf(f.price);
    data.items.push_back(std::move(item));
    data.volatilities[subject] = f.volatility;
  }
  // Moved only after the loop, which still reads the targets of each subject.
  data.targets = std::move(recorded);
  out.holdings = std::move(data);
  return out;
}

std::string_view prefixOf(HoldingsWeightGrouping g) {
  switch (g) {
    case HoldingsWeightGrouping::account: return "account:";
    case HoldingsWeightGrouping::risk: return "risk:";
    case HoldingsWeightGrouping::asset: break;
  }
  return "asset:";
}

// Cash is the one subject without a prefix. It counts for asset and account groups and is dropped
// for risk groups, so the risk branch of weightPreview() meets no cash.
bool subjectMatchesGrouping(const std::string& id, HoldingsWeightGrouping g) {
  if (id == "cash") return g != HoldingsWeightGrouping::risk;
  return id.starts_with(prefixOf(g));
}

// The 5 is the length of "risk:". A tier name that matches no storage key gives no value, and
// weightPreview() skips that weight.
std::optional<HoldingRiskTier> riskTierFromKey(const std::string& id) {
  if (!id.starts_with("risk:")) return std::nullopt;
  const std::string_view rest = std::string_view(id).substr(5);
  for (auto t : {HoldingRiskTier::low, HoldingRiskTier::medium, HoldingRiskTier::high, HoldingRiskTier::extreme,
                 HoldingRiskTier::unknown}) {
    if (storageKey(t) == rest) return t;
  }
  return std::nullopt;
}

// Each weight a little off its target (-12 % to +12 %), summing to 1.
std::vector<std::pair<std::string, double>> currentWeights(const std::vector<std::pair<std::string, Decimal>>& targets) {
  std::vector<std::pair<std::string, double>> raw;
  double total = 0;
  for (const auto& [id, t] : targets) {
    // The floor of 0.001 keeps a zero or negative target visible as a sliver. Targets 0.6 and 0.4
    // with factors 0.88 and 1.12 become 0.528 and 0.448, then about 0.541 and 0.459 after division
    // by 0.976.
    const double r = std::max(t.toDouble(), 0.001) * (0.88 + (targetGroupStableSeed(std::string_view(id)) % 25) / 100.0);
    raw.emplace_back(id, r);
    total += r;
  }
  for (auto& [id, r] : raw) r = total > 0 ? r / total : 0;
  return raw;
}

DashboardWidgetPreviewData weightPreview(const DashboardTargetGroup& group,
                                         const std::unordered_map<std::string, const db::AssetRecord*>& assets,
                                         const std::unordered_map<std::string, const db::AccountRecord*>& accounts) {
  const HoldingsWeightGrouping g = group.spec.grouping.value_or(HoldingsWeightGrouping::asset);
  const HoldingRiskThresholds thresholds;  // 0.15 / 0.25 / 0.4
  std::vector<std::pair<std::string, Decimal>> kept;  // in order of first sight
  for (const auto& t : group.targets) {
    if (t.targetKey != "weight") continue;
    const std::string id = trimmed(t.subjectKey);
    if (!subjectMatchesGrouping(id, g)) continue;
    // A repeated subject takes the later value but keeps its first position.
    auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& p) { return p.first == id; });
    if (it != kept.end()) it->second = t.targetValue;
    else kept.emplace_back(id, t.targetValue);
  }
  DashboardWidgetPreviewData out;
  HoldingsWeightPreviewData data;
  data.baseCurrency = kPreviewCurrency;
  data.metrics.displayCurrency = kPreviewCurrency;
  if (kept.empty()) {
    const HoldingsWeightSnapshot snapshot = holdingsWeightPreviewSnapshot(kPreviewCurrency);
    data.metrics.slices = buildHoldingsWeightSlices(HoldingsWeightCashMode::exclude, g, snapshot, thresholds);
    data.metrics.accountCount = snapshot.accounts.size();
    data.targetWeights = holdingsWeightPreviewTargets(g);
    out.holdingsWeight = std::move(data);
    return out;
  }
  const auto weights = currentWeights(kept);
  double cashWeight = 0;
  for (const auto& [id, w] : weights) {
    if (id == "cash") cashWeight = w;
  }
  // Weights are shares of an invented total of 100000, so 0.25 becomes 25000.00.
  auto amountOf = [](double w) { return decimalOf(w * 100000); };
  std::vector<HoldingsWeightAccount> out_accounts;
  switch (g) {
    case HoldingsWeightGrouping::risk: {
      HoldingsWeightAccount a{"preview_risk", "Preview", {}, {}, {}};
      Decimal sum;
      for (const auto& [id, w] : weights) {
        const auto tier = riskTierFromKey(id);
        if (!tier) continue;
        const std::string name(storageKey(*tier));
        std::string upper = name;
        std::transform(upper.begin(), upper.end(), upper.begin(), [](unsigned char c) { return std::toupper(c); });
        std::optional<double> vol;
        // Each volatility lies inside its tier's band under the default thresholds noted above:
        // 0.08 is below 0.15, 0.2 below 0.25, 0.3 below 0.4 and 0.6 above it. If those defaults
        // change, these have to follow.
        switch (*tier) {
          case HoldingRiskTier::low: vol = 0.08; break;
          case HoldingRiskTier::medium: vol = 0.2; break;
          case HoldingRiskTier::high: vol = 0.3; break;
          case HoldingRiskTier::extreme: vol = 0.6; break;
          case HoldingRiskTier::unknown: break;
        }
        HoldingsWeightHolding h{"preview_" + name, upper, name, amountOf(w), vol, std::nullopt};
        sum += h.marketValue;
        a.holdings.push_back(std::move(h));
      }
      if (!a.holdings.empty()) {
        a.investmentValue = decimalOf(sum.toDouble());
        out_accounts.push_back(std::move(a));
      }
      break;
    }
    case HoldingsWeightGrouping::account: {
      for (const auto& [id, w] : weights) {
        if (id == "cash") continue;
        const std::string accountId = id.substr(std::string_view("account:").size());
        const auto it = accounts.find(accountId);
        HoldingsWeightAccount a;
        a.id = accountId;
        a.name = it != accounts.end() ? it->second->name : accountId;
        a.investmentValue = amountOf(w);
        a.holdings.push_back({accountId + "_preview_asset", "PREVIEW", "Preview", amountOf(w), std::nullopt, std::nullopt});
        out_accounts.push_back(std::move(a));
      }
      const double c = cashWeight * 100000;
      // Cash has no account of its own in the targets, so the first account carries it. If cash is
      // the only target, an account holding nothing else is made for it.
      if (c > 0) {
        if (!out_accounts.empty()) out_accounts.front().cash = decimalOrZero(c);
        else out_accounts.push_back({"preview_cash", "Preview", Decimal(), decimalOrZero(c), {}});
      }
      break;
    }
    case HoldingsWeightGrouping::asset: {
      HoldingsWeightAccount a{"preview_assets", "Preview", {}, {}, {}};
      Decimal sum;
      for (const auto& [id, w] : weights) {
        if (id == "cash") continue;
        const std::string assetId = id.substr(std::string_view("asset:").size());
        // Seeded by the id without its prefix and with the same volatility formula as
        // fakeHolding(), so an asset whose key there is its plain id shows the same volatility in
        // both previews.
        const std::uint32_t h = targetGroupStableSeed(std::string_view(assetId));
        const auto it = assets.find(assetId);
        const db::AssetRecord* asset = it != assets.end() ? it->second : nullptr;
        HoldingsWeightHolding holding{assetId,
                                      asset ? asset->symbol : assetId,
                                      asset ? asset->name : std::string(),
                                      amountOf(w),
                                      0.05 + (h % 55) / 100.0,
                                      decimalOf(20.0 + (h % 300))};
        sum += holding.marketValue;
        a.holdings.push_back(std::move(holding));
      }
      a.investmentValue = decimalOf(sum.toDouble());
      a.cash = decimalOrZero(cashWeight * 100000);
      out_accounts.push_back(std::move(a));
      break;
    }
  }
  // Reached, for example, when none of a risk group's keys names a known tier. One made-up holding
  // keeps the preview from being empty.
  if (out_accounts.empty()) {
    HoldingsWeightAccount a{"preview_empty", "Preview", Decimal::parse("100000.00"), Decimal(), {}};
    a.holdings.push_back({"preview_asset", "PREVIEW", "Preview", Decimal::parse("100000.00"), std::nullopt, std::nullopt});
    out_accounts.push_back(std::move(a));
  }
  HoldingsWeightSnapshot snapshot{kPreviewCurrency, std::move(out_accounts)};
  const bool cashKept = std::any_of(kept.begin(), kept.end(), [](const auto& p) { return p.first == "cash"; });
  const auto mode = g != HoldingsWeightGrouping::risk && cashKept ? HoldingsWeightCashMode::separate
                                                                  : HoldingsWeightCashMode::exclude;
  data.metrics.slices = buildHoldingsWeightSlices(mode, g, snapshot, thresholds);
  data.metrics.accountCount = snapshot.accounts.size();
  // The stored targets are passed on as they are, not scaled to sum to 1 like the current weights.
  for (const auto& [id, t] : kept) data.targetWeights[id] = t;
  out.holdingsWeight = std::move(data);
  return out;
}

}  // namespace

// Hashes UTF-16 units with factor 31 and keeps 31 bits at each step: "ab" gives 97 * 31 + 98 =
// 3105. The product may wrap at 32 bits, which leaves the kept low bits correct. A change here
// shifts the made-up figures of each preview.
std::uint32_t targetGroupStableSeed(std::u16string_view text) {
  std::uint32_t h = 0;
  for (char16_t u : text) h = (h * 31u + static_cast<std::uint32_t>(u)) & 0x7FFFFFFFu;
  return h;
}

// Converts to UTF-16 first, so text beyond ASCII is hashed by its units and not by its UTF-8
// bytes. The view points into the local string, which lives until the call returns.
std::uint32_t targetGroupStableSeed(std::string_view utf8) {
  const QString s = QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
  return targetGroupStableSeed(std::u16string_view(reinterpret_cast<const char16_t*>(s.utf16()), s.size()));
}

DashboardWidgetPreviewData buildTargetGroupPreviewData(const std::vector<db::AccountRecord>& accounts,
                                                       const std::vector<db::AssetRecord>& assets,
                                                       const DashboardTargetGroup& group) {
  // The maps point into the caller's vectors and are used only during this call. If an id occurs
  // twice, emplace keeps the first record.
  std::unordered_map<std::string, const db::AssetRecord*> assetsById;
  for (const auto& a : assets) assetsById.emplace(a.id, &a);
  std::unordered_map<std::string, const db::AccountRecord*> accountsById;
  for (const auto& a : accounts) accountsById.emplace(a.id, &a);
  const std::string& kind = group.spec.kind;
  if (kind == "holdings_detail" || kind == "holdings_pnl") return holdingsPreview(group, assetsById);
  if (kind == "holdings_weight") return weightPreview(group, assetsById, accountsById);
  // A kind other than these three gets default-constructed preview data, not an error.
  return {};
}

}  // namespace cindral::dashboard
