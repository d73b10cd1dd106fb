/*
 * Turns short text values into kernel inputs, runs them through the kernel's stages and keeps each
 * stage's result for a test to look at. LedgerBuilder gathers everything in its public inputs,
 * which runProjection reads without changing, so a test can add or remove activities and run the
 * same builder again. The adders return a reference to the element just stored, for setting rarer
 * fields; it holds only until the next element of that kind is added. The text helpers turn lots
 * and cash into strings, so one comparison covers a whole position.
 */
#pragma once
// Ledgers written as activities and run through normalize, compile,
// surfaces and project, as the kernel does.

#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "features/portfolio/domain/kernel/projection.h"
#include "features/portfolio/domain/kernel/surfaces.h"
#include "kernel_fixtures.h"

namespace cindral::kernel::testing {

// A null field leaves the activity's value unset, while "0" sets it to zero; the handlers can tell
// the two apart. The text is not owned and must outlive the call to add.
struct Trade {
  const char* quantity = nullptr;
  const char* price = nullptr;
  const char* amount = nullptr;
  const char* fee = nullptr;
  const char* tax = nullptr;
};

class LedgerBuilder {
 public:
  explicit LedgerBuilder(KernelDate asOf = day(2024, 12, 31), std::string base = "USD") {
    in.policy.baseCurrency = std::move(base);
    in.policy.asOf = asOf;
  }

  KernelAccount& account(std::string id, std::string currency = "USD",
                         CostBasisMethod method = CostBasisMethod::fifo) {
    // The qualified name is needed: inside the class, the member of the same name hides the free
    // function.
    KernelAccount a = testing::account(id, std::move(currency));
    a.costBasisMethod = method;
    in.accounts.push_back(std::move(a));
    return in.accounts.back();
  }

  KernelAsset& asset(std::string id, std::string kind = "equity", std::string quoteCurrency = "USD") {
    KernelAsset a = testing::asset(id, "", std::move(quoteCurrency));
    a.kind = std::move(kind);
    in.assets.push_back(std::move(a));
    return in.assets.back();
  }

  // Activities of one day keep the order they are added in.
  KernelActivity& add(std::string id, std::string accountId, std::string type, KernelDate d,
                      std::optional<std::string> assetId = std::nullopt, Trade t = {}) {
    KernelActivity a = activity(std::move(id), std::move(accountId), std::move(type));
    // The counter runs on across days and is never reset, so the third activity added is stamped
    // 00:00:03 on whatever day it has. That keeps the order within a day as long as a ledger stays
    // below 86,400 activities.
    const std::int64_t seconds = ++counter_;
    on(a, KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay +
                                seconds * KernelTime::kMicrosPerSecond,
                            0));
    a.assetId = std::move(assetId);
    if (t.quantity) a.quantity = D(t.quantity);
    if (t.price) a.unitPrice = D(t.price);
    if (t.amount) a.amount = D(t.amount);
    if (t.fee) a.fee = D(t.fee);
    if (t.tax) a.tax = D(t.tax);
    in.activities.push_back(std::move(a));
    return in.activities.back();
  }

  void fx(std::string from, std::string to, KernelDate d, const char* rate) {
    KernelFxRate r;
    r.from = std::move(from);
    r.to = std::move(to);
    r.day = midnight(d.year(), d.month(), d.dayOfMonth());
    r.rate = D(rate);
    r.source = "TEST";
    in.fxRates.push_back(std::move(r));
  }

  KernelInputs in;

 private:
  std::int64_t counter_ = 0;
};

struct ProjectionRun {
  CanonicalFacts facts;
  CompiledLedger ledger;
  ResolvedSurfaces surfaces;
  ProjectionBundle bundle;
  std::vector<std::string> logs;
  std::vector<KernelProgress> progress;

  // The account must be in the projected ledger, as the lookup result is dereferenced unchecked.
  const AccountState& state(std::string_view accountId) const { return *bundle.accountStates.find(accountId); }
  const std::vector<DailyAccountSnapshot>& snapshots(std::string_view accountId) const {
    return *bundle.accountSnapshots.find(accountId);
  }
  // The pointers lead into this run's bundle and are valid only while the run lives.
  std::vector<const KernelDiagnostic*> diagnostics(DiagnosticCode code) const {
    std::vector<const KernelDiagnostic*> out;
    for (const KernelDiagnostic& d : bundle.diagnostics) {
      if (d.code == code) out.push_back(&d);
    }
    return out;
  }
};

struct RunOptions {
  bool includeSnapshots = true;
  SeedStates seeds;
  StartDates starts;
};

// The run lives on the heap so that its address, which the log and progress callbacks capture,
// stays the same when the caller receives it. Each later stage reads the normalized facts, not the
// raw inputs.
inline std::unique_ptr<ProjectionRun> runProjection(const KernelInputs& in, const RunOptions& options = {}) {
  auto run = std::make_unique<ProjectionRun>();
  run->facts = normalizeKernelFacts(in);
  run->ledger = compileLedger(run->facts);
  run->surfaces = resolveSurfaces(run->facts.activities, run->facts.policy.asOf, run->facts.fxRates, run->facts.quotes);
  ProjectionRun* r = run.get();
  run->bundle = projectLedger(
      run->facts, run->ledger, [r](const std::string& line) { r->logs.push_back(line); },
      [r](const KernelProgress& p) { r->progress.push_back(p); }, options.includeSnapshots, options.seeds,
      options.starts, run->surfaces);
  return run;
}

// "quantity/cost" of each open lot, in list order, with its date when asked.
inline std::string lotsText(const PositionState* p, bool withDates = false) {
  if (!p) return "-";
  std::string s;
  for (const Lot& l : p->lots) {
    if (!s.empty()) s += " ";
    s += l.effectiveQuantity().toString() + "/" + normalizeKernelDecimal(l.costBasis).toString();
    if (withDates) s += "@" + l.acquiredAt.dayKey();
  }
  return s;
}

// "-" means the currency was never booked, which differs from a balance of "0".
inline std::string cashText(const AccountState& s, std::string_view currency = "USD") {
  const CashBucket* b = s.findCash(currency);
  return b ? b->amount.toString() : "-";
}

}  // namespace cindral::kernel::testing
