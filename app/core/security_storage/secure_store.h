#pragma once
// The credential store behind SecureStorageService: small texts by key.

#include <QString>

#include <optional>
#include <stdexcept>

#include <qcoro/qcorotask.h>

namespace cindral {

class SecureStoreError : public std::runtime_error {
 public:
  explicit SecureStoreError(const QString& message) : std::runtime_error(message.toStdString()) {}
};

class SecureStore {
 public:
  virtual ~SecureStore() = default;
  // Nothing when the key holds no value.
  virtual QCoro::Task<std::optional<QString>> read(QString key) = 0;
  virtual QCoro::Task<void> write(QString key, QString value) = 0;
  // Removing a key that holds nothing is not an error.
  virtual QCoro::Task<void> remove(QString key) = 0;
};

}  // namespace cindral
