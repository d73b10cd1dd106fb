#include "features/sync/presentation/sync_page_bridge.h"

#include "core/providers/completer.h"

namespace cindral::sync {

QCoro::Task<bool> askBridge(QPointer<QmlPageBridge> bridge, ConfirmRequest request) {
  if (!bridge) co_return false;
  // The bridge answers every question, with false when it goes first.
  compute::Completer<bool> answer;
  bridge->confirm(request, [answer](bool ok) mutable { answer.complete(ok); });
  co_return co_await answer.future();
}

}  // namespace cindral::sync
