#pragma once
// Whether the device is online: now, and as a stream of changes.

#include <QCoroTask>

#include "core/providers/stream.h"

namespace cindral {

class NetworkInfo {
 public:
  virtual ~NetworkInfo() = default;

  // True when any current connection kind is not "none".
  virtual QCoro::Task<bool> isConnected() = 0;
  // Online (true) and offline (false) changes; a listener never sees the
  // same value twice in a row.
  virtual Stream<bool> onStatusChange() = 0;
};

}  // namespace cindral
