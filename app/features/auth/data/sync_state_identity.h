/*
 * Adapts the sync state repository to the AuthSyncState interface, so code that uses the interface
 * need not know the repository.
 */
#pragma once
// The repository's view of the sync state row.

#include <memory>

#include "features/auth/data/auth_seams.h"

namespace cindral {

namespace sync {
// A forward declaration is enough for the shared_ptr member; the .cpp includes the full type.
class SyncStateRepository;
}

class SyncStateIdentity final : public AuthSyncState {
 public:
  explicit SyncStateIdentity(std::shared_ptr<sync::SyncStateRepository> repository);
  QCoro::Task<void> setIdentity(QString workspaceId, QString deviceId) override;
  QCoro::Task<void> setEnabled(bool enabled) override;
  QCoro::Task<void> clear() override;

 private:
  std::shared_ptr<sync::SyncStateRepository> repository_;
};

}  // namespace cindral
