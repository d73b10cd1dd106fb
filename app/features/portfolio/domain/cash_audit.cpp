/*
 * Works out the cash each stored activity moves, then uses it to explain days of negative balance
 * and to rebuild a running ledger. Both paths go through ledgerCash, which turns a posted row into
 * canonical form and asks the kernel's cash rules for currency and amount, or the recorded
 * disposals when the row is an option expiry. detectNegativeCash walks each account's daily
 * balances, opens an interval at the first negative day and attaches suspects to it.
 * buildCashLedger filters and orders the rows, derives the opening balance from the ending one and
 * adds the amounts forward.
 */
#include "features/portfolio/domain/cash_audit.h"

#include <algorithm>
#include <unordered_map>

#include "core/domain/text_rules.h"
#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/normalize.h"
#include "features/portfolio/domain/kernel/number_rules.h"

namespace cindral::kernel {

namespace {

// Surrounding spaces and letter case don't matter, so " posted " counts as posted.
bool isPosted(const db::ActivityRecord& a) { return equalsIgnoreAsciiCase(trimmedText(a.status), "POSTED"); }

bool sameCurrency(std::string_view a, std::string_view b) { return upperAscii(a) == upperAscii(b); }

// The fields the kernel reads a row's cash from, as the data layer hands
// them to it.
KernelActivity kernelFieldsOf(const db::ActivityRecord& r) {
  KernelActivity a;
  a.id = r.id;
  a.accountId = r.accountId;
  a.assetId = r.assetId;
  a.type = r.type;
  a.activityTypeOverride = r.activityTypeOverride;
  a.subtype = r.subtype;
  a.status = r.status;
  a.quantity = r.quantity;
  a.unitPrice = r.unitPrice;
  a.amount = r.amount;
  a.fee = r.fee;
  a.tax = r.tax;
  a.splitRatio = r.splitRatio;
  a.currency = r.currency;
  a.fxRate = r.fxRate;
  a.sourceGroupId = r.sourceGroupId;
  a.isExternal = r.isExternal;
  return a;
}

// The settlement an option expiry booked, from the disposal the projection
// recorded for it: a long position received it, a short one paid it. The
// disposal's realised gain tells which (settlement less cost, or cost less
// settlement); at a settlement equal to the cost both agree on 0 and the
// base figures decide.
std::optional<Decimal> expirySettlement(const db::ActivityRecord& row, const KernelAccount& account,
                                        const CashAuditSources& sources) {
  if (!sources.disposals) return std::nullopt;
  const std::string id = row.id + ":event:disposal";
  for (const LotDisposal& d : *sources.disposals) {
    // Both ids must match: an activity may carry disposals under other ids, and the one with the
    // ":event:disposal" suffix is the expiry's own.
    if (d.disposalActivityId != row.id || d.id != id) continue;
    // Compares the recorded gain with both possible formulas and takes the nearer. Proceeds 120,
    // cost 100 and gain 20 lie 0 from the long formula and 40 from the short one, so the position
    // is long; a gain of -20 reverses the distances and makes it short. A tie counts as long.
    auto isShort = [](const Decimal& proceeds, const Decimal& cost, const Decimal& realized) {
      return (realized - (proceeds - cost)).abs() > (realized - (cost - proceeds)).abs();
    };
    const bool shortPosition = d.proceeds == d.costBasis
                                   ? isShort(d.proceedsBase, d.costBasisBase, d.realizedBase)
                                   : isShort(d.proceeds, d.costBasis, d.realized);
    Decimal settled = normalizeKernelDecimal(d.proceeds);
    // The disposal may be in another currency than the account, so the settlement is converted at
    // the disposal day's rate. Without surfaces or a rate it becomes zero, which
    // bookedCashOfCanonical treats as no booked cash.
    if (d.currency != account.currency && !settled.isZero()) {
      const std::optional<Decimal> rate =
          sources.surfaces ? sources.surfaces->fx.rate(d.currency, account.currency, d.date) : std::nullopt;
      settled = rate ? normalizeKernelDecimal(d.proceeds * *rate) : Decimal();
    }
    return shortPosition ? -settled : settled;
  }
  return std::nullopt;
}

// Ascending by activity date; equal dates keep their input order.
std::vector<const db::ActivityRecord*> sortedByDate(std::vector<const db::ActivityRecord*> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const db::ActivityRecord* a, const db::ActivityRecord* b) {
    return a->activityDate < b->activityDate;
  });
  return rows;
}

