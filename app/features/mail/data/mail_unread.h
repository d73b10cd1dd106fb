#pragma once
// The application-wide unread state of the forwarding mailbox: fed by the
// mailbox part of every automatic sync run, by the inbox's mailbox fetches
// and by explicit refreshes. Nothing is persisted.

#include <QDateTime>
#include <QString>

#include <exception>
#include <optional>

#include <nlohmann/json_fwd.hpp>
#include <qcoro/qcorotask.h>

#include "core/providers/providers.h"
#include "features/mail/data/mail_poll.h"
#include "features/mail/data/mail_records.h"

namespace cindral {

struct MailUnreadState {
  // None before the first update and when the user has no mailbox.
  std::optional<MailPoll> poll;
  bool loading = false;
  // The failure of the last refresh, with its message for display.
  std::exception_ptr error;
  QString errorMessage;
  std::optional<QDateTime> updatedAt;

  qint64 unreadCount() const { return poll ? poll->unreadCount : 0; }
  bool hasMailbox() const { return poll.has_value(); }
  bool operator==(const MailUnreadState&) const = default;
};

class MailUnreadController : public Notifier<MailUnreadState> {
 public:
  void updateFromSync(std::optional<MailPoll> poll);
  void updateFromMailbox(const std::optional<MailboxInfo>& mailbox);
  // Fetches the mailbox; returns at once while a refresh runs. Fails with
  // the fetch's error after recording it in the state.
  QCoro::Task<void> refresh();

 protected:
  MailUnreadState build() override { return {}; }
};

inline const NotifierProvider<MailUnreadController> mailUnreadProvider{"mailUnreadProvider", Lifetime::KeepAlive};

}  // namespace cindral
