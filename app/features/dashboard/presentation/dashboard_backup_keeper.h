#pragma once
// DashboardBackupKeeper follows the cloud copy of the workspace while the app
// shell lives: every new value of the synced record is handed to the sync
// service, which adopts or merges it or raises a notice. Values are handled
// one after another, so two records never interleave their writes; values
// that arrive during a manual preview, upload or restore are ignored and not
// remembered.

#include <QString>

#include <deque>
#include <functional>
#include <memory>
#include <optional>

#include "core/providers/providers.h"

namespace cindral::dashboard {

class DashboardBackupKeeper {
 public:
  // Subscribes at once; the stored record is the first value.
  explicit DashboardBackupKeeper(ProviderContainer& container);
  ~DashboardBackupKeeper();
  DashboardBackupKeeper(const DashboardBackupKeeper&) = delete;
  DashboardBackupKeeper& operator=(const DashboardBackupKeeper&) = delete;

  // For tests: true while a value is being handled or waits.
  bool busy() const;

  // The record text of each value, as the repository delivers it.
  void process(std::optional<QString> value);

  struct State;  // shared with the running handler

 private:
  std::shared_ptr<State> state_;
  ProviderSubscription subscription_;
};

// The synced record's text (none without a row), following database swaps.
extern const StreamProvider<std::optional<QString>> dashboardBackupRecordProvider;

}  // namespace cindral::dashboard
