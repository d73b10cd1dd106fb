/*
 * Reads, writes, deletes and watches text settings in app_kv, turning QString into UTF-8 on the
 * way in and back on the way out. The session forms do the SQL and the logging; the task forms
 * copy the DAO into a closure and run the matching session form on the database's worker. Reads
 * and watches share the same two query helpers, so both see a setting in the same way.
 */
#include "core/database/daos/app_kv_dao.h"

#include "core/database/tables/app_kv.h"

namespace cindral::db {

using dao_detail::utf8;

namespace {

// Does no logging, so that read and watch can each log their own message around the same query.
// The column name is quoted because KEY is an SQL keyword. An absent row gives nullopt, while a
// stored empty text gives an empty QString.
std::optional<QString> selectValue(DatabaseSession& s, const QString& key) {
  const SqlValue args[] = {key.toStdString()};
  auto rows = s.select(AppKvTable(), "WHERE \"key\" = ? LIMIT 1", args);
  if (rows.empty()) return std::nullopt;
  return utf8(rows.front().value);
}

KeyValueEntries selectAll(DatabaseSession& s) {
  KeyValueEntries out;
  for (auto& row : s.select(AppKvTable())) out.emplace_back(utf8(row.key), utf8(row.value));
  return out;
}

QString hitLabel(bool hit) { return hit ? QStringLiteral("true") : QStringLiteral("false"); }

}  // namespace

AppKvDao appKvDao(AppDatabase& db) { return AppKvDao(db); }

std::optional<QString> AppKvDao::read(DatabaseSession& s, const QString& key) const {
  auto value = selectValue(s, key);
  logger().debug(QStringLiteral("读取键值 | key=") + key + QStringLiteral(" | 命中=") + hitLabel(value.has_value()));
  return value;
}

KeyValueEntries AppKvDao::readAll(DatabaseSession& s) const {
  auto entries = selectAll(s);
  logger().debug(QStringLiteral("读取全部键值 | 数量=") + QString::number(entries.size()));
  return entries;
}

void AppKvDao::write(DatabaseSession& s, const QString& key, const QString& value) const {
  AppKvCompanion c;
  c.key = key.toStdString();
  c.value = value.toStdString();
  c.updatedAt = UnixTime::now();
  s.insertOrUpdate(AppKvTable(), c);
  // The length counts UTF-16 units, not stored bytes: a value of two common Chinese characters
  // logs 2 but takes six bytes as UTF-8.
  logger().info(QStringLiteral("写入键值成功 | key=") + key + QStringLiteral(" | 内容长度=") +
                QString::number(value.size()));
}

// An absent key is no error: the delete matches no row and the log shows 0.
void AppKvDao::deleteByKey(DatabaseSession& s, const QString& key) const {
  const int removed = s.remove(AppKvTable(), "\"key\" = ?", {key.toStdString()});
  logger().info(QStringLiteral("删除键值 | key=") + key + QStringLiteral(" | 影响行数=") + QString::number(removed));
}

// The closure owns copies of the DAO and the key, so a call on a temporary, as in
// appKvDao(db).read(key), leaves no dangling reference when the worker runs it.
QCoro::Task<std::optional<QString>> AppKvDao::read(QString key) const {
  return onWorker([self = *this, key](DatabaseSession& s) { return self.read(s, key); });
}

QCoro::Task<KeyValueEntries> AppKvDao::readAll() const {
  return onWorker([self = *this](DatabaseSession& s) { return self.readAll(s); });
}

QCoro::Task<void> AppKvDao::write(QString key, QString value) const {
  return onWorker([self = *this, key, value](DatabaseSession& s) { self.write(s, key, value); });
}

QCoro::Task<void> AppKvDao::deleteByKey(QString key) const {
  return onWorker([self = *this, key](DatabaseSession& s) { self.deleteByKey(s, key); });
}

Stream<std::optional<QString>> AppKvDao::watch(QString key) const {
  // Copied out so that the closure, which runs again after later commits, does not refer back to
  // this DAO.
  AppLogger log = logger();
  return watchQuery<std::optional<QString>>({std::string(AppKvTable::kTableName)},
                                            [log, key](DatabaseSession& s) {
                                              auto value = selectValue(s, key);
                                              log.debug(QStringLiteral("监听到键值变化 | key=") + key +
                                                        QStringLiteral(" | 命中=") + hitLabel(value.has_value()));
                                              return value;
                                            });
}

Stream<KeyValueEntries> AppKvDao::watchAll() const {
  return watchQuery<KeyValueEntries>({std::string(AppKvTable::kTableName)}, selectAll);
}

}  // namespace cindral::db
