#pragma once
// The operating system's credential store through QtKeychain (the Secret
// Service on Linux). There is no plain-file fallback: when no keyring
// answers, every call fails with SecureStoreError.

#include "core/security_storage/secure_store.h"

namespace cindral {

class KeychainSecureStore final : public SecureStore {
 public:
  explicit KeychainSecureStore(QString service = QStringLiteral("Cindral"));

  QCoro::Task<std::optional<QString>> read(QString key) override;
  QCoro::Task<void> write(QString key, QString value) override;
  QCoro::Task<void> remove(QString key) override;

 private:
  QString service_;
};

}  // namespace cindral
