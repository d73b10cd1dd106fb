#pragma once
// Cash audit: the stretches of days on which an account's cash was below
// zero, with up to five recent activities that could explain each, and a
// running cash ledger of one currency rebuilt backwards from a known
// ending balance.
//
// Each row's cash is what the projection books for it, by the kernel's own
// rules: the row is read as normalization reads it and its cash effect is
// the one compiling gives it, booked in the bucket the projection books it
// in (a trade with an FX rate in another currency than the account's goes
// to the account currency at amount x rate). An option expiry's settlement
// depends on the position it closes, so it is taken from the disposal the
// projection recorded for it (none given: no cash). Rows the kernel does not
// book (not posted) move nothing; rows the projection refused (an oversold
// sale, say) are still counted. Days are business days in the portfolio's
// time zone.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/database/tables/activity_records.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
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

// What the audit books rows with: each row's account (its currency and kind
// decide the booking), assets (contract multipliers), the projection's
// disposals (option expiry settlements) and the surfaces (to bring a
// settlement into the account currency). Each part may be missing.
struct CashAuditSources {
  const OrderedIdMap<KernelAccount>* accounts = nullptr;
  const OrderedIdMap<KernelAsset>* assets = nullptr;
  const std::vector<LotDisposal>* disposals = nullptr;
  const ResolvedSurfaces* surfaces = nullptr;

  // Everything from one kernel run (resolves its surfaces).
  static CashAuditSources of(const KernelResult& result);
};

// Stretches of every account of `accountSeries` not in `skipAccountIds`,
// latest start first. `timeZone` is the portfolio's zone (blank: UTC). An
// account missing from the sources is taken to be a securities account of
// its series' currency.
std::vector<NegativeCashInterval> detectNegativeCash(const OrderedIdMap<ValuationSeries>& accountSeries,
                                                     const std::vector<db::ActivityRecord>& activities,
                                                     const std::unordered_set<std::string>& skipAccountIds,
                                                     std::string_view timeZone = {},
                                                     const CashAuditSources& sources = {});

// The accounts of `accountSeries` not in `skipAccountIds` with a day below
// zero, in the series' order: the only accounts whose activities
// detectNegativeCash reads.
std::vector<std::string> accountsWithNegativeCash(const OrderedIdMap<ValuationSeries>& accountSeries,
                                                  const std::unordered_set<std::string>& skipAccountIds);

// The rows of `account` (the activities are its own) that book cash in
// `currency`, and those of a cash type (deposit, transfer, dividend,
// interest, credit, withdrawal, fee, tax, buy, sell) that book nothing, at 0
// in their own currency; in date then creation order, with the balance
// after each.
std::vector<CashLedgerRow> buildCashLedger(const std::vector<db::ActivityRecord>& activities,
                                           const KernelAccount& account, std::string_view currency,
                                           const Decimal& endingBalance, const CashAuditSources& sources = {});

namespace cash_audit {

// A row's cash as the projection books it: the bucket's currency and the
// signed amount.
struct RowCash {
  std::string currency;
  Decimal amount;

  friend bool operator==(const RowCash&, const RowCash&) = default;
};

// None when the row books no cash in `account`.
std::optional<RowCash> bookedCash(const db::ActivityRecord& activity, const KernelAccount& account,
                                  const CashAuditSources& sources = {});
// The business day of a stored activity time: its local calendar date at
// local midnight (a date-only entry), else its day in the zone.
KernelDate businessDay(const db::UnixTime& time, const QTimeZone& zone);
// The suspects of a stretch starting on `startDay`: the activities of
// `account` that buildCashLedger would list for `currency`, on the start
// day or up to 7 days before it, newest first, at most five. `sorted` is
// ascending by activity date.
std::vector<db::ActivityRecord> suspects(const std::vector<const db::ActivityRecord*>& sorted, KernelDate startDay,
                                         std::string_view currency, const QTimeZone& zone,
                                         const KernelAccount& account, const CashAuditSources& sources = {});

}  // namespace cash_audit
}  // namespace cindral::kernel
