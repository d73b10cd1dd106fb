#include "core/market_data/market_data_client.h"

#include "core/market_data/currency_api_provider.h"
#include "core/market_data/sina_provider.h"
#include "core/market_data/symbol_resolver.h"
#include "core/market_data/tencent_provider.h"
#include "core/market_data/yahoo_provider.h"

namespace cindral::market_data {

using Type = MarketDataErrorType;

namespace {

std::optional<QString> optionalText(const std::optional<std::string>& s) {
  if (!s) return std::nullopt;
  return QString::fromStdString(*s);
}

QString exceptionText(std::exception_ptr error) {
  try {
    std::rethrow_exception(error);
  } catch (const MarketDataException& e) {
    return e.toString();
  } catch (const std::exception& e) {
    return QString::fromUtf8(e.what());
  } catch (...) {
    return QStringLiteral("unknown error");
  }
}

std::vector<MarketDataProviderPtr> defaultProviders(const std::optional<AppLogger>& logger,
                                                    const MarketDataEndpoints& endpoints) {
  const auto child = [&](const QString& tag) -> std::optional<AppLogger> {
    if (!logger) return std::nullopt;
    return logger->child(tag);
  };
  return {
      std::make_shared<YahooProvider>(createMarketHttp(), endpoints, child(provider_ids::yahoo)),
      std::make_shared<TencentProvider>(createMarketHttp(), endpoints, child(provider_ids::tencent)),
      std::make_shared<SinaProvider>(createMarketHttp(), endpoints, child(provider_ids::sina)),
      std::make_shared<CurrencyApiProvider>(createMarketHttp(), endpoints),
  };
}

}  // namespace

ProviderPriorities prioritiesFromEntries(const std::vector<std::pair<QString, QString>>& entries) {
  static const QString prefix = QStringLiteral("provider.priority.");
  ProviderPriorities out;
  for (const auto& [key, value] : entries) {
    if (!key.startsWith(prefix)) continue;
    bool ok = false;
    const int priority = value.trimmed().toInt(&ok);
    if (ok) out[key.mid(prefix.size())] = priority;
  }
  return out;
}

MarketDataClient::MarketDataClient(ProviderPriorities priorities, std::optional<AppLogger> logger,
                                   MarketDataEndpoints endpoints)
    : MarketDataClient(std::move(priorities), logger, defaultProviders(logger, endpoints)) {}

MarketDataClient::MarketDataClient(ProviderPriorities priorities, std::optional<AppLogger> logger,
                                   std::vector<MarketDataProviderPtr> providers, MonotonicClock clock)
    : providers_(std::move(providers)), logger_(std::move(logger)) {
  health_ = std::make_shared<ProviderHealthService>(providers_, logger_);
  registry_ = std::make_shared<ProviderRegistry>(std::move(priorities), health_, logger_, providers_, std::move(clock));
}

InstrumentKind MarketDataClient::instrumentKindOf(const QString& type) {
  if (type == u"crypto") return InstrumentKind::crypto;
  if (type == u"fx") return InstrumentKind::fx;
  if (type == u"bond") return InstrumentKind::bond;
  if (type == u"metal") return InstrumentKind::metal;
  if (type == u"option") return InstrumentKind::option;
  return InstrumentKind::equity;
}

QuoteContext MarketDataClient::contextForAsset(const db::AssetRecord& asset) const {
  const QString type = QString::fromStdString(asset.instrumentType);
  const InstrumentKind kind = instrumentKindOf(type);
  QString symbol = QString::fromStdString(asset.symbol);
  std::optional<QString> quoteCurrency = QString::fromStdString(asset.quoteCurrency);
  if (kind == InstrumentKind::fx) {
    const QStringList parts = symbol.split(u'/');
    if (parts.size() == 2) {
      symbol = parts[0];
      quoteCurrency = parts[1];
    }
  }
  const std::optional<QString> mic = optionalText(asset.exchangeMic);
  const std::optional<QString> preferred = optionalText(asset.preferredProvider);
  if (logger_) {
    logger_->debug(QStringLiteral("[行情] 资产映射 | ") + QString::fromStdString(asset.symbol) +
                   QStringLiteral(" | kind=") + instrumentKindName(kind) + QStringLiteral(" | mic=") +
                   mic.value_or(QStringLiteral("null")) + QStringLiteral(" | ccy=") + quoteCurrency.value_or(QString()) +
                   QStringLiteral(" | provider=") + preferred.value_or(QStringLiteral("auto")));
  }
  QuoteContext context;
  context.instrument = InstrumentId{kind, symbol, mic, quoteCurrency, type};
  context.quoteCurrency = quoteCurrency;
  context.preferredProvider = preferred;
  context.providerSymbol = optionalText(asset.providerSymbol);
  return context;
}

std::optional<QuoteContext> MarketDataClient::contextForSearchResult(const SearchResult& hit) const {
  const QString type = hit.type.toLower();
  const std::optional<QString> currency = hit.currency ? hit.currency : SymbolResolver::currencyForMic(hit.exchangeMic);
  std::optional<InstrumentId> instrument;
  if (type == u"crypto") {
    if (currency && currency->size() == 3) {
      instrument = InstrumentId{InstrumentKind::crypto, hit.symbol, std::nullopt, currency, std::nullopt};
    }
  } else if (type == u"fx") {
    const QStringList parts = hit.symbol.split(u'/');
    if (parts.size() == 2) instrument = InstrumentId{InstrumentKind::fx, parts[0], std::nullopt, parts[1], std::nullopt};
  } else if (type == u"bond") {
    instrument = InstrumentId{InstrumentKind::bond, hit.symbol, hit.exchangeMic, currency, QStringLiteral("bond")};
  } else {
    instrument = InstrumentId{InstrumentKind::equity, hit.symbol, hit.exchangeMic, currency, type};
  }
  if (!instrument) {
    if (logger_) {
      logger_->warning(QStringLiteral("[行情] 无法映射搜索结果 | ") + hit.symbol + QStringLiteral(" | type=") + hit.type +
                       QStringLiteral(" | ccy=") + hit.currency.value_or(QStringLiteral("-")));
    }
    return std::nullopt;
  }
  if (logger_) {
    logger_->debug(QStringLiteral("[行情] 搜索结果映射 | ") + hit.symbol + QStringLiteral(" | kind=") +
                   instrumentKindName(instrument->kind) + QStringLiteral(" | mic=") +
                   instrument->exchangeMic.value_or(QStringLiteral("-")) + QStringLiteral(" | ccy=") +
                   currency.value_or(QStringLiteral("-")) + QStringLiteral(" | 来源=") + hit.providerId);
  }
  QuoteContext context;
  context.quoteCurrency = instrument->quoteCurrency;
  context.instrument = std::move(*instrument);
  context.preferredProvider = hit.providerId;
  return context;
}

QCoro::Task<std::vector<SearchResult>> MarketDataClient::search(QString query) {
  const std::shared_ptr<ProviderRegistry> registry = registry_;
  const std::optional<AppLogger> logger = logger_;
  if (logger) {
    logger->debug(QStringLiteral("[行情] 搜索开始 | 关键词=") + u'"' + query + u'"' + QStringLiteral(" | 指定源=自动"));
  }
  std::optional<std::vector<SearchResult>> results;
  std::exception_ptr error;
  try {
    results = co_await registry->search(query);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    if (logger) {
      logger->error(QStringLiteral("[行情] 搜索失败 | 关键词=") + u'"' + query + u'"' + QStringLiteral(" | 指定源=自动"),
                    exceptionText(error));
    }
    std::rethrow_exception(error);
  }
  if (logger) {
    logger->debug(QStringLiteral("[行情] 搜索返回 | 关键词=") + u'"' + query + u'"' + QStringLiteral(" | 结果=") +
                  QString::number(results->size()));
  }
  co_return std::move(*results);
}

QCoro::Task<MarketQuote> MarketDataClient::latestForSearchResult(SearchResult hit) {
  const std::shared_ptr<ProviderRegistry> registry = registry_;
  const std::optional<AppLogger> logger = logger_;
  const std::optional<QuoteContext> context = contextForSearchResult(hit);
  if (!context) throw MarketDataException(Type::resolutionFailed, std::nullopt, hit.symbol);

  if (!hit.providerId.isEmpty() && !hit.providerSymbol.isEmpty()) {
    std::optional<MarketQuote> direct;
    std::exception_ptr error;
    try {
      direct = co_await registry->fetchLatestFromProvider(*context, hit.providerId, hit.providerSymbol);
    } catch (...) {
      error = std::current_exception();
    }
    if (direct) {
      if (logger) {
        logger->debug(QStringLiteral("[行情] 搜索结果直连取价成功 | ") + hit.symbol + QStringLiteral(" | 来源=") +
                      hit.providerId + QStringLiteral(" | 原生代码=") + hit.providerSymbol + QStringLiteral(" | 价格=") +
                      QString::fromStdString(direct->close.toString()) + u' ' + direct->currency);
      }
      co_return std::move(*direct);
    }
    if (logger) {
      logger->warning(QStringLiteral("[行情] 搜索结果直连取价失败，回退 | ") + hit.symbol + QStringLiteral(" | 来源=") +
                      hit.providerId + QStringLiteral(" | 原生代码=") + hit.providerSymbol + QStringLiteral(" | ") +
                      exceptionText(error));
    }
  }

  std::optional<MarketQuote> quote;
  std::exception_ptr error;
  try {
    quote = co_await registry->fetchLatest(*context);
  } catch (...) {
    error = std::current_exception();
  }
  if (error) {
    if (logger) {
      logger->error(QStringLiteral("[行情] 搜索结果取价失败 | ") + hit.symbol + QStringLiteral(" | 来源=") + hit.providerId,
                    exceptionText(error));
    }
    std::rethrow_exception(error);
  }
  if (logger) {
    logger->debug(QStringLiteral("[行情] 搜索结果回退取价成功 | ") + hit.symbol + QStringLiteral(" | 来源=") +
                  quote->provider + QStringLiteral(" | 价格=") + QString::fromStdString(quote->close.toString()) + u' ' +
                  quote->currency);
  }
  co_return std::move(*quote);
}

QCoro::Task<std::vector<MarketQuote>> MarketDataClient::history(db::AssetRecord asset, QDate first, QDate last) {
  const std::shared_ptr<ProviderRegistry> registry = registry_;
  const QuoteContext context = contextForAsset(asset);
  co_return co_await registry->fetchHistorical(context, first, last);
}

QCoro::Task<ProviderHealthMap> MarketDataClient::probe(bool force) {
  const std::shared_ptr<ProviderHealthService> health = health_;
  co_return co_await health->check(force);
}

}  // namespace cindral::market_data
