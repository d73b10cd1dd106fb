#pragma once
// The booking form's decisions, pure: which account a mail points to, which
// asset a symbol names, the amount from quantity × price and the charges,
// and how decimals read from and print into the form's fields.

#include <QList>
#include <QString>
#include <QStringList>

#include <optional>
#include <string>
#include <vector>

#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "features/mail/domain/mail_model.h"

namespace cindral::mail {

// What the form knows of an account and an asset.
struct BookingAccount {
  std::string id;
  std::string name;
  std::optional<std::string> accountNumber;
  std::string currency;
};
struct BookingAsset {
  std::string id;
  std::string symbol;
  std::string name;
  std::string quoteCurrency;
};

// A field's text as a decimal: trimmed, every "," removed; none when empty
// or unreadable.
std::optional<Decimal> fieldDecimal(const QString& text);
// A decimal as a field shows it: no trailing fractional zeros, no trailing
// point; empty for none.
QString plainDecimalText(const std::optional<Decimal>& value);

// Whether the pieces of `masked` (split at "*") occur in `number` in order.
bool maskedMatch(const QString& masked, const QString& number);
// The first account whose digits match the mail's account text.
std::optional<std::string> matchAccountByNumber(const std::optional<QString>& mailAccount,
                                                const std::vector<BookingAccount>& accounts);
// The account the mail points to: the longest keyword of the template's
// account map found in the account text or the trade block, else the
// account number.
std::optional<std::string> resolveInitialAccount(const MailTextMap& accountMap, const std::optional<QString>& mailAccount,
                                                 const QString& rawText, const std::vector<BookingAccount>& accounts);
// The first asset with that symbol and quote currency (both case-blind).
std::optional<std::string> matchAsset(const std::optional<QString>& symbol, const QString& currency,
                                      const std::vector<BookingAsset>& assets);

// quantity × price, plus the charges for a buy and minus them otherwise;
// none when quantity or price is none.
std::optional<Decimal> recalculatedAmount(ActivityType type, const std::optional<Decimal>& quantity,
                                          const std::optional<Decimal>& price, const std::optional<Decimal>& fee,
                                          const std::optional<Decimal>& tax);

// The types the form offers, in order; only buy and sell without the extra
// trade sides.
QList<ActivityType> offeredBookingTypes(bool extraTradeSides);
// The type the form opens with.
ActivityType initialBookingType(ActivityType parsed, bool extraTradeSides);
// The buy, sell and split that cannot be booked without an asset.
bool bookingTypeNeedsAsset(ActivityType type);

// The notes the form starts with: "Order …" and "Account …", joined by " · ".
QString initialBookingNotes(const std::optional<QString>& orderId, const std::optional<QString>& account,
                            const QString& orderNote, const QString& accountNote);

// The template editor's list fields: split at runs of commas, full-width
// commas and white space; empty pieces dropped, order and repeats kept.
QStringList splitListField(const QString& text);

}  // namespace cindral::mail
