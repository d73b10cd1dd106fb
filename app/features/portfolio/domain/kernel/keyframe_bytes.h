#pragma once
// The binary form of an account state with its lots, as restart keyframes
// store it: what accountStateText writes (decimals at the kernel scale,
// non-zero cash, open positions then closed ones, totals, lots in flight)
// in a fraction of the bytes and of the time. A full write makes hundreds
// of these of thousands of lots each; the projection makes them as it
// takes its keyframes.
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
#include <utility>
#include <vector>

#include "features/portfolio/domain/kernel/account_state.h"

namespace cindral::kernel {

std::string binaryAccountState(const AccountState& state);

// What writing a state's bytes tells of it.
struct StateBytesNotes {
  bool standInLots = false;  // a lot stands in for a position in aggregate
  // Lots (numbered in the order of the bytes) whose original quantity the
  // bytes round (a normalised state leaves it as it came), with the figure.
  std::vector<std::pair<std::uint32_t, Decimal>> originals;
  // The slot in the bytes of each slot (open positions come first); empty
  // when every position keeps its slot.
  std::vector<std::uint32_t> order;
};
// The same with `inFlight` for the state's lots in flight; `notes`, when
// given, receives the above.
std::string binaryAccountState(const AccountState& state, const AccountState::InFlightLots& inFlight,
                               StateBytesNotes* notes);

// Everything accountStateText writes of the state (its bytes above, and
// what the text derives from the lots: which positions are open and their
// aggregates), so that two states of one hash of these have one text.
std::string accountStateDigestBytes(const AccountState& state);

// The state of such bytes, read back as decodeAccountStateText reads the
// state's text; nothing for bytes that are cut short, damaged or of
// another form.
std::optional<AccountState> decodeBinaryAccountState(const std::string& accountId, std::string_view bytes);

}  // namespace cindral::kernel
