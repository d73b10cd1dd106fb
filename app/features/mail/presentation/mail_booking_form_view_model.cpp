/*
 * Holds the editable state of a booking form seeded from one parsed trade, and turns it into typed
 * values on submission. Numbers stay as the text that was typed until recalculate() or
 * submission() parses them, so half-typed input survives. Changes to the type, account, asset or
 * loaded lists pass through correct(), which repairs the combination before changed() tells bound
 * views to read everything again. The matching rules and the list of types come from the free
 * booking logic functions, while account() decides whether the chosen id is still among the loaded
 * accounts.
 */
#include "features/mail/presentation/mail_booking_form_view_model.h"

#include <utility>

#include "features/mail/domain/mail_strings.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::mail {

// The account is resolved before the asset because matchAsset() needs its currency; without an
// account the asset stays empty. The amount starts as the figure from the trade, not as quantity
// times price, and is first computed when one of its inputs is edited.
MailBookingFormViewModel::MailBookingFormViewModel(Setup setup, std::vector<BookingAccount> accounts,
                                                   std::vector<BookingAsset> assets, QObject* parent)
    : QObject(parent), setup_(std::move(setup)), accounts_(std::move(accounts)), assets_(std::move(assets)) {
  const ParsedTrade& t = setup_.trade;
  type_ = initialBookingType(t.type, setup_.extraTradeSides);
  date_ = t.time;
  status_ = t.status;
  quantity_ = plainDecimalText(t.quantity);
  price_ = plainDecimalText(t.price);
  amount_ = plainDecimalText(t.amount);
  fee_ = plainDecimalText(t.fee);
  tax_ = plainDecimalText(t.tax);
  notes_ = initialBookingNotes(t.orderId, t.account, setup_.orderNote, setup_.accountNote);
  accountId_ = resolveInitialAccount(setup_.accountMap, t.account, t.rawText, accounts_);
  if (const BookingAccount* a = account()) assetId_ = matchAsset(t.symbol, QString::fromStdString(a->currency), assets_);
  correct();
}

// Looks the id up on each call, so an id missing from the loaded list yields null just like no
// choice at all. The pointer leads into accounts_ and must not be kept across setAccounts().
const BookingAccount* MailBookingFormViewModel::account() const {
  if (!accountId_) return nullptr;
  for (const BookingAccount& a : accounts_) {
    if (a.id == *accountId_) return &a;
  }
  return nullptr;
}

QString MailBookingFormViewModel::displayCurrency() const {
  if (const BookingAccount* a = account()) return QString::fromStdString(a->currency).toUpper();
  return setup_.trade.currency.toUpper();
}

// The order matters: the type decides whether an asset is shown, and the account supplies the
// currency the asset is matched in. Calling it again on a consistent state changes nothing.
void MailBookingFormViewModel::correct() {
  if (!offeredBookingTypes(setup_.extraTradeSides).contains(type_)) type_ = ActivityType::buy;
  if (!account()) {
    // When nothing matches, the old id is kept; account() stays null, but the choice comes back if
    // a later list contains that id again.
    if (auto found = resolveInitialAccount(setup_.accountMap, setup_.trade.account, setup_.trade.rawText, accounts_)) {
      accountId_ = found;
    }
  }
  const QString symbol = setup_.trade.symbol.value_or(QString()).trimmed();
  // Only where an asset is shown: a deposit must not pick one up unseen.
  if (showsAsset() && account() && !symbol.isEmpty() && !assetId_) assetId_ = matchAsset(symbol, displayCurrency(), assets_);
}

void MailBookingFormViewModel::setAccounts(std::vector<BookingAccount> accounts) {
  accounts_ = std::move(accounts);
  correct();
  emit changed();
}

void MailBookingFormViewModel::setAssets(std::vector<BookingAsset> assets) {
  assets_ = std::move(assets);
  correct();
  emit changed();
}

QStringList MailBookingFormViewModel::accountLabels() const {
  QStringList out;
  for (const BookingAccount& a : accounts_) {
    out << QString::fromStdString(a.name) + QStringLiteral(" · ") + QString::fromStdString(a.currency);
  }
  return out;
}

