/*
 * The rules behind the activity form, kept as free functions without state: which fields a type
 * shows and requires, how typed text is checked, and how amounts, split ratios and rates are
 * derived. A further set finds the other half of a transfer or conversion: canPair and the
 * counterpart functions name the opposite side, and pairCandidates picks matching rows from a
 * list. Calculations return nothing when a needed input is missing or unreadable.
 */
#include "features/activities/presentation/activity_form_logic.h"

#include <algorithm>
#include <cstdlib>

#include "core/formatting/number_format.h"

namespace cindral::activities {

namespace {

// Exact when the expansion terminates, else cut toward zero at `scale`.
Decimal quotientExactOrTruncated(const Decimal& num, const Decimal& den, int scale) {
  // The divisor must not be zero; each caller below tests that it is positive first.
  if (std::optional<Decimal> exact = Decimal::exactQuotient(num, den)) return *exact;
  return Decimal::divide(num, den, scale, DecimalRounding::TowardZero);
}

// Absent and whitespace-only texts both come back empty, which pairCandidates reads as "no group".
std::string trimmed(const std::optional<std::string>& s) {
  if (!s) return {};
  const auto b = s->find_first_not_of(" \t\r\n");
  if (b == std::string::npos) return {};
  const auto e = s->find_last_not_of(" \t\r\n");
  return s->substr(b, e - b + 1);
}

}  // namespace

std::optional<Decimal> splitFactorFromRatio(const std::optional<Decimal>& ratio, SplitMode mode) {
  // A ratio of 1 would change nothing, so it gives no factor, just like a missing, zero or
  // negative one.
  if (!ratio || !ratio->isPositive() || *ratio == Decimal(1)) return std::nullopt;
  if (mode == SplitMode::split) return *ratio;
  // A consolidation takes the inverse: ratio 4 gives 0.25, and ratio 3 gives 0.333333333333,
  // rounded to 0.333333.
  return quotientExactOrTruncated(Decimal(1), *ratio, 12).rounded(6);
}

// The way back from a stored factor to the ratio shown: for a consolidation, 0.25 gives 4. Unlike
// the other direction, a factor of 1 is accepted.
std::optional<Decimal> splitRatioFromFactor(SplitMode mode, const std::optional<Decimal>& factor) {
  if (!factor || !factor->isPositive()) return std::nullopt;
  if (mode == SplitMode::split) return *factor;
  return quotientExactOrTruncated(Decimal(1), *factor, 12);
}

SplitMode splitModeForRatio(const std::optional<Decimal>& ratio) {
  return ratio && *ratio < Decimal(1) ? SplitMode::consolidation : SplitMode::split;
}

ActivityFormFields activityFormFields(ActivityType type, bool advancedFields) {
  ActivityFormFields f;
  f.advanced = advancedFields;
  f.asset = supportsAsset(type);
  f.split = type == ActivityType::split;
  // Reads f.split, so that has to be set before this line.
  f.assetRequired = type == ActivityType::buy || type == ActivityType::sell || f.split;
  const bool trade = type == ActivityType::buy || type == ActivityType::sell;
  const bool transfer = type == ActivityType::transferIn || type == ActivityType::transferOut;
  f.quantityAndPrice = trade || transfer;
  f.quantityRequired = trade;
  f.amountComputed = trade;
  f.feeAndAmount = !f.split;
  f.taxAndCharges = advancedFields && !f.split;
  f.externalSwitch = transfer;
  // Without advanced fields the list stays empty, and that in turn hides the subtype field on the
  // next line.
  if (advancedFields) f.subtypes = activitySubtypesForType(type);
  f.subtype = !f.subtypes.empty();
  return f;
}

bool activityAmountRequired(ActivityType type, bool assetChosen, std::optional<ActivitySubtype> subtype) {
  switch (type) {
    case ActivityType::buy:
    case ActivityType::sell:
    case ActivityType::split:
    case ActivityType::unknown:
      return false;
    case ActivityType::transferIn:
    case ActivityType::transferOut:
      // A transfer that moves an asset may leave the cash amount out; one without an asset has
      // nothing else to state.
      return !assetChosen;
    case ActivityType::adjustment:
      return subtype == ActivitySubtype::returnOfCapital || subtype == ActivitySubtype::notionalDistribution;
    default:
      return true;
  }
}

std::vector<ActivityType> activityFormTypes(bool extraTypes, ActivityType current) {
  std::vector<ActivityType> out;
  if (extraTypes) {
    // Relies on unknown being the last value of the array; with another order a real type would be
    // lost here.
    out.assign(kActivityTypeValues.begin(), kActivityTypeValues.end() - 1);  // all but unknown
  } else {
    out = {ActivityType::buy, ActivityType::sell, ActivityType::deposit, ActivityType::withdrawal,
           ActivityType::split};
  }
  // The current type is offered even when the short list lacks it, so a dividend opened without
  // extra types appears as a sixth entry.
  if (std::find(out.begin(), out.end(), current) == out.end()) out.push_back(current);
  return out;
}

// Blank text is judged before parsing, so an optional field may stay empty. With `positive` set,
// "0" is reported as an invalid number; without it, zero and negative values pass.
FieldError validateDecimalField(const QString& text, bool required, bool positive) {
  if (text.trimmed().isEmpty()) return required ? FieldError::required : FieldError::none;
  const std::optional<Decimal> value = tryParseDecimal(QStringView(text));
  if (!value) return FieldError::invalidNumber;
  if (positive && !value->isPositive()) return FieldError::invalidNumber;
  return FieldError::none;
}

std::optional<Decimal> computedActivityAmount(ActivityType type, const QString& quantity, const QString& unitPrice,
                                              const QString& fee, const QString& tax) {
  if (type != ActivityType::buy && type != ActivityType::sell) return std::nullopt;
  const std::optional<Decimal> q = tryParseDecimal(QStringView(quantity));
  const std::optional<Decimal> p = tryParseDecimal(QStringView(unitPrice));
  if (!q || !p) return std::nullopt;
  // A blank or unreadable fee or tax counts as zero, whereas quantity and price must both read.
  // For 10 at 5 with fee 1 and tax 0.5, a buy comes to 51.5 and a sell to 48.5.
  const Decimal charges = tryParseDecimal(QStringView(fee)).value_or(Decimal()) +
                          tryParseDecimal(QStringView(tax)).value_or(Decimal());
  const Decimal gross = *q * *p;
  return type == ActivityType::buy ? gross + charges : gross - charges;
}

QString mediumDateText(QDate day, const QLocale& locale) {
  switch (locale.language()) {
    case QLocale::Chinese:
    case QLocale::Japanese:
      return locale.toString(day, QStringLiteral("yyyy年M月d日"));
    case QLocale::Korean:
      return locale.toString(day, QStringLiteral("yyyy. M. d."));
    case QLocale::English:
    case QLocale::C:
      return QLocale(QLocale::English).toString(day, QStringLiteral("MMM d, yyyy"));
    default:
      return locale.toString(day, QStringLiteral("d MMM yyyy"));
  }
}

QString mediumDateText(QDate day) { return mediumDateText(day, QLocale()); }

QString dayKey(const QDateTime& time) { return time.date().toString(QStringLiteral("yyyy-MM-dd")); }
QString dayKey(db::UnixTime time) { return dayKey(QDateTime::fromSecsSinceEpoch(time.seconds())); }

// Transfers are recognised by type, conversions by subtype alone, whatever their type.
bool canPair(ActivityType type, std::optional<ActivitySubtype> subtype) {
  return type == ActivityType::transferIn || type == ActivityType::transferOut ||
         subtype == ActivitySubtype::conversionOut || subtype == ActivitySubtype::conversionIn;
}

ActivityType counterpartType(ActivityType type) {
  // Every type except transferIn maps to transferIn, including those that are not transfers.
  return type == ActivityType::transferIn ? ActivityType::transferOut : ActivityType::transferIn;
}

std::optional<ActivitySubtype> counterpartSubtype(std::optional<ActivitySubtype> subtype) {
  if (subtype == ActivitySubtype::conversionOut) return ActivitySubtype::conversionIn;
  if (subtype == ActivitySubtype::conversionIn) return ActivitySubtype::conversionOut;
  return std::nullopt;
}

std::int64_t wholeDaysBetween(db::UnixTime activityDate, const QDateTime& formDate) {
  const std::int64_t micros = (activityDate.seconds() - formDate.toSecsSinceEpoch()) * 1'000'000;
  // Negative when the activity is earlier than the form's date. Division cuts toward zero, so 23
  // hours either way is 0 days and 7 days 23 hours is still 7.
  return micros / 86'400'000'000;
}

// Filters the rows, sorts them by distance in days and returns copies of at most
// kMaxPairCandidates. During the work `kept` only points into `all`, so rows that are cut off are
// never copied.
std::vector<db::ActivityRecord> pairCandidates(const std::vector<db::ActivityRecord>& all, const PairQuery& q) {
  const std::string loaded = trimmed(q.loadedGroupId);
  const std::string pair = trimmed(q.pairGroupId);
  struct Kept {
    std::int64_t distance;
    const db::ActivityRecord* record;
  };
  std::vector<Kept> kept;
  for (const db::ActivityRecord& a : all) {
    if (q.editedId && a.id == *q.editedId) continue;
    if (a.status != "posted") continue;
    const std::optional<ActivitySubtype> sub = tryParseActivitySubtype(a.subtype);
    const bool opposite = (q.type == ActivityType::transferIn && a.type == "transfer_out") ||
                          (q.type == ActivityType::transferOut && a.type == "transfer_in") ||
                          (q.subtype == ActivitySubtype::conversionOut && sub == ActivitySubtype::conversionIn) ||
                          (q.subtype == ActivitySubtype::conversionIn && sub == ActivitySubtype::conversionOut);
    if (!opposite) continue;
    const std::string group = trimmed(a.sourceGroupId);
    // A row that belongs to some other group is skipped. The group loaded with the form and the
    // one chosen as pair are let through, so a present partner stays in the list.
    if (!group.empty() && group != loaded && group != pair) continue;
    const std::int64_t days = wholeDaysBetween(a.activityDate, q.date);
    if (days < -7 || days > 7) continue;
    kept.push_back({std::llabs(days), &a});
  }
  std::sort(kept.begin(), kept.end(), [](const Kept& x, const Kept& y) {
    if (x.distance != y.distance) return x.distance < y.distance;
    // Breaking ties by id gives a fixed order, so the limit below cuts off the same rows each
    // time.
    return x.record->id < y.record->id;
  });
  std::vector<db::ActivityRecord> out;
  for (std::size_t i = 0; i < kept.size() && i < kMaxPairCandidates; ++i) out.push_back(*kept[i].record);
  return out;
}

std::optional<Decimal> sameAccountFxRate(const QString& fromAmount, const QString& toAmount) {
  const std::optional<Decimal> from = tryParseDecimal(QStringView(fromAmount));
  const std::optional<Decimal> to = tryParseDecimal(QStringView(toAmount));
  // Only the divisor has to be positive. From 100 to 92 gives 0.92; from 3 to 1 gives 0.33333333,
  // cut at eight places.
  if (!from || !to || !from->isPositive()) return std::nullopt;
  return quotientExactOrTruncated(*to, *from, 8);
}

}  // namespace cindral::activities
