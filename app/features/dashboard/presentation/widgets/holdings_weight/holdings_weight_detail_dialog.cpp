/*
 * Backs a dialog that shows one slice of the holdings and edits its target weight, held as a
 * fraction of the total. The percent and amount fields are two texts for that fraction, and
 * editing one rewrites the other. Switching slices refills both from targets_, a local copy that
 * changes only after the store has accepted a write. While a write runs, saving_ blocks switching,
 * closing and leaving for the subject's page; open_ turns false once the dialog is done, and a
 * write that ends later then changes nothing here.
 */
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_detail_dialog.h"

#include <QColor>
#include <QPointer>

#include <algorithm>

#include "core/routing/app_routes.h"
#include "core/error/failure.h"
#include "core/formatting/number_format.h"
#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::dashboard {
namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }

// A little above 1 so that rounded percentages summing to 100 pass.
const Decimal& tolerance() {
  // Parsed once, on first use. Three targets of 33.335 percent sum to 1.00005 and pass; six of
  // 16.67 percent sum to 1.0002 and do not.
  static const Decimal t = Decimal::parse("1.0001");
  return t;
}

// Decimal places kept in a fraction, so 100 of 300 becomes 0.333333333333.
constexpr int kRatioPlaces = 12;

// Money for a fraction of the total, to two places: 0.125 of 1250 is 156.25. A zero or negative
// total has no meaningful share and gives nullopt, as in ratioForAmount(), its inverse.
std::optional<Decimal> amountFor(const Decimal& total, const Decimal& fraction) {
  if (!total.isPositive()) return std::nullopt;
  return (total * fraction).rounded(2);
}

std::optional<Decimal> ratioForAmount(const Decimal& total, const Decimal& amount) {
  if (!total.isPositive()) return std::nullopt;
  return Decimal::divideExactOrTruncate(amount, total, kRatioPlaces);
}

}  // namespace

QString holdingsWeightAmountFieldText(const std::optional<Decimal>& amount) {
  if (!amount) return {};
  // QString::number ignores the locale, so the field holds a point and no grouping signs, unlike
  // the labels made with formatMoney.
  return QString::number(amount->toDouble(), 'f', 2);
}

// Whole percentages lose their decimals and others keep one: 0.3 gives "30", 0.125 gives "12.5"
// and 0.12345 gives "12.3". No fraction gives an empty field.
QString holdingsWeightPercentFieldText(const std::optional<Decimal>& fraction) {
  if (!fraction) return {};
  const Decimal p = fraction->shifted(2);
  if (p.isInteger()) return QString::fromStdString(p.rounded(0).stripped().toString());
  return QString::number(p.rounded(1).toDouble(), 'f', 1);
}

// Builds the ring of slices to step through, leaving out the collected "other" slice. If the
// opened slice is not in the ring it is put in front: opening B from A, B, other gives index 1 of
// A, B, while opening other gives index 0 of other, A, B.
HoldingsWeightSliceDialogModel::HoldingsWeightSliceDialogModel(HoldingsWeightSliceDialogArgs args,
                                                               std::shared_ptr<HoldingTargetStore> store,
                                                               QLocale locale, QObject* parent)
    : QObject(parent), args_(std::move(args)), store_(std::move(store)), locale_(std::move(locale)) {
  for (const auto& s : args_.slicesOnScreen) {
    if (s.kind != HoldingsWeightSliceKind::other) slices_.push_back(s);
  }
  const auto at = std::find_if(slices_.begin(), slices_.end(), [&](const auto& s) { return s.id == args_.slice.id; });
  if (at == slices_.end()) {
    slices_.insert(slices_.begin(), args_.slice);
    index_ = 0;
  } else {
    index_ = static_cast<int>(at - slices_.begin());
  }
  // Has to come before resetInputs(), which looks up the current slice's target here.
  targets_ = args_.targets;
  resetInputs();
}

