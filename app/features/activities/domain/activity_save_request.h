#pragma once
// What a save of one activity states; the ledger's form, the mail review and
// other features' own writes (the cash adjustment, the cash audit's deposit)
// fill it in.

#include <optional>
#include <string>
#include <vector>

#include "core/database/unix_time.h"
#include "core/domain/domain_enums.h"
#include "core/money/decimal.h"
#include "features/activities/domain/activity_charge_line.h"

namespace cindral::activities {

// One activity as save writes it. Omitted notes, asset, amounts and subtype
// clear the stored values; omitted source fields, group, override,
// settlement date, fx rate and external flag keep them.
struct ActivitySaveRequest {
  std::string accountId;
  db::UnixTime activityDate;
  std::optional<Decimal> amount;
  std::string currency;
  ActivityType type = ActivityType::unknown;

  std::optional<std::string> activityTypeOverride;
  std::optional<std::string> assetId;
  // Nothing: metadata unchanged; empty: "charges" removed.
  std::optional<std::vector<ActivityChargeLine>> charges;
  std::optional<Decimal> fee;
  std::optional<Decimal> fxRate;
  std::optional<std::string> id;
  std::optional<std::string> idempotencyKey;
  std::optional<bool> isExternal;
  std::optional<bool> isUserModified;
  std::optional<std::string> notes;
  std::optional<Decimal> quantity;
  std::optional<db::UnixTime> settlementDate;
  std::optional<std::string> sourceGroupId;
  std::optional<std::string> sourceRecordId;
  std::optional<std::string> sourceSystem;
  std::optional<Decimal> splitRatio;
  std::optional<std::string> status;
  std::optional<ActivitySubtype> subtype;
  std::optional<Decimal> tax;
  std::optional<Decimal> unitPrice;
  // A form that shows the override, the settlement date and the fx rate
  // states all three: an omitted one then clears the stored value.
  bool clearOmittedOverrideAndDates = false;
};

}  // namespace cindral::activities
