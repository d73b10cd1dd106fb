#pragma once
// Preview data of a target group's card: invented holdings, prices and
// weights that fit the group's stored targets, derived only from the
// subject keys so a card looks the same every time and on every device.
// Reads nothing of the portfolio.

#include <cstdint>
#include <string_view>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "features/dashboard/domain/dashboard_target_group.h"
#include "features/dashboard/presentation/holdings_preview_data.h"

namespace cindral::dashboard {

DashboardWidgetPreviewData buildTargetGroupPreviewData(const std::vector<db::AccountRecord>& accounts,
                                                       const std::vector<db::AssetRecord>& assets,
                                                       const DashboardTargetGroup& group);

// h = (h * 31 + u) mod 2^31 over the UTF-16 code units, in unsigned
// arithmetic (the signed form overflows).
std::uint32_t targetGroupStableSeed(std::u16string_view text);
std::uint32_t targetGroupStableSeed(std::string_view utf8);

}  // namespace cindral::dashboard
