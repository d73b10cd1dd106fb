/*
 * Maps the health answer between JSON and its two optional text fields. Reading accepts a missing
 * or null member and ignores unknown ones; writing puts out both members, so an absent field comes
 * back as null.
 */
#include "core/diagnostics/health_response.h"

#include <nlohmann/json.hpp>

namespace cindral {

namespace {

std::optional<QString> optionalText(const nlohmann::ordered_json& json, const char* member) {
  const auto it = json.find(member);
  if (it == json.end() || it->is_null()) return std::nullopt;
  // Numbers, booleans and nested values are refused rather than converted: {"url": 5} throws with
  // the member name and the type "number" in the message.
  if (!it->is_string()) {
    throw ResponseDecodeError(std::string("Health answer member \"") + member + "\" is " + it->type_name() +
                              ", not a string");
  }
  return QString::fromStdString(it->get<std::string>());
}

}  // namespace

HealthResponse HealthResponse::fromJson(const nlohmann::ordered_json& json) {
  if (!json.is_object()) {
    throw ResponseDecodeError(std::string("Health answer is ") + json.type_name() + ", not a JSON object");
  }
  return HealthResponse{optionalText(json, "url"), optionalText(json, "origin")};
}

nlohmann::ordered_json HealthResponse::toJson() const {
  nlohmann::ordered_json json = nlohmann::ordered_json::object();
  // Both branches build a JSON value because the conditional operator needs a common type for text
  // and null.
  json["url"] = url ? nlohmann::ordered_json(url->toStdString()) : nlohmann::ordered_json(nullptr);
  json["origin"] = origin ? nlohmann::ordered_json(origin->toStdString()) : nlohmann::ordered_json(nullptr);
  return json;
}

}  // namespace cindral
