#pragma once
// A credential store in memory, for tests only (the program has no store
// that keeps secrets outside the operating system's keyring). It can answer
// from the event loop, like the real store, and be made to fail.

#include <QString>

#include <chrono>
#include <map>

#include <qcoro/qcorotimer.h>

#include "core/security_storage/secure_store.h"

namespace cindral::testing {

class InMemorySecureStore final : public SecureStore {
 public:
  QCoro::Task<std::optional<QString>> read(QString key) override {
    co_await settle();
    check();
    auto it = values_.find(key);
    if (it == values_.end()) co_return std::nullopt;
    // A copy: QCoro moves from an lvalue of another type given to co_return.
    co_return std::optional<QString>(it->second);
  }
  QCoro::Task<void> write(QString key, QString value) override {
    co_await settle();
    check();
    values_[key] = value;
  }
  QCoro::Task<void> remove(QString key) override {
    co_await settle();
    check();
    values_.erase(key);
  }

  // Test controls.
  void setAsynchronous(bool on) { asynchronous_ = on; }
  void setFailing(bool on) { failing_ = on; }
  const std::map<QString, QString>& values() const { return values_; }
  void seed(const QString& key, const QString& value) { values_[key] = value; }

 private:
  QCoro::Task<void> settle() {
    if (asynchronous_) co_await QCoro::sleepFor(std::chrono::milliseconds(0));
  }
  void check() const {
    if (failing_) throw SecureStoreError(QStringLiteral("keyring locked"));
  }

  std::map<QString, QString> values_;
  bool asynchronous_ = false;
  bool failing_ = false;
};

}  // namespace cindral::testing