HoldingsWeightSliceDialogModel::~HoldingsWeightSliceDialogModel() = default;

Decimal HoldingsWeightSliceDialogModel::total() const { return args_.metrics.total(); }

QString HoldingsWeightSliceDialogModel::title() const { return holdingsWeightSliceLabel(texts(), slice()); }
QString HoldingsWeightSliceDialogModel::groupingLabel() const {
  return holdingsWeightGroupingLabel(texts(), args_.grouping);
}

QString HoldingsWeightSliceDialogModel::previousLabel() const {
  if (!canSwitchSlices()) return {};
  // Adding the size before subtracting keeps the value from going below zero: index 0 of 3 gives
  // (0 + 3 - 1) % 3 = 2, the last slice.
  return holdingsWeightSliceLabel(texts(), slices_[(index_ + slices_.size() - 1) % slices_.size()]);
}
QString HoldingsWeightSliceDialogModel::nextLabel() const {
  if (!canSwitchSlices()) return {};
  return holdingsWeightSliceLabel(texts(), slices_[(index_ + 1) % slices_.size()]);
}
QString HoldingsWeightSliceDialogModel::previousTooltip() const {
  return texts().commonPrevious() + QStringLiteral(": ") + previousLabel();
}
QString HoldingsWeightSliceDialogModel::nextTooltip() const {
  return texts().commonNext() + QStringLiteral(": ") + nextLabel();
}

bool HoldingsWeightSliceDialogModel::hasSubject() const { return holdingsWeightSliceSubjectId(slice()).has_value(); }
QString HoldingsWeightSliceDialogModel::subjectTooltip() const {
  return slice().kind == HoldingsWeightSliceKind::asset ? texts().dashboardHoldingsViewAsset()
                                                        : texts().dashboardHoldingsViewAccount();
}

QString HoldingsWeightSliceDialogModel::amountText() const { return formatMoney(locale_, slice().amount, currency()); }

QString HoldingsWeightSliceDialogModel::shareText() const {
  const Decimal t = total();
  const double share = t.isPositive() ? slice().amount.toDouble() / t.toDouble() : 0;
  return formatHoldingsWeightPercent(locale_, share);
}

// The fraction the fields currently describe, or nullopt if they describe none. A non-empty
// percent decides alone: if it is unreadable, negative or above 100, the amount is not consulted.
// With an empty percent, an amount of 50 out of 200 gives 0.25, and here the limit is the
// tolerance rather than exactly 1.
std::optional<Decimal> HoldingsWeightSliceDialogModel::parsedTarget() const {
  const QString p = percent_.trimmed();
  if (!p.isEmpty()) {
    const auto v = tryParseDecimal(p);
    if (!v || v->isNegative() || *v > Decimal(100)) return std::nullopt;
    return Decimal::divideExactOrTruncate(*v, Decimal(100), kRatioPlaces);
  }
  const QString a = amount_.trimmed();
  if (a.isEmpty()) return std::nullopt;
  const auto v = tryParseDecimal(a);
  if (!v || v->isNegative()) return std::nullopt;
  const auto r = ratioForAmount(total(), *v);
  if (!r || *r > tolerance()) return std::nullopt;
  return r;
}

// nullopt means no target is stored, which differs from a stored target of zero.
std::optional<Decimal> HoldingsWeightSliceDialogModel::storedTarget() const {
  const auto it = targets_.find(slice().id);
  if (it == targets_.end()) return std::nullopt;
  return it->second;
}

// Runs over the slices of the metrics, not those on screen, so a target whose id no longer appears
// in the metrics is not counted. The current slice is left out because its value comes from the
// fields.
Decimal HoldingsWeightSliceDialogModel::otherTargetTotal() const {
  Decimal sum;
  for (const auto& s : args_.metrics.slices) {
    if (s.id == slice().id) continue;
    if (const auto it = targets_.find(s.id); it != targets_.end()) sum += it->second;
  }
  return sum;
}

