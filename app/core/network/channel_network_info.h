#pragma once
// NetworkInfo over the connectivity plugin's channels: "check" on
// "cindral/connectivity" answers the current connection kinds, and the plugin
// sends "changed" with the new kinds on "cindral/connectivity/status".

#include <QStringList>

#include <memory>

#include "core/network/network_info.h"

namespace cindral::engine {
class EngineHost;
}

namespace cindral {

// Connected when any kind is not "none" (an empty list is offline).
bool anyConnection(const QStringList& kinds);

class ChannelNetworkInfo final : public NetworkInfo {
 public:
  static constexpr const char* kChannel = "cindral/connectivity";
  static constexpr const char* kStatusChannel = "cindral/connectivity/status";

  // Takes over the status channel's handler while it lives.
  explicit ChannelNetworkInfo(engine::EngineHost& host);
  ~ChannelNetworkInfo() override;

  // A failed check (no plugin, say) counts as connected: the request itself
  // then tells whether the network is there.
  QCoro::Task<bool> isConnected() override;
  Stream<bool> onStatusChange() override;

 private:
  struct State;
  engine::EngineHost& host_;
  std::shared_ptr<State> state_;
};

}  // namespace cindral
