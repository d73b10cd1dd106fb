#include "features/mail/data/mail_model_repository.h"

#include <QUuid>

#include <algorithm>

#include "core/database/app_database.h"
#include "core/database/daos/app_kv_dao.h"
#include "core/database/unix_time.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "core/sync_domain/sync_entity.h"

namespace cindral {

namespace {

QString keyOf(const QString& id) { return MailModelRepository::kKeyPrefix.toString() + id; }

// One transaction: the row and its outbox change commit or roll back
// together, so a template never stays behind unsynced.
QCoro::Task<void> writeRow(std::shared_ptr<db::AppDatabase> database,
                           std::shared_ptr<sync::SyncOutboxService> outbox, QString key, QString value) {
  const db::AppKvDao kv = db::appKvDao(*database);
  auto write = [kv, outbox, key, value](db::DatabaseSession& s) {
    kv.write(s, key, value);
    outbox->recordAppPreference(s, key.toStdString(), db::UnixTime::now(), value.toStdString());
  };
  co_await outbox->transaction(std::move(write));
}

QCoro::Task<void> deleteRow(std::shared_ptr<db::AppDatabase> database,
                            std::shared_ptr<sync::SyncOutboxService> outbox, QString key) {
  const db::AppKvDao kv = db::appKvDao(*database);
  auto remove = [kv, outbox, key](db::DatabaseSession& s) {
    kv.deleteByKey(s, key);
    outbox->recordDelete(s, sync::SyncEntity::appPreference, key.toStdString());
  };
  co_await outbox->transaction(std::move(remove));
}

}  // namespace

MailModelRepository::MailModelRepository(std::shared_ptr<db::AppDatabase> database,
                                         std::shared_ptr<sync::SyncOutboxService> outbox,
                                         std::function<QString()> newId)
    : database_(std::move(database)), outbox_(std::move(outbox)), newId_(std::move(newId)) {}

QString MailModelRepository::newModelId() {
  return QStringLiteral("mdl_") + QUuid::createUuid().toString(QUuid::WithoutBraces);
}

QString MailModelRepository::copyName(const QString& name) {
  QString base = name;
  const QString system = QString::fromUtf8("系统 · ");
  if (const qsizetype at = base.indexOf(system); at >= 0) base.remove(at, system.size());
  return base + QString::fromUtf8("（我的）");
}

QCoro::Task<QList<MailModel>> MailModelRepository::readAll() const {
  const db::AppKvDao kv = db::appKvDao(*database_);
  const db::KeyValueEntries entries = co_await kv.readAll();
  QList<MailModel> models;
  for (const auto& [key, value] : entries) {
    if (!key.startsWith(kKeyPrefix)) continue;
    if (auto model = MailModel::tryDecode(value)) models << *model;
  }
  std::stable_sort(models.begin(), models.end(),
                   [](const MailModel& a, const MailModel& b) { return a.name < b.name; });
  co_return models;
}

QCoro::Task<MailModel> MailModelRepository::save(MailModel model) const {
  model.id = model.id.trimmed();
  if (model.id.isEmpty()) model.id = newId_();
  model.isSystem = false;
  co_await writeRow(database_, outbox_, keyOf(model.id), model.encode());
  co_return model;
}

QCoro::Task<MailModel> MailModelRepository::copySystem(MailModel model) const {
  model.id = newId_();
  model.name = copyName(model.name);
  model.isSystem = false;
  co_return co_await save(std::move(model));
}

QCoro::Task<void> MailModelRepository::deleteModel(QString id) const {
  co_await deleteRow(database_, outbox_, keyOf(id));
}

const Provider<std::shared_ptr<MailModelRepository>> mailModelRepositoryProvider{
    "mailModelRepositoryProvider", [](Ref ref) {
      std::shared_ptr<db::AppDatabase> database = ref.watch(db::appDatabaseProvider);
      auto outbox = std::make_shared<sync::SyncOutboxService>(*database);
      return std::make_shared<MailModelRepository>(database, outbox);
    }};

}  // namespace cindral