// Money to add (positive) or take away (negative) to reach the target being typed. With a total of
// 1000, a slice of 200 and a target of 25 percent it is 250 - 200 = 50.
std::optional<Decimal> HoldingsWeightSliceDialogModel::delta() const {
  const auto target = parsedTarget();
  if (!target) return std::nullopt;
  const auto amount = amountFor(total(), *target);
  if (!amount) return std::nullopt;
  return *amount - slice().amount;
}

bool HoldingsWeightSliceDialogModel::deltaIsZero() const {
  const auto d = delta();
  return d && d->isZero();
}

QString HoldingsWeightSliceDialogModel::deltaText() const {
  const auto d = delta();
  if (!d) return {};
  if (d->isZero()) return texts().dashboardHoldingsWeightTargetNoChange();
  const QString money = formatMoney(locale_, d->abs(), currency());
  QString out = d->isPositive() ? texts().dashboardHoldingsTargetAddAmount(money)
                                : texts().dashboardHoldingsTargetReduceAmount(money);
  const auto& s = slice();
  // A share count makes sense only for a single asset with a known price, and the positive check
  // also guards the division. A difference of 50 at a price of 12 gives 4.16666667, shown as 4.
  if (args_.grouping == HoldingsWeightGrouping::asset && s.kind == HoldingsWeightSliceKind::asset && s.unitPrice &&
      s.unitPrice->isPositive()) {
    const Decimal n = Decimal::divide(d->abs(), *s.unitPrice, 8).rounded(0);
    out += QLatin1Char(' ') + texts().dashboardHoldingsTargetSharesApprox(formatQuantity(locale_, n));
  }
  return out;
}

// Compares with exactly 1, while saveAsync() allows the tolerance: a sum of 1.00005 counts as over
// here and can still be saved. Invalid fields count as zero.
bool HoldingsWeightSliceDialogModel::overBudget() const {
  Decimal c = otherTargetTotal() + parsedTarget().value_or(Decimal());
  return c > Decimal(1);
}

QString HoldingsWeightSliceDialogModel::budgetText() const {
  Decimal c = otherTargetTotal() + parsedTarget().value_or(Decimal());
  // Both figures are kept from going negative: 1.1 allocated stays 1.1, with 0 remaining.
  if (c.isNegative()) c = Decimal();
  Decimal r = Decimal(1) - c;
  if (r.isNegative()) r = Decimal();
  return texts().dashboardHoldingsWeightTargetBudget(formatHoldingsWeightPercent(locale_, c.toDouble()),
                                                     formatHoldingsWeightPercent(locale_, r.toDouble()));
}

QVariantList HoldingsWeightSliceDialogModel::members() const {
  QVariantList out;
  const auto& s = slice();
  const double amount = s.amount.toDouble();
  for (const auto& m : s.members) {
    // Shares are relative to the slice, not to the whole total, and are 0 when the slice's amount
    // is not positive.
    const double share = amount > 0 ? m.amount.toDouble() / amount : 0;
    out.push_back(QVariantMap{{QStringLiteral("label"), holdingsWeightMemberLabel(texts(), m)},
                              {QStringLiteral("share"), formatHoldingsWeightPercent(locale_, share)},
                              {QStringLiteral("amount"), formatMoney(locale_, m.amount, currency())}});
  }
  return out;
}

// Keeps the typed text untouched and derives the amount from it: with a total of 2000, "12.5"
// gives "250.00". Unreadable text empties the amount. The range is not checked while typing, so
// 150 still yields an amount; parsedTarget() and saveAsync() reject it.
void HoldingsWeightSliceDialogModel::setPercentText(const QString& text) {
  if (args_.readOnly) return;
  percent_ = text;
  const auto v = tryParseDecimal(text.trimmed());
  const auto amount = v ? amountFor(total(), Decimal::divideExactOrTruncate(*v, Decimal(100), kRatioPlaces))
                        : std::nullopt;
  amount_ = holdingsWeightAmountFieldText(amount);
  error_.clear();
  emit fieldsChanged();
  emit stateChanged();
}

