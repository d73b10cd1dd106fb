/*
 * Imports quotes from CSV text in two steps. The preview decodes the bytes, matches each line to
 * an asset and compares it with the stored quotes, without writing anything. Its rows carry the
 * status and ids that the commit relies on, as the commit does not look the quotes up again. After
 * a write, the quote conflicts are rebuilt.
 */
#include "features/quotes/data/quote_import_service.h"

#include <QRegularExpression>
#include <QStringDecoder>
#include <QUuid>

#include <map>

#include "core/database/daos/asset_dao.h"
#include "core/database/daos/quote_dao.h"
#include "core/database/tables/quote_records.h"
#include "core/formatting/number_format.h"
#include "features/quotes/data/quote_reconciliation_service.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::quotes {

namespace {

const QString kDefaultSource = QStringLiteral("import");

// Stored symbols are trimmed and upper-cased as the CSV cells are, so a cell "abc " finds the
// asset ABC.
QString keyOf(const std::string& text) { return QString::fromStdString(text).trimmed().toUpper(); }

// ISO 8601 date or date-time; a date alone is local midnight.
std::optional<QDateTime> parseDay(const QString& cell) {
  QString text = cell.trimmed();
  if (text.isEmpty()) return std::nullopt;
  // Ten characters is the length of a plain yyyy-MM-dd date; longer text is read as a date with a
  // time.
  if (text.size() == 10) {
    const QDate d = QDate::fromString(text, Qt::ISODate);
    if (d.isValid()) return QDateTime(d, QTime(0, 0));
    return std::nullopt;
  }
  if (text.size() > 10 && text[10] == u' ') text[10] = u'T';
  const QDateTime t = QDateTime::fromString(text, Qt::ISODateWithMs);
  if (!t.isValid()) return std::nullopt;
  return t;
}

// Fills the day of a row whose date could not be read. Such rows stay invalid, so isActionable
// keeps this day out of the database.
QDateTime epochDay() { return QDateTime(QDate(1970, 1, 1), QTime(0, 0)); }

db::UnixTime unixOf(const QDateTime& t) { return db::UnixTime(t.toSecsSinceEpoch()); }

}  // namespace

// The commit dereferences assetId without a test of its own and relies on this one.
bool isActionable(const QuoteImportRow& row) {
  return row.assetId && row.status != QuoteImportStatus::invalid && row.status != QuoteImportStatus::skip;
}

// Quote characters switch the quoted state and are dropped, so "1,5",2 gives the cells 1,5 and 2.
// The preview splits the text into lines first, so a quoted cell cannot span lines.
QStringList splitCsvLine(const QString& line) {
  QStringList cells;
  QString cell;
  bool quoted = false;
  for (qsizetype i = 0; i < line.size(); ++i) {
    const QChar c = line[i];
    if (c == u'"') {
      // Consumes both characters of a doubled quote: "a""b" gives a"b.
      if (quoted && i + 1 < line.size() && line[i + 1] == u'"') {
        cell += u'"';
        ++i;
      } else {
        quoted = !quoted;
      }
    } else if (c == u',' && !quoted) {
      cells << cell.trimmed();
      cell.clear();
    } else {
      cell += c;
    }
  }
  // The last cell has no comma after it to flush it. An empty line therefore gives one empty cell,
  // and a trailing comma adds one.
  cells << cell.trimmed();
  return cells;
}

QuoteImportService::QuoteImportService(std::shared_ptr<db::AppDatabase> database, std::optional<AppLogger> logger)
    : db_(std::move(database)),
      logger_(std::move(logger)),
      outbox_(std::make_shared<sync::SyncOutboxService>(*db_)) {}

QuoteImportService::~QuoteImportService() = default;

