/*
 * Carries page requests to QML as signals and brings the answer to a confirmation back to its
 * callback by ticket number.
 */
#include "core/widgets/page_services.h"

namespace cindral {

QmlPageBridge::~QmlPageBridge() {
  auto pending = std::move(pending_);
  for (auto& done : pending) done(false);
}

void QmlPageBridge::confirm(const ConfirmRequest& request, std::function<void(bool)> done) {
  const int ticket = ++nextTicket_;
  // Stored before the signal, so a handler that answers at once finds its ticket.
  pending_.insert(ticket, std::move(done));
  emit confirmRequested(ticket, request.title, request.message, request.confirmLabel, request.destructive);
}

void QmlPageBridge::answer(int ticket, bool confirmed) {
  auto it = pending_.find(ticket);
  if (it == pending_.end()) return;
  // Taken out before the call: a second answer finds nothing, and the callback may ask again.
  auto done = std::move(it.value());
  pending_.erase(it);
  done(confirmed);
}

PageServices bridgedServices(QmlPageBridge* bridge) {
  // The bridge lives as long as its page; the services never outlive it.
  auto alias = [bridge]<class T>(T*) { return std::shared_ptr<T>(std::shared_ptr<void>(), static_cast<T*>(bridge)); };
  return {alias(static_cast<PageNotifier*>(nullptr)), alias(static_cast<PageConfirmer*>(nullptr)),
          alias(static_cast<PageNavigator*>(nullptr)), std::make_shared<SystemPageClock>()};
}

}  // namespace cindral
