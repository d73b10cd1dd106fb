#pragma once
// Fixtures for the maintenance tests: small ledger files (plain or keyed),
// a file-operations wrapper that fails or crashes on cue, an in-memory
// credential store, and helpers to read files back.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoreApplication>
#include <QDeadlineTimer>

#include <exception>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "core/database/maintenance/file_operations.h"
#include "core/security_storage/secure_store.h"

#include <qcoro/qcorotask.h>

namespace cindral::db::testing {

// Waits for a task on the event loop and gives its value or rethrows its
// error (QCoro::waitFor never returns from a task that throws).
template <class T>
T runTask(QCoro::Task<T> task, int timeoutMs = 20000) {
  struct State {
    bool done = false;
    std::exception_ptr error;
    std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  };
  auto state = std::make_shared<State>();
  auto runner = [](QCoro::Task<T> inner, std::shared_ptr<State> s) -> QCoro::Task<void> {
    try {
      if constexpr (std::is_void_v<T>) {
        co_await std::move(inner);
        s->value = true;
      } else {
        s->value.emplace(co_await std::move(inner));
      }
    } catch (...) {
      s->error = std::current_exception();
    }
    s->done = true;
  };
  auto running = runner(std::move(task), state);
  QDeadlineTimer deadline(timeoutMs);
  while (!state->done && !deadline.hasExpired()) QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!state->done) throw std::runtime_error("task did not finish in time");
  if (state->error) std::rethrow_exception(state->error);
  if constexpr (!std::is_void_v<T>) return std::move(*state->value);
}

inline const QString kKeyA = QStringLiteral("00112233445566778899aabbccddeeff00112233445566778899aabbccddeeff");
inline const QString kKeyB = QStringLiteral("ffeeddccbbaa99887766554433221100ffeeddccbbaa99887766554433221100");

// A small ledger with the seven tables an image must hold and a foreign key
// from activities to accounts: `accounts` accounts, each with two activities.
void makeLedger(const QString& path, const std::optional<QString>& key, int userVersion = 30, int accounts = 3);
// Rows of activity_records, or nothing when the file does not open with the key.
std::optional<int> activityCount(const QString& path, const std::optional<QString>& key);
int userVersionOf(const QString& path, const std::optional<QString>& key);
void execOn(const QString& path, const std::optional<QString>& key, const std::string& sql);

QByteArray readFile(const QString& path);
void writeFile(const QString& path, const QByteArray& bytes);
// File names in a folder, sorted.
QStringList filesIn(const QString& folder);
// Sets a file's modification time (seconds since 1970).
void setModifiedTime(const QString& path, qint64 secondsSinceEpoch);

// The real file system with a hook before every operation; the hook may
// throw to make the operation fail, or end the process.
class HookedFileOperations final : public FileOperations {
 public:
  using Hook = std::function<void(const char* operation, const QString& path)>;
  explicit HookedFileOperations(Hook hook = {}) : hook_(std::move(hook)) {}
  void setHook(Hook hook) { hook_ = std::move(hook); }
  // Operations seen so far, as "copy <path>", for step counting.
  const std::vector<std::string>& journal() const { return journal_; }

  bool exists(const QString& path) override;
  bool isDirectory(const QString& path) override;
  QByteArray readPrefix(const QString& path, std::int64_t maxBytes) override;
  QByteArray readAll(const QString& path) override;
  void writeAll(const QString& path, const QByteArray& bytes) override;
  void createEmptyFile(const QString& path) override;
  void restrictToOwner(const QString& path) override;
  void copyFile(const QString& from, const QString& to) override;
  void rename(const QString& from, const QString& to) override;
  void remove(const QString& path) override;
  void createDirectories(const QString& path) override;
  std::vector<DirectoryEntry> list(const QString& directory) override;
  std::int64_t fileSize(const QString& path) override;

 private:
  void before(const char* operation, const QString& path);
  Hook hook_;
  std::vector<std::string> journal_;
};

// Fails one kind of operation whose path (or target) contains a text.
HookedFileOperations::Hook failWhen(std::string operation, QString pathPart);

// The credential store in memory; reads and writes can be made to fail.
class MemorySecureStore final : public SecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

  std::map<QString, QString> values;
  bool failReads = false;
  bool failWrites = false;
  int writes = 0;
};

}  // namespace cindral::db::testing
