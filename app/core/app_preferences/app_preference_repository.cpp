/*
 * Reads, watches and writes settings as key-value rows, pairing a write with a change record for
 * the outbox. Reads go straight to the key-value DAO, while set() packs the row and the recorder
 * call into one closure that the database runs as a transaction. AppPreferenceActions turns a
 * typed choice into its storage text and hands it to set().
 */
#include "core/app_preferences/app_preference_repository.h"

#include "core/database/app_database.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/unix_time.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral {

AppPreferenceOutboxRecorder syncOutboxAppPreferenceRecorder(Ref ref) {
  std::shared_ptr<sync::SyncOutboxService> outbox = ref.watch(sync::syncOutboxServiceProvider);
  // The lambda holds its own share of the service, so the recorder stays usable after the Ref is
  // gone.
  return [outbox](db::DatabaseSession& s, const QString& key, const QDateTime& changedAtUtc, const QString& value) {
    outbox->recordAppPreference(s, key.toStdString(), db::UnixTime::fromMilliseconds(changedAtUtc.toMSecsSinceEpoch()),
                                value.toStdString());
  };
}

AppPreferenceRepository::AppPreferenceRepository(std::shared_ptr<db::AppDatabase> database,
                                                 AppPreferenceOutboxRecorder recorder)
    : database_(std::move(database)), recorder_(std::move(recorder)) {}

Stream<std::optional<QString>> AppPreferenceRepository::watch(const QString& key) const {
  return db::appKvDao(database_).watch(key);
}

QCoro::Task<std::optional<QString>> AppPreferenceRepository::read(QString key) const {
  co_return co_await db::appKvDao(database_).read(std::move(key));
}

QCoro::Task<void> AppPreferenceRepository::set(QString key, QString value) const {
  const QDateTime changedAt = QDateTime::currentDateTimeUtc();
  const db::AppKvDao dao = db::appKvDao(database_);
  AppPreferenceOutboxRecorder recorder = recorder_;
  // Captures copies and not this, so a pending transaction does not depend on the repository
  // staying alive.
  auto write = [dao, recorder, key, value, changedAt](db::DatabaseSession& s) {
    dao.write(s, key, value);
    // An empty recorder is allowed: the row is written without a record, where calling it would
    // throw.
    if (recorder) recorder(s, key, changedAt, value);
  };
  co_await database_->transaction(std::move(write));
}

QCoro::Task<void> AppPreferenceActions::setMarketColorConvention(MarketColorConvention convention) const {
  co_await repository_->set(kMarketColorConventionKey.toString(), marketColorConventionStorageKey(convention));
}

}  // namespace cindral
