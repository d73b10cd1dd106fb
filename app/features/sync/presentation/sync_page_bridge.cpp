#include "features/sync/presentation/sync_page_bridge.h"

#include <memory>
#include <optional>

#include <qcoro/qcorosignal.h>

namespace cindral::sync {

QCoro::Task<bool> askBridge(QPointer<accounts::QmlPageBridge> bridge, accounts::ConfirmRequest request) {
  if (!bridge) co_return false;
  auto answer = std::make_shared<std::optional<bool>>();
  // The bridge answers every question, with false when it goes first.
  QPointer<QObject> waiter = new QObject();
  bridge->confirm(request, [answer, waiter](bool ok) {
    *answer = ok;
    if (waiter) waiter->deleteLater();
  });
  if (!*answer && waiter) co_await qCoro(waiter.data(), &QObject::destroyed);
  co_return answer->value_or(false);
}

}  // namespace cindral::sync
