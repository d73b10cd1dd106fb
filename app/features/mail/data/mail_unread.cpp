#include "features/mail/data/mail_unread.h"

#include <nlohmann/json.hpp>

#include "features/mail/data/mail_json.h"
#include "features/mail/data/mail_providers.h"

namespace cindral {

void MailUnreadController::updateFromSync(std::optional<MailPoll> poll) {
  MailUnreadState next;
  next.poll = std::move(poll);
  next.updatedAt = QDateTime::currentDateTimeUtc();
  setState(std::move(next));
}

void MailUnreadController::updateFromMailbox(const std::optional<MailboxInfo>& mailbox) {
  if (!mailbox) {
    updateFromSync(std::nullopt);
    return;
  }
  updateFromSync(MailPoll{mailbox->status, mailbox->unreadCount});
}

QCoro::Task<void> MailUnreadController::refresh() {
  if (state().loading) co_return;
  MailUnreadState loading = state();
  loading.loading = true;
  loading.error = nullptr;
  loading.errorMessage.clear();
  setState(loading);
  // Kept across the wait: the provider may be rebuilt meanwhile.
  const std::shared_ptr<MailApi> api = ref().read(mailApiProvider);
  std::exception_ptr failure;
  QString message;
  try {
    const std::optional<MailboxInfo> mailbox = co_await api->fetchMailbox();
    if (mounted()) updateFromMailbox(mailbox);
    co_return;
  } catch (const MailApiException& e) {
    failure = std::current_exception();
    message = e.message();
  } catch (const std::exception& e) {
    failure = std::current_exception();
    message = QString::fromUtf8(e.what());
  }
  if (mounted()) {
    MailUnreadState failed = state();
    failed.loading = false;
    failed.error = failure;
    failed.errorMessage = message;
    setState(std::move(failed));
  }
  std::rethrow_exception(failure);
}

}  // namespace cindral
