/*
 * Helpers around a projection run, and the coroutine that starts one. The helpers hold no state:
 * they format log text, index which accounts hold an asset, and list the currencies that need a
 * pair to the base. The run itself belongs to a Refresh object, which takes over the loader and
 * the options.
 */
#include "features/portfolio/data/projection_driver.h"

#include <unordered_set>

#include "core/money/currency.h"
#include "features/portfolio/data/refresh/refresh.h"
#include "portfolio/data/projection_repository.h"

namespace cindral::portfolio {

using namespace cindral::kernel;
using namespace cindral::projection;
using Clock = std::chrono::steady_clock;
using std::chrono::microseconds;

// Gives "-" before any write; mode "full" with 3 accounts, 120 rows and 45900 µs gives
// "full:3a/120r/45ms".
std::string writeText(const ProjectionRepository& repository) {
  const auto& w = repository.lastWrite();
  if (!w) return "-";
  return w->mode + ":" + std::to_string(w->accounts) + "a/" + std::to_string(w->rows) + "r/" +
         millisText(w->duration);
}

// Integer division drops the remainder, so 1999 µs reads "1ms" and 999 µs "0ms".
std::string millisText(microseconds d) { return std::to_string(d.count() / 1000) + "ms"; }

HoldersByAsset holdersByAsset(const std::vector<db::ActivityRecord>& activities, const CachedProjection* cache,
                              const HoldingsData& holdings) {
  HoldersByAsset holders;
  for (const auto& a : activities) {
    if (!a.assetId || a.assetId->empty()) continue;
    holders[*a.assetId].insert(a.accountId);
  }
  for (const auto& [accountId, points] : holdings.byAccount) {
    // Every snapshot point counts, not just the latest, so past holders stay in.
    for (const HoldingsPoint& p : points) {
      for (const auto& position : p.positions) {
        if (!position.assetId.empty()) holders[position.assetId].insert(accountId);
      }
    }
  }
  // Adds accounts whose cached positions name an asset even if no activity row does; `cache` may
  // be null.
  if (cache) {
    for (const auto& [id, assets] : cache->positionAssets()) {
      for (const std::string& asset : assets) {
        if (!asset.empty()) holders[asset].insert(id);
      }
    }
  }
  return holders;
}

std::vector<std::string> requiredFxCurrencies(const std::vector<std::string>& accountCurrencies,
                                              const std::vector<std::string>& assetQuoteCurrencies,
                                              const std::string& baseCurrency,
                                              const std::vector<std::string>& displayCurrencies) {
  const std::string base = normalizeCurrencyCode(baseCurrency);
  std::vector<std::string> out;
  std::unordered_set<std::string> seen;
  for (const auto* list : {&accountCurrencies, &assetQuoteCurrencies, &displayCurrencies}) {
    for (const std::string& code : *list) {
      std::string c = normalizeCurrencyCode(code);
      // Compared after normalising; with base USD, {USD, EUR}, {EUR, HKD} and {JPY} give EUR, HKD,
      // JPY in first-seen order.
      if (c.empty() || c == base || !seen.insert(c).second) continue;
      out.push_back(std::move(c));
    }
  }
  return out;
}

QCoro::Task<DriverOutcome> refreshProjection(ProjectionRepository& repository, ProjectionCoordinator& coordinator,
                                             std::function<QCoro::Task<SharedLedgerInputs>()> loadInputs,
                                             DriverOptions options) {
  // Lives in this coroutine's frame, hence the co_await below; the repository and coordinator are
  // references and must outlive the task.
  projection_refresh::Refresh refresh(repository, coordinator, std::move(loadInputs), std::move(options));
  co_return co_await refresh.refresh();
}

}  // namespace cindral::portfolio