void HoldingsWeightSliceDialogModel::setAmountText(const QString& text) {
  if (args_.readOnly) return;
  amount_ = text;
  const auto v = tryParseDecimal(text.trimmed());
  // Assigned directly rather than through setPercentText(), which would rewrite the amount the
  // user is typing.
  percent_ = holdingsWeightPercentFieldText(v ? ratioForAmount(total(), *v) : std::nullopt);
  error_.clear();
  emit fieldsChanged();
  emit stateChanged();
}

// Empties the fields only; the stored target goes when saveAsync() is then called with both empty.
void HoldingsWeightSliceDialogModel::clearFields() {
  if (args_.readOnly) return;
  amount_.clear();
  percent_.clear();
  error_.clear();
  emit fieldsChanged();
  emit stateChanged();
}

void HoldingsWeightSliceDialogModel::resetInputs() {
  const auto t = storedTarget();
  percent_ = holdingsWeightPercentFieldText(t);
  amount_ = t ? holdingsWeightAmountFieldText(amountFor(total(), *t)) : QString();
  error_.clear();
  emit fieldsChanged();
  emit stateChanged();
}

void HoldingsWeightSliceDialogModel::switchSlice(int step) {
  if (saving_ || !canSwitchSlices()) return;
  const int n = static_cast<int>(slices_.size());
  // In C++ the remainder of a negative number is negative, so n is added and the remainder taken
  // again: index 0, step -1, n 3 gives -1, then 2.
  index_ = ((index_ + step) % n + n) % n;
  membersExpanded_ = false;
  // Needs the new index, and replaces unsaved typing with the new slice's stored target.
  resetInputs();
  emit sliceChanged();
}

void HoldingsWeightSliceDialogModel::toggleMembers() {
  membersExpanded_ = !membersExpanded_;
  emit sliceChanged();
}

void HoldingsWeightSliceDialogModel::openSubject() {
  if (saving_ || !open_) return;
  const auto id = holdingsWeightSliceSubjectId(slice());
  if (!id) return;
  const QString subject = QString::fromStdString(*id);
  const QString path = slice().kind == HoldingsWeightSliceKind::asset ? router::AppRoutes::assetDetail(subject)
                                                                      : router::AppRoutes::accountDetail(subject);
  // Cleared before the signal, so a repeated click or a close() from a listener does nothing more.
  // This way out does not emit closed().
  open_ = false;
  emit routeRequested(path);
}

void HoldingsWeightSliceDialogModel::close() {
  if (saving_ || !open_) return;
  open_ = false;
  // changed_ tells the host whether a target was written or removed while the dialog was open.
  emit closed(changed_);
}

// Unlike close() this works during a write. Deletion waits for the event loop, and the running
// coroutine stops at its check of self and open_.
void HoldingsWeightSliceDialogModel::release() {
  open_ = false;
  deleteLater();
}