// The row's account from the sources, else `fallback`.
const KernelAccount& accountOf(const db::ActivityRecord& row, const CashAuditSources& sources,
                               const KernelAccount& fallback) {
  if (sources.accounts) {
    if (const KernelAccount* a = sources.accounts->find(row.accountId)) return *a;
  }
  return fallback;
}

}  // namespace

// The pointers borrow from the result, which must outlive the returned sources.
CashAuditSources CashAuditSources::of(const KernelResult& result) {
  CashAuditSources s;
  s.accounts = &result.facts().accounts;
  s.assets = &result.facts().assets;
  s.disposals = &result.disposals();
  s.surfaces = &result.surfaces();
  return s;
}

std::string NegativeCashInterval::ignoreKey() const { return "negative_cash|" + accountId + "|" + start.dayKey(); }

namespace cash_audit {

namespace {

std::optional<RowCash> bookedCashOfCanonical(const db::ActivityRecord& row, const CanonicalActivity& a,
                                             const KernelAccount& account, const CashAuditSources& sources) {
  // Handled before the general path because the row alone doesn't tell the sign or size of the
  // settlement; both come from the disposal. The amount is already in the account's currency here.
  if (a.subtype == ActivitySubtype::optionExpiry) {
    const std::optional<Decimal> settled = expirySettlement(row, account, sources);
    if (!settled || settled->isZero()) return std::nullopt;
    return RowCash{account.currency, *settled};
  }
  // Stays 1 when the row names no asset or the sources don't know it, so amounts are then not
  // scaled by a contract size.
  Decimal multiplier(1);
  if (sources.assets && a.assetId) {
    if (const KernelAsset* asset = sources.assets->find(*a.assetId)) multiplier = asset->contractMultiplierOrOne();
  }
  const std::optional<CashEffect> cash = resolveActivityCash(account, a, multiplier);
  if (!cash) return std::nullopt;
  // The bucket may differ from the row's own currency, so callers must filter on the returned
  // currency and not on the activity's.
  const BookedCash b = bookedCashOf(*cash, a.currency, account.currency);
  return RowCash{std::string(b.currency), b.amount};
}

// Types whose rows are cash rows even when they book nothing (a reinvested
// dividend, a deposit without its amount): they show with 0.
bool isCashType(ActivityType t) {
  switch (t) {
    case ActivityType::deposit:
    case ActivityType::transferIn:
    case ActivityType::dividend:
    case ActivityType::interest:
    case ActivityType::credit:
    case ActivityType::withdrawal:
    case ActivityType::transferOut:
    case ActivityType::fee:
    case ActivityType::tax:
    case ActivityType::buy:
    case ActivityType::sell:
      return true;
    default:
      return false;
  }
}

// A ledger row's cash: what the row books, or 0 in its own currency for a
// row of a cash type that books nothing; none for any other row.
std::optional<RowCash> ledgerCash(const db::ActivityRecord& row, const KernelAccount& account,
                                  const CashAuditSources& sources) {
  if (!isPosted(row)) return std::nullopt;
  const CanonicalActivity a = canonicalFieldsOf(kernelFieldsOf(row), account);
  if (std::optional<RowCash> cash = bookedCashOfCanonical(row, a, account, sources)) return cash;
  // The zero carries the row's own currency, so the row shows up in the ledger of that currency
  // and in no other.
  if (isCashType(a.type)) return RowCash{a.currency, Decimal()};
  return std::nullopt;
}

}  // namespace

std::optional<RowCash> bookedCash(const db::ActivityRecord& row, const KernelAccount& account,
                                  const CashAuditSources& sources) {
  if (!isPosted(row)) return std::nullopt;
  return bookedCashOfCanonical(row, canonicalFieldsOf(kernelFieldsOf(row), account), account, sources);
}

KernelDate businessDay(const db::UnixTime& time, const QTimeZone& zone) {
  const KernelTime local = KernelTime::localFromUnixSeconds(time.seconds());
  // A date-only entry keeps its calendar date: sending local midnight through another zone could
  // move it to the day before. A time within the day is a real instant and takes its day from the
  // zone.
  if (local.hasZeroTimeOfDay()) return local.date();
  return ZoneClock(zone).dateOf(local.instantMicros());
}

std::vector<db::ActivityRecord> suspects(const std::vector<const db::ActivityRecord*>& sorted, KernelDate startDay,
                                         std::string_view currency, const QTimeZone& zone,
                                         const KernelAccount& account, const CashAuditSources& sources) {
  std::vector<db::ActivityRecord> out;
  // One clock serves the whole walk; the day rule in the loop is the same as businessDay's and
  // must stay in step with it.
  const ZoneClock clock(zone);
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    const db::ActivityRecord& a = **it;
    const KernelTime local = KernelTime::localFromUnixSeconds(a.activityDate.seconds());
    const KernelDate day = local.hasZeroTimeOfDay() ? local.date() : clock.dateOf(local.instantMicros());
    if (day > startDay) continue;
    // Stopping here relies on the rows being ascending by date, as the walk runs from newest to
    // oldest. For a start on day 10, a row of day 3 is still looked at and one of day 2 ends the
    // search.
    if (startDay - day > 7) break;
    const std::optional<RowCash> cash = ledgerCash(a, account, sources);
    if (!cash || !sameCurrency(cash->currency, currency)) continue;
    out.push_back(a);
    if (out.size() == 5) break;
  }
  return out;
}

}  // namespace cash_audit

