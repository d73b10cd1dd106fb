#pragma once
// The normalize stage: plain input records into canonical facts. Bad data is
// dropped or repaired and reported as diagnostics; nothing throws.

#include <memory>
#include <string_view>
#include <vector>

#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/kernel/progress.h"

namespace cindral::kernel {

struct KernelInputs {
  std::vector<KernelAccount> accounts;
  std::vector<KernelActivity> activities;
  std::vector<KernelAsset> assets;
  std::vector<KernelFxRate> fxRates;
  KernelPolicy policy;
  std::vector<KernelQuote> quotes;
  // Further quotes as columns, after `quotes` in list order: the form a
  // reader of a whole ledger fills instead (a block for each run of one
  // asset's rows, texts as stored, each tag with its source's priority).
  QuoteStore quoteColumns;
  // A run of some accounts only: the split activities it does not read
  // (of other accounts, or of days before its window). They count for the
  // split days of their assets alone, as they do in a run over everything.
  std::vector<KernelActivity> outsideSplits;
};

CanonicalFacts normalizeKernelFacts(const std::vector<KernelAccount>& accounts,
                                    const std::vector<KernelActivity>& activities,
                                    const std::vector<KernelAsset>& assets,
                                    const std::vector<KernelFxRate>& fxRates, const KernelPolicy& policy,
                                    const std::vector<KernelQuote>& quotes);
CanonicalFacts normalizeKernelFacts(const KernelInputs& inputs);

// The same facts, giving way after every 200 activities and after sorting,
// quotes and FX rates. The inputs must outlive the task (co_await it in the
// expression that passes them).
QCoro::Task<CanonicalFacts> normalizeKernelFactsAsync(const KernelInputs& inputs, ProgressCallback onProgress,
                                                      YieldingKernelScheduler& scheduler);

// A sorted copy in canonical order with sequence renumbered from 0.
std::vector<CanonicalActivity> resequenceCanonicalActivities(const std::vector<CanonicalActivity>& activities);

// The canonical fields normalization gives one posted activity of
// `account`: the type (the override first, any case; unknown when it names
// none), the subtype, absolute numbers, a blank currency replaced by the
// account's. No business date or sequence, no diagnostics: for readers that
// judge single activities as the kernel does.
CanonicalActivity canonicalFieldsOf(const KernelActivity& activity, const KernelAccount& account);

// Of activities outside the run (KernelInputs::outsideSplits), the posted
// splits within the value limits as normalization gives them, dated.
std::vector<CanonicalActivity> canonicalOutsideSplits(const std::vector<KernelActivity>& activities,
                                                      const KernelPolicy& policy);

// Canonical order: business date, timestamp, creation time, then id.
bool canonicalActivityLess(const CanonicalActivity& a, const CanonicalActivity& b) noexcept;

QuoteSourcePriority quotePriorityFor(std::string_view source);

// The stage as resumable work (see progress.h).
class NormalizeStep final : public KernelStep {
 public:
  static constexpr std::size_t kChunk = 200;

  NormalizeStep(const std::vector<KernelAccount>& accounts, const std::vector<KernelActivity>& activities,
                const std::vector<KernelAsset>& assets, const std::vector<KernelFxRate>& fxRates,
                const KernelPolicy& policy, const std::vector<KernelQuote>& quotes, ProgressCallback onProgress = {});
  // All of the inputs, the quote columns among them.
  explicit NormalizeStep(const KernelInputs& inputs, ProgressCallback onProgress = {});
  ~NormalizeStep() override;

  // The quotes given to the constructor are the caller's to give up: they
  // are freed as soon as the facts' quotes are built, before the FX rates
  // (the largest input of a long ledger). `quotes` must be that same vector.
  void takeQuoteTextsFrom(std::vector<KernelQuote>& quotes);
  // The same for the activities: the texts of each accepted one move into
  // the facts. `activities` must be the vector given to the
  // constructor.
  void takeActivityTextsFrom(std::vector<KernelActivity>& activities);
  // The same for the quote columns: their blocks go into the facts as they
  // are where they can (turned around in place when their days fall).
  // `columns` must be the inputs' own.
  void takeQuoteColumnsFrom(QuoteStore& columns);

  bool advance() override;
  CanonicalFacts takeResult();

 private:
  struct State;
  std::unique_ptr<State> s_;
};

}  // namespace cindral::kernel
