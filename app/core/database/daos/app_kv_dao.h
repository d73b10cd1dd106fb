#pragma once
// AppKvDao: the key-value settings table app_kv. An absent key reads as
// nothing, never as empty text. Records no sync-outbox change: callers that
// sync a setting record it themselves, in the same transaction.

#include <QCoroTask>
#include <QString>

#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "core/database/daos/dao_support.h"

namespace cindral::db {

// Every entry, in the order the rows come back.
using KeyValueEntries = std::vector<std::pair<QString, QString>>;

class AppKvDao : public DaoBase {
 public:
  using DaoBase::DaoBase;

  // On the worker, inside the caller's run or transaction.
  std::optional<QString> read(DatabaseSession& s, const QString& key) const;
  KeyValueEntries readAll(DatabaseSession& s) const;
  // Insert or update, stamped now (UTC); logs the value's length, never the value.
  void write(DatabaseSession& s, const QString& key, const QString& value) const;
  void deleteByKey(DatabaseSession& s, const QString& key) const;

  // From the UI thread.
  QCoro::Task<std::optional<QString>> read(QString key) const;
  QCoro::Task<KeyValueEntries> readAll() const;
  QCoro::Task<void> write(QString key, QString value) const;
  QCoro::Task<void> deleteByKey(QString key) const;

  // The value (or nothing) at once and again after each commit that wrote
  // app_kv, whichever key it touched.
  Stream<std::optional<QString>> watch(QString key) const;
  Stream<KeyValueEntries> watchAll() const;
};

AppKvDao appKvDao(AppDatabase& db);
inline AppKvDao appKvDao(const std::shared_ptr<AppDatabase>& db) { return appKvDao(*db); }

}  // namespace cindral::db
