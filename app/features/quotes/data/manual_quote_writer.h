#pragma once
// Hand-made quote writes of the quote edit dialog: save (insert or update
// by id) and delete, each recorded in the sync outbox in the same
// transaction so the change reaches the user's other devices. The asset
// repository takes this role once it exists; the arguments are its own.

#include <QCoroTask>
#include <QDateTime>

#include <memory>
#include <optional>
#include <string>

#include "core/database/app_database.h"
#include "core/database/unix_time.h"
#include "core/money/decimal.h"

namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::quotes {

class ManualQuoteWriter {
 public:
  virtual ~ManualQuoteWriter() = default;
  // No id: the deterministic manual-quote id of asset, day and source.
  virtual QCoro::Task<void> saveManualQuote(std::string assetId, Decimal close, std::optional<db::UnixTime> createdAt,
                                            std::string currency, QDateTime day, std::optional<std::string> id,
                                            std::string source) = 0;
  virtual QCoro::Task<void> deleteManualQuote(std::string id) = 0;
};

class OutboxManualQuoteWriter final : public ManualQuoteWriter {
 public:
  explicit OutboxManualQuoteWriter(std::shared_ptr<db::AppDatabase> database);
  ~OutboxManualQuoteWriter() override;

  QCoro::Task<void> saveManualQuote(std::string assetId, Decimal close, std::optional<db::UnixTime> createdAt,
                                    std::string currency, QDateTime day, std::optional<std::string> id,
                                    std::string source) override;
  QCoro::Task<void> deleteManualQuote(std::string id) override;

 private:
  std::shared_ptr<db::AppDatabase> db_;
  std::shared_ptr<sync::SyncOutboxService> outbox_;
};

}  // namespace cindral::quotes
