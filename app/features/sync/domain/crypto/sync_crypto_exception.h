#pragma once

#include <QString>

#include <stdexcept>

namespace cindral {

// A failure of sync encryption; the message is one of a fixed set of texts.
class SyncCryptoException : public std::runtime_error {
 public:
  explicit SyncCryptoException(const QString& message)
      : std::runtime_error(message.toStdString()), message_(message) {}
  const QString& message() const { return message_; }

 private:
  QString message_;
};

}  // namespace cindral
