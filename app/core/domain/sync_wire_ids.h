#pragma once
// What an identifier that travels inside a sync event may look like. The
// event's associated data joins workspace, entity, entity id, event id and
// clock stamp with "|" and no escaping, so none of them may hold a "|": a
// server that could move text across a boundary could serve an old event
// under a new id with the very same associated data.
//
// Device and workspace ids (given by the server) and event ids (made by
// devices) are short tokens of letters, digits, ".", "_" and "-". Entity ids
// are row keys and preference keys: any printable text without "|".

#include <algorithm>
#include <cstddef>
#include <string_view>

namespace cindral::sync_wire {

inline constexpr std::size_t kMaxTokenBytes = 128;
inline constexpr std::size_t kMaxEntityIdBytes = 512;

inline bool isTokenChar(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' || c == '_' ||
         c == '-';
}

// Device, workspace and event ids.
inline bool isToken(std::string_view id) {
  return !id.empty() && id.size() <= kMaxTokenBytes && std::all_of(id.begin(), id.end(), isTokenChar);
}

inline bool isEntityId(std::string_view id) {
  if (id.empty() || id.size() > kMaxEntityIdBytes) return false;
  return std::none_of(id.begin(), id.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '|' || u < 0x20 || u == 0x7f;
  });
}

}  // namespace cindral::sync_wire
