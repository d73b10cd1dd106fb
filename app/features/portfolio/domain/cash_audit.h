#pragma once
// Cash audit: the stretches of days on which an account's cash was below
// zero, with up to five recent activities that could explain each, and a
// running cash ledger of one currency rebuilt backwards from a known
// ending balance.
//
// Each activity's cash is what the projection books for it, so the ledger
// agrees with the projected balance: a buy takes its recorded amount (the
// total that left the account, charges included), a sell adds its amount
// (or takes it when the sale provably cost more in charges than it
// brought), and a security transfer moves only its fee. Type keys are read
// trimmed and in any case, with the type override first, as the kernel
// reads them; rows the kernel does not book (not posted) move nothing.
// Days are business days in the portfolio's time zone.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/database/tables/activity_records.h"
#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/valuation/valuation_models.h"

namespace cindral::kernel {

struct NegativeCashInterval {
  std::string accountId;
  std::string currency;  // the currency of the account's series
  KernelDate start;      // first day with a negative balance
  Decimal latestBalance;
  Decimal lowestBalance;
  KernelDate lowestDay;  // the first day the lowest balance was reached
  std::optional<KernelDate> lastNonNegativeDay;
  std::vector<db::ActivityRecord> suspects;  // at most five, newest first

  // "negative_cash|<account id>|<YYYY-MM-DD of start>".
  std::string ignoreKey() const;
};

struct CashLedgerRow {
  db::ActivityRecord activity;
  Decimal balance;  // after the activity
  bool isFirstNegative = false;
};

// Stretches of every account of `accountSeries` not in `skipAccountIds`,
// latest start first. `timeZone` is the portfolio's zone (blank: UTC).
std::vector<NegativeCashInterval> detectNegativeCash(const OrderedIdMap<ValuationSeries>& accountSeries,
                                                     const std::vector<db::ActivityRecord>& activities,
                                                     const std::unordered_set<std::string>& skipAccountIds,
                                                     std::string_view timeZone = {});

// The rows of `currency` that move cash, in date then creation order, with
// the balance after each. `assets` gives contract multipliers (1 without).
std::vector<CashLedgerRow> buildCashLedger(const std::vector<db::ActivityRecord>& activities,
                                           std::string_view currency, const Decimal& endingBalance,
                                           const OrderedIdMap<KernelAsset>* assets = nullptr);

namespace cash_audit {

// Whether activities of the stored type key move cash.
bool affectsCash(std::string_view typeKey);
// The cash the projection books for the row.
Decimal signedCash(const db::ActivityRecord& activity, const Decimal& contractMultiplier = Decimal(1));
// The business day of a stored activity time: its local calendar date at
// local midnight (a date-only entry), else its day in the zone.
KernelDate businessDay(const db::UnixTime& time, const QTimeZone& zone);
// The suspects of a stretch starting on `startDay`: activities of the
// currency that move cash, on the start day or up to 7 days before it,
// newest first, at most five. `sorted` is ascending by activity date.
std::vector<db::ActivityRecord> suspects(const std::vector<const db::ActivityRecord*>& sorted, KernelDate startDay,
                                         std::string_view currency, const QTimeZone& zone);

}  // namespace cash_audit
}  // namespace cindral::kernel
