#include "features/portfolio/domain/cash_audit.h"

#include <algorithm>
#include <unordered_map>

#include "core/domain/text_rules.h"
#include "features/portfolio/domain/kernel/compile.h"

namespace cindral::kernel {

namespace {

enum class CashKind { none, in, out, buy, sell };

// The type the kernel reads: the override when it is not blank.
std::string effectiveTypeKey(const db::ActivityRecord& a) {
  if (a.activityTypeOverride && !isBlankText(*a.activityTypeOverride)) {
    return lowerAscii(trimmedText(*a.activityTypeOverride));
  }
  return lowerAscii(trimmedText(a.type));
}

CashKind cashKindOf(std::string_view lowerKey) {
  if (lowerKey == "deposit" || lowerKey == "transfer_in" || lowerKey == "dividend" || lowerKey == "interest" ||
      lowerKey == "credit") {
    return CashKind::in;
  }
  if (lowerKey == "withdrawal" || lowerKey == "transfer_out" || lowerKey == "fee" || lowerKey == "tax") {
    return CashKind::out;
  }
  if (lowerKey == "buy") return CashKind::buy;
  if (lowerKey == "sell") return CashKind::sell;
  return CashKind::none;
}

bool isPosted(const db::ActivityRecord& a) { return equalsIgnoreAsciiCase(trimmedText(a.status), "POSTED"); }

bool movesCash(const db::ActivityRecord& a) { return isPosted(a) && cashKindOf(effectiveTypeKey(a)) != CashKind::none; }

Decimal absOrZero(const std::optional<Decimal>& d) { return d ? d->abs() : Decimal(); }

bool sameCurrency(std::string_view a, std::string_view b) { return upperAscii(a) == upperAscii(b); }

// Ascending by activity date; equal dates keep their input order.
std::vector<const db::ActivityRecord*> sortedByDate(std::vector<const db::ActivityRecord*> rows) {
  std::stable_sort(rows.begin(), rows.end(), [](const db::ActivityRecord* a, const db::ActivityRecord* b) {
    return a->activityDate < b->activityDate;
  });
  return rows;
}

}  // namespace

std::string NegativeCashInterval::ignoreKey() const { return "negative_cash|" + accountId + "|" + start.dayKey(); }

namespace cash_audit {

bool affectsCash(std::string_view typeKey) { return cashKindOf(lowerAscii(trimmedText(typeKey))) != CashKind::none; }

Decimal signedCash(const db::ActivityRecord& a, const Decimal& contractMultiplier) {
  if (!isPosted(a)) return Decimal();
  const std::string key = effectiveTypeKey(a);
  const CashKind kind = cashKindOf(key);
  const bool securityTransfer =
      (key == "transfer_in" || key == "transfer_out") && a.assetId && !isBlankText(*a.assetId);
  if (securityTransfer) {
    const Decimal fee = absOrZero(a.fee);
    return fee.isPositive() ? -fee : Decimal();
  }
  if (!a.amount) return Decimal();
  const Decimal amount = a.amount->abs();
  switch (kind) {
    case CashKind::in: return amount;
    case CashKind::out:
    case CashKind::buy: return -amount;
    case CashKind::sell: {
      // A sale whose charges exceed its proceeds costs the account cash.
      Decimal v = absOrZero(a.quantity) * absOrZero(a.unitPrice) * contractMultiplier;
      if (v.isPositive()) {
        v = v - absOrZero(a.fee) - absOrZero(a.tax);
        if (v.isNegative() && (v.abs() - amount).abs() <= minorUnitOf(a.currency)) return -amount;
      }
      return amount;
    }
    case CashKind::none: break;
  }
  return Decimal();
}

KernelDate businessDay(const db::UnixTime& time, const QTimeZone& zone) {
  const KernelTime local = KernelTime::localFromUnixSeconds(time.seconds());
  if (local.hasZeroTimeOfDay()) return local.date();
  return ZoneClock(zone).dateOf(local.instantMicros());
}

std::vector<db::ActivityRecord> suspects(const std::vector<const db::ActivityRecord*>& sorted, KernelDate startDay,
                                         std::string_view currency, const QTimeZone& zone) {
  std::vector<db::ActivityRecord> out;
  const ZoneClock clock(zone);
  for (auto it = sorted.rbegin(); it != sorted.rend(); ++it) {
    const db::ActivityRecord& a = **it;
    const KernelTime local = KernelTime::localFromUnixSeconds(a.activityDate.seconds());
    const KernelDate day = local.hasZeroTimeOfDay() ? local.date() : clock.dateOf(local.instantMicros());
    if (day > startDay) continue;
    if (startDay - day > 7) break;
    if (!sameCurrency(a.currency, currency) || !movesCash(a)) continue;
    out.push_back(a);
    if (out.size() == 5) break;
  }
  return out;
}

}  // namespace cash_audit

std::vector<NegativeCashInterval> detectNegativeCash(const OrderedIdMap<ValuationSeries>& accountSeries,
                                                     const std::vector<db::ActivityRecord>& activities,
                                                     const std::unordered_set<std::string>& skipAccountIds,
                                                     std::string_view timeZone) {
  const QTimeZone zone = locationFor(timeZone);
  std::unordered_map<std::string_view, std::vector<const db::ActivityRecord*>> byAccount;
  for (const db::ActivityRecord& a : activities) byAccount[a.accountId].push_back(&a);
  std::unordered_map<std::string_view, std::vector<const db::ActivityRecord*>> sorted;

  std::vector<NegativeCashInterval> out;
  for (const auto& [accountId, series] : accountSeries) {
    if (skipAccountIds.count(accountId) || series.valuations.empty()) continue;
    std::optional<NegativeCashInterval> open;
    std::optional<KernelDate> lastNonNegative;
    for (const DailyValuation& v : series.valuations) {
      const Decimal& c = v.cashBalance;
      if (!c.isNegative()) {
        if (open) out.push_back(std::move(*open));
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
        s.lastNonNegativeDay = lastNonNegative;
        auto own = byAccount.find(accountId);
        if (own != byAccount.end()) {
          auto [it, added] = sorted.try_emplace(own->first);
          if (added) it->second = sortedByDate(own->second);
          s.suspects = cash_audit::suspects(it->second, v.date, series.currency, zone);
        }
        open = std::move(s);
        continue;
      }
      open->latestBalance = c;
      if (c < open->lowestBalance) {
        open->lowestBalance = c;
        open->lowestDay = v.date;
      }
    }
    if (open) out.push_back(std::move(*open));
  }
  std::stable_sort(out.begin(), out.end(),
                   [](const NegativeCashInterval& a, const NegativeCashInterval& b) { return a.start > b.start; });
  return out;
}

std::vector<CashLedgerRow> buildCashLedger(const std::vector<db::ActivityRecord>& activities,
                                           std::string_view currency, const Decimal& endingBalance,
                                           const OrderedIdMap<KernelAsset>* assets) {
  std::vector<const db::ActivityRecord*> kept;
  for (const db::ActivityRecord& a : activities) {
    if (sameCurrency(a.currency, currency) && movesCash(a)) kept.push_back(&a);
  }
  std::stable_sort(kept.begin(), kept.end(), [](const db::ActivityRecord* a, const db::ActivityRecord* b) {
    if (a->activityDate != b->activityDate) return a->activityDate < b->activityDate;
    return a->createdAt < b->createdAt;
  });
  std::vector<Decimal> cash;
  cash.reserve(kept.size());
  Decimal total;
  for (const db::ActivityRecord* a : kept) {
    Decimal multiplier(1);
    if (assets && a->assetId) {
      if (const KernelAsset* asset = assets->find(trimmedText(*a->assetId))) {
        multiplier = asset->contractMultiplierOrOne();
      }
    }
    cash.push_back(cash_audit::signedCash(*a, multiplier));
    total += cash.back();
  }
  std::vector<CashLedgerRow> rows;
  rows.reserve(kept.size());
  Decimal balance = endingBalance - total;
  bool negativeSeen = false;
  for (std::size_t i = 0; i < kept.size(); ++i) {
    balance += cash[i];
    const bool firstNegative = !negativeSeen && balance.isNegative();
    negativeSeen = negativeSeen || firstNegative;
    rows.push_back(CashLedgerRow{*kept[i], balance, firstNegative});
  }
  return rows;
}

}  // namespace cindral::kernel
