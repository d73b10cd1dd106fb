#pragma once
// ContributionLimitUsage: how much of one contribution limit the account's
// money paid in has used. Never stored; measured from the ledger on demand.

#include <QDate>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/database/tables/activity_records.h"
#include "core/database/tables/contribution_limit_records.h"
#include "core/money/decimal.h"

namespace cindral::limits {

struct ContributionLimitUsage {
  db::ContributionLimitRecord limit;
  Decimal used;       // in the limit currency, unrounded
  Decimal remaining;  // limitAmount - used; negative once exceeded
  // Upper-case codes of counted activities without a rate, first seen first.
  std::vector<std::string> unconvertedCurrencies;

  // used / limitAmount clamped to [0, 1]; 0 for a limit of zero or less.
  double progress() const;
};

// Units of `to` per unit of `from` on a day; nothing without a rate.
using LimitRateLookup = std::function<std::optional<Decimal>(std::string_view from, std::string_view to, QDate day)>;

// Money paid in from outside: deposits, transfer-ins that are not one leg of
// a transfer between the user's own accounts (no group, or marked external)
// and external credits. Status, account and period are the caller's filter.
bool countsTowardLimit(const db::ActivityRecord& activity);

// The local calendar day of a stored instant.
QDate localDayOf(db::UnixTime instant);

// The first instant after the period: local midnight after the local day of
// period_end, so activities later on that last day still count.
db::UnixTime periodEndExclusive(db::UnixTime periodEnd);

// Usage of the limit over activities already filtered to its account, posted
// status and period, in query order.
ContributionLimitUsage measureUsage(const db::ContributionLimitRecord& limit,
                                    const std::vector<db::ActivityRecord>& activities, const LimitRateLookup& rate);

}  // namespace cindral::limits
