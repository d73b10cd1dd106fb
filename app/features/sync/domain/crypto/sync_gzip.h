#pragma once
// The gzip container (deflate level 6, 15-bit window, memory level 8,
// default strategy) of sync payloads and snapshot blobs.

#include <QByteArray>

#include <memory>
#include <stdexcept>

namespace cindral {

class GzipError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

QByteArray gzipEncode(QByteArrayView data);
// Throws GzipError for data that is not one whole gzip member.
QByteArray gzipDecode(QByteArrayView data);

// gzipEncode over a stream of chunks: each push gives the compressed bytes
// ready so far, finish the rest. The joined output equals gzipEncode of the
// joined input.
class GzipEncodeStream {
 public:
  GzipEncodeStream();
  ~GzipEncodeStream();
  GzipEncodeStream(const GzipEncodeStream&) = delete;
  GzipEncodeStream& operator=(const GzipEncodeStream&) = delete;

  QByteArray push(QByteArrayView chunk);
  QByteArray finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace cindral
