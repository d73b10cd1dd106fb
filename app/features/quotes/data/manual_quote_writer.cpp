/*
 * Saves and deletes hand-entered quotes so that the quote row and its outbox record are written in
 * one transaction. Each method packs its work into a callable, which the outbox service runs with
 * a database session.
 */
#include "features/quotes/data/manual_quote_writer.h"

#include "core/database/daos/quote_dao.h"
#include "core/database/tables/quote_records.h"
#include "core/domain/sync_ids.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "core/sync_domain/sync_entity.h"

namespace cindral::quotes {

OutboxManualQuoteWriter::OutboxManualQuoteWriter(std::shared_ptr<db::AppDatabase> database)
    : db_(std::move(database)), outbox_(std::make_shared<sync::SyncOutboxService>(*db_)) {}

OutboxManualQuoteWriter::~OutboxManualQuoteWriter() = default;

QCoro::Task<void> OutboxManualQuoteWriter::saveManualQuote(std::string assetId, Decimal close,
                                                           std::optional<db::UnixTime> createdAt, std::string currency,
                                                           QDateTime day, std::optional<std::string> id,
                                                           std::string source) {
  // One clock reading serves both timestamps, so a row saved without a createdAt gets equal
  // values.
  const db::UnixTime now = db::UnixTime::now();
  const std::string rowId =
      id.value_or(SyncIds::manualQuote(QString::fromStdString(assetId), day, QString::fromStdString(source)).toStdString());
  auto row = db::QuoteRecordsCompanion::insert(rowId, assetId, db::UnixTime(day.toSecsSinceEpoch()), close, currency,
                                               createdAt.value_or(now));
  row.source = source;
  row.updatedAt = now;
  row.deletedAt = std::nullopt;  // saving a deleted row revives it
  // Holds a raw database pointer; db_ keeps the database alive as long as this writer exists.
  auto write = [db = db_.get(), outbox = outbox_, row, rowId](db::DatabaseSession& s) {
    db::quoteDao(*db).upsert(s, row);
    const db::SqlValue args[] = {rowId};
    // Read back after the upsert, so the outbox records the row as stored rather than the
    // arguments.
    for (const db::QuoteRecord& stored : s.select(db::QuoteRecordsTable(), "WHERE id = ?", args)) {
      outbox->recordManualQuote(s, stored);
    }
  };
  co_await outbox_->transaction(std::move(write));
}

QCoro::Task<void> OutboxManualQuoteWriter::deleteManualQuote(std::string id) {
  auto write = [db = db_.get(), outbox = outbox_, id](db::DatabaseSession& s) {
    // Recorded only if a row was changed, so an id that matches nothing leaves the outbox
    // untouched.
    if (db::quoteDao(*db).softDeleteById(s, id, db::UnixTime::now()) > 0) {
      outbox->recordDelete(s, sync::SyncEntity::manualQuote, id);
    }
  };
  co_await outbox_->transaction(std::move(write));
}

}  // namespace cindral::quotes
