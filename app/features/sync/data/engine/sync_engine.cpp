/*
 * Runs one synchronisation between the local database and the server. The public calls lead to
 * singleFlight, which starts drive for the first caller and lets later ones wait on the same
 * Flight; drive runs execute and hands its result or exception to the waiters. With push set,
 * execute first seals and sends the due outbox rows, then pulls pages after the stored cursor,
 * checks, decrypts, applies and acknowledges them, and saves the new cursor last. Temporary
 * gateway failures end in a retryScheduled summary with the next retry time stored in the state
 * row, while permanent ones end in SyncStoppedException.
 */
#include "features/sync/data/engine/sync_engine.h"

#include <QDateTime>
#include <QString>

#include <algorithm>
#include <set>

#include "core/database/app_database.h"
#include "core/domain/sync_wire_ids.h"
#include "features/sync/data/apply/sync_apply_service.h"
#include "core/sync_outbox/sync_outbox_repository.h"
#include "core/sync_outbox/sync_state_repository.h"
#include "features/sync/domain/crypto/sync_cipher.h"
#include "features/sync/domain/crypto/sync_crypto_exception.h"
#include "core/sync_domain/hlc.h"
#include "core/sync_domain/sync_entity.h"
#include "core/sync_domain/sync_operation_lock.h"
#include "core/sync_domain/sync_stuck_event.h"
#include "core/providers/completer.h"