// Checks the fields, then the sum with the other targets, and only then writes. Each rejected
// input leaves the stored target as it was and puts the reason in error_.
QCoro::Task<void> HoldingsWeightSliceDialogModel::saveAsync() {
  if (args_.readOnly || saving_ || !open_) co_return;
  const QString amountText = amount_.trimmed();
  const QString percentText = percent_.trimmed();
  // Captures `this` without a guard, which holds because it is called only before the first
  // suspension.
  auto invalid = [this] {
    error_ = texts().dashboardHoldingsWeightTargetInvalid();
    emit stateChanged();
  };
  // Two empty fields mean "no target": a stored one is removed, otherwise nothing happens.
  if (amountText.isEmpty() && percentText.isEmpty()) {
    if (storedTarget()) co_await clearStored();
    co_return;
  }
  // The amount is checked first, even when the percent is valid.
  std::optional<Decimal> amount;
  if (!amountText.isEmpty()) {
    amount = tryParseDecimal(amountText);
    if (!amount || amount->isNegative()) co_return invalid();
  }
  std::optional<Decimal> next;
  if (!percentText.isEmpty()) {
    const auto p = tryParseDecimal(percentText);
    if (!p || p->isNegative() || *p > Decimal(100)) co_return invalid();
    // A percent takes precedence over the amount, as in parsedTarget().
    next = Decimal::divideExactOrTruncate(*p, Decimal(100), kRatioPlaces);
  } else if (amount) {
    next = ratioForAmount(total(), *amount);
  }
  // Also catches an amount given while the total is zero or negative, where no ratio exists.
  if (!next || *next > tolerance()) co_return invalid();
  const Decimal others = otherTargetTotal();
  // The message names what is left for this slice: others at 0.7 and a new target of 0.4 make 1.1,
  // so 0.3 is reported. If the others alone exceed 1, the remainder is shown as 0.
  if (others + *next > tolerance()) {
    Decimal left = Decimal(1) - others;
    if (left.isNegative()) left = Decimal();
    error_ = texts().dashboardHoldingsWeightTargetExceeded(formatHoldingsWeightPercent(locale_, left.toDouble()));
    emit stateChanged();
    co_return;
  }
  const std::string sliceId = slice().id;
  // An unchanged target is confirmed without a write, and changed_ keeps its value.
  if (const auto stored = storedTarget(); stored && *stored == *next) {
    error_.clear();
    emit stateChanged();
    emit toast(texts().dashboardHoldingsTargetSaved());
    co_return;
  }
  // Set before the first suspension, so a second save started meanwhile returns at once.
  saving_ = true;
  error_.clear();
  emit stateChanged();
  // The dialog can be deleted while the write is pending; the pointer then reads null and no
  // member may be touched. Store and ids are held in locals because the coroutine frame outlives
  // the object.
  QPointer<HoldingsWeightSliceDialogModel> self(this);
  auto store = store_;
  const std::string logicalId = args_.logicalId;
  std::exception_ptr failure;
  try {
    co_await store->save(logicalId, sliceId, "weight", *next, "ratio", std::string());
  } catch (...) {
    // Kept for later, so the check that the dialog still exists comes before error_ is touched.
    failure = std::current_exception();
  }
  // Closed or gone while the write ran: nothing more to show.
  if (!self || !open_) co_return;
  saving_ = false;
  if (failure) {
    error_ = failureText(failure);
    emit stateChanged();
    co_return;
  }
  // Updated only after the write succeeded, and before resetInputs(), which reads it back and
  // shows the saved value in normal form.
  targets_[sliceId] = *next;
  changed_ = true;
  resetInputs();
  emit toast(texts().dashboardHoldingsTargetSaved());
}

// Expects its caller, saveAsync(), to have ruled out a read-only, busy or closed dialog. It
// follows the same pattern of saving flag, guarded pointer and locals as the write there.
QCoro::Task<void> HoldingsWeightSliceDialogModel::clearStored() {
  saving_ = true;
  error_.clear();
  emit stateChanged();
  QPointer<HoldingsWeightSliceDialogModel> self(this);
  auto store = store_;
  const std::string logicalId = args_.logicalId;
  const std::string sliceId = slice().id;
  std::exception_ptr failure;
  try {
    co_await store->clear(logicalId, sliceId, "weight");
  } catch (...) {
    failure = std::current_exception();
  }
  // Covers success and failure alike: once the dialog is closed or gone, neither outcome is
  // reported.
  if (!self || !open_) co_return;
  saving_ = false;
  if (failure) {
    error_ = failureText(failure);
    emit stateChanged();
    co_return;
  }
  // With the entry gone storedTarget() is nullopt, so resetInputs() leaves both fields empty.
  targets_.erase(sliceId);
  changed_ = true;
  resetInputs();
  emit toast(texts().dashboardHoldingsTargetSaved());
}

}  // namespace cindral::dashboard
