/*
 * Stateless rules behind the booking form: reading and printing decimals, finding the account and
 * asset a mail refers to, computing the amount and listing the types on offer. Account lookup
 * tries the user's keyword map first and falls back to comparing account numbers, with masked
 * digits allowed. Failure is reported as an empty optional, so callers can tell "nothing found"
 * from a real value and keep what they have.
 */
#include "features/mail/presentation/mail_booking_logic.h"

#include <QRegularExpression>

#include <algorithm>

namespace cindral::mail {

// Commas are dropped as grouping marks, so "1,234.50" reads as 1234.50 and "1,5" as 15. Blank text
// gives no value rather than zero.
std::optional<Decimal> fieldDecimal(const QString& text) {
  QString cleaned = text.trimmed();
  cleaned.remove(QLatin1Char(','));
  if (cleaned.isEmpty()) return std::nullopt;
  return Decimal::tryParse(cleaned.toStdString());
}

QString plainDecimalText(const std::optional<Decimal>& value) {
  // Decimal prints without trailing zeros or point already.
  return value ? QString::fromStdString(value->toString()) : QString();
}

// The visible pieces must occur in order without overlapping; the ends are not anchored. "62**89"
// splits into "62" and "89" and matches "6215589", but not "8962", where no "89" follows the "62".
bool maskedMatch(const QString& masked, const QString& number) {
  const QStringList pieces = masked.split(QLatin1Char('*'), Qt::SkipEmptyParts);
  if (pieces.isEmpty()) return false;
  qsizetype from = 0;
  for (const QString& piece : pieces) {
    const qsizetype at = number.indexOf(piece, from);
    if (at < 0) return false;
    from = at + piece.size();
  }
  return true;
}

namespace {

// Keeps ASCII digits only, so spaces, dashes and letters in either spelling of a number do not
// disturb the comparison.
QString keepOnly(const QString& text, bool keepStar) {
  QString out;
  out.reserve(text.size());
  for (const QChar c : text) {
    if ((c >= QLatin1Char('0') && c <= QLatin1Char('9')) || (keepStar && c == QLatin1Char('*'))) out.append(c);
  }
  return out;
}

bool hasAccount(const std::vector<BookingAccount>& accounts, const std::string& id) {
  return std::any_of(accounts.begin(), accounts.end(), [&](const BookingAccount& a) { return a.id == id; });
}

}  // namespace

std::optional<std::string> matchAccountByNumber(const std::optional<QString>& mailAccount,
                                                const std::vector<BookingAccount>& accounts) {
  if (accounts.empty()) return std::nullopt;
  const QString masked = keepOnly(mailAccount.value_or(QString()), true);
  // A text of stars alone, or without digits, says nothing about the account and must not match.
  if (keepOnly(masked, false).isEmpty()) return std::nullopt;
  for (const BookingAccount& account : accounts) {
    const QString number = keepOnly(QString::fromStdString(account.accountNumber.value_or(std::string())), false);
    if (number.isEmpty()) continue;
    // The first match in list order wins, even if later accounts fit the same mask.
    if (maskedMatch(masked, number)) return account.id;
  }
  return std::nullopt;
}

std::optional<std::string> resolveInitialAccount(const MailTextMap& accountMap, const std::optional<QString>& mailAccount,
                                                 const QString& rawText, const std::vector<BookingAccount>& accounts) {
  if (accounts.empty()) return std::nullopt;
  QStringList sources;
  // The map is searched in both the account field and the whole mail text, lower-cased here
  // because the keywords are too.
  for (const QString& s : {mailAccount.value_or(QString()).toLower(), rawText.toLower()}) {
    if (!s.isEmpty()) sources << s;
  }
  std::vector<std::pair<QString, QString>> candidates;
  for (const auto& [keyword, accountId] : accountMap) {
    // Blank keywords would be contained in every text. Entries for accounts that are not loaded
    // are dropped, so that a shorter keyword with a usable account can still win.
    if (keyword.trimmed().isEmpty() || !hasAccount(accounts, accountId.toStdString())) continue;
    candidates.emplace_back(keyword, accountId);
  }
  // Longest keyword first, so "HSBC HKD" beats "HKD" whatever the map order.
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const auto& a, const auto& b) { return a.first.size() > b.first.size(); });
  // Keywords form the outer loop, so a longer one found only in the mail text beats a shorter one
  // found in the account field. The stable sort leaves equal lengths in map order.
  for (const auto& [keyword, accountId] : candidates) {
    const QString needle = keyword.trimmed().toLower();
    for (const QString& source : sources) {
      if (source.contains(needle)) return accountId.toStdString();
    }
  }
  return matchAccountByNumber(mailAccount, accounts);
}

