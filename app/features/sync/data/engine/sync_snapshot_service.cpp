/*
 * Creates encrypted snapshots of the local data, restores the latest one, and bootstraps a device
 * that has no data yet. Creating exports live rows as JSON lines, compresses and seals them, then
 * goes through prepare, upload and complete with the gateway. Restoring runs the other way:
 * download, verify, decrypt and parse, and only then replace the local tables through the apply
 * service. Create and restore take the operation lock when there is one, and concurrent restores
 * or bootstraps share one result through Shared. The coroutines copy their dependencies and watch
 * the service through a QPointer, since it may be destroyed while they are suspended.
 */
#include "features/sync/data/engine/sync_snapshot_service.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QPointer>
#include <QUuid>

#include <map>

#include <nlohmann/json.hpp>

#include "core/database/app_database.h"
#include "core/database/database_session.h"
#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/app_kv.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/contribution_limit_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/platform_records.h"
#include "core/database/tables/portfolio_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/database/tables/widget_target_records.h"
#include "core/domain/sync_wire_ids.h"
#include "core/network/http_types.h"
#include "features/sync/data/gateway/sync_gateway.h"
#include "core/sync_outbox/sync_bookkeeping.h"
#include "core/sync_outbox/sync_payloads.h"
#include "core/sync_outbox/sync_snapshot_repository.h"
#include "core/sync_outbox/sync_state_repository.h"
#include "features/sync/domain/crypto/sync_cipher.h"
#include "features/sync/domain/crypto/sync_gzip.h"
#include "core/sync_domain/hlc.h"
#include "core/sync_domain/sync_entity.h"
#include "core/sync_domain/sync_operation_lock.h"
#include "core/providers/completer.h"

