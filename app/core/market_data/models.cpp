/*
 * Gives the market-data values their text forms and comparison keys, and holds the capability
 * table that decides which provider may be asked for an instrument. A provider's traits carry its
 * kinds and coverage, and supportsInstrument combines the two. The error names and the exception
 * text are built here in one place, because that text is stored.
 */
#include "core/market_data/models.h"

#include <QTimeZone>

#include <algorithm>

namespace cindral::market_data {

QString instrumentKindName(InstrumentKind kind) {
  switch (kind) {
    case InstrumentKind::equity: return QStringLiteral("equity");
    case InstrumentKind::crypto: return QStringLiteral("crypto");
    case InstrumentKind::fx: return QStringLiteral("fx");
    case InstrumentKind::metal: return QStringLiteral("metal");
    case InstrumentKind::option: return QStringLiteral("option");
    case InstrumentKind::bond: return QStringLiteral("bond");
  }
  // Reached only by a value outside the enum, for instance one cast from an integer.
  return QStringLiteral("equity");
}

QString instrumentKindText(InstrumentKind kind) { return QStringLiteral("InstrumentKind.") + instrumentKindName(kind); }

QString InstrumentId::toString() const {
  return QStringLiteral("InstrumentId(") + instrumentKindText(kind) + QStringLiteral(", ") + symbol +
         QStringLiteral(", mic: ") + exchangeMic.value_or(QStringLiteral("null")) + u')';
}

QDateTime utcMidnight(QDate date) { return QDateTime(date, QTime(0, 0), Qt::UTC); }

// Takes the calendar date as written, without converting the instant. A quote at 01:00 on 5 March
// in UTC+8 gives 5 March 00:00 UTC, although the instant itself falls on 4 March in UTC.
QDateTime MarketQuote::day() const { return utcMidnight(date.date()); }

// Two hits with equal keys count as the same listing whatever their name or provider. Symbol "
// aapl ", no MIC, type "equity" and currency "usd" give "AAPL||EQUITY|USD"; the empty part keeps
// the later ones in position.
QString SearchResult::key() const {
  const auto part = [](const std::optional<QString>& v) { return v ? v->trimmed().toUpper() : QString(); };
  return symbol.trimmed().toUpper() + u'|' + part(exchangeMic) + u'|' + type.trimmed().toUpper() + u'|' +
         part(currency);
}

QString marketDataErrorTypeName(MarketDataErrorType type) {
  switch (type) {
    case MarketDataErrorType::noDataForRange: return QStringLiteral("noDataForRange");
    case MarketDataErrorType::symbolNotFound: return QStringLiteral("symbolNotFound");
    case MarketDataErrorType::rateLimited: return QStringLiteral("rateLimited");
    case MarketDataErrorType::notSupported: return QStringLiteral("notSupported");
    case MarketDataErrorType::providerError: return QStringLiteral("providerError");
    case MarketDataErrorType::timeout: return QStringLiteral("timeout");
    case MarketDataErrorType::resolutionFailed: return QStringLiteral("resolutionFailed");
    case MarketDataErrorType::allProvidersFailed: return QStringLiteral("allProvidersFailed");
    case MarketDataErrorType::noProvidersAvailable: return QStringLiteral("noProvidersAvailable");
    case MarketDataErrorType::validationFailed: return QStringLiteral("validationFailed");
  }
  return QStringLiteral("providerError");
}

// what_ is built from the other three members, so it must stay declared after them: members are
// initialised in declaration order. Keeping the text in the object also keeps the pointer from
// what() valid as long as the exception lives.
MarketDataException::MarketDataException(MarketDataErrorType type, std::optional<QString> provider,
                                         std::optional<QString> message)
    : type_(type), provider_(std::move(provider)), message_(std::move(message)), what_(toString().toStdString()) {}

QString MarketDataException::toString() const {
  QString out = QStringLiteral("MarketDataException(") + marketDataErrorTypeName(type_);
  if (provider_) out += QStringLiteral(": ") + *provider_;
  if (message_) out += QStringLiteral(": ") + *message_;
  return out + u')';
}

// A missing fact does not exclude a provider: no MIC list, or an instrument without a MIC, passes.
// With the Tencent list, XHKG and an empty MIC pass, while XTKS fails.
bool Coverage::supports(const InstrumentId& instrument) const {
  if (!mics) return true;
  // Currency pairs and coins are not tied to an exchange, so a MIC list says nothing about them.
  if (instrument.kind == InstrumentKind::fx || instrument.kind == InstrumentKind::crypto) return true;
  const QString mic = instrument.upperMic().trimmed();
  return mic.isEmpty() || mics->contains(mic);
}

bool ProviderCapabilities::supportsInstrument(const InstrumentId& instrument) const {
  return std::find(kinds.begin(), kinds.end(), instrument.kind) != kinds.end() && coverage.supports(instrument);
}

namespace {
using K = InstrumentKind;
using std::chrono::milliseconds;
}  // namespace

// Built on the first call and kept until the program ends, so callers may hold the reference. The
// values go by position: id, default priority, request gap, then kinds, coverage, search and
// profile support.
const ProviderTraits& yahooTraits() {
  static const ProviderTraits t{provider_ids::yahoo, 1, RateLimit{milliseconds(25)},
                                ProviderCapabilities{{K::equity, K::crypto, K::fx, K::metal, K::option, K::bond},
                                                     Coverage{},
                                                     true,
                                                     true}};
  return t;
}

const ProviderTraits& sinaTraits() {
  static const ProviderTraits t{provider_ids::sina, 2, RateLimit{milliseconds(150)},
                                ProviderCapabilities{{K::equity, K::bond, K::fx}, Coverage{}, true, false}};
  return t;
}

const ProviderTraits& tencentTraits() {
  static const ProviderTraits t{
      provider_ids::tencent, 3, RateLimit{milliseconds(80)},
      ProviderCapabilities{{K::equity, K::bond},
                           Coverage{QStringList{QStringLiteral("XSHG"), QStringLiteral("XSHE"), QStringLiteral("XHKG"),
                                                QStringLiteral("XNAS"), QStringLiteral("XNYS"), QStringLiteral("XASE"),
                                                QStringLiteral("BSE")}},
                           true,
                           false}};
  return t;
}

const ProviderTraits& currencyApiTraits() {
  static const ProviderTraits t{provider_ids::currencyApi, 4, RateLimit{milliseconds(100)},
                                ProviderCapabilities{{K::fx}, Coverage{}, false, false}};
  return t;
}

}  // namespace cindral::market_data
