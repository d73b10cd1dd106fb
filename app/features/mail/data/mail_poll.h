#pragma once
// MailPoll: the mailbox part of a sync pull reply. The sync hands the last
// one a pull page carried to the unread state, which the badge reads.

#include <QString>

#include <nlohmann/json_fwd.hpp>

namespace cindral {

struct MailPoll {
  QString status = QStringLiteral("disabled");
  qint64 unreadCount = 0;

  // Reads the object found under "mail" of the pull reply; "id" and
  // "address" are read and not kept.
  static MailPoll fromJson(const nlohmann::ordered_json& json);
  bool operator==(const MailPoll&) const = default;
};

}  // namespace cindral
