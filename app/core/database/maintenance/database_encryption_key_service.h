#pragma once
// The two values that decide whether and how the database file is
// encrypted: the raw database key and the "encryption enabled" flag, both in
// the credential store. Every call reads or writes the store afresh; the
// values never go to the database, the preferences or a log line.
//
// The flag records the user's choice; the file probe records the fact. Only
// a missing file is created according to the flag.

#include <QString>
#include <QStringView>

#include <memory>
#include <optional>

#include <qcoro/qcorotask.h>

#include "core/providers/providers.h"
#include "core/security_storage/secure_storage_providers.h"

namespace cindral {
class SecureStorageService;
}

namespace cindral::db {

class DatabaseEncryptionKeyService {
 public:
  static constexpr QStringView kKeyEntry = u"database_encryption_key";
  static constexpr QStringView kEnabledEntry = u"database_encryption_enabled";

  explicit DatabaseEncryptionKeyService(std::shared_ptr<SecureStorageService> storage);

  // The stored text, unchecked, or nothing.
  QCoro::Task<std::optional<QString>> readKey();
  // The stored key when it has 64 characters; otherwise a new one, stored
  // before it is returned.
  QCoro::Task<QString> ensureKey();
  // True only for a stored "1".
  QCoro::Task<bool> isEnabled();
  QCoro::Task<void> setEnabled(bool enabled);

  // 32 bytes from the secure random source as 64 lower-case hexadecimal digits.
  static QString generateKey();

 private:
  std::shared_ptr<SecureStorageService> storage_;
};

inline const Provider<std::shared_ptr<DatabaseEncryptionKeyService>> databaseEncryptionKeyServiceProvider{
    "databaseEncryptionKeyServiceProvider",
    [](Ref ref) { return std::make_shared<DatabaseEncryptionKeyService>(ref.watch(secureStorageServiceProvider)); },
    Lifetime::KeepAlive};

}  // namespace cindral::db