namespace cindral::sync {

namespace {

QString q(const std::string& s) { return QString::fromStdString(s); }

// A missing value and one of blanks both come out empty, so callers need a single empty() test.
std::string trimmed(const std::optional<std::string>& s) {
  if (!s) return {};
  return QString::fromStdString(*s).trimmed().toStdString();
}

// Why a pulled event cannot be taken, before it is opened: every id bound
// into its associated data must keep to its alphabet, and its clock stamp
// must parse with a node that is a device id.
std::optional<std::string> remoteEventFault(const SyncRemoteEvent& r) {
  if (!sync_wire::isToken(r.id)) return "the event id is not well-formed";
  if (!sync_wire::isEntityId(r.entityId)) return "the entity id is not well-formed";
  const std::optional<Hlc> stamp = Hlc::tryParse(r.hlc);
  // A stamp can parse and still be refused: negative parts and a node outside the token alphabet
  // count as faults too.
  if (!stamp || stamp->physical < 0 || stamp->counter < 0 || !sync_wire::isToken(stamp->node)) {
    return "the clock stamp does not parse";
  }
  return std::nullopt;
}

}  // namespace

std::string toString(SyncStopReason reason) {
  return reason == SyncStopReason::completed ? "SyncStopReason.completed" : "SyncStopReason.retryScheduled";
}

// what_ is built from the members, not from the parameters, which have been moved from by then.
// This relies on code_ and message_ being declared before what_. Storing the text lets what()
// return a pointer that lives as long as the exception.
SyncStoppedException::SyncStoppedException(std::string code, std::string message,
                                           std::shared_ptr<const SyncGatewayException> cause)
    : code_(std::move(code)), message_(std::move(message)), cause_(std::move(cause)),
      what_("SyncStoppedException(" + code_ + "): " + message_) {}

// Shared by drive and the waiters, so the result outlives the engine's own flight_ pointer.
struct SyncEngine::Flight {
  compute::Completer<SyncRunSummary> result;
};

std::shared_ptr<SyncEngine> SyncEngine::create(std::shared_ptr<db::AppDatabase> database,
                                               std::shared_ptr<SyncGateway> gateway,
                                               std::shared_ptr<SyncCipher> cipher,
                                               std::shared_ptr<SyncOperationLock> lock, SyncNowMs nowMs) {
  // make_shared cannot reach the private constructor. The shared pointer is required because the
  // run methods call shared_from_this().
  return std::shared_ptr<SyncEngine>(
      new SyncEngine(std::move(database), std::move(gateway), std::move(cipher), std::move(lock), std::move(nowMs)));
}

SyncEngine::SyncEngine(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<SyncGateway> gateway,
                       std::shared_ptr<SyncCipher> cipher, std::shared_ptr<SyncOperationLock> lock, SyncNowMs nowMs)
    : database_(std::move(database)), gateway_(std::move(gateway)), cipher_(std::move(cipher)),
      lock_(std::move(lock)), nowMs_(nowMs ? std::move(nowMs) : SyncNowMs(systemNowMs)) {
  // These use nowMs_ because the parameter may have been moved from; nowMs_ already holds the
  // system clock when an empty function was passed.
  state_ = std::make_shared<SyncStateRepository>(*database_, nowMs_);
  outbox_ = std::make_shared<SyncOutboxRepository>(*database_, nowMs_);
  apply_ = std::make_shared<SyncApplyService>(database_, nowMs_);
}

SyncEngine::~SyncEngine() = default;

bool SyncEngine::inFlight() const { return flight_ != nullptr; }

std::int64_t SyncEngine::retryDelaySeconds(std::int64_t attempt) {
  const std::int64_t n = std::max<std::int64_t>(attempt - 1, 0);
  // Returning early also keeps the shift below small for huge attempt numbers. Attempts 0 and 1
  // give 5 s, 4 gives 40 s, 10 gives 2560 s and 11 gives 3600 s.
  if (n >= 10) return 3600;  // 5 x 2^10 is already past the cap
  return std::min<std::int64_t>(5LL << n, 3600);
}

bool SyncEngine::isPermanent(const SyncGatewayException& e) {
  static const std::set<std::string> permanent{
      "invalid_request", "unauthorized", "token_expired", "refresh_reused", "device_revoked", "workspace_forbidden",
      "forbidden",       "snapshot_required", "payload_too_large", "conflict", "not_found"};
  // The code is tested before the status, so a listed code is permanent whatever the status says.
  // Otherwise 404 is permanent, while 408, 429, 500 or no status at all leave the run open to a
  // retry.
  if (permanent.count(e.code())) return true;
  const std::optional<int>& status = e.statusCode();
  return status && *status != 408 && *status != 429 && *status >= 400 && *status <= 499;
}

QCoro::Task<SyncRunSummary> SyncEngine::run() {
  std::shared_ptr<SyncEngine> self = shared_from_this();
  if (!lock_) co_return co_await self->singleFlight(true, false);
  // The lambda holds the engine itself, so it stays alive while the action waits for its turn at
  // the lock.
  std::function<QCoro::Task<SyncRunSummary>()> action = [self] { return self->singleFlight(true, false); };
  co_return co_await lock_->synchronized<SyncRunSummary>(std::move(action));
}

QCoro::Task<SyncRunSummary> SyncEngine::pullOnly() {
  std::shared_ptr<SyncEngine> self = shared_from_this();
  if (!lock_) co_return co_await self->pullOnlyUnlocked(false);
  std::function<QCoro::Task<SyncRunSummary>()> action = [self] { return self->pullOnlyUnlocked(false); };
  co_return co_await lock_->synchronized<SyncRunSummary>(std::move(action));
}

QCoro::Task<SyncRunSummary> SyncEngine::pullOnlyUnlocked(bool includeOwnDevice) {
  std::shared_ptr<SyncEngine> self = shared_from_this();
  // Joining the current run could give the caller one with a different includeOwnDevice, so it is
  // waited out first. If another waiter has started a new run by then, singleFlight joins that
  // one.
  if (std::shared_ptr<Flight> running = self->flight_) {
    try {
      co_await running->result.future();
    } catch (...) {
      // Its failure belongs to its own callers.
    }
  }
  co_return co_await self->singleFlight(false, includeOwnDevice);
}

// The first caller's push and includeOwnDevice decide the run; callers that join get its summary
// or exception, and their own arguments are not used.
QCoro::Task<SyncRunSummary> SyncEngine::singleFlight(bool push, bool includeOwnDevice) {
  std::shared_ptr<Flight> flight = flight_;
  if (!flight) {
    flight = std::make_shared<Flight>();
    flight_ = flight;
    // The returned task is dropped on purpose: a QCoro task starts at once and goes on without its
    // handle. It may even finish and clear flight_ before this call returns, which is why the
    // local flight is awaited below.
    drive(shared_from_this(), flight, push, includeOwnDevice);
  }
  co_return co_await flight->result.future();
}

QCoro::Task<void> SyncEngine::drive(std::shared_ptr<SyncEngine> self, std::shared_ptr<Flight> flight, bool push,
                                    bool includeOwnDevice) {
  // Not awaited by anyone: nothing may escape.
  std::optional<SyncRunSummary> result;
  std::exception_ptr error;
  try {
    result.emplace(co_await self->execute(push, includeOwnDevice));
  } catch (...) {
    error = std::current_exception();
  }
  // Cleared before the waiters resume, so that one of them may start the next run.
  if (self->flight_ == flight) self->flight_.reset();
  if (error) {
    flight->result.fail(error);
  } else {
    flight->result.complete(std::move(*result));
  }
}

QCoro::Task<SyncRunSummary> SyncEngine::execute(bool push, bool includeOwnDevice) {
  // Holds the engine across every suspension, even if its owner lets go during the run.
  std::shared_ptr<SyncEngine> self = shared_from_this();
  std::shared_ptr<SyncStateRepository> state = state_;
  std::shared_ptr<SyncOutboxRepository> outbox = outbox_;

  const db::SyncStateRecord row = co_await state->ensure();
  if (!row.enabled) throw SyncNotConfiguredException("Sync is not enabled.");
  const std::string workspaceId = trimmed(row.workspaceId);
  const std::string deviceId = trimmed(row.deviceId);
  if (workspaceId.empty() || deviceId.empty()) {
    throw SyncNotConfiguredException("Sync requires a workspace and device identity.");
  }
  // Both ids are bound into each event's encryption context, so a malformed one stops the run
  // before anything is sealed or sent.
  if (!sync_wire::isToken(workspaceId) || !sync_wire::isToken(deviceId)) {
    const std::string message = "The server gave this device an identity that sync cannot use; sign in again.";
    co_await state->recordFailure(message);
    throw SyncStoppedException("invalid_identity", message);
  }
  // Has to come before the first due(). A pull-only run marks no rows in flight and leaves the
  // outbox alone.
  if (push) co_await outbox->resetInflight();

  int pushed = 0;
  const std::int64_t startCursor = row.cursor;
  std::int64_t cursor = row.cursor;

  if (push) {
    for (;;) {
      std::vector<db::SyncOutboxRecord> rows = co_await outbox->due();
      if (rows.empty()) break;
      std::vector<std::string> ids;
      ids.reserve(rows.size());
      for (const db::SyncOutboxRecord& r : rows) ids.push_back(r.id);
      // Rows are marked before the network call, so a run that breaks off midway leaves them
      // recognisable as in flight.
      co_await outbox->markInflight(ids);

      std::vector<SyncEventEnvelope> envelopes;
      envelopes.reserve(rows.size());
      for (const db::SyncOutboxRecord& r : rows) {
        // A row with another key version is given up alone; the rest of the batch still goes out.
        if (r.keyVersion != kKeyVersion) {
          co_await outbox->markDead(r.id, "key_version_mismatch");
          continue;
        }
        // Peers refuse an event whose ids leave their alphabet: it would stop
        // their sync, so it never leaves.
        if (!sync_wire::isToken(r.id) || !sync_wire::isEntityId(r.entityId)) {
          co_await outbox->markDead(r.id, "invalid_identifier");
          continue;
        }
        const std::optional<SyncEntity> entity = tryParseSyncEntity(r.entity);
        const std::optional<SyncOperation> op = tryParseSyncOperation(r.op);
        // Unlike the two checks above, this ends the whole run, before any event of this batch is
        // sent.
        if (!entity || !op) {
          throw SyncStoppedException("invalid_outbox", "Outbox contains an unknown entity or operation.");
        }
        // The pull loop builds its context from the same five values in the same order. Change
        // both together, or peers can no longer open the events.
        SyncEventContext context{q(workspaceId), q(r.entity), q(r.entityId), q(r.id), q(r.hlc)};
        const SyncEnvelope sealed = co_await self->cipher_->encrypt(context, static_cast<int>(r.keyVersion),
                                                                      q(r.payload));
        SyncEventEnvelope e;
        e.id = r.id;
        e.entity = *entity;
        e.entityId = r.entityId;
        e.op = *op;
        e.hlc = r.hlc;
        e.entityVersion = kEntityVersion;
        e.keyVersion = sealed.keyVersion;
        e.enc = sealed.enc;
        e.ciphertext = sealed.ciphertext.toStdString();
        envelopes.push_back(std::move(e));
      }

      std::optional<SyncPushResult> reply;
      std::optional<SyncGatewayException> failure;
      try {
        reply.emplace(co_await self->gateway_->push(workspaceId, deviceId, std::move(envelopes)));
      } catch (const SyncGatewayException& e) {
        failure.emplace(e);
      }
      // A failed push ends the run here, so nothing is pulled.
      if (failure) co_return co_await self->handlePushFailure(std::move(rows), *failure, pushed, startCursor);

      std::vector<std::string> sent;
      for (const SyncPushAck& a : reply->accepted) sent.push_back(a.id);
      // A duplicate is already on the server, so its row is finished too, though it is not
      // counted. With two accepted and one duplicate, three rows are marked sent and pushed grows
      // by 2.
      for (const SyncPushAck& a : reply->duplicate) sent.push_back(a.id);
      co_await outbox->markSent(sent);
      pushed += static_cast<int>(reply->accepted.size());
      // Pushing does not move the pull cursor; the value is still the one read at the start.
      co_await state->recordPushSuccess(cursor);
      // A short batch means the outbox is drained: 450 due rows go as 200, 200 and 50, and the
      // third ends the loop.
      if (static_cast<int>(rows.size()) < kBatchSize) break;
    }
  }

  int pulled = 0;
  int applied = 0;
  std::optional<MailPoll> mail;
  // Mail is asked for with the first page only; it is switched off before the next pull.
  bool includeMail = true;
  std::optional<SyncGatewayException> pullFailure;
  for (;;) {
    std::optional<SyncPullPage> page;
    try {
      page.emplace(co_await self->gateway_->pull(std::to_string(cursor), includeMail));
    } catch (const SyncGatewayException& e) {
      pullFailure.emplace(e);
    }
    if (pullFailure) break;
    if (page->mail) mail = page->mail;

    if (page->events.empty()) {
      // An empty page can still carry a newer cursor, which is acknowledged and saved so that the
      // next run starts from there. An empty page ends the loop whatever hasMore says.
      if (page->cursor > cursor) {
        try {
          co_await self->gateway_->ack(page->cursor);
        } catch (const SyncGatewayException& e) {
          pullFailure.emplace(e);
        }
        if (pullFailure) break;
        co_await state->recordPullSuccess(page->cursor);
        co_await state->updateCursor(page->cursor, page->cursor);
        cursor = page->cursor;
      }
      break;
    }

    // Every event of the page is checked before any is opened or applied.
    for (const SyncRemoteEvent& r : page->events) {
      // The device's own events are passed over unless the caller asks for them, but they still
      // count in pulled.
      if (!includeOwnDevice && r.deviceId == deviceId) continue;
      if (std::optional<std::string> fault = remoteEventFault(r)) {
        const std::string message = SyncStuckEvent{r.id, r.seq, SyncEventCheck::wellFormed, *fault}.message();
        co_await state->recordFailure(message);
        throw SyncStoppedException("invalid_remote_event", message);
      }
    }
    std::vector<SyncApplyEvent> events;
    for (const SyncRemoteEvent& r : page->events) {
      if (!includeOwnDevice && r.deviceId == deviceId) continue;
      if (r.keyVersion != kKeyVersion) {
        const std::string message = "The remote event uses an unsupported key version.";
        co_await state->recordFailure(message);
        throw SyncStoppedException("key_version_mismatch", message);
      }
      const std::optional<SyncEntity> entity = tryParseSyncEntity(r.entity);
      const std::optional<SyncOperation> op = tryParseSyncOperation(r.op);
      if (!entity || !op) {
        const std::string message =
            SyncStuckEvent{r.id, r.seq, SyncEventCheck::wellFormed, "the entity or operation is unknown"}.message();
        co_await state->recordFailure(message);
        throw SyncStoppedException("invalid_remote_event", message);
      }
      SyncEventContext context{q(workspaceId), q(r.entity), q(r.entityId), q(r.id), q(r.hlc)};
      QString plain;
      std::optional<SyncStuckEvent> stuck;
      try {
        plain = co_await self->cipher_->decrypt(context, q(r.ciphertext), static_cast<int>(r.enc));
      } catch (const SyncCryptoException& e) {
        const std::string detail = e.message().toStdString();
        const std::optional<SyncEventCheck> check = syncEventCheckOfCipherMessage(detail);
        // Only cipher messages that map to a known check become a stuck event; other crypto errors
        // go on to the caller unchanged.
        if (!check) throw;
        stuck = SyncStuckEvent{r.id, r.seq, *check, detail};
      }
      // Later pulls stop here too, so the state says which event and why.
      if (stuck) {
        co_await state->recordFailure(stuck->message());
        throw SyncStoppedException("event_unreadable", stuck->message());
      }
      events.push_back(SyncApplyEvent{r.id, *entity, r.entityId, *op, plain.toStdString(), r.hlc, r.seq});
    }
    // Applied before the acknowledgement and the cursor update. If the ack fails, the stored
    // cursor stays behind and the next run pulls the same page again, so the apply step meets
    // events it has seen before.
    if (!events.empty()) applied += co_await self->apply_->applyBatch(std::move(events));
    pulled += static_cast<int>(page->events.size());

    try {
      co_await self->gateway_->ack(page->cursor);
    } catch (const SyncGatewayException& e) {
      pullFailure.emplace(e);
    }
    if (pullFailure) break;
    co_await state->recordPullSuccess(page->cursor);
    co_await state->updateCursor(page->cursor, page->cursor);
    cursor = page->cursor;
    if (!page->hasMore) break;
    includeMail = false;
  }

  if (pullFailure) {
    const SyncGatewayException& e = *pullFailure;
    // Tested ahead of isPermanent, which also covers this code, so that the message reaches the
    // state row.
    if (e.code() == "snapshot_required") {
      co_await state->recordFailure(e.message());
      throw SyncStoppedException(e.code(), e.message(), std::make_shared<SyncGatewayException>(e));
    }
    if (isPermanent(e)) throw SyncStoppedException(e.code(), e.message(), std::make_shared<SyncGatewayException>(e));
    // A failed pull starts from the first back-off step, 5 s. A server value replaces it, held
    // between 0 and 3600: 7200 becomes 3600.
    std::int64_t delay = retryDelaySeconds(1);
    if (e.retryAfterSeconds()) delay = std::clamp<std::int64_t>(*e.retryAfterSeconds(), 0, 3600);
    // Read again because the row loaded at the start may be out of date after the push and the
    // pulls.
    const db::SyncStateRecord now = co_await state->ensure();
    const auto nextRetryAt = db::UnixTime::fromMilliseconds(self->nowMs_() + delay * 1000);
    co_await state->recordFailure(e.message(), nextRetryAt, now.consecutiveFailures + 1);
    co_return SyncRunSummary{pushed, pulled, applied, cursor, SyncStopReason::retryScheduled, mail};
  }

  if (push) {
    // Drops rows sent more than 86,400 s, or one day, ago.
    co_await outbox->deleteSentBefore(db::UnixTime::fromMilliseconds(self->nowMs_() - kSentRetentionSeconds * 1000));
  }
  co_await state->markFirstSync(QDateTime::fromMSecsSinceEpoch(self->nowMs_(), Qt::UTC));
  co_return SyncRunSummary{pushed, pulled, applied, cursor, SyncStopReason::completed, mail};
}

QCoro::Task<SyncRunSummary> SyncEngine::handlePushFailure(std::vector<db::SyncOutboxRecord> rows,
                                                          SyncGatewayException e, int pushed,
                                                          std::int64_t startCursor) {
  std::shared_ptr<SyncEngine> self = shared_from_this();
  std::shared_ptr<SyncStateRepository> state = state_;
  std::shared_ptr<SyncOutboxRepository> outbox = outbox_;
  std::shared_ptr<db::AppDatabase> database = database_;
  const std::string message = e.message();
  if (isPermanent(e)) {
    // Only these two codes put the blame on the batch itself, so its rows are given up. With the
    // other permanent codes, such as token_expired, the rows are not marked dead.
    if (e.code() == "payload_too_large" || e.code() == "invalid_request") {
      // One transaction for the whole batch, not a round trip per row.
      auto markAll = [outbox, rows, message](db::DatabaseSession& s) {
        for (const db::SyncOutboxRecord& r : rows) outbox->markDead(s, r.id, message);
      };
      co_await database->transaction(std::move(markAll));
    }
    co_await state->recordFailure(e.message());
    throw SyncStoppedException(e.code(), e.message(), std::make_shared<SyncGatewayException>(e));
  }
  // A server's retry-after is honoured up to the same hour the back-off stops at.
  std::int64_t delay = retryDelaySeconds(rows.empty() ? 1 : rows.front().attempts + 1);
  if (e.retryAfterSeconds()) delay = std::clamp<std::int64_t>(*e.retryAfterSeconds(), 0, 3600);
  const auto nextRetryAt = db::UnixTime::fromMilliseconds(self->nowMs_() + delay * 1000);
  auto reschedule = [outbox, rows, message, nextRetryAt](db::DatabaseSession& s) {
    for (const db::SyncOutboxRecord& r : rows) {
      // This failure counts as an attempt: a row with 6 earlier ones is tried again, and one with
      // 7 reaches kMaxAttempts and is marked dead.
      if (r.attempts + 1 < kMaxAttempts) {
        outbox->markRetry(s, r, message, nextRetryAt);
      } else {
        outbox->markDead(s, r.id, message);
      }
    }
  };
  co_await database->transaction(std::move(reschedule));
  const db::SyncStateRecord now = co_await state->ensure();
  co_await state->recordFailure(e.message(), nextRetryAt, now.consecutiveFailures + 1);
  co_return SyncRunSummary{pushed, 0, 0, startCursor, SyncStopReason::retryScheduled, std::nullopt};
}

}  // namespace cindral::sync
