#pragma once
// Manual quote CSV import: a preview that matches each line to an asset and
// plans what to do with it, and a commit that writes the actionable rows
// with their sync-outbox records in one transaction.
//
// Columns by position: symbol, date, close, currency (optional), source
// (optional, "import" when absent). A first line naming "symbol" or "date"
// is a header.

#include <QByteArray>
#include <QCoroTask>
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <vector>

#include "core/database/app_database.h"
#include "core/logging/app_logger.h"
#include "core/money/decimal.h"

namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::quotes {

enum class QuoteImportStatus { create, update, skip, conflict, invalid };

struct QuoteImportRow {
  QString symbol;
  QDateTime day;
  Decimal close;
  QString currency;
  QString source;
  std::optional<std::string> assetId;
  // The row of the same asset, day and source, deleted earlier or not.
  std::optional<std::string> existingId;
  QuoteImportStatus status = QuoteImportStatus::invalid;
  std::optional<QString> message;
  friend bool operator==(const QuoteImportRow&, const QuoteImportRow&) = default;
};

// Rows the commit writes: create, update and conflict.
bool isActionable(const QuoteImportRow& row);

// The cells of one CSV line: commas outside double quotes split, "" inside
// quotes is one quote, every cell trimmed.
QStringList splitCsvLine(const QString& line);

class QuoteImportService {
 public:
  QuoteImportService(std::shared_ptr<db::AppDatabase> database, std::optional<AppLogger> logger = std::nullopt);
  ~QuoteImportService();

  QCoro::Task<std::vector<QuoteImportRow>> preview(QByteArray bytes) const;
  // The number of quote rows written.
  QCoro::Task<int> commit(std::vector<QuoteImportRow> rows) const;

 private:
  std::shared_ptr<db::AppDatabase> db_;
  std::optional<AppLogger> logger_;
  std::shared_ptr<sync::SyncOutboxService> outbox_;
};

}  // namespace cindral::quotes
