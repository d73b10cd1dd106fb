#pragma once
// How an outbox row keeps its payload. A payload of 1.5 KB or more is
// stored deflated, as a BLOB: a mark byte (0, which no JSON text starts
// with), a format byte, the text's length (4 bytes, little-endian) and the
// zlib stream of the text. An import of 50,000 activities recorded 2 KB
// payloads, one database page each; deflated they share pages, and the
// commit writes ~40 % less (bench_import BM_ImportCommit). Shorter payloads
// and every row written before stay plain TEXT. Readers of the outbox get
// the text back byte for byte (outboxPayloadText), so what is pushed is
// what SyncPayloads made.

#include <cstddef>
#include <string>
#include <string_view>

namespace cindral::sync {

// Payloads shorter than this are kept as they are.
// (Rows below it share their pages anyway.)
inline constexpr std::size_t kPackedPayloadFrom = 1536;

// The form to store: the payload itself, or its packed form when it is long
// and deflating makes it shorter.
std::string storedOutboxPayload(std::string payload);
bool isPackedOutboxPayload(std::string_view stored) noexcept;
// The payload of a stored form; throws std::runtime_error when a packed form
// is damaged (rather than pushing its bytes).
std::string outboxPayloadText(std::string stored);

}  // namespace cindral::sync