namespace cindral::sync {

using db::DatabaseSession;
using Json = nlohmann::ordered_json;

namespace {

std::string trimmed(const std::optional<std::string>& s) {
  if (!s) return {};
  return QString::fromStdString(*s).trimmed().toStdString();
}

// Gives lowercase hex. doRestore compares it with the server's checksum as plain text, so the case
// matters.
std::string sha256Hex(const QByteArray& bytes) {
  return QCryptographicHash::hash(bytes, QCryptographicHash::Sha256).toHex().toStdString();
}

// Appends one line; the payload is already compact JSON.
void appendLine(QByteArray& out, SyncEntity entity, const std::string& entityId, const std::string& payload) {
  // The id goes through the JSON writer for its quotes and escapes: a"b becomes "a\"b". The
  // payload is pasted in as it is, so it must be valid JSON without a raw line break, or
  // parseLines would cut the entry in two.
  out += "{\"entity\":\"";
  out += QByteArray::fromStdString(std::string(wireName(entity)));
  out += "\",\"entityId\":";
  out += QByteArray::fromStdString(Json(entityId).dump());
  out += ",\"payload\":";
  out += QByteArray::fromStdString(payload);
  out += "}\n";
}

// Leaves out rows marked as deleted and fixes the order, so unchanged tables export in the same
// sequence.
constexpr const char* kLive = "WHERE deleted_at IS NULL ORDER BY rowid";

}  // namespace

std::string toString(SyncRestorePhase phase) {
  // Indexed by the enum's numeric value, so the names must stay in the enumerators' order.
  static const char* names[] = {"idle", "selecting", "downloading", "replacing", "catchingUp", "ready", "failed"};
  return std::string("SyncRestorePhase.") + names[static_cast<int>(phase)];
}

// Kept apart from the service so that a restore or bootstrap still running can clear its slot
// after the service is gone. An empty slot means that no such operation is under way.
struct SyncSnapshotService::Shared {
  std::shared_ptr<compute::Completer<SyncSnapshotResult>> restore;
  std::shared_ptr<compute::Completer<std::optional<SyncSnapshotResult>>> bootstrap;
};

SyncSnapshotService::SyncSnapshotService(Dependencies dependencies, QObject* parent)
    : QObject(parent), d_(std::move(dependencies)), shared_(std::make_shared<Shared>()) {
  // Must come before the lines below, which pass the clock on to the helpers.
  if (!d_.nowMs) d_.nowMs = systemNowMs;
  records_ = std::make_shared<SyncSnapshotRepository>(*d_.database, d_.nowMs);
  apply_ = std::make_shared<SyncApplyService>(d_.database, d_.nowMs, d_.rebuild);
  transfer_ = std::make_shared<HttpSnapshotTransfer>(d_.transferTimings);
}

SyncSnapshotService::~SyncSnapshotService() = default;

void SyncSnapshotService::setPhase(SyncRestorePhase phase) {
  if (restorePhase_ == phase) return;
  restorePhase_ = phase;
  emit restorePhaseChanged();
}

void SyncSnapshotService::setProgress(std::optional<double> progress) {
  // No value means that no upload is running, which differs from 0.0, an upload that has just
  // begun.
  if (uploadProgress_ == progress) return;
  uploadProgress_ = progress;
  emit uploadProgressChanged();
}

// Platforms, assets, portfolios and accounts are written ahead of the snapshots and activities;
// clearSyncedTables empties those four last, in the reverse order. A table added here needs a
// thought there as well.
QByteArray SyncSnapshotService::exportLines(DatabaseSession& s) {
  QByteArray out;
  for (const auto& r : s.select(db::PlatformRecordsTable(), kLive)) {
    appendLine(out, SyncEntity::platform, r.id, SyncPayloads::platform(r));
  }
  for (const auto& r : s.select(db::AssetRecordsTable(), kLive)) {
    appendLine(out, SyncEntity::asset, r.id, SyncPayloads::asset(r));
  }
  for (const auto& r : s.select(db::PortfolioRecordsTable(), kLive)) {
    appendLine(out, SyncEntity::portfolio, r.id, SyncPayloads::portfolio(r));
  }
  for (const auto& r : s.select(db::AccountRecordsTable(), kLive)) {
    appendLine(out, SyncEntity::account, r.id, SyncPayloads::account(r));
  }
  for (const auto& r : s.select(db::ContributionLimitRecordsTable(), kLive)) {
    appendLine(out, SyncEntity::contributionLimit, r.id, SyncPayloads::contributionLimit(r));
  }
  {
    // Children grouped once by their snapshot instead of a query per snapshot.
    std::map<std::string, std::vector<db::SnapshotPositionRecord>> positions;
    for (auto& p : s.select(db::SnapshotPositionRecordsTable(), "ORDER BY rowid")) {
      positions[p.snapshotId].push_back(std::move(p));
    }
    std::map<std::string, std::vector<db::SnapshotBalanceRecord>> balances;
    for (auto& b : s.select(db::SnapshotBalanceRecordsTable(), "ORDER BY rowid")) {
      balances[b.snapshotId].push_back(std::move(b));
    }
    // Named empty lists let the conditional expressions below yield references, so no child list
    // is copied.
    static const std::vector<db::SnapshotPositionRecord> noPositions;
    static const std::vector<db::SnapshotBalanceRecord> noBalances;
    for (const auto& r : s.select(db::HoldingsSnapshotRecordsTable(), kLive)) {
      auto p = positions.find(r.id);
      auto b = balances.find(r.id);
      appendLine(out, SyncEntity::holdingsSnapshot, r.id,
                 SyncPayloads::holdingsSnapshot(r, p == positions.end() ? noPositions : p->second,
                                                b == balances.end() ? noBalances : b->second));
    }
  }
  for (const auto& r : s.select(db::ActivityRecordsTable(), kLive)) {
    appendLine(out, SyncEntity::activity, r.id, SyncPayloads::activity(r));
  }
  // Quotes from other sources stay out of the snapshot; doRestore keeps the local ones aside
  // instead.
  for (const auto& r :
       s.select(db::QuoteRecordsTable(), "WHERE deleted_at IS NULL AND source = 'manual' ORDER BY rowid")) {
    appendLine(out, SyncEntity::manualQuote, r.id, SyncPayloads::manualQuote(r));
  }
  for (const auto& r : s.select(db::TaxonomyRecordsTable(), kLive)) {
    appendLine(out, SyncEntity::taxonomy, r.id, SyncPayloads::taxonomy(r));
  }
  for (const auto& r : s.select(db::TaxonomyCategoryRecordsTable(), kLive)) {
    appendLine(out, SyncEntity::taxonomyCategory, r.id, SyncPayloads::taxonomyCategory(r));
  }
  for (const auto& r : s.select(db::AssetTaxonomyAssignmentRecordsTable(), kLive)) {
    appendLine(out, SyncEntity::assetTaxonomyAssignment, r.id, SyncPayloads::assetTaxonomyAssignment(r));
  }
  for (const auto& r : s.select(db::WidgetTargetRecordsTable(), kLive)) {
    appendLine(out, SyncEntity::widgetTarget, r.id, SyncPayloads::widgetTarget(r));
  }
  // Preferences are identified by their key, which serves as the entity id, and are exported
  // without a deletion filter.
  for (const auto& r : s.select(db::AppKvTable(), "ORDER BY rowid")) {
    appendLine(out, SyncEntity::appPreference, r.key, SyncPayloads::appPreference(r.key, r.value, r.updatedAt));
  }
  return out;
}

std::vector<SyncApplyEvent> SyncSnapshotService::parseLines(const QByteArray& text, const std::string& deviceId,
                                                            std::int64_t seq, const std::string& snapshotId,
                                                            std::int64_t nowMs) {
  std::vector<SyncApplyEvent> events;
  // Line feed, carriage return or both end a line; blank lines still count.
  qsizetype start = 0;
  std::int64_t lineNumber = 0;
  const qsizetype n = text.size();
  // The comparison includes n so that a last line without a line break, and empty text, take one
  // normal pass; the break further down ends the loop.
  while (start <= n) {
    qsizetype end = start;
    while (end < n && text[end] != '\n' && text[end] != '\r') ++end;
    const QByteArray line = text.mid(start, end - start).trimmed();
    if (!line.isEmpty()) {
      // With exceptions turned off, malformed JSON yields a discarded value, which is not an
      // object and so fails the next check.
      Json j = Json::parse(line.begin(), line.end(), nullptr, false);
      if (!j.is_object()) throw SyncSnapshotException("Invalid snapshot line.");
      const auto entityIt = j.find("entity");
      const auto idIt = j.find("entityId");
      const auto payloadIt = j.find("payload");
      std::optional<SyncEntity> entity;
      if (entityIt != j.end() && entityIt->is_string()) entity = tryParseSyncEntity(entityIt->get<std::string>());
      // One bad entry rejects the whole snapshot; no partial list is returned.
      if (!entity || idIt == j.end() || !idIt->is_string() || !sync_wire::isEntityId(idIt->get<std::string>()) ||
          payloadIt == j.end() || !payloadIt->is_object()) {
        throw SyncSnapshotException("Invalid snapshot entity entry.");
      }
      SyncApplyEvent e;
      e.id = "snap_" + snapshotId + "_" + std::to_string(lineNumber);
      e.entity = *entity;
      e.entityId = idIt->get<std::string>();
      // The export holds live rows only, so there are no deletions to express.
      e.op = SyncOperation::upsert;
      e.payload = payloadIt->dump();
      // All events share the same time; the line number as counter makes each stamp distinct and
      // later lines newer. The seq below is the snapshot's own for every event.
      e.hlc = Hlc{nowMs, lineNumber, deviceId}.encode();
      e.seq = seq;
      events.push_back(std::move(e));
    }
    if (end >= n) break;
    // "\r\n" is one line break.
    start = (text[end] == '\r' && end + 1 < n && text[end + 1] == '\n') ? end + 2 : end + 1;
    ++lineNumber;
  }
  return events;
}

// Empties dependent tables ahead of the ones they hang on: positions and balances before
// snapshots, categories before taxonomies, assets and platforms at the end. It runs inside the
// caller's session, together with the apply that refills the tables.
void SyncSnapshotService::clearSyncedTables(DatabaseSession& s) {
  s.remove(db::SnapshotPositionRecordsTable(), {});
  s.remove(db::SnapshotBalanceRecordsTable(), {});
  s.remove(db::HoldingsSnapshotRecordsTable(), {});
  s.remove(db::ActivityRecordsTable(), {});
  s.remove(db::ContributionLimitRecordsTable(), {});
  // Names only the manual quotes, but deleting assets further down cascades to the others, which
  // is why doRestore copies those first.
  s.remove(db::QuoteRecordsTable(), "source = 'manual'");
  s.remove(db::AssetTaxonomyAssignmentRecordsTable(), {});
  s.remove(db::TaxonomyCategoryRecordsTable(), {});
  s.remove(db::TaxonomyRecordsTable(), {});
  s.remove(db::AccountRecordsTable(), {});
  s.remove(db::PortfolioRecordsTable(), {});
  s.remove(db::AssetRecordsTable(), {});
  s.remove(db::PlatformRecordsTable(), {});
  clearSyncBookkeeping(s);
}

// One row in any of these tables is enough, even one marked as deleted, because the query has no
// deleted_at filter.
bool SyncSnapshotService::hasBusinessData(DatabaseSession& s) {
  for (const char* table : {"account_records", "activity_records", "holdings_snapshot_records",
                            "widget_target_records"}) {
    const std::string sql = std::string("SELECT 1 FROM ") + table + " LIMIT 1";
    if (s.queryValue(sql)) return true;
  }
  return false;
}

std::int64_t SyncSnapshotService::pendingOutboxCount(DatabaseSession& s) {
  // In-flight rows count as pending too, since the server has not confirmed them yet.
  const std::optional<db::SqlValue> v =
      s.queryValue("SELECT COUNT(*) FROM sync_outbox_records WHERE status IN ('pending', 'inflight')");
  return v ? db::dao_detail::integerOf(*v) : 0;
}

// --- Create

QCoro::Task<SyncSnapshotResult> SyncSnapshotService::createSnapshot() {
  QPointer<SyncSnapshotService> self(this);
  if (!d_.lock) co_return co_await doCreate();
  std::function<QCoro::Task<SyncSnapshotResult>()> action = [self]() -> QCoro::Task<SyncSnapshotResult> {
    // The action may wait a long time for the lock, so the service is looked up again when its
    // turn comes.
    if (!self) throw SyncSnapshotException("The snapshot service is gone.");
    return self->doCreate();
  };
  co_return co_await d_.lock->synchronized<SyncSnapshotResult>(std::move(action));
}

void SyncSnapshotService::cancelUpload() {
  // This only signals the token; doCreate clears it and reports the cancellation. Before the
  // upload begins there is no token and the call does nothing.
  if (uploadCancel_) uploadCancel_->cancel(QStringLiteral("Snapshot upload cancelled."));
}

QCoro::Task<SyncSnapshotResult> SyncSnapshotService::doCreate() {
  QPointer<SyncSnapshotService> self(this);
  std::shared_ptr<db::AppDatabase> database = d_.database;
  std::shared_ptr<SyncSnapshotGateway> gateway = d_.gateway;
  std::shared_ptr<SnapshotCipher> cipher = d_.cipher;
  std::shared_ptr<HttpSnapshotTransfer> transfer = transfer_;
  std::shared_ptr<SyncSnapshotRepository> records = records_;

  auto countPending = [](DatabaseSession& s) { return pendingOutboxCount(s); };
  const std::int64_t pending = co_await database->run(std::move(countPending));
  // The snapshot is labelled with the pull cursor alone. Changes still waiting in the outbox would
  // be in its data although the server has no events for them.
  if (pending > 0) throw SyncSnapshotException("Sync pending events before creating a snapshot.");
  const db::SyncStateRecord row = co_await d_.state->ensure();
  const std::string workspaceId = trimmed(row.workspaceId);
  if (workspaceId.empty() || !row.deviceId) throw SyncSnapshotException("Sync identity is not configured.");
  if (!sync_wire::isToken(workspaceId)) {
    throw SyncSnapshotException("The server gave this device an identity that sync cannot use; sign in again.");
  }

  // The id is chosen before sealing because it is part of the encryption context.
  const std::string snapshotId = "snap_" + QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString();
  const std::int64_t seq = row.cursor;
  // Export and compression stay on the database worker.
  auto exportCompressed = [](DatabaseSession& s) {
    GzipEncodeStream gzip;
    QByteArray out = gzip.push(exportLines(s));
    // finish() delivers the end of the gzip stream; without it the data would be cut short.
    out += gzip.finish();
    return out;
  };
  const QByteArray compressed = co_await database->run(std::move(exportCompressed));
  // doRestore must build the same workspace, snapshot id and seq, or the blob will not open.
  SyncSnapshotContext context{QString::fromStdString(workspaceId), QString::fromStdString(snapshotId), seq};
  const SyncEnvelope sealed = co_await cipher->encryptSnapshot(context, compressed);
  // The cipher returns base64, but the raw bytes are uploaded: 4 characters become 3 bytes. Size
  // and checksum below describe these raw bytes, as doRestore expects.
  const QByteArray blob = QByteArray::fromBase64(sealed.ciphertext.toLatin1());

  // The same description is sent to prepare and to complete, so it must not change in between.
  SnapshotInput input;
  input.snapshotId = snapshotId;
  input.seq = seq;
  input.size = blob.size();
  input.checksum = sha256Hex(blob);
  input.schemaVersion = kSchemaVersion;
  input.keyVersion = sealed.keyVersion;
  const SnapshotPrepareResult prepared = co_await gateway->prepareSnapshot(input);
  if (!self) throw SyncSnapshotException("The snapshot service is gone.");

  auto cancel = std::make_shared<CancelToken>();
  // From here on cancelUpload has something to act on.
  self->uploadCancel_ = cancel;
  self->setProgress(0.0);
  HttpSnapshotTransfer::Progress progress = [self](qint64 sent, qint64 total) {
    // An unknown or zero total is ignored, which also avoids a division by zero. 512 of 2048 bytes
    // gives 0.25.
    if (self && total > 0) self->setProgress(static_cast<double>(sent) / static_cast<double>(total));
  };
  bool cancelled = false;
  // The error is held back so that the token and the progress are cleared on every outcome before
  // anything is thrown.
  std::exception_ptr failure;
  try {
    co_await transfer->upload(QString::fromStdString(prepared.uploadUrl), blob, cancel, prepared.uploadHeaders,
                              std::move(progress));
  } catch (const HttpClientException& e) {
    if (e.kind() == HttpClientExceptionKind::cancel) cancelled = true;
    failure = std::current_exception();
  } catch (...) {
    failure = std::current_exception();
  }
  if (self) {
    // Compared first, so that the token of another upload is not removed.
    if (self->uploadCancel_ == cancel) self->uploadCancel_.reset();
    self->setProgress(std::nullopt);
  }
  // The token is asked as well, because a cancel can arrive after the last byte was sent. It must
  // still prevent completeSnapshot.
  if (cancelled || cancel->isCancelled()) throw SyncSnapshotException("Snapshot upload cancelled.");
  if (failure) std::rethrow_exception(failure);

  const SnapshotCompleteResult completed = co_await gateway->completeSnapshot(input);
  // Stores the id and seq that the server confirmed. The last argument is empty here, whereas
  // doRestore passes the time of the restore.
  co_await records->save(completed.snapshotId, completed.seq, input.checksum, input.keyVersion, std::nullopt);
  co_return SyncSnapshotResult{completed.seq, true};
}

// --- Restore

QCoro::Task<SyncSnapshotResult> SyncSnapshotService::restoreLatest() {
  QPointer<SyncSnapshotService> self(this);
  if (!d_.lock) co_return co_await restoreSingleFlight();
  std::function<QCoro::Task<SyncSnapshotResult>()> action = [self]() -> QCoro::Task<SyncSnapshotResult> {
    if (!self) throw SyncSnapshotException("The snapshot service is gone.");
    return self->restoreSingleFlight();
  };
  co_return co_await d_.lock->synchronized<SyncSnapshotResult>(std::move(action));
}

namespace {

// Runs start() and passes its outcome to the completer. The callable is a parameter by value, so
// it lives in the coroutine frame for as long as the task it started needs it.
template <class T, class Start>
QCoro::Task<void> driveInto(std::shared_ptr<compute::Completer<T>> completer,
                            std::shared_ptr<std::shared_ptr<compute::Completer<T>>> slotOwner, Start start) {
  // Not awaited by anyone: nothing may escape.
  std::optional<T> value;
  std::exception_ptr error;
  try {
    value.emplace(co_await start());
  } catch (...) {
    error = std::current_exception();
  }
  // Emptied before the waiters resume, so that one of them can start a new operation instead of
  // joining the finished one.
  if (*slotOwner == completer) slotOwner->reset();
  if (error) {
    completer->fail(error);
  } else {
    completer->complete(std::move(*value));
  }
}

}  // namespace

QCoro::Task<SyncSnapshotResult> SyncSnapshotService::restoreSingleFlight() {
  std::shared_ptr<Shared> shared = shared_;
  std::shared_ptr<compute::Completer<SyncSnapshotResult>> running = shared->restore;
  if (!running) {
    running = std::make_shared<compute::Completer<SyncSnapshotResult>>();
    shared->restore = running;
    // An aliasing pointer: it points at the restore slot but owns the whole Shared object, so the
    // slot stays valid after the service is destroyed.
    auto slot = std::shared_ptr<std::shared_ptr<compute::Completer<SyncSnapshotResult>>>(shared, &shared->restore);
    QPointer<SyncSnapshotService> self(this);
    std::function<QCoro::Task<SyncSnapshotResult>()> start = [self]() -> QCoro::Task<SyncSnapshotResult> {
      if (!self) throw SyncSnapshotException("The snapshot service is gone.");
      return self->doRestore();
    };
    // The task is dropped because it runs on by itself. It may already have emptied the slot on
    // return, so the local pointer is awaited below.
    driveInto<SyncSnapshotResult>(running, slot, std::move(start));
  }
  co_return co_await running->future();
}

QCoro::Task<SyncSnapshotResult> SyncSnapshotService::doRestore() {
  QPointer<SyncSnapshotService> self(this);
  // Everything needed after a suspension is copied now, so the restore can finish without touching
  // the service's members.
  std::shared_ptr<db::AppDatabase> database = d_.database;
  std::shared_ptr<SyncSnapshotGateway> gateway = d_.gateway;
  std::shared_ptr<SnapshotCipher> cipher = d_.cipher;
  std::shared_ptr<SyncStateRepository> state = d_.state;
  std::shared_ptr<HttpSnapshotTransfer> transfer = transfer_;
  std::shared_ptr<SyncSnapshotRepository> records = records_;
  std::shared_ptr<SyncApplyService> apply = apply_;
  std::shared_ptr<SyncGateway> acks = d_.syncGateway;
  const Hook beforeRestore = d_.beforeRestore;
  const Hook afterRestore = d_.afterRestore;
  const SyncNowMs nowMs = d_.nowMs;

  const auto phase = [self](SyncRestorePhase p) {
    if (self) self->setPhase(p);
  };
  phase(SyncRestorePhase::selecting);
  // Lives outside the try block because the final result needs its seq.
  std::optional<SnapshotLatestResult> latestFound;
  try {
    const db::SyncStateRecord row = co_await state->ensure();
    const std::string workspaceId = trimmed(row.workspaceId);
    if (workspaceId.empty() || !row.deviceId) throw SyncSnapshotException("Sync identity is not configured.");
    const std::string deviceId = trimmed(row.deviceId);

    // The ids go into the snapshot's associated data and the applied ids.
    if (!sync_wire::isToken(workspaceId) || !sync_wire::isToken(deviceId)) {
      throw SyncSnapshotException("The server gave this device an identity that sync cannot use; sign in again.");
    }
    const SnapshotLatestResult latest = co_await gateway->latestSnapshot();
    // The server's id becomes part of the encryption context and of every event id that parseLines
    // makes.
    if (!sync_wire::isToken(latest.snapshotId)) throw SyncSnapshotException("The snapshot id is not well-formed.");
    phase(SyncRestorePhase::downloading);
    // Older schema versions are accepted and only newer ones refused. This and the key check come
    // before the download, so an unusable snapshot is not fetched.
    if (latest.schemaVersion > kSchemaVersion) {
      throw SyncSnapshotException("The snapshot schema is newer than this app supports.");
    }
    if (latest.keyVersion != kKeyVersion) throw SyncSnapshotException("The snapshot uses an unsupported key version.");
    const QByteArray blob = co_await transfer->download(QString::fromStdString(latest.downloadUrl));
    // Size and checksum cover the sealed bytes, so a damaged download is rejected before
    // decryption.
    if (blob.size() != latest.size) throw SyncSnapshotException("Snapshot size does not match.");
    if (sha256Hex(blob) != latest.checksum) throw SyncSnapshotException("Snapshot checksum does not match.");

    SyncSnapshotContext context{QString::fromStdString(workspaceId), QString::fromStdString(latest.snapshotId),
                                latest.seq};
    const QByteArray compressed = co_await cipher->decryptSnapshot(context, QString::fromLatin1(blob.toBase64()));
    // Decompression and parsing stay off the UI thread.
    const std::int64_t now = nowMs();
    const std::string snapshotId = latest.snapshotId;
    const std::int64_t seq = latest.seq;
    // Named: GCC 12 destroys a capturing lambda inside co_await twice.
    auto parse = [compressed, deviceId, seq, snapshotId, now](DatabaseSession&) {
      const QByteArray text = gzipDecode(compressed);
      return parseLines(text, deviceId, seq, snapshotId, now);
    };
    // The whole snapshot is parsed before beforeRestore runs or a table is cleared, so a bad line
    // fails the restore while the local data is still intact.
    std::vector<SyncApplyEvent> events = co_await database->run(std::move(parse));

    if (beforeRestore) co_await beforeRestore();
    phase(SyncRestorePhase::replacing);
    SyncApplyOptions options;
    // Market quotes are not synced, but deleting their assets cascades to
    // them: they are set aside and come back for every asset that returns.
    options.beforeApply = [](DatabaseSession& s) {
      // The connection may still hold this temporary table from an earlier attempt, and creating
      // it again would fail.
      s.execute("DROP TABLE IF EXISTS temp.restore_kept_quotes");
      s.execute("CREATE TEMP TABLE restore_kept_quotes AS SELECT * FROM quote_records WHERE source <> 'manual'");
      clearSyncedTables(s);
    };
    options.afterApply = [](DatabaseSession& s) {
      // Runs after the snapshot's assets are in place, because the filter keeps quotes only for
      // assets that exist now. A quote that clashes with a restored row gives way to it.
      s.execute("INSERT OR IGNORE INTO quote_records SELECT * FROM temp.restore_kept_quotes "
                "WHERE asset_id IN (SELECT id FROM asset_records)",
                {}, {"quote_records"});
      s.execute("DROP TABLE temp.restore_kept_quotes");
    };
    // An empty snapshot yields no events, yet the local data changes by being cleared, so the
    // rebuild is asked for in that case too.
    options.rebuildWhenEmpty = true;
    co_await apply->applyBatch(std::move(events), std::move(options));

    // The snapshot covers events up to seq, so the next pull continues after it. This follows the
    // apply: moving the cursor first could skip events whose data never arrived.
    co_await state->updateCursor(seq, seq);
    if (acks) co_await acks->ack(seq);
    co_await records->save(latest.snapshotId, seq, latest.checksum, latest.keyVersion,
                           db::UnixTime::fromMilliseconds(nowMs()));
    latestFound = latest;
  } catch (...) {
    // Any failure up to this point shows as failed and reaches the caller with its original type.
    phase(SyncRestorePhase::failed);
    throw;
  }

  phase(SyncRestorePhase::catchingUp);
  bool caughtUp = true;
  try {
    if (afterRestore) co_await afterRestore();
  } catch (...) {
    // The data is already replaced, so a failing hook does not undo the restore. The phase still
    // becomes ready and the result carries false for the caller to see.
    caughtUp = false;
  }
  phase(SyncRestorePhase::ready);
  co_return SyncSnapshotResult{latestFound->seq, caughtUp};
}

// --- Bootstrap

QCoro::Task<std::optional<SyncSnapshotResult>> SyncSnapshotService::bootstrapIfNeeded() {
  using Result = std::optional<SyncSnapshotResult>;
  std::shared_ptr<Shared> shared = shared_;
  // Bootstrap has a slot of its own and does not take the operation lock here; doBootstrap gets it
  // through restoreLatest. Taking it here too would make that inner call wait for its own caller.
  std::shared_ptr<compute::Completer<Result>> running = shared->bootstrap;
  if (!running) {
    running = std::make_shared<compute::Completer<Result>>();
    shared->bootstrap = running;
    auto slot = std::shared_ptr<std::shared_ptr<compute::Completer<Result>>>(shared, &shared->bootstrap);
    QPointer<SyncSnapshotService> self(this);
    std::function<QCoro::Task<Result>()> start = [self]() -> QCoro::Task<Result> {
      if (!self) throw SyncSnapshotException("The snapshot service is gone.");
      return self->doBootstrap();
    };
    driveInto<Result>(running, slot, std::move(start));
  }
  co_return co_await running->future();
}

QCoro::Task<std::optional<SyncSnapshotResult>> SyncSnapshotService::doBootstrap() {
  QPointer<SyncSnapshotService> self(this);
  std::shared_ptr<db::AppDatabase> database = d_.database;
  std::shared_ptr<SyncSnapshotGateway> gateway = d_.gateway;
  const Hook afterRestore = d_.afterRestore;
  const db::SyncStateRecord row = co_await d_.state->ensure();
  // A device without an identity has nothing to bootstrap from, which is a normal outcome and not
  // an error.
  if (trimmed(row.workspaceId).empty() || trimmed(row.deviceId).empty()) co_return std::nullopt;
  // Restoring replaces local tables, so existing records or a single waiting outbox row are enough
  // to leave the device as it is.
  auto hasLocalWork = [](DatabaseSession& s) { return hasBusinessData(s) || pendingOutboxCount(s) >= 1; };
  const bool skip = co_await database->run(std::move(hasLocalWork));
  if (skip) co_return std::nullopt;
  bool none = false;
  try {
    // Only asks whether a snapshot exists; the reply is dropped, and restoreLatest fetches it
    // again when it runs.
    co_await gateway->latestSnapshot();
  } catch (const SyncGatewayException& e) {
    if (e.code() != "not_found") throw;
    // A flag carries this out of the handler, where the co_await on the hook would not be allowed.
    none = true;
  }
  if (none) {
    // With no snapshot the hook still runs, as it does after a restore. Here its failure reaches
    // the caller, while doRestore turns it into a false flag.
    if (afterRestore) co_await afterRestore();
    co_return std::nullopt;
  }
  if (!self) co_return std::nullopt;
  co_return co_await self->restoreLatest();
}

}  // namespace cindral::sync
