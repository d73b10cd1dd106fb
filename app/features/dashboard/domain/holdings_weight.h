#pragma once
// The holdings weight widget: its configuration, the slices of the chosen
// accounts' value (by asset, account or risk tier, with cash left out,
// folded in or shown on its own) and the user's target weights per slice.

#include <nlohmann/json_fwd.hpp>

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/widget_target_records.h"
#include "core/money/decimal.h"
#include "features/dashboard/domain/holding_risk.h"
#include "features/dashboard/domain/holdings_weight_grouping.h"

namespace cindral::dashboard {

enum class HoldingsWeightSliceKind { asset, account, risk, cash, other };

struct HoldingsWeightConfig {
  bool showTitle = true;
  HoldingsWeightGrouping grouping = HoldingsWeightGrouping::asset;
  HoldingsWeightCashMode assetCashMode = HoldingsWeightCashMode::exclude;  // never separate
  HoldingsWeightCashMode accountCashMode = HoldingsWeightCashMode::separate;
  HoldingsWeightCashMode riskCashMode = HoldingsWeightCashMode::exclude;  // never separate
  HoldingRiskThresholds riskThresholds;
  std::optional<std::string> displayCurrency;

  // Lenient: every field falls back on its own.
  static HoldingsWeightConfig fromProps(const nlohmann::ordered_json& props);
  nlohmann::ordered_json toProps() const;
  HoldingsWeightCashMode cashModeOfGrouping() const;
  friend bool operator==(const HoldingsWeightConfig&, const HoldingsWeightConfig&) = default;
};

nlohmann::ordered_json defaultHoldingsWeightProps();

struct HoldingsWeightHolding {
  std::string id;  // asset id
  std::string symbol;
  std::string name;
  Decimal marketValue;
  std::optional<double> volatility;
  std::optional<Decimal> price;
  // The name when not blank, else the symbol.
  std::string displayName() const;
};

struct HoldingsWeightAccount {
  std::string id;
  std::string name;
  Decimal investmentValue;
  Decimal cash;
  std::vector<HoldingsWeightHolding> holdings;
};

// All amounts already in the display currency.
struct HoldingsWeightSnapshot {
  std::string currency;
  std::vector<HoldingsWeightAccount> accounts;
};

struct HoldingsWeightSliceMember {
  std::string label;
  Decimal amount;
  bool isCash = false;
  friend bool operator==(const HoldingsWeightSliceMember&, const HoldingsWeightSliceMember&) = default;
};

struct HoldingsWeightSlice {
  std::string id;  // "asset:<id>", "account:<id>", "risk:<tier>" or "cash"
  HoldingsWeightSliceKind kind = HoldingsWeightSliceKind::asset;
  std::string label;
  Decimal amount;  // > 0
  std::vector<HoldingsWeightSliceMember> members;
  std::optional<HoldingRiskTier> riskTier;
  std::optional<Decimal> unitPrice;
};

// Slices of zero or less are dropped.
std::vector<HoldingsWeightSlice> buildHoldingsWeightSlices(HoldingsWeightCashMode cashMode,
                                                           HoldingsWeightGrouping grouping,
                                                           const HoldingsWeightSnapshot& snapshot,
                                                           const HoldingRiskThresholds& thresholds);

// Slice id to a target weight from 0 to 1: records of key "weight" with a
// non-blank subject and value kind none or "ratio".
std::map<std::string, Decimal> buildHoldingsWeightTargetMap(const std::vector<db::WidgetTargetRecord>& records);

}  // namespace cindral::dashboard
