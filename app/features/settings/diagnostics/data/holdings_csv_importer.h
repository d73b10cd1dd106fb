#pragma once
// The holdings CSV import: positions and cash or liability balances of many
// accounts and days, one line each, into the holdings snapshots. The whole
// file is one transaction with its sync records: a failure leaves nothing.

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <QCoroTask>

#include <memory>
#include <string>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "core/providers/providers.h"

namespace cindral::db {
class AppDatabase;
}
namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::diagnostics {

// The cells of one line: a double quote anywhere toggles quoting, two inside
// quotes give one, commas outside quotes separate; never empty.
QStringList splitCsvLine(QStringView line);

struct HoldingsImportOutcome {
  int imported = 0;
  QStringList issues;                   // "<line>: <reason>"
  std::vector<std::string> snapshotIds;  // touched, first touch first
};

class HoldingsCsvImporter {
 public:
  HoldingsCsvImporter(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<const sync::SyncOutboxService> outbox)
      : database_(std::move(database)), outbox_(std::move(outbox)) {}

  // `accounts`: the active accounts; `assets`: every asset. Errors propagate
  // and leave the database as it was.
  QCoro::Task<HoldingsImportOutcome> import(QByteArray bytes, std::vector<db::AccountRecord> accounts,
                                            std::vector<db::AssetRecord> assets) const;

 private:
  std::shared_ptr<db::AppDatabase> database_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
};

// "Imported 3 rows, 2 issues".
QString holdingsImportMessage(const HoldingsImportOutcome& outcome);

// After a holdings write: the holdings data, the snapshot list, the kernel
// result and the portfolio summary recompute.
void refreshHoldings(ProviderContainer& scope);

}  // namespace cindral::diagnostics
