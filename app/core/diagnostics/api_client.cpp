/*
 * Requests the health endpoint and turns the kind of body the HTTP client delivers into a
 * HealthResponse or a ResponseDecodeError. A body already held as JSON goes straight to fromJson,
 * and text is parsed first.
 */
#include "core/diagnostics/api_client.h"

#include <nlohmann/json.hpp>

#include "core/network/http_client.h"

namespace cindral {

ApiClient::ApiClient(std::shared_ptr<HttpClient> client) : client_(std::move(client)) {}

QCoro::Task<HealthResponse> ApiClient::health() {
  const HttpResponse response = co_await client_->get(kHealthPath.toString());
  switch (response.data.kind()) {
    case HttpData::Kind::json:
      co_return HealthResponse::fromJson(*response.data.json());
    case HttpData::Kind::none:
      throw ResponseDecodeError("Health answer has no body, expected a JSON object");
    case HttpData::Kind::text: {
      // The answer is read as JSON whatever its declared content type.
      const std::string text = response.data.text().toStdString();
      nlohmann::ordered_json json;
      try {
        // The try covers the parse alone, so a shape error raised by fromJson further down keeps
        // its own, more precise message.
        json = nlohmann::ordered_json::parse(text);
      } catch (const nlohmann::ordered_json::parse_error&) {
        throw ResponseDecodeError("Health answer is not JSON, expected a JSON object");
      }
      co_return HealthResponse::fromJson(json);
    }
    // Binary bodies are not parsed; they leave the switch and reach the final throw.
    case HttpData::Kind::bytes:
      break;
  }
  throw ResponseDecodeError("Health answer is not JSON, expected a JSON object");
}

}  // namespace cindral
