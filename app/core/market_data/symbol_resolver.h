#pragma once
// Turns one instrument into the symbol of one provider ("0700.HK",
// "hk00700", "fx_seurusd", "eur/usd"), or says the provider cannot serve
// it. Also the exchange table: the currency and Yahoo suffix of each MIC.

#include <QString>
#include <QStringView>

#include <optional>

#include "core/market_data/models.h"

namespace cindral::market_data {

class SymbolResolver {
 public:
  std::optional<ResolvedInstrument> resolve(QStringView providerId, const QuoteContext& context) const;

  // The currency of a MIC (trimmed, any case); nothing when unknown.
  static std::optional<QString> currencyForMic(const std::optional<QString>& mic);
  // ".SS", ".HK", ...; nothing when the MIC has none.
  static std::optional<QString> yahooSuffixForMic(QStringView upperMic);
  // The MIC of a Yahoo suffix (".HK" -> "XHKG").
  static std::optional<QString> micForYahooSuffix(QStringView upperSuffix);
  // Digits only: left-padded with "0" to n places; anything else trimmed.
  static QString padDigits(QStringView text, int n);
  // "XHKG", "XSHG", "FUND", "" ...
  static QString inferExchange(const InstrumentId& instrument);
};

}  // namespace cindral::market_data