QCoro::Task<std::vector<QuoteImportRow>> QuoteImportService::preview(QByteArray bytes) const {
  QStringDecoder decode(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
  QString text = decode(bytes);
  // A byte order mark left in place would become part of the first cell and keep it from matching.
  if (text.startsWith(QChar(0xFEFF))) text.remove(0, 1);
  // The two-character line end is tried first, so it counts as one break, not two.
  const QStringList lines = text.split(QRegularExpression(QStringLiteral("\r\n|\r|\n")));
  if (text.isEmpty()) co_return std::vector<QuoteImportRow>{};

  auto job = [db = db_.get(), lines](db::DatabaseSession& s) {
    std::map<QString, std::vector<db::AssetRecord>> byKey;
    for (const db::AssetRecord& a : db::assetDao(*db).getAll(s)) {
      for (const QString& key : {keyOf(a.symbol), a.providerSymbol ? keyOf(*a.providerSymbol) : QString()}) {
        if (key.isEmpty()) continue;
        auto& list = byKey[key];
        // An asset whose symbol and provider symbol give the same key must be listed once. Twice
        // would make it look ambiguous to the size test below.
        if (std::none_of(list.begin(), list.end(), [&](const db::AssetRecord& x) { return x.id == a.id; })) {
          list.push_back(a);
        }
      }
    }
    const db::QuoteDao quotes = db::quoteDao(*db);
    std::vector<QuoteImportRow> out;
    for (qsizetype n = 0; n < lines.size(); ++n) {
      const QString trimmed = lines[n].trimmed();
      if (trimmed.isEmpty() || trimmed.startsWith(u'#')) continue;
      const QStringList cells = splitCsvLine(lines[n]);
      if (n == 0 && std::any_of(cells.begin(), cells.end(), [](const QString& c) {
            const QString l = c.trimmed().toLower();
            return l == u"symbol" || l == u"date";
          })) {
        continue;
      }
      // Starts out invalid by default, so the early exits below only need to set a message.
      QuoteImportRow row;
      if (cells.size() < 3) {
        row.symbol = cells.value(0);
        row.day = epochDay();
        row.source = kDefaultSource;
        row.message = QStringLiteral("至少需要 symbol,date,close 三列");
        out.push_back(std::move(row));
        continue;
      }
      row.symbol = cells[0].toUpper();
      const std::optional<QDateTime> day = parseDay(cells[1]);
      const std::optional<Decimal> close = tryParseDecimal(QStringView(cells[2]));
      row.currency = cells.size() >= 4 ? cells[3].toUpper() : QString();
      row.source = cells.size() >= 5 && !cells[4].isEmpty() ? cells[4] : kDefaultSource;
      row.day = day.value_or(epochDay());
      row.close = close.value_or(Decimal());
      // The price must be above zero; 0 is refused like an unreadable number.
      if (!day || !close || !(*close > Decimal())) {
        row.message = QStringLiteral("日期或价格无效");
        out.push_back(std::move(row));
        continue;
      }
      const db::AssetRecord* asset = nullptr;
      if (auto it = byKey.find(row.symbol.trimmed()); it != byKey.end()) {
        // A single candidate is taken whatever the currency cell says. Currency only decides
        // between several, and if none of them matches, the row gets no asset.
        if (it->second.size() == 1) {
          asset = &it->second.front();
        } else {
          for (const auto& a : it->second) {
            if (QString::fromStdString(a.quoteCurrency) == row.currency) {
              asset = &a;
              break;
            }
          }
        }
      }
      if (!asset) {
        row.message = QStringLiteral("找不到匹配的资产");
        out.push_back(std::move(row));
        continue;
      }
      const db::UnixTime at = unixOf(*day);
      const std::string source = row.source.toStdString();
      // A row deleted earlier still holds the unique asset-day-source slot:
      // its id is reused (and revived), never a second row.
      const std::optional<db::QuoteRecord> any = quotes.findByAssetDaySource(s, asset->id, at, source, true);
      // A deleted row counts as absent when the status is chosen, so its line is planned as create
      // or conflict, while its id is still passed on.
      const std::optional<db::QuoteRecord> existing = any && !any->deletedAt ? any : std::nullopt;
      const std::optional<db::QuoteRecord> latest = quotes.latestForAssetBefore(s, asset->id, at);
      row.assetId = asset->id;
      if (any) row.existingId = any->id;
      if (row.currency.isEmpty()) row.currency = QString::fromStdString(asset->quoteCurrency);
      // Applies when this slot has no live row but the latest quote falls on the same local date
      // at another price. If that quote is 10, importing 11 is a conflict and importing 10 is a
      // create.
      if (!existing && latest &&
          QDateTime::fromSecsSinceEpoch(latest->day.seconds()).date() == day->toLocalTime().date() &&
          latest->close != *close) {
        row.status = QuoteImportStatus::conflict;
        row.message = QStringLiteral("同日已有 ") + QString::fromStdString(latest->source) + QStringLiteral(" 的不同报价");
      } else if (existing) {
        // Only the price is compared: the same close with a different currency is still skipped.
        row.status = existing->close != *close ? QuoteImportStatus::update : QuoteImportStatus::skip;
      } else {
        row.status = QuoteImportStatus::create;
      }
      out.push_back(std::move(row));
    }
    return out;
  };
  co_return co_await db_->run(std::move(job));
}

QCoro::Task<int> QuoteImportService::commit(std::vector<QuoteImportRow> rows) const {
  const db::UnixTime now = db::UnixTime::now();
  std::vector<db::QuoteRecordsCompanion> writes;
  std::vector<std::string> ids;
  for (const QuoteImportRow& row : rows) {
    if (!isActionable(row)) continue;
    // Reusing the id found by the preview directs the write at the existing row; a new quote gets
    // a random id.
    const std::string id = row.existingId.value_or(QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString());
    auto c = db::QuoteRecordsCompanion::insert(id, *row.assetId, unixOf(row.day), row.close,
                                               row.currency.toStdString(), now);
    c.source = row.source.toStdString();
    // Revives a row deleted earlier.
    c.deletedAt = std::nullopt;
    writes.push_back(std::move(c));
    ids.push_back(id);
  }
  if (!writes.empty()) {
    // The rows are copied in, not moved, because their number is still needed for the log and the
    // result.
    auto write = [db = db_.get(), outbox = outbox_, writes, ids](db::DatabaseSession& s) {
      db::quoteDao(*db).upsertAll(s, writes);
      for (const std::string& id : ids) {
        const db::SqlValue args[] = {id};
        // Read back once the whole batch is written, so the outbox receives the rows as stored.
        for (const db::QuoteRecord& stored : s.select(db::QuoteRecordsTable(), "WHERE id = ?", args)) {
          outbox->recordManualQuote(s, stored);
        }
      }
    };
    co_await outbox_->transaction(std::move(write));
    // Runs after the transaction, so a failed rebuild is only logged and the imported quotes stay.
    std::optional<QString> rebuildError;
    try {
      co_await QuoteReconciliationService(db_).rebuild();
    } catch (const std::exception& e) {
      rebuildError = QString::fromUtf8(e.what());
    }
    if (rebuildError && logger_) logger_->warning(QStringLiteral("[行情导入] 冲突重建失败 | ") + *rebuildError);
  }
  if (logger_) {
    logger_->info(QStringLiteral("[行情导入] 写入=") + QString::number(writes.size()) + QStringLiteral(" | 总行数=") +
                  QString::number(rows.size()));
  }
  co_return static_cast<int>(writes.size());
}

}  // namespace cindral::quotes
