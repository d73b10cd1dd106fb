#pragma once
// The record of a pulled event that stops the sync: which event, which check
// it failed, and so what the user can do. The engine keeps it as the sync
// state's last error, in a form the pages read back and show in the user's
// language.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace cindral::sync {

enum class SyncEventCheck {
  authentication,  // the tag does not verify: another key, or changed on the server
  decompression,   // opened, but the compressed payload is damaged
  ciphertext,      // not base64, too short, or an unknown envelope kind
  wellFormed,      // an id outside its alphabet or a clock stamp that does not parse
};

struct SyncStuckEvent {
  std::string eventId;  // as far as it is printable
  std::int64_t seq = 0;
  SyncEventCheck check = SyncEventCheck::wellFormed;
  std::string detail;  // the check's own message

  // "Sync stopped at event <id> (seq <n>), check <check>: <detail>".
  std::string message() const;
  static std::optional<SyncStuckEvent> parse(std::string_view message);
};

std::string_view syncEventCheckName(SyncEventCheck check);

// The check an event-opening message of the sync cipher names; nothing for
// its other messages (a damaged local key is not the event's fault).
std::optional<SyncEventCheck> syncEventCheckOfCipherMessage(std::string_view message);

// Printable token characters of an id from outside, at most 64 of them.
std::string printableEventId(std::string_view id);

}  // namespace cindral::sync
