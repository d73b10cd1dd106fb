/*
 * Packs long outbox payloads with zlib for storage and unpacks them on reading. The two leading
 * bytes tell the forms apart, so plain and packed rows can share a column and outboxPayloadText
 * can be called on either.
 */
#include "core/sync_outbox/outbox_payload_form.h"

#include <zlib.h>

#include <cstdint>
#include <stdexcept>

namespace cindral::sync {

namespace {

constexpr char kMark = '\0';
constexpr char kDeflated = 'z';
constexpr std::size_t kHeader = 6;
// Level 1: these texts deflate about as well at it, at a fraction of the time.
constexpr int kLevel = Z_BEST_SPEED;

}  // namespace

bool isPackedOutboxPayload(std::string_view stored) noexcept {
  return stored.size() >= kHeader && stored[0] == kMark && stored[1] == kDeflated;
}

std::string storedOutboxPayload(std::string payload) {
  // The upper limit comes from the length field, which has only four bytes.
  if (payload.size() < kPackedPayloadFrom || payload.size() > UINT32_MAX) return payload;
  uLongf packedSize = compressBound(static_cast<uLong>(payload.size()));
  std::string out(kHeader + packedSize, '\0');
  const auto length = static_cast<std::uint32_t>(payload.size());
  out[0] = kMark;
  out[1] = kDeflated;
  // Lowest byte first: a length of 2000 (0x7D0) is stored as D0 07 00 00.
  for (int i = 0; i < 4; ++i) out[2 + i] = static_cast<char>((length >> (8 * i)) & 0xff);
  const int rc = compress2(reinterpret_cast<Bytef*>(out.data() + kHeader), &packedSize,
                           reinterpret_cast<const Bytef*>(payload.data()), static_cast<uLong>(payload.size()), kLevel);
  // packedSize now holds the real compressed size, not the bound. Without a gain, header included,
  // the plain text is kept.
  if (rc != Z_OK || kHeader + packedSize >= payload.size()) return payload;
  out.resize(kHeader + packedSize);
  return out;
}

std::string outboxPayloadText(std::string stored) {
  if (!isPackedOutboxPayload(stored)) return stored;
  std::uint32_t length = 0;
  for (int i = 0; i < 4; ++i) length |= static_cast<std::uint32_t>(static_cast<unsigned char>(stored[2 + i])) << (8 * i);
  std::string text(length, '\0');
  uLongf textSize = length;
  const int rc = uncompress(reinterpret_cast<Bytef*>(text.data()), &textSize,
                            reinterpret_cast<const Bytef*>(stored.data() + kHeader),
                            static_cast<uLong>(stored.size() - kHeader));
  // A stream longer than the recorded length fails in uncompress, a shorter one fails the size
  // comparison.
  if (rc != Z_OK || textSize != length) throw std::runtime_error("同步队列内容已损坏，无法解压");
  return text;
}

}  // namespace cindral::sync