std::vector<NegativeCashInterval> detectNegativeCash(const OrderedIdMap<ValuationSeries>& accountSeries,
                                                     const std::vector<db::ActivityRecord>& activities,
                                                     const std::unordered_set<std::string>& skipAccountIds,
                                                     std::string_view timeZone, const CashAuditSources& sources) {
  const QTimeZone zone = locationFor(timeZone);
  // Keys and row pointers refer into the activities, so nothing is copied until a suspect is
  // picked. The second map holds an account's sorted rows, filled when its first interval opens
  // and reused for later ones.
  std::unordered_map<std::string_view, std::vector<const db::ActivityRecord*>> byAccount;
  for (const db::ActivityRecord& a : activities) byAccount[a.accountId].push_back(&a);
  std::unordered_map<std::string_view, std::vector<const db::ActivityRecord*>> sorted;

  std::vector<NegativeCashInterval> out;
  for (const auto& [accountId, series] : accountSeries) {
    if (skipAccountIds.count(accountId) || series.valuations.empty()) continue;
    std::optional<NegativeCashInterval> open;
    std::optional<KernelDate> lastNonNegative;
    // Relies on the valuations being in ascending day order. Balances 5, -10, -30, -30, 2 give one
    // interval: it starts on day two, has its lowest balance on day three and its last
    // non-negative day is day one.
    for (const DailyValuation& v : series.valuations) {
      const Decimal& c = v.cashBalance;
      if (!c.isNegative()) {
        if (open) out.push_back(std::move(*open));
        // Moving the interval out leaves the optional engaged, so without the reset the next
        // non-negative day would push it a second time.
        open.reset();
        lastNonNegative = v.date;
        continue;
      }
      if (!open) {
        NegativeCashInterval s;
        s.accountId = accountId;
        s.currency = series.currency;
        s.start = v.date;
        s.latestBalance = c;
        s.lowestBalance = c;
        s.lowestDay = v.date;
        // Empty when the series has been negative since its first valuation.
        s.lastNonNegativeDay = lastNonNegative;
        auto own = byAccount.find(accountId);
        if (own != byAccount.end()) {
          auto [it, added] = sorted.try_emplace(own->first);
          if (added) it->second = sortedByDate(own->second);
          KernelAccount fallback;
          fallback.id = accountId;
          fallback.currency = series.currency;
          // The rows are grouped by account id, so the first one is enough to look up the account
          // for the whole group.
          s.suspects = cash_audit::suspects(it->second, v.date, series.currency, zone,
                                            accountOf(*own->second.front(), sources, fallback), sources);
        }
        open = std::move(s);
        continue;
      }
      open->latestBalance = c;
      // Strictly below, so a repeated low keeps the earlier day.
      if (c < open->lowestBalance) {
        open->lowestBalance = c;
        open->lowestDay = v.date;
      }
    }
    // An interval still open at the last valuation is reported too, with that day's balance as its
    // latest.
    if (open) out.push_back(std::move(*open));
  }
  // Intervals starting on the same day keep the order of the account series.
  std::stable_sort(out.begin(), out.end(),
                   [](const NegativeCashInterval& a, const NegativeCashInterval& b) { return a.start > b.start; });
  return out;
}