// Gives -1 both for no choice and for an id that is not loaded, in step with account() returning
// null.
int MailBookingFormViewModel::accountIndex() const {
  if (!accountId_) return -1;
  for (std::size_t i = 0; i < accounts_.size(); ++i) {
    if (accounts_[i].id == *accountId_) return static_cast<int>(i);
  }
  return -1;
}

void MailBookingFormViewModel::setAccountIndex(int index) {
  if (index < 0 || index >= static_cast<int>(accounts_.size())) return;
  const BookingAccount& a = accounts_[static_cast<std::size_t>(index)];
  accountId_ = a.id;
  // An asset is matched by symbol and quote currency, so a new account replaces the earlier asset,
  // even one picked by hand, and may leave it empty.
  assetId_ = matchAsset(setup_.trade.symbol, QString::fromStdString(a.currency), assets_);
  correct();
  emit changed();
}

QStringList MailBookingFormViewModel::typeKeys() const {
  QStringList out;
  for (ActivityType t : offeredBookingTypes(setup_.extraTradeSides)) {
    const auto key = storageKey(t);
    // Built from pointer and length, so the key needs no terminating zero.
    out << QString::fromLatin1(key.data(), static_cast<qsizetype>(key.size()));
  }
  return out;
}

// Indexes the same list that typeKeys() and typeLabels() walk, so all three must keep using the
// same flag.
int MailBookingFormViewModel::typeIndex() const {
  return static_cast<int>(offeredBookingTypes(setup_.extraTradeSides).indexOf(type_));
}

void MailBookingFormViewModel::setTypeIndex(int index) {
  const auto types = offeredBookingTypes(setup_.extraTradeSides);
  if (index < 0 || index >= types.size()) return;
  type_ = types[index];
  // Cleared before correct(), which fills an empty asset only for types that show one; a switch to
  // such a type can therefore match it afresh.
  if (!supportsAsset(type_)) assetId_.reset();
  correct();
  emit changed();
}

void MailBookingFormViewModel::setAssetId(std::optional<std::string> id) {
  assetId_ = std::move(id);
  correct();
  emit changed();
}

// Overwrites the amount only when quantity and price both parse; otherwise the old text stays. A
// buy of 10 at 5 with fee 1 gives "51". Tax counts only with advanced fields, as in submission().
void MailBookingFormViewModel::recalculate() {
  const auto tax = setup_.advancedFields ? fieldDecimal(tax_) : std::nullopt;
  const auto amount = recalculatedAmount(type_, fieldDecimal(quantity_), fieldDecimal(price_), fieldDecimal(fee_), tax);
  if (amount) amount_ = plainDecimalText(amount);
}

void MailBookingFormViewModel::setQuantity(const QString& v) {
  quantity_ = v;
  recalculate();
  emit changed();
}
void MailBookingFormViewModel::setPrice(const QString& v) {
  price_ = v;
  recalculate();
  emit changed();
}
void MailBookingFormViewModel::setFee(const QString& v) {
  fee_ = v;
  recalculate();
  emit changed();
}
void MailBookingFormViewModel::setTax(const QString& v) {
  tax_ = v;
  recalculate();
  emit changed();
}
// Does not recalculate, so a total typed by hand holds until quantity, price, fee or tax is next
// edited.
void MailBookingFormViewModel::setAmount(const QString& v) {
  amount_ = v;
  emit changed();
}
void MailBookingFormViewModel::setNotes(const QString& v) {
  notes_ = v;
  emit changed();
}
void MailBookingFormViewModel::setStatus(const QString& v) {
  status_ = v;
  emit changed();
}

void MailBookingFormViewModel::pickDay(QDate day) {
  if (!day.isValid()) return;
  // Midnight in local time, or the first moment that exists on a day whose clock change skips
  // midnight.
  date_ = day.startOfDay();
  emit changed();
}

std::optional<QString> MailBookingFormViewModel::accountCurrency() const {
  if (const BookingAccount* a = account()) return QString::fromStdString(a->currency);
  return std::nullopt;
}

