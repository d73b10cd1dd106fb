/*
 * Builds test inputs at two levels. The free functions make finished valuations, series and facts
 * that go straight into a measure, while `KernelRun` collects raw records and sends them through
 * the kernel with `run`. Amounts are given as text and parsed by `D`, and USD is the default
 * currency throughout.
 */
#pragma once
// Small builders for the measure and analytics tests.

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "features/portfolio/domain/valuation/valuation_models.h"

namespace cindral {
// Readable decimals in test failures.
inline void PrintTo(const Decimal& d, std::ostream* os) { *os << d.toString(); }
}  // namespace cindral

namespace cindral::kernel::testing {

// Parsing from text keeps a value such as "0.1" exact, which a detour through `double` would not.
inline Decimal D(std::string_view text) { return Decimal::parse(text); }
inline KernelDate day(int y, int m, int d) { return KernelDate::fromCivil(y, m, d); }

// One account valuation in base currency whose performance value is
// `value`; a non-zero inflow or outflow gives a cash flow unless a source is
// named.
inline DailyValuation valuation(KernelDate d, std::string_view value, std::string_view inflow = "0",
                                std::string_view outflow = "0", std::optional<FlowSource> source = std::nullopt) {
  // The value is used for total, cash and book basis alike, so the valuation shows no gain over
  // its basis until a test changes one of them. `valuation(d, "110", "20")` gives 110 for each, an
  // inflow of 20 and the source `cashAmount`.
  DailyValuation v;
  v.scope = "acc";
  v.date = d;
  v.currency = "USD";
  v.fxRateToBase = Decimal(1);
  v.totalValue = D(value);
  v.totalValueBase = v.totalValue;
  v.cashBalance = v.totalValue;
  v.cashBalanceBase = v.totalValue;
  v.bookBasis = v.totalValue;
  v.bookBasisBase = v.totalValue;
  v.performanceEligibleValueBase = v.totalValue;
  const Decimal in = D(inflow);
  const Decimal out = D(outflow);
  // A zero is not stored: the field keeps its default, as on a day without a flow.
  if (!in.isZero()) v.flow.inflow = in;
  if (!out.isZero()) v.flow.outflow = out;
  // A named source wins over the amounts, so "0", "0" with `FlowSource::unknown` gives an unknown
  // flow that carries no figures.
  v.flow.source = source ? *source : ((in.isZero() && out.isZero()) ? FlowSource::noFlow : FlowSource::cashAmount);
  return v;
}

// Overwrites the scope of every valuation, so the "acc" set by `valuation` doesn't survive. The
// list is taken by value and the caller's own valuations stay as they were.
inline ValuationSeries seriesOf(std::string scope, std::vector<DailyValuation> valuations) {
  ValuationSeries s;
  s.scope = scope;
  s.currency = "USD";
  for (auto& v : valuations) v.scope = scope;
  s.valuations = std::move(valuations);
  return s;
}

// The name is derived from the id, "t2" becoming "Name t2", and tests look for that name in
// messages.
inline KernelAccount account(std::string id, KernelTrackingMode mode = KernelTrackingMode::transactions,
                             KernelAccountKind kind = KernelAccountKind::securities) {
  KernelAccount a;
  a.id = id;
  a.name = "Name " + id;
  a.currency = "USD";
  a.kind = kind;
  a.trackingMode = mode;
  return a;
}

inline CanonicalFacts factsWith(std::vector<KernelAccount> accounts) {
  CanonicalFacts f;
  f.policy.baseCurrency = "USD";
  f.policy.asOf = day(2024, 12, 31);
  for (auto& a : accounts) f.accounts.put(a.id, a);
  return f;
}

}  // namespace cindral::kernel::testing

// ------------------------------------------------------------ kernel runs

namespace cindral::kernel::testing {

// The numbers of one activity (absent when not given).
struct Numbers {
  // The order matters, since tests may fill this by position: amount, quantity, price, fee. A null
  // pointer leaves the activity's field unset, while "0" sets it to zero.
  const char* amount = nullptr;
  const char* quantity = nullptr;
  const char* price = nullptr;
  const char* fee = nullptr;
};

// Inputs written as records and run through the whole kernel.
class KernelRun {
 public:
  explicit KernelRun(KernelDate asOf, std::string base = "USD") {
    in.policy.baseCurrency = std::move(base);
    in.policy.asOf = asOf;
  }

  // The reference points into a vector and holds only until the next `account` call, which may
  // move the elements. Change the record at once or keep its id. The same goes for `asset` and
  // `add`.
  KernelAccount& account(std::string id, std::string currency = "USD",
                         KernelAccountKind kind = KernelAccountKind::securities) {
    // The namespace is needed because this member hides the free function of the same name.
    KernelAccount a = testing::account(id);
    a.currency = std::move(currency);
    a.kind = kind;
    in.accounts.push_back(std::move(a));
    return in.accounts.back();
  }

  KernelAsset& asset(std::string id, std::string quoteCurrency = "USD", std::string kind = "equity") {
    KernelAsset a;
    a.id = id;
    a.symbol = "S-" + id;
    a.name = "Asset " + id;
    a.quoteCurrency = std::move(quoteCurrency);
    a.kind = std::move(kind);
    in.assets.push_back(std::move(a));
    return in.assets.back();
  }

  // Activities of one day keep the order they are added in.
  KernelActivity& add(std::string accountId, std::string type, KernelDate d, Numbers n = {},
                      std::optional<std::string> assetId = std::nullopt, std::string currency = "USD") {
    KernelActivity a;
    a.id = "a" + std::to_string(in.activities.size() + 1);
    a.accountId = std::move(accountId);
    a.type = std::move(type);
    // Midnight of the day plus one second for each activity already added, whatever its day. The
    // third activity added gets 00:00:02, so a later one on the same day has a later time.
    const KernelTime t = KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay +
                                               std::int64_t(in.activities.size()) * KernelTime::kMicrosPerSecond,
                                           0);
    a.activityDate = t;
    a.timestamp = t;
    a.createdAt = t;
    a.assetId = std::move(assetId);
    a.currency = std::move(currency);
    if (n.amount) a.amount = D(n.amount);
    if (n.quantity) a.quantity = D(n.quantity);
    if (n.price) a.unitPrice = D(n.price);
    if (n.fee) a.fee = D(n.fee);
    in.activities.push_back(std::move(a));
    return in.activities.back();
  }

  void quote(std::string assetId, KernelDate d, const char* close, std::string currency = "USD") {
    KernelQuote q;
    q.assetId = std::move(assetId);
    q.day = KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay, 0);
    q.close = D(close);
    q.currency = std::move(currency);
    q.source = "provider";
    in.quotes.push_back(std::move(q));
  }

  void fx(std::string from, std::string to, KernelDate d, const char* rate) {
    KernelFxRate r;
    r.from = std::move(from);
    r.to = std::move(to);
    r.day = KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay, 0);
    r.rate = D(rate);
    r.source = "test";
    in.fxRates.push_back(std::move(r));
  }

  // Leaves `in` unchanged, so a test can run, add more records and run again.
  SharedKernelResult run() const { return PortfolioKernel::compute(in, true, {}, {}, {}, {}); }

  // Public so that tests can set policy fields or records the helpers don't cover before calling
  // `run`.
  KernelInputs in;
};

}  // namespace cindral::kernel::testing
