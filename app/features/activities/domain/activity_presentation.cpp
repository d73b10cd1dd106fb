/*
 * Maps enum values to what a list draws: a colour role, the role's name and an icon name. The
 * switches have no default label; a value without a result of its own reaches the return after the
 * switch, so a compiler that warns about unhandled enumerators can point at a newly added type.
 * The returned views refer to string literals and stay valid for the whole run.
 */
#include "features/activities/domain/activity_presentation.h"

namespace cindral::activities {

ThemeColorRole activityTypeColor(ActivityType type) noexcept {
  switch (type) {
    case ActivityType::sell:
    case ActivityType::dividend:
    case ActivityType::interest:
    case ActivityType::deposit:
    case ActivityType::transferIn:
    case ActivityType::credit: return ThemeColorRole::primary;
    case ActivityType::buy:
    case ActivityType::withdrawal:
    case ActivityType::transferOut:
    case ActivityType::fee:
    case ActivityType::tax: return ThemeColorRole::error;
    // These have no fixed cash direction, so they share the neutral role with any value outside
    // the enum. A sell, by contrast, gives primary and a buy gives error.
    case ActivityType::split:
    case ActivityType::adjustment:
    case ActivityType::unknown: break;
  }
  return ThemeColorRole::onSurfaceVariant;
}

std::string_view themeColorRoleName(ThemeColorRole role) noexcept {
  switch (role) {
    case ThemeColorRole::primary: return "primary";
    case ThemeColorRole::error: return "error";
    case ThemeColorRole::onSurfaceVariant: break;
  }
  return "onSurfaceVariant";
}

std::string_view activityTypeIcon(ActivityType type) noexcept {
  switch (type) {
    case ActivityType::buy: return "add_circle_outline";
    case ActivityType::sell: return "remove_circle_outline";
    case ActivityType::dividend: return "savings_outlined";
    case ActivityType::interest: return "percent";
    case ActivityType::deposit: return "arrow_downward";
    case ActivityType::withdrawal: return "arrow_upward";
    case ActivityType::transferIn: return "call_received";
    case ActivityType::transferOut: return "call_made";
    case ActivityType::fee: return "receipt_long_outlined";
    case ActivityType::tax: return "account_balance_outlined";
    case ActivityType::split: return "call_split";
    case ActivityType::credit: return "card_giftcard";
    case ActivityType::adjustment: return "tune";
    case ActivityType::unknown: break;
  }
  return "help_outline";
}

}  // namespace cindral::activities
