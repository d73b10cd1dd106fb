/*
 * Lists and saves import templates through a database it holds only weakly; both operations throw
 * DatabaseClosedError once that database is gone. A save prepares its values first, then looks up
 * the name, writes and reads back inside one transaction, so the choice between new and existing
 * template rests on the same state as the write.
 */
#include "features/import/data/import_template_repository.h"

#include <QString>
#include <QUuid>

#include <stdexcept>

namespace cindral::csvimport {

using db::DatabaseSession;
using db::ImportTemplateRecord;
using db::ImportTemplateRecordsCompanion;
using db::ImportTemplateRecordsTable;

ImportTemplateRepository::ImportTemplateRepository(std::shared_ptr<db::AppDatabase> database, Clock clock)
    : database_(database), clock_(clock) {}

Stream<std::vector<ImportTemplateRecord>> ImportTemplateRepository::watchAll() const {
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  return db->watch<std::vector<ImportTemplateRecord>>(
      {"import_template_records"}, [](DatabaseSession& s) { return s.select(ImportTemplateRecordsTable(), "ORDER BY name ASC"); });
}

QCoro::Task<ImportTemplateRecord> ImportTemplateRepository::save(std::optional<std::string> accountId, std::string name,
                                                                 ImportTemplateConfig config) const {
  // This strong reference lives in the coroutine frame and keeps the database alive until the
  // awaited transaction ends.
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  const db::UnixTime now = clock_();
  const std::string trimmed = QString::fromStdString(name).trimmed().toStdString();
  const std::string json = config.toJsonText();
  auto write = [trimmed, json, accountId, now](DatabaseSession& s) {
    const std::vector<db::SqlValue> byName{trimmed};
    auto found = s.select(ImportTemplateRecordsTable(), "WHERE name = ?", byName);
    if (found.size() > 1) throw std::runtime_error("导入模板名称重复: " + trimmed);
    // The reused id directs the write to the existing row: saving " Bank " after "Bank" updates
    // one template.
    const std::string id =
        found.empty() ? QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString() : found.front().id;
    ImportTemplateRecordsCompanion c;
    c.id = id;
    c.name = trimmed;
    c.configJson = json;
    c.accountId = accountId;
    // A template first saved at time 100 and again at 250 ends with createdAt 100 and updatedAt
    // 250.
    c.createdAt = found.empty() ? now : found.front().createdAt;
    c.updatedAt = now;
    s.insertOrUpdate(ImportTemplateRecordsTable(), c);
    const std::vector<db::SqlValue> byId{id};
    auto stored = s.select(ImportTemplateRecordsTable(), "WHERE id = ?", byId);
    if (stored.empty()) throw std::runtime_error("导入模板保存失败");
    return stored.front();
  };
  co_return co_await db->transaction(std::move(write));
}

}  // namespace cindral::csvimport
