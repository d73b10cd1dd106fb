/*
 * Forwards the auth code's sync state calls to the repository, converting Qt strings to UTF-8
 * std::string on the way. Each coroutine holds its own copy of the shared pointer, so the
 * repository outlives a suspension even if this object does not.
 */
#include "features/auth/data/sync_state_identity.h"

#include "core/sync_outbox/sync_state_repository.h"

namespace cindral {

SyncStateIdentity::SyncStateIdentity(std::shared_ptr<sync::SyncStateRepository> repository)
    : repository_(std::move(repository)) {}

QCoro::Task<void> SyncStateIdentity::setIdentity(QString workspaceId, QString deviceId) {
  const auto repository = repository_;
  std::string workspace = workspaceId.toStdString();
  std::string device = deviceId.toStdString();
  co_await repository->setIdentity(std::move(workspace), std::move(device));
}

QCoro::Task<void> SyncStateIdentity::setEnabled(bool enabled) {
  const auto repository = repository_;
  co_await repository->setEnabled(enabled);
}

QCoro::Task<void> SyncStateIdentity::clear() {
  const auto repository = repository_;
  co_await repository->clear();
}

}  // namespace cindral
