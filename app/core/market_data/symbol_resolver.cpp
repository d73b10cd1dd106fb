/*
 * Builds provider symbols by rule, one function per provider, with no network access and no state
 * beyond a constant table. A symbol already stored in the context comes first; otherwise resolve
 * picks the rule by provider id, and an empty result means that provider has no symbol for the
 * instrument. The Tencent and Sina rules rely on inferExchange to settle the listing place before
 * a prefix is chosen, while the Yahoo rule goes by the given MIC alone. One table answers the MIC
 * to currency, MIC to suffix and suffix to MIC lookups, so a changed row affects all three.
 */
#include "core/market_data/symbol_resolver.h"

#include <array>

namespace cindral::market_data {

namespace {

// The pointers refer to string literals, which live as long as the program, so a row can be handed
// out by address.
struct ExchangeRow {
  const char16_t* mic;
  const char16_t* suffix;    // nullptr: none
  const char16_t* currency;  // nullptr: none
};

// Keep the array size equal to the number of rows: spare entries would carry a null mic. Suffixes
// must stay unique, because the reverse lookup returns the first match.
constexpr std::array<ExchangeRow, 36> kExchanges{{
    {u"XNAS", nullptr, u"USD"},  {u"XNYS", nullptr, u"USD"},  {u"XASE", nullptr, u"USD"},
    {u"ARCX", nullptr, u"USD"},  {u"BATS", nullptr, u"USD"},  {u"XSHG", u".SS", u"CNY"},
    {u"XSHE", u".SZ", u"CNY"},   {u"BSE", nullptr, u"CNY"},   {u"XBEI", nullptr, u"CNY"},
    {u"XHKG", u".HK", u"HKD"},   {u"XTSE", u".TO", u"CAD"},   {u"XTSX", u".V", u"CAD"},
    {u"XLON", u".L", u"GBP"},    {u"XETR", u".DE", u"EUR"},   {u"XFRA", u".F", u"EUR"},
    {u"XPAR", u".PA", u"EUR"},   {u"XAMS", u".AS", u"EUR"},   {u"XBRU", u".BR", u"EUR"},
    {u"XLIS", u".LS", u"EUR"},   {u"XSWX", u".SW", u"CHF"},   {u"XVTX", u".VX", nullptr},
    {u"XTKS", u".T", u"JPY"},    {u"XASX", u".AX", u"AUD"},   {u"XKRX", u".KS", u"KRW"},
    {u"XKOS", u".KQ", u"KRW"},   {u"XSGX", u".SI", u"SGD"},   {u"XIDX", u".JK", u"IDR"},
    {u"XKLSE", u".KL", u"MYR"},  {u"XSET", u".BK", u"THB"},   {u"XTAE", u".TA", u"ILS"},
    {u"XIST", u".IS", u"TRY"},   {u"XWAR", u".WA", u"PLN"},   {u"XOSL", u".OL", u"NOK"},
    {u"XSTO", u".ST", u"SEK"},   {u"XHEL", u".HE", u"EUR"},   {u"XCPH", u".CO", u"DKK"},
}};

// Exact comparison, so callers must pass the MIC trimmed and in upper case. An empty or unknown
// MIC gives nullptr.
const ExchangeRow* rowFor(QStringView mic) {
  for (const ExchangeRow& r : kExchanges) {
    if (mic == QStringView(r.mic)) return &r;
  }
  return nullptr;
}

// ASCII digits only. Empty text counts as not numeric, which keeps padDigits from turning it into
// a row of zeros.
bool allDigits(QStringView s) {
  if (s.isEmpty()) return false;
  for (QChar c : s) {
    if (c < u'0' || c > u'9') return false;
  }
  return true;
}

bool lettersAndDots(QStringView s) {
  if (s.isEmpty()) return false;
  for (QChar c : s) {
    if (!((c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z') || c == u'.')) return false;
  }
  return true;
}

// Text made only of zeros comes back empty; the caller pads it again.
QString stripLeadingZeros(const QString& s) {
  qsizetype i = 0;
  while (i < s.size() && s[i] == u'0') ++i;
  return s.mid(i);
}

std::optional<ResolvedInstrument> some(QString s) { return ResolvedInstrument{std::move(s)}; }

// Pairs need a quote currency: BTC with USD gives "BTC-USD", EUR with USD gives "EURUSD=X".
// Without one there is no symbol.
std::optional<ResolvedInstrument> yahooRule(const InstrumentId& i) {
  switch (i.kind) {
    case InstrumentKind::crypto:
      if (!i.quoteCurrency) return std::nullopt;
      return some(i.symbol.toUpper() + u'-' + i.quoteCurrency->toUpper());
    case InstrumentKind::fx:
      if (!i.quoteCurrency) return std::nullopt;
      return some(i.symbol.toUpper() + i.quoteCurrency->toUpper() + QStringLiteral("=X"));
    case InstrumentKind::metal:
    case InstrumentKind::option:
      return some(i.symbol.toUpper());
    case InstrumentKind::equity:
    case InstrumentKind::bond: {
      const QString s = i.symbol.trimmed().toUpper();
      if (s.isEmpty()) return std::nullopt;
      const QString mic = i.upperMic();
      if (mic == u"XHKG" && !s.contains(u'.')) {
        // Yahoo uses four places for Hong Kong where other providers here use five. "00700" is
        // stripped to "700" and padded to "0700.HK"; a code that has five significant digits keeps
        // them all.
        return some(stripLeadingZeros(s).rightJustified(4, u'0') + QStringLiteral(".HK"));
      }
      // A dot is taken to mean the symbol already carries its suffix, so none is added. An
      // exchange without a suffix also leaves the symbol as it is.
      if (!s.contains(u'.')) {
        if (auto suffix = SymbolResolver::yahooSuffixForMic(mic)) return some(s + *suffix);
      }
      return some(s);
    }
  }
  return std::nullopt;
}

// The exchange decides the prefix, so 600519 becomes "sh600519". An exchange outside the list
// yields nothing rather than a guessed prefix.
std::optional<ResolvedInstrument> tencentRule(const InstrumentId& i) {
  if (i.kind == InstrumentKind::fx) {
    if (!i.quoteCurrency) return std::nullopt;
    return some(QStringLiteral("wh") + i.symbol.toUpper() + i.quoteCurrency->toUpper());
  }
  if (i.kind != InstrumentKind::equity && i.kind != InstrumentKind::bond) return std::nullopt;
  // Funds are settled before the exchange is inferred, since their prefix does not depend on it.
  if (i.isFund()) return some(QStringLiteral("jj") + SymbolResolver::padDigits(i.symbol, 6));
  const QString s = i.symbol.trimmed().toUpper();
  const QString exchange = SymbolResolver::inferExchange(i);
  if (exchange == u"XSHG") return some(QStringLiteral("sh") + SymbolResolver::padDigits(s, 6));
  if (exchange == u"XSHE") return some(QStringLiteral("sz") + SymbolResolver::padDigits(s, 6));
  if (exchange == u"XHKG") return some(QStringLiteral("hk") + SymbolResolver::padDigits(s, 5));
  if (exchange == u"BSE" || exchange == u"XBEI") return some(QStringLiteral("bj") + SymbolResolver::padDigits(s, 6));
  if (exchange == u"XNAS" || exchange == u"XNYS" || exchange == u"XASE") return some(QStringLiteral("us") + s);
  return std::nullopt;
}

// Currency pairs and funds must be handled before the hand-over: tencentRule would give them its
// own "wh" and "jj" prefixes. Everything else shares the Tencent form.
std::optional<ResolvedInstrument> sinaRule(const InstrumentId& i) {
  if (i.kind == InstrumentKind::fx) {
    if (!i.quoteCurrency) return std::nullopt;
    return some(QStringLiteral("fx_s") + i.symbol.toLower() + i.quoteCurrency->toLower());
  }
  if (i.isFund()) return some(QStringLiteral("of") + SymbolResolver::padDigits(i.symbol, 6));
  return tencentRule(i);
}

std::optional<ResolvedInstrument> currencyFeedRule(const InstrumentId& i) {
  if (i.kind != InstrumentKind::fx || !i.quoteCurrency) return std::nullopt;
  return some(i.symbol.toLower() + u'/' + i.quoteCurrency->toLower());
}

}  // namespace

std::optional<ResolvedInstrument> SymbolResolver::resolve(QStringView providerId, const QuoteContext& context) const {
  if (context.providerSymbol) {
    const QString stored = context.providerSymbol->trimmed();
    // A stored symbol is used word for word, but only when no provider is preferred or the
    // preferred one is being asked. Otherwise one provider's notation would be sent to another.
    if (!stored.isEmpty() && (!context.preferredProvider || *context.preferredProvider == providerId)) {
      return ResolvedInstrument{stored};
    }
  }
  const InstrumentId& i = context.instrument;
  if (providerId == provider_ids::yahoo) return yahooRule(i);
  if (providerId == provider_ids::tencent) return tencentRule(i);
  if (providerId == provider_ids::sina) return sinaRule(i);
  if (providerId == provider_ids::currencyApi) return currencyFeedRule(i);
  return std::nullopt;
}

std::optional<QString> SymbolResolver::currencyForMic(const std::optional<QString>& mic) {
  if (!mic) return std::nullopt;
  const QString m = mic->trimmed().toUpper();
  if (m.isEmpty()) return std::nullopt;
  const ExchangeRow* r = rowFor(m);
  if (!r || !r->currency) return std::nullopt;
  return QString::fromUtf16(r->currency);
}

std::optional<QString> SymbolResolver::yahooSuffixForMic(QStringView upperMic) {
  const ExchangeRow* r = rowFor(upperMic);
  if (!r || !r->suffix) return std::nullopt;
  return QString::fromUtf16(r->suffix);
}

std::optional<QString> SymbolResolver::micForYahooSuffix(QStringView upperSuffix) {
  for (const ExchangeRow& r : kExchanges) {
    if (r.suffix && upperSuffix == QStringView(r.suffix)) return QString::fromUtf16(r.mic);
  }
  return std::nullopt;
}

// Longer numbers are not cut: "700" with n = 5 gives "00700", while "600519" stays whole.
QString SymbolResolver::padDigits(QStringView text, int n) {
  const QString t = text.trimmed().toString();
  return allDigits(t) ? t.rightJustified(n, u'0') : t;
}

// A given MIC always wins. Only without one is the symbol's shape examined, from the narrowest
// pattern to the widest; an empty string means no pattern fitted.
QString SymbolResolver::inferExchange(const InstrumentId& instrument) {
  const QString mic = instrument.upperMic();
  if (!mic.isEmpty()) return mic;
  if (instrument.isFund()) return QStringLiteral("FUND");
  const QString s = instrument.symbol.trimmed();
  if (s.size() == 5 && allDigits(s)) return QStringLiteral("XHKG");
  // The leading digits select the exchange: 600519 gives XSHG, 000001 and 159915 give XSHE, 430047
  // and 920001 give BSE. A six-character symbol that matches none of these still reaches the
  // letter test below.
  if (s.size() == 6) {
    if (s.startsWith(u'6')) return QStringLiteral("XSHG");
    if (s.startsWith(u'0') || s.startsWith(u'3')) return QStringLiteral("XSHE");
    if (s.startsWith(u'5')) return QStringLiteral("XSHG");
    if (s.startsWith(u"15") || s.startsWith(u"16")) return QStringLiteral("XSHE");
    if (s.startsWith(u'4') || s.startsWith(u'8') || s.startsWith(u"92")) return QStringLiteral("BSE");
  }
  // Plain letters say nothing about which US exchange it is, so XNAS stands for all of them. The
  // Tencent rule gives XNAS, XNYS and XASE the same prefix, so the choice does not alter its
  // symbol.
  if (lettersAndDots(s)) return QStringLiteral("XNAS");
  return {};
}

}  // namespace cindral::market_data
