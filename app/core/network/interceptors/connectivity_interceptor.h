#pragma once

#include <memory>

#include "core/logging/app_logger.h"
#include "core/network/interceptor.h"

namespace cindral {

class NetworkInfo;

// Refuses a request while the device is offline: the call fails with a
// connection error before anything is sent, and no error handler sees it.
class ConnectivityInterceptor final : public Interceptor {
 public:
  static constexpr QStringView kOfflineReason = u"当前设备未连接网络";

  ConnectivityInterceptor(std::shared_ptr<NetworkInfo> networkInfo, AppLogger logger);

  QCoro::Task<void> onRequest(RequestOptions options, RequestHandler& handler) override;

 private:
  std::shared_ptr<NetworkInfo> networkInfo_;
  AppLogger logger_;
};

}  // namespace cindral
