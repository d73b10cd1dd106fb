#pragma once
// The user's mail templates: one app_kv row per template under
// "email.model." + id, holding its JSON. Every write and delete records its
// app-preference change in the same transaction, so templates follow the
// user to other devices. Built-in templates are never stored.

#include <QCoroTask>
#include <QList>
#include <QString>

#include <functional>
#include <memory>

#include "core/database/database_providers.h"
#include "core/providers/providers.h"
#include "features/mail/domain/mail_model.h"

namespace cindral {

namespace db {
class AppDatabase;
}
namespace sync {
class SyncOutboxService;
}

class MailModelRepository {
 public:
  static constexpr QStringView kKeyPrefix = u"email.model.";

  MailModelRepository(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<sync::SyncOutboxService> outbox,
                      std::function<QString()> newId = &newModelId);

  // All user templates by name (character codes); rows that do not decode
  // are skipped.
  QCoro::Task<QList<MailModel>> readAll() const;
  // Stores under the trimmed id, or a new one when it is blank; never as
  // built-in. Returns the template as stored.
  QCoro::Task<MailModel> save(MailModel model) const;
  // A user copy with a new id, named without "系统 · " and with "（我的）".
  QCoro::Task<MailModel> copySystem(MailModel model) const;
  QCoro::Task<void> deleteModel(QString id) const;

  // "mdl_" + a random UUID.
  static QString newModelId();
  static QString copyName(const QString& name);

 private:
  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<sync::SyncOutboxService> outbox_;
  std::function<QString()> newId_;
};

// Rebuilt when the database is replaced, with its own outbox service.
extern const Provider<std::shared_ptr<MailModelRepository>> mailModelRepositoryProvider;

}  // namespace cindral
