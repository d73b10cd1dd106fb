#pragma once
// The values every market-data call passes around: what is priced, the
// context of one request, quotes, search hits, profiles, the one failure
// type, and the fixed capability table of the four providers.

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <chrono>
#include <exception>
#include <optional>
#include <string>
#include <vector>

#include "core/money/decimal.h"

namespace cindral::market_data {

namespace provider_ids {
inline const QString yahoo = QStringLiteral("YAHOO");
inline const QString sina = QStringLiteral("SINA");
inline const QString tencent = QStringLiteral("TENCENT");
inline const QString currencyApi = QStringLiteral("CURRENCY_API");
}  // namespace provider_ids

enum class InstrumentKind { equity, crypto, fx, metal, option, bond };

// "equity", "fx", ...
QString instrumentKindName(InstrumentKind kind);
// "InstrumentKind.equity"
QString instrumentKindText(InstrumentKind kind);

struct InstrumentId {
  InstrumentKind kind = InstrumentKind::equity;
  // For FX the base currency, for crypto the coin code.
  QString symbol;
  // Compared after upper-casing.
  std::optional<QString> exchangeMic;
  // For FX and crypto the quote side of the pair.
  std::optional<QString> quoteCurrency;
  // The asset's stored instrument type ("fund", "etf", "bond", ...).
  std::optional<QString> instrumentType;

  // Exactly "fund"; "Fund" is not a fund.
  bool isFund() const { return instrumentType && *instrumentType == u"fund"; }
  // The upper-cased MIC, or empty.
  QString upperMic() const { return exchangeMic ? exchangeMic->toUpper() : QString(); }
  // "InstrumentId(InstrumentKind.equity, 700, mic: XHKG)"
  QString toString() const;
  friend bool operator==(const InstrumentId&, const InstrumentId&) = default;
};

struct QuoteContext {
  InstrumentId instrument;
  // The currency the caller expects.
  std::optional<QString> quoteCurrency;
  // The provider to try first.
  std::optional<QString> preferredProvider;
  // The symbol in the preferred provider's own notation.
  std::optional<QString> providerSymbol;
  friend bool operator==(const QuoteContext&, const QuoteContext&) = default;
};

struct ResolvedInstrument {
  QString symbol;
  friend bool operator==(const ResolvedInstrument&, const ResolvedInstrument&) = default;
};

struct MarketQuote {
  QDateTime date;
  std::optional<Decimal> open;
  std::optional<Decimal> high;
  std::optional<Decimal> low;
  Decimal close;
  std::optional<Decimal> volume;
  QString currency;
  QString provider;

  // Midnight UTC of the calendar date that `date` carries in its own zone.
  QDateTime day() const;
  friend bool operator==(const MarketQuote&, const MarketQuote&) = default;
};

// Midnight UTC of a calendar date.
QDateTime utcMidnight(QDate date);

struct SearchResult {
  QString symbol;
  QString name;
  std::optional<QString> market;
  std::optional<QString> exchangeName;
  // "equity", "etf", "fund", "bond", "crypto" or "fx".
  QString type;
  std::optional<QString> currency;
  std::optional<QString> exchangeMic;
  QString providerSymbol;
  QString providerId;

  // SYMBOL|MIC|TYPE|CURRENCY, upper-cased and trimmed, empty parts kept.
  QString key() const;
  friend bool operator==(const SearchResult&, const SearchResult&) = default;
};

struct AssetProfile {
  std::optional<QString> name;
  std::optional<QString> sector;
  std::optional<QString> industry;
  std::optional<QString> country;
  friend bool operator==(const AssetProfile&, const AssetProfile&) = default;
};

// The names are part of stored data (see MarketDataException::toString).
enum class MarketDataErrorType {
  noDataForRange,
  symbolNotFound,
  rateLimited,
  notSupported,
  providerError,
  timeout,
  resolutionFailed,
  allProvidersFailed,
  noProvidersAvailable,
  validationFailed,
};

QString marketDataErrorTypeName(MarketDataErrorType type);

// The single failure of market data. Its text form is stored as an asset's
// last quote error, so it must not change.
class MarketDataException : public std::exception {
 public:
  explicit MarketDataException(MarketDataErrorType type, std::optional<QString> provider = std::nullopt,
                               std::optional<QString> message = std::nullopt);

  MarketDataErrorType type() const { return type_; }
  const std::optional<QString>& provider() const { return provider_; }
  const std::optional<QString>& message() const { return message_; }

  // "MarketDataException(providerError: SINA: probe returned no data)"
  QString toString() const;
  const char* what() const noexcept override { return what_.c_str(); }

 private:
  MarketDataErrorType type_;
  std::optional<QString> provider_;
  std::optional<QString> message_;
  std::string what_;
};

// The minimum gap between the starts of two requests to one provider.
struct RateLimit {
  std::chrono::milliseconds minInterval{0};
};

struct Coverage {
  // Upper-case MICs; nothing means every exchange.
  std::optional<QStringList> mics;
  bool supports(const InstrumentId& instrument) const;
};

struct ProviderCapabilities {
  std::vector<InstrumentKind> kinds;
  Coverage coverage;
  bool supportsSearch = false;
  bool supportsProfile = false;
  bool supportsInstrument(const InstrumentId& instrument) const;
};

// One row of the fixed provider table.
struct ProviderTraits {
  QString id;
  int priority = 0;
  RateLimit rateLimit;
  ProviderCapabilities capabilities;
};

const ProviderTraits& yahooTraits();
const ProviderTraits& sinaTraits();
const ProviderTraits& tencentTraits();
const ProviderTraits& currencyApiTraits();

}  // namespace cindral::market_data
