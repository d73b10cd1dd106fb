/*
 * Builds kernel values and records from short literals and fills the rest with defaults, so that a
 * test spells out just what it is about. The record builders lean on the small decimal and date
 * helpers at the top and return by value. One of them gives a raw activity that has yet to be
 * normalised; the canonical ones skip that stage and hand compile its input directly.
 */
#pragma once
// Small builders for kernel tests.

#include <cstdint>
#include <string>
#include <string_view>

#include "features/portfolio/domain/kernel/account_state.h"
#include "features/portfolio/domain/kernel/compile.h"
#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/kernel/normalize.h"

namespace cindral::kernel::testing {

inline Decimal D(std::string_view text) { return Decimal::parse(text); }

inline KernelDate day(int y, int m, int d) { return KernelDate::fromCivil(y, m, d); }

// A USD lot whose three costs are `cost`.
inline Lot lotOf(const std::string& id, const char* quantity, const char* cost, KernelDate acquired = day(2024, 1, 2),
                 std::int64_t sequence = 0) {
  Lot l;
  l.id = SharedText(id);
  // Both quantities start equal, as nothing has been taken yet; a negative text such as -10 makes
  // a short lot.
  l.originalQuantity = D(quantity);
  l.quantity = D(quantity);
  l.costBasis = D(cost);
  l.bookCostAccount = D(cost);
  l.bookCostBase = D(cost);
  l.acquiredAt = acquired;
  l.currency = "USD";
  l.sequence = sequence;
  return l;
}

// Local midnight of a day at offset 0 (a date-only activity time).
inline KernelTime midnight(int y, int m, int d) {
  // Widened first, so that days times microseconds per day is computed in 64 bits.
  return KernelTime::local(std::int64_t{day(y, m, d).epochDay()} * KernelTime::kMicrosPerDay, 0);
}

inline KernelTime utcAt(int y, int m, int d, int h = 0, int mi = 0, int s = 0) {
  return KernelTime::utcFields(y, m, d, h, mi, s);
}

inline KernelAccount account(std::string id, std::string currency = "USD",
                             KernelAccountKind kind = KernelAccountKind::securities) {
  KernelAccount a;
  a.id = id;
  a.name = id;
  a.currency = std::move(currency);
  a.kind = kind;
  return a;
}

inline KernelAsset asset(std::string id, std::string symbol = "", std::string quoteCurrency = "USD") {
  KernelAsset a;
  a.id = id;
  // The name below copies the symbol, so the fallback to the id has to be settled first.
  a.symbol = symbol.empty() ? id : std::move(symbol);
  a.name = a.symbol;
  a.quoteCurrency = std::move(quoteCurrency);
  a.kind = "equity";
  return a;
}

// A posted activity at local midnight of 2024-03-01 unless changed.
inline KernelActivity activity(std::string id, std::string accountId, std::string type) {
  KernelActivity a;
  a.id = std::move(id);
  a.accountId = std::move(accountId);
  a.type = std::move(type);
  // With equal times, two default activities are ordered by their ids alone.
  a.activityDate = midnight(2024, 3, 1);
  a.timestamp = a.activityDate;
  a.createdAt = a.activityDate;
  a.currency = "USD";
  return a;
}

// Moves the three times together, so none stays on the default day, and returns the caller's own
// object.
inline KernelActivity& on(KernelActivity& a, KernelTime t) {
  a.activityDate = t;
  a.timestamp = t;
  a.createdAt = t;
  return a;
}

// A canonical activity ready for compile (absolute numbers, business date).
inline CanonicalActivity canonical(std::string id, std::string accountId, ActivityType type) {
  CanonicalActivity a;
  a.id = std::move(id);
  a.accountId = std::move(accountId);
  a.type = type;
  a.date = day(2024, 3, 1);
  a.timestamp = midnight(2024, 3, 1);
  a.createdAt = a.timestamp;
  a.updatedAt = a.timestamp;
  a.currency = "USD";
  return a;
}

// Facts with the given accounts and assets and the activities numbered in
// the given order.
inline CanonicalFacts factsOf(std::vector<KernelAccount> accounts, std::vector<KernelAsset> assets,
                              std::vector<CanonicalActivity> activities) {
  CanonicalFacts f;
  f.policy.baseCurrency = "USD";
  f.policy.asOf = day(2024, 12, 31);
  for (auto& a : accounts) f.accounts.put(a.id, a);
  for (auto& a : assets) f.assets.put(a.id, a);
  // Numbers follow the given order; nothing is sorted here, so the caller lists activities as
  // compile should meet them.
  for (std::size_t i = 0; i < activities.size(); ++i) activities[i].sequence = static_cast<std::int64_t>(i);
  f.activities = std::move(activities);
  return f;
}

// Gives "-" for an absent value, which keeps it apart from a zero.
inline std::string text(const std::optional<Decimal>& d) { return d ? d->toString() : std::string("-"); }

}  // namespace cindral::kernel::testing
