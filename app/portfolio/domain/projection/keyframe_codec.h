#pragma once
// The stored form of keyframe states (kernel/keyframe_bytes.h) and their
// digest.

#include <string>

#include "features/portfolio/domain/kernel/keyframe_bytes.h"

namespace cindral::projection {

using kernel::binaryAccountState;
using kernel::decodeBinaryAccountState;

// A digest of everything accountStateText writes of the state. Lower-case
// hex of SHA-256; the states index keeps it beside each row.
std::string accountStateDigest(const kernel::AccountState& state);

}  // namespace cindral::projection
