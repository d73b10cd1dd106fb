#pragma once
// Database rows into the kernel's input records. Pure functions: no
// database access, no logging, no clock. Every mapper maps every row it is
// given, in order; leaving rows out (soft-deleted, other accounts) is the
// caller's business.

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/quote_records.h"
#include "features/portfolio/domain/kernel/kernel_models.h"
#include "features/portfolio/domain/kernel/normalize.h"
#include "features/portfolio/domain/kernel/projection.h"
#include "platform/compute/kernel_request.h"

namespace cindral::portfolio {

// Times read from the database are the machine's local times.
kernel::KernelTime kernelTimeOf(db::UnixTime time);
// The day of a stored quote. The market synchronisation stores midnight UTC
// of the provider's date, a quote saved by the user local midnight of the
// chosen date: an exact UTC midnight reads as that UTC date, anything else
// as the local date of the instant (where the offset is 0 both agree).
kernel::KernelTime kernelQuoteDayOf(db::UnixTime day);

// The policy of one run: the base currency trimmed and upper-cased, the
// calendar date of the as-of time's own fields, the zone name unchanged.
kernel::KernelPolicy mapKernelPolicy(const kernel::KernelTime& asOf, std::string_view baseCurrency,
                                     std::string timezone = "UTC");

std::vector<kernel::KernelAccount> mapKernelAccounts(const std::vector<db::AccountRecord>& rows);
std::vector<kernel::KernelAsset> mapKernelAssets(const std::vector<db::AssetRecord>& rows);
std::vector<kernel::KernelActivity> mapKernelActivities(const std::vector<db::ActivityRecord>& rows);
// The same from rows given up: their texts move, and the rows are let go.
std::vector<kernel::KernelActivity> mapKernelActivities(std::vector<db::ActivityRecord>&& rows);
// Every quote, those of currency pairs included.
std::vector<kernel::KernelQuote> mapKernelQuotes(const std::vector<db::QuoteRecord>& rows);
// One rate per quote of an asset whose instrument type is exactly "fx" and
// whose symbol names a pair ("USD/CNY" or "USDCNY").
std::vector<kernel::KernelFxRate> mapKernelFxRates(const std::vector<db::AssetRecord>& assets,
                                                   const std::vector<db::QuoteRecord>& quotes);

// The quotes and FX rates of a run built one stored quote at a time: the
// quotes as columns (KernelInputs::quoteColumns), row for row those of
// mapKernelQuotes, and the rates of mapKernelFxRates, over the same rows in
// the same order. A long ledger's quote rows need never be held as a list.
// The asset rows must outlive the builder.
class KernelQuoteBuilder {
 public:
  explicit KernelQuoteBuilder(const std::vector<db::AssetRecord>& assets);
  // A close in its compact form (Decimal::fromScaled64, scale 0 to 127).
  void add(std::string_view assetId, db::UnixTime day, std::int64_t coefficient, int scale, std::string_view currency,
           std::string_view source, db::UnixTime createdAt);
  void add(std::string_view assetId, db::UnixTime day, const Decimal& close, std::string_view currency,
           std::string_view source, db::UnixTime createdAt);
  kernel::QuoteStore takeQuotes();
  std::vector<kernel::KernelFxRate>& fxRates() { return fxRates_; }

 private:
  // The block of the asset (opened when the asset changes), with the
  // row's tag and day.
  kernel::AssetQuotes::Builder& blockOf(std::string_view assetId);
  std::uint32_t tagOf(kernel::AssetQuotes::Builder& block, std::string_view currency, std::string_view source);
  void addRate(db::UnixTime day, const Decimal& rate, std::string_view source);

  std::unordered_map<std::string_view, std::pair<std::string, std::string>> pairs_;
  // Quotes come in runs of one asset and source: the block and the asset's
  // pair are found once a run, a source's priority once.
  kernel::QuoteStore::Builder quotes_;
  kernel::AssetQuotes::Builder* block_ = nullptr;
  const std::pair<std::string, std::string>* pair_ = nullptr;
  std::string lastSource_;
  kernel::QuoteSourcePriority lastPriority_ = kernel::QuoteSourcePriority::provider;
  bool hasSource_ = false;
  std::vector<kernel::KernelFxRate> fxRates_;
};

// The accounting settings of one account row: the issue text (none when
// they can be honoured) and the cost-basis method to use.
std::pair<std::optional<std::string>, CostBasisMethod> accountingOf(const db::AccountRecord& row);

// The two currency codes of an FX pair symbol: trimmed and upper-cased,
// either the two parts around one "/" or six characters split three and
// three; nothing for any other shape or a blank side (the rule of the FX
// service).
std::optional<std::pair<std::string, std::string>> parseFxPairSymbol(std::string_view symbol);

// The input of one kernel run from whole tables.
compute::KernelRequest buildKernelRequest(const std::vector<db::AccountRecord>& accounts,
                                          const std::vector<db::ActivityRecord>& activities,
                                          const kernel::KernelTime& asOf,
                                          const std::vector<db::AssetRecord>& assets, std::string_view baseCurrency,
                                          const std::vector<db::QuoteRecord>& quotes, std::string timezone,
                                          kernel::SeedStates seedStates = {}, kernel::StartDates startDates = {});

// Canonical facts of the given accounts without any activity (holdings-mode
// accounts), on the calling thread.
kernel::CanonicalFacts buildKernelFacts(const std::vector<db::AccountRecord>& accounts,
                                        const kernel::KernelTime& asOf, const std::vector<db::AssetRecord>& assets,
                                        std::string_view baseCurrency, const std::vector<db::QuoteRecord>& quotes,
                                        std::string timezone);

}  // namespace cindral::portfolio
