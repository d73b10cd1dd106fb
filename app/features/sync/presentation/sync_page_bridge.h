#pragma once
// The page bridge's confirmation as something a coroutine awaits.

#include <QPointer>

#include <qcoro/qcorotask.h>

#include "core/widgets/page_services.h"

namespace cindral::sync {

// True only when the user confirmed; false when the bridge is gone or
// goes before answering.
QCoro::Task<bool> askBridge(QPointer<QmlPageBridge> bridge, ConfirmRequest request);

}  // namespace cindral::sync