// Symbol and currency must both agree, ignoring case; the same symbol quoted in another currency
// is a different asset.
std::optional<std::string> matchAsset(const std::optional<QString>& symbol, const QString& currency,
                                      const std::vector<BookingAsset>& assets) {
  if (!symbol || symbol->isEmpty()) return std::nullopt;
  const QString wantSymbol = symbol->toUpper();
  const QString wantCurrency = currency.toUpper();
  for (const BookingAsset& asset : assets) {
    if (QString::fromStdString(asset.symbol).toUpper() == wantSymbol &&
        QString::fromStdString(asset.quoteCurrency).toUpper() == wantCurrency) {
      return asset.id;
    }
  }
  return std::nullopt;
}

// Charges raise what a buy costs and lower what any other type brings in: 10 at 5 with fee 1 and
// tax 2 gives 53 for a buy and 47 for a sell. Missing fee or tax counts as zero, but a missing
// quantity or price gives no result.
std::optional<Decimal> recalculatedAmount(ActivityType type, const std::optional<Decimal>& quantity,
                                          const std::optional<Decimal>& price, const std::optional<Decimal>& fee,
                                          const std::optional<Decimal>& tax) {
  if (!quantity || !price) return std::nullopt;
  const Decimal charges = fee.value_or(Decimal()) + tax.value_or(Decimal());
  const Decimal gross = *quantity * *price;
  return type == ActivityType::buy ? gross + charges : gross - charges;
}

// Positions in this list serve as the form's type indexes. Buy is in both variants, which makes it
// a valid fallback for types that are not offered.
QList<ActivityType> offeredBookingTypes(bool extraTradeSides) {
  if (!extraTradeSides) return {ActivityType::buy, ActivityType::sell};
  return {ActivityType::buy,         ActivityType::sell,     ActivityType::dividend, ActivityType::interest,
          ActivityType::deposit,     ActivityType::withdrawal, ActivityType::transferIn,
          ActivityType::transferOut, ActivityType::fee,      ActivityType::tax,      ActivityType::split,
          ActivityType::credit,      ActivityType::adjustment};
}

ActivityType initialBookingType(ActivityType parsed, bool extraTradeSides) {
  if (!offeredBookingTypes(extraTradeSides).contains(parsed)) return ActivityType::buy;
  return parsed;
}

bool bookingTypeNeedsAsset(ActivityType type) {
  return type == ActivityType::buy || type == ActivityType::sell || type == ActivityType::split;
}

// The order id and account only decide whether their note is included; the wording comes
// ready-made from the caller.
QString initialBookingNotes(const std::optional<QString>& orderId, const std::optional<QString>& account,
                            const QString& orderNote, const QString& accountNote) {
  QStringList parts;
  if (orderId) parts << orderNote;
  if (account) parts << accountNote;
  return parts.join(QStringLiteral(" · "));
}

// Splits at runs of ASCII or full-width commas and white space, so "A, B，C" gives three entries
// and doubled separators give no empty ones.
QStringList splitListField(const QString& text) {
  static const QRegularExpression separators(QStringLiteral("[,，\\s]+"));
  QStringList out;
  for (const QString& piece : text.split(separators, Qt::SkipEmptyParts)) {
    const QString trimmed = piece.trimmed();
    if (!trimmed.isEmpty()) out << trimmed;
  }
  return out;
}

}  // namespace cindral::mail