std::vector<std::string> accountsWithNegativeCash(const OrderedIdMap<ValuationSeries>& accountSeries,
                                                  const std::unordered_set<std::string>& skipAccountIds) {
  std::vector<std::string> out;
  for (const auto& [accountId, series] : accountSeries) {
    if (skipAccountIds.count(accountId)) continue;
    // Stops at the first negative day, without building intervals or needing activities.
    if (std::any_of(series.valuations.begin(), series.valuations.end(),
                    [](const DailyValuation& v) { return v.cashBalance.isNegative(); }))
      out.push_back(accountId);
  }
  return out;
}

std::vector<CashLedgerRow> buildCashLedger(const std::vector<db::ActivityRecord>& activities,
                                           const KernelAccount& account, std::string_view currency,
                                           const Decimal& endingBalance, const CashAuditSources& sources) {
  std::vector<std::pair<const db::ActivityRecord*, Decimal>> kept;
  for (const db::ActivityRecord& a : activities) {
    std::optional<cash_audit::RowCash> cash = cash_audit::ledgerCash(a, account, sources);
    // Filtering comes before the total is taken: a row in another currency would otherwise shift
    // the opening balance and all balances after it.
    if (cash && sameCurrency(cash->currency, currency)) kept.emplace_back(&a, std::move(cash->amount));
  }
  std::stable_sort(kept.begin(), kept.end(), [](const auto& x, const auto& y) {
    const db::ActivityRecord* a = x.first;
    const db::ActivityRecord* b = y.first;
    // Creation time settles equal dates. The order affects the intermediate balances and which row
    // is flagged, but not the final balance.
    if (a->activityDate != b->activityDate) return a->activityDate < b->activityDate;
    return a->createdAt < b->createdAt;
  });
  Decimal total;
  for (const auto& [row, cash] : kept) total += cash;
  std::vector<CashLedgerRow> rows;
  rows.reserve(kept.size());
  // The opening balance is what makes the last row land on the ending balance. With an ending of
  // 50 and rows of -100 and +130, the total is 30 and the opening 20, so the balances run -80, 50
  // and the first row is flagged.
  Decimal balance = endingBalance - total;
  bool negativeSeen = false;
  for (const auto& [row, cash] : kept) {
    balance += cash;
    // Just the first row below zero is flagged; a later return below zero after a recovery is not.
    const bool firstNegative = !negativeSeen && balance.isNegative();
    negativeSeen = negativeSeen || firstNegative;
    rows.push_back(CashLedgerRow{*row, balance, firstNegative});
  }
  return rows;
}

}  // namespace cindral::kernel
