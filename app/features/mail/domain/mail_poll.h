#pragma once
// MailPoll: the mailbox part of a sync pull reply. The sync keeps the last
// one a pull page carried; the unread badge reads it.

#include <cstdint>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace cindral::mail {

struct MailPoll {
  std::string status = "disabled";
  std::int64_t unreadCount = 0;

  // "id" and "address" are read and not kept; a missing or mistyped
  // "status" stays "disabled", "unreadCount" 0.
  static MailPoll fromJson(const nlohmann::ordered_json& json);

  friend bool operator==(const MailPoll&, const MailPoll&) = default;
};

}  // namespace cindral::mail
