/*
 * Reads a mailbox summary from a JSON value: it starts from the defaults and overwrites a field
 * only when the value found has a usable type.
 */
#include "features/mail/domain/mail_poll.h"

#include <cmath>
#include <limits>

#include <nlohmann/json.hpp>

namespace cindral::mail {

MailPoll MailPoll::fromJson(const nlohmann::ordered_json& json) {
  MailPoll poll;
  if (!json.is_object()) return poll;
  if (auto it = json.find("status"); it != json.end() && it->is_string()) poll.status = it->get<std::string>();
  if (auto it = json.find("unreadCount"); it != json.end()) {
    if (it->is_number_integer()) {
      // An unsigned value above INT64_MAX would turn negative when read as signed, so it is
      // clamped.
      poll.unreadCount = it->is_number_unsigned() && it->get<std::uint64_t>() > std::uint64_t(INT64_MAX)
                             ? INT64_MAX
                             : it->get<std::int64_t>();
    } else if (it->is_number_float()) {
      // 3.9 gives 3 and -3.9 gives -3.
      const double d = std::trunc(it->get<double>());
      poll.unreadCount = d >= 9.2e18 ? INT64_MAX : d <= -9.2e18 ? INT64_MIN : static_cast<std::int64_t>(d);
    }
  }
  return poll;
}

}  // namespace cindral::mail
