#pragma once
// KeyframeStore: projection_keyframe_records, the states a refold restarts
// from.

#include <QCoroTask>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/daily_account_valuation_records.h"
#include "core/database/tables/projection_state_records.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "portfolio/data/projection_store.h"
#include "portfolio/data/projection_write.h"
#include "portfolio/domain/projection/cached_projection.h"
#include "portfolio/domain/projection/projection_plan.h"

namespace cindral::projection {

struct KeyframeSeed {
  kernel::KernelDate date;  // the keyframe's day; the refold starts the day after
  kernel::AccountState state;
};

// Keyframe rows that restore lots and the totals of closed positions; rows
// of an older version hold positions as one stand-in lot (1) or lack the
// closed positions (2) and never seed a refold. A row of version 3 holds
// the account state's text, of version 4 the same text deflated and in
// Base64, and from version 5 (the version written) the state's binary form
// (binaryAccountState, made by the run as it takes each keyframe) as a
// BLOB: a full write otherwise writes and deflates hundreds of MB of text.
// Rows of the three versions seed. The bytes are not deflated: on one core
// that costs more than writing the third it saves, and a BLOB is a third
// smaller than Base64. Shown by bench_projection BM_FullRunAndPersist.
inline constexpr std::int64_t kLotKeyframeVersion = 3;
inline constexpr std::int64_t kDeflatedKeyframeVersion = 4;
inline constexpr std::int64_t kBinaryKeyframeVersion = 5;

// The state of a stored keyframe payload (the bytes of its TEXT or BLOB)
// of `version`; nothing for a version that does not seed or a payload that
// does not read.
std::optional<kernel::AccountState> keyframeState(const std::string& accountId, std::string_view payload,
                                                  std::int64_t version);
// The account state text of such a payload (what accountStateText writes
// for its state); nothing as above.
std::optional<std::string> keyframeText(std::string_view payload, std::int64_t version);


class KeyframeStore {
 public:
  explicit KeyframeStore(std::shared_ptr<ProjectionStoreContext> context) : context_(std::move(context)) {}

  // The account's latest lot-keeping keyframe dated before `before`.
  QCoro::Task<std::optional<KeyframeSeed>> keyframeSeed(std::string accountId, kernel::KernelDate before);
  // The same for several accounts (each with its day), read in one job and
  // decoded side by side; an account without a seed is left out.
  QCoro::Task<std::unordered_map<std::string, KeyframeSeed>> keyframeSeeds(
      std::vector<std::pair<std::string, kernel::KernelDate>> before);
  QCoro::Task<void> clear();

 private:
  std::shared_ptr<ProjectionStoreContext> context_;
};

}  // namespace cindral::projection
