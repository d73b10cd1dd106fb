/*
 * Runs the instrument search and the latest-price lookup through the market data client and writes
 * a log line for the start and the outcome of each. The two calls treat failure differently:
 * search logs and passes the exception on, while latest turns it into an empty result. The text
 * helpers build the log messages, and the provider at the end builds the service from the watched
 * client and a tagged logger. Log calls are skipped when there is no logger, and the results stay
 * the same.
 */
#include "features/assets/data/asset_search_service.h"

#include <QElapsedTimer>
#include <QStringList>

#include "core/logging/logging_providers.h"
#include "core/market_data/market_data_client.h"
#include "core/market_data/market_data_providers.h"

namespace cindral::assets {

using market_data::MarketQuote;
using market_data::SearchResult;

namespace {

QString quoted(const QString& q) { return u'"' + q + u'"'; }

// Rethrows the stored exception to recover its type, so `e` must not be null. The first matching
// handler wins, which is why the market data type stands before std::exception.
QString errorText(std::exception_ptr e) {
  try {
    std::rethrow_exception(e);
  } catch (const market_data::MarketDataException& x) {
    return x.toString();
  } catch (const std::exception& x) {
    return QString::fromUtf8(x.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

}  // namespace

AssetSearchService::AssetSearchService(std::shared_ptr<market_data::MarketDataClient> client,
                                       std::optional<AppLogger> logger)
    : client_(std::move(client)), logger_(std::move(logger)) {}

QString AssetSearchService::describe(const SearchResult& hit) {
  return hit.symbol + u'/' + hit.name + QStringLiteral(" | 来源=") + hit.providerId + QStringLiteral(" | 原生代码=") +
         hit.providerSymbol + QStringLiteral(" | MIC=") + hit.exchangeMic.value_or(QStringLiteral("-")) +
         QStringLiteral(" | 币种=") + hit.currency.value_or(QStringLiteral("-"));
}

QString AssetSearchService::sourcesOf(const std::vector<SearchResult>& hits) {
  QStringList ids;
  for (const SearchResult& h : hits) {
    // Hits from A, B and A again give "A,B"; a hit with an empty provider id adds nothing.
    if (!h.providerId.isEmpty() && !ids.contains(h.providerId)) ids << h.providerId;
  }
  return ids.isEmpty() ? QStringLiteral("未知") : ids.join(u',');
}

QCoro::Task<std::vector<SearchResult>> AssetSearchService::search(QString query) const {
  QElapsedTimer clock;
  clock.start();
  if (logger_) logger_->info(QStringLiteral("[标的搜索] 开始 | 关键词=") + quoted(query) + QStringLiteral(" | 指定源=自动"));
  std::vector<SearchResult> hits;
  try {
    hits = co_await client_->search(query);
  } catch (...) {
    if (logger_) {
      logger_->error(QStringLiteral("[标的搜索] 失败 | 关键词=") + quoted(query) + QStringLiteral(" | 指定源=自动"),
                     errorText(std::current_exception()));
    }
    // A bare throw passes on the exception in flight, so the caller can still catch its original
    // type.
    throw;
  }
  const qint64 elapsed = clock.elapsed();
  if (logger_) {
    if (!hits.empty()) {
      logger_->info(QStringLiteral("[标的搜索] 完成 | 关键词=") + quoted(query) + QStringLiteral(" | 结果=") +
                    QString::number(hits.size()) + QStringLiteral(" | 耗时=") + QString::number(elapsed) +
                    QStringLiteral("ms | 来源=") + sourcesOf(hits));
      QStringList first;
      // Logs at most three hits, however long the result is.
      for (std::size_t i = 0; i < hits.size() && i < 3; ++i) first << describe(hits[i]);
      logger_->debug(QStringLiteral("[标的搜索] 前几条 | ") + first.join(QStringLiteral(" ; ")));
    } else {
      logger_->warning(QStringLiteral("[标的搜索] 无结果 | 关键词=") + quoted(query) + QStringLiteral(" | 耗时=") +
                       QString::number(elapsed) + QStringLiteral("ms"));
    }
  }
  co_return hits;
}

QCoro::Task<std::optional<MarketQuote>> AssetSearchService::latest(SearchResult hit) const {
  // Built once before the request, so the start line and the outcome line carry the same text.
  const QString description = describe(hit);
  if (logger_) logger_->debug(QStringLiteral("[标的搜索] 取价开始 | ") + description);
  try {
    MarketQuote quote = co_await client_->latestForSearchResult(hit);
    if (logger_) {
      logger_->info(QStringLiteral("[标的搜索] 取价成功 | ") + description + QStringLiteral(" | 价格=") +
                    QString::fromStdString(quote.close.toString()) + u' ' + quote.currency +
                    QStringLiteral(" | 来源=") + quote.provider);
    }
    co_return quote;
  } catch (const market_data::MarketDataException& e) {
    // A market data failure is logged as a warning and any other exception as an error; both then
    // fall through to the empty result.
    if (logger_) logger_->warning(QStringLiteral("[标的搜索] 取价失败 | ") + description + QStringLiteral(" | ") + e.toString());
  } catch (...) {
    if (logger_) logger_->error(QStringLiteral("[标的搜索] 取价异常 | ") + description, errorText(std::current_exception()));
  }
  co_return std::nullopt;
}

const Provider<std::shared_ptr<AssetSearchService>> assetSearchServiceProvider{
    "assetSearchServiceProvider", [](Ref ref) {
      return std::make_shared<AssetSearchService>(ref.watch(market_data::marketDataClientProvider),
                                                  ref.watch(taggedLoggerProvider(QStringLiteral("标的搜索"))));
    }};

}  // namespace cindral::assets
