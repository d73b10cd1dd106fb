#pragma once

#include <QString>

#include <optional>
#include <stdexcept>

#include <nlohmann/json_fwd.hpp>

namespace cindral {

// An answer that does not have the shape the API promises.
class ResponseDecodeError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The answer of "/v1/health".
struct HealthResponse {
  std::optional<QString> url;
  std::optional<QString> origin;

  // Both members are optional (null counts as absent); a member of any other
  // type, or a document that is not an object, throws ResponseDecodeError.
  static HealthResponse fromJson(const nlohmann::ordered_json& json);
  // Both members, null for an absent field.
  nlohmann::ordered_json toJson() const;

  friend bool operator==(const HealthResponse&, const HealthResponse&) = default;
};

}  // namespace cindral
