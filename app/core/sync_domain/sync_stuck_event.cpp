/*
 * Turns a stopped pull into one line of text and back. message() writes the id, sequence number,
 * check name and detail in a fixed layout, and parse() walks that layout from left to right,
 * cutting off each piece once it is read. The two must change together, because parse() compares
 * the separators literally and looks check names up through the same function that wrote them.
 */
#include "core/sync_domain/sync_stuck_event.h"

#include <array>
#include <charconv>

#include "core/domain/sync_wire_ids.h"

namespace cindral::sync {

namespace {

constexpr std::array<SyncEventCheck, 4> kChecks{SyncEventCheck::authentication, SyncEventCheck::decompression,
                                                SyncEventCheck::ciphertext, SyncEventCheck::wellFormed};
constexpr std::string_view kPrefix = "Sync stopped at event ";

}  // namespace

std::string_view syncEventCheckName(SyncEventCheck check) {
  switch (check) {
    case SyncEventCheck::authentication:
      return "authentication";
    case SyncEventCheck::decompression:
      return "decompression";
    case SyncEventCheck::ciphertext:
      return "ciphertext";
    case SyncEventCheck::wellFormed:
      return "well_formed";
  }
  return "well_formed";
}

// Compares whole messages, so rewording one in the cipher makes it fall through to nullopt here.
std::optional<SyncEventCheck> syncEventCheckOfCipherMessage(std::string_view message) {
  if (message == "Event authentication failed.") return SyncEventCheck::authentication;
  if (message == "Invalid compressed event payload.") return SyncEventCheck::decompression;
  if (message == "Invalid event ciphertext." || message == "Incomplete event ciphertext." ||
      message == "Unsupported event envelope.") {
    return SyncEventCheck::ciphertext;
  }
  return std::nullopt;
}

std::string printableEventId(std::string_view id) {
  std::string out;
  for (char c : id) {
    // Tested before appending, so 64 characters stay whole, while an id of 70 becomes its first 64
    // and "...".
    if (out.size() >= 64) {
      out += "...";
      break;
    }
    out += sync_wire::isTokenChar(c) ? c : '?';
  }
  // An empty id still gets a visible character; parse() refuses text with nothing before " (seq ".
  return out.empty() ? std::string("?") : out;
}

std::string SyncStuckEvent::message() const {
  return std::string(kPrefix) + printableEventId(eventId) + " (seq " + std::to_string(seq) + "), check " +
         std::string(syncEventCheckName(check)) + ": " + detail;
}

std::optional<SyncStuckEvent> SyncStuckEvent::parse(std::string_view text) {
  if (!text.starts_with(kPrefix)) return std::nullopt;
  text.remove_prefix(kPrefix.size());
  const std::size_t idEnd = text.find(" (seq ");
  if (idEnd == std::string_view::npos || idEnd == 0) return std::nullopt;
  SyncStuckEvent out;
  out.eventId = std::string(text.substr(0, idEnd));
  // 6 is the length of " (seq ", which leaves the text at the first digit.
  text.remove_prefix(idEnd + 6);
  // from_chars stops at the first character that is not part of the number; the rest must then
  // begin with "), check ".
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out.seq);
  if (ec != std::errc()) return std::nullopt;
  text.remove_prefix(static_cast<std::size_t>(end - text.data()));
  constexpr std::string_view kCheck = "), check ";
  if (!text.starts_with(kCheck)) return std::nullopt;
  text.remove_prefix(kCheck.size());
  // The first ": " ends the check name, so the detail may contain further ones.
  const std::size_t nameEnd = text.find(": ");
  if (nameEnd == std::string_view::npos) return std::nullopt;
  const std::string_view name = text.substr(0, nameEnd);
  bool known = false;
  for (SyncEventCheck check : kChecks) {
    if (syncEventCheckName(check) == name) {
      out.check = check;
      known = true;
    }
  }
  if (!known) return std::nullopt;
  out.detail = std::string(text.substr(nameEnd + 2));
  return out;
}

}  // namespace cindral::sync
