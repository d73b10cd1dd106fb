#pragma once
// Ledgers and kernel results for the projection store's tests, built with
// the kernel's own ledger builder.

#include <memory>

#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "features/portfolio/domain/kernel/projection_fixtures.h"

namespace cindral::projection::testing {

using kernel::testing::D;
using kernel::testing::day;
using kernel::testing::LedgerBuilder;

// Deposit 400; buy 10 @ 10, 10 @ 14, 10 @ 12; sell 15 @ 16 (FIFO realises 70).
inline LedgerBuilder threeBuysAndASale(kernel::KernelDate asOf = day(2024, 6, 30),
                                       CostBasisMethod method = CostBasisMethod::fifo) {
  LedgerBuilder b(asOf);
  b.account("acc", "USD", method);
  b.asset("X");
  b.add("dep", "acc", "deposit", day(2024, 1, 2), std::nullopt, {.amount = "400"});
  b.add("buyA", "acc", "buy", day(2024, 1, 2), "X", {.quantity = "10", .price = "10", .amount = "100"});
  b.add("buyB", "acc", "buy", day(2024, 2, 1), "X", {.quantity = "10", .price = "14", .amount = "140"});
  b.add("buyC", "acc", "buy", day(2024, 3, 1), "X", {.quantity = "10", .price = "12", .amount = "120"});
  b.add("sell", "acc", "sell", day(2024, 4, 1), "X", {.quantity = "15", .price = "16", .amount = "240"});
  return b;
}

// Whether any of the state's lots stands in for a position stored without
// its lots, read off the lots themselves.
inline bool holdsStandInLots(const kernel::AccountState& state) {
  for (std::size_t i = 0; i < state.positionCount(); ++i) {
    for (const kernel::Lot& lot : state.positionAt(i).lots) {
      if (kernel::isStandInLot(lot)) return true;
    }
  }
  return false;
}

inline void addQuote(LedgerBuilder& b, std::string assetId, kernel::KernelDate d, const char* close,
                     std::string source = "YAHOO") {
  kernel::KernelQuote q;
  q.assetId = std::move(assetId);
  q.day = kernel::testing::midnight(d.year(), d.month(), d.dayOfMonth());
  q.close = D(close);
  q.currency = "USD";
  q.source = std::move(source);
  b.in.quotes.push_back(std::move(q));
}

// The builder's times are wall times at offset 0; the database hands the
// kernel the machine's local times. The same wall fields as those.
inline void toMachineLocalTimes(kernel::KernelInputs& in) {
  auto local = [](const kernel::KernelTime& t) { return kernel::KernelTime::localWall(t.date(), t.microsOfDay()); };
  for (auto& a : in.activities) {
    a.activityDate = local(a.activityDate);
    a.timestamp = local(a.timestamp);
    a.createdAt = local(a.createdAt);
    if (a.updatedAt) a.updatedAt = local(*a.updatedAt);
  }
  for (auto& q : in.quotes) q.day = local(q.day);
  for (auto& r : in.fxRates) r.day = local(r.day);
}

inline kernel::SharedKernelResult compute(const kernel::KernelInputs& in, const kernel::SeedStates& seeds = {},
                                          const kernel::StartDates& starts = {}) {
  return kernel::PortfolioKernel::compute(in, true, {}, {}, seeds, starts);
}

}  // namespace cindral::projection::testing
