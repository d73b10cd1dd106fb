#pragma once
// The rules of the activity form that need no window: the split-ratio
// conversion, which inputs each type shows, the field checks, the computed
// amount, the pair candidates and the rate line of the exchange dialog.
// Value types in, value types out.

#include <QDate>
#include <QDateTime>
#include <QLocale>
#include <QString>

#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/activity_records.h"
#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"

namespace cindral::activities {

// split: one share becomes N; consolidation: N shares become one.
enum class SplitMode { split, consolidation };

// How the form page closed.
enum class ActivityFormResult { saved, deleted };

// The factor shown for a stored ratio; nothing for none, <= 0 or 1.
std::optional<Decimal> splitFactorFromRatio(const std::optional<Decimal>& ratio, SplitMode mode);
// The ratio stored for a factor; nothing for none or <= 0.
std::optional<Decimal> splitRatioFromFactor(SplitMode mode, const std::optional<Decimal>& factor);
// The mode a stored ratio opens in.
SplitMode splitModeForRatio(const std::optional<Decimal>& ratio);

// Which inputs the form shows for a type, and which of them it requires.
struct ActivityFormFields {
  bool asset = false;
  bool assetRequired = false;
  bool quantityAndPrice = false;
  bool quantityRequired = false;
  bool feeAndAmount = false;
  bool amountComputed = false;
  bool taxAndCharges = false;  // advanced only
  bool split = false;
  bool externalSwitch = false;
  bool subtype = false;  // advanced and the type has subtypes
  bool advanced = false;  // status, override, settlement date
  std::vector<ActivitySubtype> subtypes;
  friend bool operator==(const ActivityFormFields&, const ActivityFormFields&) = default;
};
ActivityFormFields activityFormFields(ActivityType type, bool advancedFields);

// Whether the amount must be given for the type (transfers only without an
// asset, adjustments only for the two distribution subtypes).
bool activityAmountRequired(ActivityType type, bool assetChosen, std::optional<ActivitySubtype> subtype);

// The types of the drop-down; the current one is appended when missing.
std::vector<ActivityType> activityFormTypes(bool extraTypes, ActivityType current);

// What a field check found.
enum class FieldError { none, required, invalidNumber, assetRequired };
FieldError validateDecimalField(const QString& text, bool required = false, bool positive = false);

// quantity × price + fee + tax (buy) or − fee − tax (sell); nothing for other
// types or when quantity or price does not read. Unreadable fee and tax
// count as 0.
std::optional<Decimal> computedActivityAmount(ActivityType type, const QString& quantity, const QString& unitPrice,
                                              const QString& fee, const QString& tax);

// The day as the locale writes a medium date ("Mar 10, 2024", "2024年3月10日").
QString mediumDateText(QDate day, const QLocale& locale);
QString mediumDateText(QDate day);

// "yyyy-MM-dd" of the local day.
QString dayKey(const QDateTime& time);
QString dayKey(db::UnixTime time);

// Pairing.
bool canPair(ActivityType type, std::optional<ActivitySubtype> subtype);
ActivityType counterpartType(ActivityType type);
std::optional<ActivitySubtype> counterpartSubtype(std::optional<ActivitySubtype> subtype);
// Whole days between the activity and the form's date, truncated toward
// zero.
std::int64_t wholeDaysBetween(db::UnixTime activityDate, const QDateTime& formDate);

struct PairQuery {
  ActivityType type = ActivityType::unknown;
  std::optional<ActivitySubtype> subtype;
  std::optional<std::string> editedId;
  std::optional<std::string> loadedGroupId;
  std::optional<std::string> pairGroupId;
  QDateTime date;
};
inline constexpr std::size_t kMaxPairCandidates = 30;
// Posted opposite legs not paired elsewhere, within seven whole days, nearest
// first and then by id, at most 30.
std::vector<db::ActivityRecord> pairCandidates(const std::vector<db::ActivityRecord>& all, const PairQuery& query);

// Target per source: exact when it terminates, else truncated at 8 places;
// nothing unless both read and the source is above 0.
std::optional<Decimal> sameAccountFxRate(const QString& fromAmount, const QString& toAmount);

}  // namespace cindral::activities
