#pragma once
// The binary form of an account state with its lots, as restart keyframes
// store it: what accountStateText writes (decimals at the kernel scale,
// non-zero cash, open positions then closed ones, totals, lots in flight)
// in a fraction of the bytes and of the time. A full write makes hundreds
// of these of thousands of lots each.
//
// Decimals are varints of their coefficient and scale (trailing zeros
// dropped, as the text drops them), with an exact text for coefficients
// past 64 bits; currencies are written once per payload and then referred
// to; UUID-shaped ids take 16 bytes; a lot id made from its opening
// activity id is stored as its suffix. The form is deterministic: the same
// state always gives the same bytes.

#include <optional>
#include <string>
#include <string_view>

#include "features/portfolio/domain/kernel/account_state.h"

namespace cindral::projection {

std::string binaryAccountState(const kernel::AccountState& state);

// A digest of everything accountStateText writes of the state (its bytes
// above, and what the text derives from the lots: which positions are open
// and their aggregates), so that two states of one digest have one text.
// Lower-case hex of SHA-256; the states index keeps it beside each row.
std::string accountStateDigest(const kernel::AccountState& state);

// The state of such bytes, read back as decodeAccountStateText reads the
// state's text; nothing for bytes that are cut short, damaged or of
// another form.
std::optional<kernel::AccountState> decodeBinaryAccountState(const std::string& accountId, std::string_view bytes);

}  // namespace cindral::projection
