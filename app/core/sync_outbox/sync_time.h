#pragma once
// Time for the sync's local data: the clock the repositories read (held by
// tests), and the ISO 8601 form that payloads and settings carry.

#include <cstdint>
#include <functional>
#include <string>

#include "core/database/unix_time.h"

namespace cindral::sync {

// Milliseconds since the Unix epoch (UTC).
using SyncNowMs = std::function<std::int64_t()>;
std::int64_t systemNowMs();

// "2024-03-01T08:00:00.000Z": UTC, milliseconds and "Z". Years before 0 take
// a "-", years beyond 9999 (or before -9999) a sign and six digits, as every
// peer writes them.
std::string isoMillis(db::UnixTime t);

}  // namespace cindral::sync
