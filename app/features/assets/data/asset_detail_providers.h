#pragma once
// One-shot reads of one asset for its detail page, keyed by the asset id.
// They are not watch streams: a value stays until the page invalidates it or
// the database is replaced.

#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/lot_disposal_records.h"
#include "core/database/tables/lot_records.h"
#include "core/database/tables/quote_records.h"
#include "core/providers/providers.h"

namespace cindral::assets {

// Live row (inactive ones included), or nothing.
extern const FutureProviderFamily<std::optional<db::AssetRecord>, std::string> assetDetailProvider;
// Live quotes of every source, day ascending.
extern const FutureProviderFamily<std::vector<db::QuoteRecord>, std::string> assetQuotesProvider;
// Every lot of every account, acquired_at ascending.
extern const FutureProviderFamily<std::vector<db::LotRecord>, std::string> assetLotsProvider;
// disposed_at descending.
extern const FutureProviderFamily<std::vector<db::LotDisposalRecord>, std::string> assetDisposalsProvider;
// The 50 newest live activities.
extern const FutureProviderFamily<std::vector<db::ActivityRecord>, std::string> assetActivitiesProvider;
// Posted buys and sells, oldest first.
extern const FutureProviderFamily<std::vector<db::ActivityRecord>, std::string> assetTradeActivitiesProvider;

}  // namespace cindral::assets
