/*
 * Turns event envelopes and snapshot inputs into JSON objects with a fixed key order, and builds
 * the exception that carries a failed request.
 */
#include "features/sync/data/gateway/sync_gateway.h"

#include <nlohmann/json.hpp>

namespace cindral::sync {

nlohmann::ordered_json SyncEventEnvelope::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["id"] = id;
  j["entity"] = std::string(wireName(entity));
  j["entityId"] = entityId;
  j["op"] = std::string(wireName(op));
  j["hlc"] = hlc;
  j["entityVersion"] = entityVersion;
  j["keyVersion"] = keyVersion;
  j["enc"] = enc;
  j["ciphertext"] = ciphertext;
  return j;
}

nlohmann::ordered_json SnapshotInput::toJson() const {
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  j["snapshotId"] = snapshotId;
  j["seq"] = seq;
  j["size"] = size;
  j["checksum"] = checksum;
  j["schemaVersion"] = schemaVersion;
  j["keyVersion"] = keyVersion;
  return j;
}

// The text is built from the members because the parameters are already moved from by then. This
// relies on code_ and message_ being declared before what_, since members are initialised in
// declaration order.
SyncGatewayException::SyncGatewayException(std::string code, std::string message, std::optional<int> statusCode,
                                           std::optional<std::int64_t> retryAfterSeconds)
    : code_(std::move(code)),
      message_(std::move(message)),
      statusCode_(statusCode),
      retryAfterSeconds_(retryAfterSeconds),
      what_("SyncGatewayException(" + code_ + "): " + message_) {}

}  // namespace cindral::sync
