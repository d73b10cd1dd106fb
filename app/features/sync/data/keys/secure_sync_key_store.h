#pragma once
// The sync root key and its two marks in the credential store, one slot per
// signed-in user ("sync_root_key.<user>", "sync_root_key_trusted.<user>",
// "sync_root_key_registered.<user>"; without a user the bare names).
//
// Creating a missing key, importing one and clearing one take turns per
// slot: two overlapping first calls of rootKey() would otherwise each make a
// key, the later write would win and whatever was sealed under the other
// could never be opened again. rootKey() returns the value it reads back
// from the store, never one it only believes it wrote.

#include <QHash>
#include <QString>

#include <memory>
#include <optional>

#include "features/sync/domain/crypto/sync_key_store.h"

namespace cindral {

class SecureStorageService;
namespace security {
class AsyncMutex;
}

class SecureSyncKeyStore final : public SyncKeyStore {
 public:
  static constexpr QStringView kRootKeyEntry = u"sync_root_key";
  static constexpr QStringView kTrustedEntry = u"sync_root_key_trusted";
  static constexpr QStringView kRegisteredEntry = u"sync_root_key_registered";

  explicit SecureSyncKeyStore(std::shared_ptr<SecureStorageService> storage);
  ~SecureSyncKeyStore() override;

  const std::optional<QString>& activeUserId() const { return activeUserId_; }

  // With a user whose slot has no key entry, an unscoped key moves into it;
  // the marks stay where they are.
  QCoro::Task<void> setActiveUser(std::optional<QString> userId) override;
  QCoro::Task<QByteArray> rootKey() override;
  QCoro::Task<bool> hasKey() override;
  QCoro::Task<bool> isTrusted() override;
  QCoro::Task<bool> isRegistered() override;
  QCoro::Task<void> markTrusted() override;
  QCoro::Task<void> markRegistered() override;
  QCoro::Task<void> setRootKey(QByteArray key) override;
  QCoro::Task<void> clearRootKey() override;

  // The credential-store key of an entry in the given slot.
  static QString entryKey(QStringView entry, const std::optional<QString>& userId);

 private:
  QCoro::Task<std::optional<QByteArray>> readValidKey(QString entry);
  QCoro::Task<bool> markSet(QStringView mark);
  std::shared_ptr<security::AsyncMutex> slotMutex(const QString& rootEntry);

  std::shared_ptr<SecureStorageService> storage_;
  std::optional<QString> activeUserId_;
  QHash<QString, std::shared_ptr<security::AsyncMutex>> slotMutexes_;
};

}  // namespace cindral
