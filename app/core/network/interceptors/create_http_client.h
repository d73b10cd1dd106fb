#pragma once
// The shared client for the maker's API server and its interceptor chain:
// request id, connectivity, auth, logging (not in prod), retry. The token
// refresh interceptor joins later (attachTokenRefreshInterceptor).

#include <chrono>
#include <memory>
#include <vector>

#include "core/logging/app_logger.h"
#include "core/network/http_client.h"

namespace cindral {

struct AppEnv;
class NetworkInfo;
class SecureStorageReader;

// The client's time-outs and the retry delays. Tests scale them down; the
// defaults are the product's values.
struct HttpClientTimings {
  std::chrono::milliseconds connectTimeout{15'000};
  std::chrono::milliseconds sendTimeout{20'000};
  std::chrono::milliseconds receiveTimeout{20'000};
  // Each attempt as a whole, however its bytes trickle in.
  std::chrono::milliseconds deadline{60'000};
  // The API's answers are small JSON objects; requests that fetch more (a
  // pull page, a raw mail) set their own cap.
  qint64 maxResponseBytes = 4LL * 1024 * 1024;
  std::vector<std::chrono::milliseconds> retryDelays{std::chrono::milliseconds(300), std::chrono::milliseconds(900)};
};

std::shared_ptr<HttpClient> createHttpClient(const AppEnv& env, AppLogger networkLogger,
                                             std::shared_ptr<NetworkInfo> networkInfo,
                                             std::shared_ptr<SecureStorageReader> secureStorage,
                                             HttpClientTimings timings = {});

}  // namespace cindral
