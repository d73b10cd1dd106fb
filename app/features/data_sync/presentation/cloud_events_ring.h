#pragma once
// The cloud-events ring of the data-sync page and the data-sync widget:
// segments and status from the counters of the encrypted event sync.

#include <QColor>
#include <QString>

#include <vector>

#include "features/data_sync/presentation/sync_ring.h"



namespace cindral {
class AppLocalizations;
}

namespace cindral::data_sync {

struct CloudEventsRingState {
  bool signedIn = false;
  bool running = false;
  int processed = 0;  // pushed + pulled + applied of the last finished run
  int dead = 0;
  int conflicts = 0;
  bool lastRunFailed = false;
  int pending = 0;

  bool hasError() const { return dead + conflicts >= 1 || lastRunFailed; }
  std::vector<SyncRingSegment> segments(const QColor& error, const QColor& pendingColor, const QColor& success) const;
  QString status(const AppLocalizations& texts) const;
  friend bool operator==(const CloudEventsRingState&, const CloudEventsRingState&) = default;
};

}  // namespace cindral::data_sync
