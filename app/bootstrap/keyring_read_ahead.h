#pragma once
// The database key and the encryption flag, read from the keyring on a
// thread of its own. The reads are a handful of D-Bus round trips to the
// keyring daemon (30-40 ms); started before the start-up frame, they go on
// while the UI thread is blocked drawing it (the first expose waits for its
// frame: ~150 ms under Xvfb), instead of after it. Measured with bench_window
// under Xvfb (first_frame_ms, CINDRAL_BENCH_XVFB=1).

#include <QString>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

namespace cindral {

namespace db {
class DatabaseEncryptionKeyService;
}

struct StoredKeySetting {
  std::optional<QString> key;
  bool encryptionEnabled = false;
};

// Both reads, one after the other, on a new thread with an event loop of its
// own; the awaiting coroutine resumes on its own thread with both values, or
// with the first read's error. The service and its store must allow use from
// another thread while nothing else uses them.
QCoro::Task<StoredKeySetting> readStoredKeyOnThread(std::shared_ptr<db::DatabaseEncryptionKeyService> keys);

}  // namespace cindral
