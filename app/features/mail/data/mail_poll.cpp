#include "features/mail/data/mail_poll.h"

#include <nlohmann/json.hpp>

#include "features/mail/data/mail_json.h"

namespace cindral {

MailPoll MailPoll::fromJson(const nlohmann::ordered_json& json) {
  MailPoll poll;
  poll.status = mail_json::string(mail_json::member(json, "status"), QStringLiteral("disabled"));
  poll.unreadCount = mail_json::integer(mail_json::member(json, "unreadCount"), 0);
  return poll;
}

}  // namespace cindral
