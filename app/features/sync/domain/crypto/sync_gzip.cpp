/*
 * Compresses and expands gzip data in memory with zlib. gzipEncode is a single push and finish on
 * a GzipEncodeStream, which owns the deflate state between calls. The pieces returned by push and
 * finish must be joined in call order, and the data is complete only after finish.
 */
#include "features/sync/domain/crypto/sync_gzip.h"

#include <zlib.h>

namespace cindral {

namespace {

constexpr int kLevel = 6;
// 15 is zlib's largest window (32 KiB); adding 16 selects the gzip wrapper. Decoding with the same
// value refuses plain zlib data.
constexpr int kGzipWindowBits = 15 + 16;
constexpr int kMemLevel = 8;
constexpr int kChunk = 16384;

void initDeflate(z_stream& z) {
  z = {};
  if (deflateInit2(&z, kLevel, Z_DEFLATED, kGzipWindowBits, kMemLevel, Z_DEFAULT_STRATEGY) != Z_OK)
    throw GzipError("gzip encoder unavailable");
}

void deflateInto(z_stream& z, QByteArrayView input, int flush, QByteArray& out) {
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(input.data()));
  z.avail_in = static_cast<uInt>(input.size());
  char buffer[kChunk];
  int rc = Z_OK;
  do {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = kChunk;
    rc = deflate(&z, flush);
    if (rc == Z_STREAM_ERROR) throw GzipError("gzip encoding failed");
    // A full buffer may mean more output is waiting, so the loop runs again; when finishing it
    // runs until the trailer is written.
    out.append(buffer, kChunk - static_cast<qsizetype>(z.avail_out));
  } while (z.avail_out == 0 || (flush == Z_FINISH && rc != Z_STREAM_END));
}

}  // namespace

QByteArray gzipEncode(QByteArrayView data) {
  GzipEncodeStream stream;
  QByteArray out = stream.push(data);
  out.append(stream.finish());
  return out;
}

QByteArray gzipDecode(QByteArrayView data) {
  z_stream z{};
  if (inflateInit2(&z, kGzipWindowBits) != Z_OK) throw GzipError("gzip decoder unavailable");
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  QByteArray out;
  char buffer[kChunk];
  int rc = Z_OK;
  while (rc != Z_STREAM_END) {
    z.next_out = reinterpret_cast<Bytef*>(buffer);
    z.avail_out = kChunk;
    rc = inflate(&z, Z_NO_FLUSH);
    if (rc != Z_OK && rc != Z_STREAM_END) {
      inflateEnd(&z);
      throw GzipError("not gzip data");
    }
    out.append(buffer, kChunk - static_cast<qsizetype>(z.avail_out));
    // Input used up with room left in the buffer: the stream stopped before its end marker.
    if (rc == Z_OK && z.avail_in == 0 && z.avail_out != 0) {
      inflateEnd(&z);
      throw GzipError("truncated gzip data");
    }
  }
  // A second gzip member counts as trailing data too.
  const bool trailing = z.avail_in != 0;
  inflateEnd(&z);
  if (trailing) throw GzipError("data after the gzip member");
  return out;
}

struct GzipEncodeStream::State {
  z_stream z{};
  bool finished = false;
};

GzipEncodeStream::GzipEncodeStream() : state_(std::make_unique<State>()) { initDeflate(state_->z); }

GzipEncodeStream::~GzipEncodeStream() { deflateEnd(&state_->z); }

QByteArray GzipEncodeStream::push(QByteArrayView chunk) {
  if (state_->finished) throw GzipError("gzip stream already finished");
  QByteArray out;
  // May return nothing even for a non-empty chunk, as zlib holds data back.
  if (!chunk.isEmpty()) deflateInto(state_->z, chunk, Z_NO_FLUSH, out);
  return out;
}

QByteArray GzipEncodeStream::finish() {
  if (state_->finished) return {};
  QByteArray out;
  deflateInto(state_->z, {}, Z_FINISH, out);
  state_->finished = true;
  return out;
}

}  // namespace cindral
