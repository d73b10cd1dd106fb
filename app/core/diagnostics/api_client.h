#pragma once
// The typed client of the maker's API over the shared HTTP client.

#include <QCoroTask>

#include <memory>

#include "core/diagnostics/health_response.h"

namespace cindral {

class HttpClient;

class ApiClient {
 public:
  static constexpr QStringView kHealthPath = u"/v1/health";

  explicit ApiClient(std::shared_ptr<HttpClient> client);

  // GET "/v1/health": the answer must be a JSON object. Throws the client's
  // failure, or ResponseDecodeError for an answer of another shape (an empty
  // body included).
  QCoro::Task<HealthResponse> health();

 private:
  std::shared_ptr<HttpClient> client_;
};

}  // namespace cindral