QStringList MailBookingFormViewModel::typeLabels() const {
  QStringList out;
  for (ActivityType t : offeredBookingTypes(setup_.extraTradeSides)) out << l10n::activityTypeLabel(AppLocalizations::of(), t);
  return out;
}

QStringList MailBookingFormViewModel::assetLabels() const {
  const MailStrings s = MailStrings::of();
  const QString symbol = setup_.trade.symbol.value_or(QString()).trimmed();
  // This leading entry shifts the assets by one: assets_[0] is entry 1. assetIndex() and
  // setAssetIndex() apply the same offset.
  QStringList out{symbol.isEmpty() ? s.none() : s.autoCreateAsset(symbol, displayCurrency())};
  for (const BookingAsset& a : assets_) {
    out << QString::fromStdString(a.symbol) + QStringLiteral(" · ") + QString::fromStdString(a.name) +
               QStringLiteral(" (") + QString::fromStdString(a.quoteCurrency) + QLatin1Char(')');
  }
  return out;
}

int MailBookingFormViewModel::assetIndex() const {
  if (!assetId_) return 0;
  for (std::size_t i = 0; i < assets_.size(); ++i) {
    if (assets_[i].id == *assetId_) return static_cast<int>(i) + 1;
  }
  // An id that is not in the list shows as the leading entry rather than as no selection.
  return 0;
}

void MailBookingFormViewModel::setAssetIndex(int index) {
  if (index <= 0 || index > static_cast<int>(assets_.size())) {
    setAssetId(std::nullopt);
  } else {
    setAssetId(assets_[static_cast<std::size_t>(index - 1)].id);
  }
}

QString MailBookingFormViewModel::detectedSymbolText() const {
  const QString symbol = setup_.trade.symbol.value_or(QString()).trimmed();
  return symbol.isEmpty() ? QString() : MailStrings::of().detectedSymbol(symbol);
}

namespace {
// The order must match statusLabels(), since an index into the labels is used to pick the key
// here.
const QStringList& statusKeys() {
  static const QStringList keys{QStringLiteral("posted"), QStringLiteral("pending"), QStringLiteral("draft")};
  return keys;
}
}  // namespace

QStringList MailBookingFormViewModel::statusLabels() const {
  const MailStrings s = MailStrings::of();
  return {s.posted(), s.pending(), s.draft()};
}

// Gives -1 when the trade brought a status outside the three keys; the text itself is left as it
// was.
int MailBookingFormViewModel::statusIndex() const { return static_cast<int>(statusKeys().indexOf(status_)); }

void MailBookingFormViewModel::setStatusIndex(int index) {
  if (index < 0 || index >= statusKeys().size()) return;
  setStatus(statusKeys()[index]);
}

QString MailBookingFormViewModel::amountLabel() const {
  return MailStrings::of().amount() + QStringLiteral(" · ") + displayCurrency();
}

// Reads the state without changing it. Number fields that are empty or do not parse are passed on
// as missing values, so the receiver must handle their absence.
std::optional<MailBookingValues> MailBookingFormViewModel::submission() const {
  const BookingAccount* a = account();
  if (!a) return std::nullopt;
  MailBookingValues v;
  v.accountId = a->id;
  v.type = type_;
  // An asset id may still be held for a type that does not show one; it is left out here.
  if (showsAsset()) v.assetId = assetId_;
  v.date = date_;
  v.currency = QString::fromStdString(a->currency).toUpper().toStdString();
  v.quantity = fieldDecimal(quantity_);
  v.price = fieldDecimal(price_);
  v.amount = fieldDecimal(amount_);
  v.fee = fieldDecimal(fee_);
  // Without advanced fields, tax and status keep the defaults of MailBookingValues, whatever the
  // trade carried.
  if (setup_.advancedFields) {
    v.tax = fieldDecimal(tax_);
    v.status = status_.toStdString();
  }
  v.notes = notes_.trimmed();
  return v;
}

}  // namespace cindral::mail
