/*
 * Collects accounts, assets, activities, rates and quotes in one KernelInputs and hands it to the
 * synchronous kernel. A test creates a Ledger with its as-of day, fills it through the builder
 * methods in any order and then calls run(), which leaves the inputs as they are, so one ledger
 * can be run again. The activity builders share a counter that gives each activity its own time of
 * day. The free helpers below look up a day in a finished series and turn a decimal into text.
 */
#pragma once
// Ledgers written as plain inputs and run through the whole kernel.

#include <memory>
#include <string>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_fixtures.h"
#include "features/portfolio/domain/kernel/portfolio_kernel.h"
#include "features/portfolio/domain/valuation/value_portfolio.h"
#include "support/wait_task.h"

namespace cindral::kernel::testing {

struct Ledger {
  explicit Ledger(KernelDate asOf, std::string base = "USD") {
    in.policy.baseCurrency = std::move(base);
    in.policy.asOf = asOf;
  }

  // The reference points into the vector, so use it at once: adding another account can move the
  // elements. The same holds for the other builders that return a reference.
  KernelAccount& addAccount(std::string id, std::string currency = "USD") {
    in.accounts.push_back(account(std::move(id), std::move(currency)));
    return in.accounts.back();
  }
  KernelAsset& addAsset(std::string id, std::string quoteCurrency = "USD") {
    in.assets.push_back(asset(id, id, std::move(quoteCurrency)));
    return in.assets.back();
  }
  // Activities of one day keep the order they are added in.
  KernelActivity& add(std::string id, std::string accountId, std::string type, KernelDate d, const char* amount,
                      std::string currency = "USD") {
    KernelActivity a = activity(std::move(id), std::move(accountId), std::move(type));
    // The counter runs on across the whole ledger and is never reset per day. The first activity
    // added gets 00:00:01 of its day and the third 00:00:03, whatever their days are, so a ledger
    // must stay below 86,400 activities for the times to remain inside their day.
    on(a, KernelTime::local(std::int64_t{d.epochDay()} * KernelTime::kMicrosPerDay +
                                (++counter_) * KernelTime::kMicrosPerSecond,
                            0));
    // A null amount leaves the field unset, which is not the same as an amount of zero.
    if (amount) a.amount = D(amount);
    a.currency = std::move(currency);
    in.activities.push_back(std::move(a));
    return in.activities.back();
  }
  // The amount is taken as given and not derived from quantity times price, so a test can make
  // them disagree.
  KernelActivity& trade(std::string id, std::string accountId, std::string type, KernelDate d, std::string assetId,
                        const char* quantity, const char* price, const char* amount, std::string currency = "USD") {
    KernelActivity& a = add(std::move(id), std::move(accountId), std::move(type), d, amount, std::move(currency));
    a.assetId = std::move(assetId);
    a.quantity = D(quantity);
    a.unitPrice = D(price);
    return a;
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
  void quote(std::string assetId, KernelDate d, const char* close, std::string currency = "USD") {
    KernelQuote q;
    q.assetId = std::move(assetId);
    q.day = midnight(d.year(), d.month(), d.dayOfMonth());
    q.close = D(close);
    q.currency = std::move(currency);
    q.source = "YAHOO";
    in.quotes.push_back(std::move(q));
  }

  SharedKernelResult run(bool includeSnapshots = true, std::vector<std::string>* logs = nullptr,
                         std::vector<KernelProgress>* progress = nullptr) const {
    // Without a list the callback stays empty and the run goes unlogged; the same goes for
    // progress. The lists must outlive the call, as the callbacks hold plain pointers to them.
    LogCallback onLog;
    if (logs) onLog = [logs](const std::string& l) { logs->push_back(l); };
    ProgressCallback onProgress;
    if (progress) onProgress = [progress](const KernelProgress& p) { progress->push_back(p); };
    return PortfolioKernel::compute(in, includeSnapshots, onLog, onProgress, {}, {});
  }

  KernelInputs in;

 private:
  std::int64_t counter_ = 0;
};

// Gives null when the series has no entry for that day. The pointer leads into the series, so the
// series must outlive it.
inline const DailyValuation* valuationOn(const ValuationSeries& s, KernelDate d) {
  for (const DailyValuation& v : s.valuations) {
    if (v.date == d) return &v;
  }
  return nullptr;
}

inline std::string str(const Decimal& d) { return d.toString(); }

}  // namespace cindral::kernel::testing
