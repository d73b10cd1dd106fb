#pragma once
// The holdings snapshots page (list, open, delete, add an entry, import a
// CSV file) with its two dialogs: one snapshot's positions and balances,
// and the entry form that adds or edits one of them.

#include <QAbstractItemModel>
#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/holdings_snapshot_records.h"
#include "core/database/tables/snapshot_balance_records.h"
#include "core/database/tables/snapshot_position_records.h"
#include "core/logging/app_logger.h"
#include "core/providers/providers.h"

namespace cindral::diagnostics {

class HoldingsEntryWriter;
class VariantRowsModel;

// The entry form. Invalid input is not reported: save does nothing until
// the value is valid.
class HoldingEntryViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool editing READ editing CONSTANT)
  Q_PROPERTY(bool chooseAccount READ chooseAccount CONSTANT)
  Q_PROPERTY(bool showDate READ showDate CONSTANT)
  Q_PROPERTY(QStringList accountLabels READ accountLabels CONSTANT)
  Q_PROPERTY(int accountIndex READ accountIndex WRITE setAccountIndex NOTIFY changed)
  Q_PROPERTY(QDate date READ date NOTIFY changed)
  Q_PROPERTY(QString dateText READ dateText NOTIFY changed)
  Q_PROPERTY(QStringList kindLabels READ kindLabels CONSTANT)
  Q_PROPERTY(int kindIndex READ kindIndex WRITE setKindIndex NOTIFY changed)
  Q_PROPERTY(bool isPosition READ isPosition NOTIFY changed)
  Q_PROPERTY(QStringList assetLabels READ assetLabels CONSTANT)
  Q_PROPERTY(int assetIndex READ assetIndex WRITE setAssetIndex NOTIFY changed)
  Q_PROPERTY(QStringList currencies READ currencies NOTIFY changed)
  Q_PROPERTY(int currencyIndex READ currencyIndex WRITE setCurrencyIndex NOTIFY changed)
  Q_PROPERTY(bool currencyEnabled READ isCurrencyEnabled NOTIFY changed)
  Q_PROPERTY(QString quantityText MEMBER quantityText_ NOTIFY changed)
  Q_PROPERTY(QString costBasisText MEMBER costBasisText_ NOTIFY changed)
  Q_PROPERTY(QString amountText MEMBER amountText_ NOTIFY changed)
  Q_PROPERTY(QString labelText MEMBER labelText_ NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)

 public:
  struct Inputs {
    std::vector<db::AccountRecord> accounts;
    std::vector<db::AssetRecord> assets;
    std::optional<db::HoldingsSnapshotRecord> snapshot;
    std::optional<db::SnapshotPositionRecord> position;
    std::optional<db::SnapshotBalanceRecord> balance;
    bool chooseAccount = false;
  };

  HoldingEntryViewModel(std::shared_ptr<const HoldingsEntryWriter> writer, const AppLogger& logger, Inputs inputs,
                        QDate today, QObject* parent = nullptr);
  ~HoldingEntryViewModel() override;

  QString title() const;
  bool editing() const { return editing_; }
  bool chooseAccount() const { return in_.chooseAccount; }
  bool showDate() const { return !in_.snapshot.has_value(); }
  QStringList accountLabels() const;
  int accountIndex() const;
  void setAccountIndex(int index);
  QDate date() const { return date_; }
  QString dateText() const;
  QStringList kindLabels() const;
  int kindIndex() const;
  void setKindIndex(int index);
  bool isPosition() const { return kind_ == "position"; }
  QStringList assetLabels() const;
  int assetIndex() const;
  void setAssetIndex(int index);
  QStringList currencies() const;
  int currencyIndex() const;
  void setCurrencyIndex(int index);
  bool isCurrencyEnabled() const { return !isPosition(); }
  bool busy() const { return busy_; }
  const std::string& kind() const { return kind_; }
  const std::string& currency() const { return currency_; }
  const std::string& accountId() const { return accountId_; }

  Q_INVOKABLE void setDate(QDate day);
  Q_INVOKABLE void save() { std::ignore = runSave(); }
  Q_INVOKABLE void cancel();

  // True once written; false (and nothing written) for invalid input or a
  // failed write, which is logged.
  QCoro::Task<bool> runSave();

 signals:
  void changed();
  // saved: true after a save, false after cancel.
  void finished(bool saved);

 private:
  std::shared_ptr<const HoldingsEntryWriter> writer_;
  AppLogger logger_;
  Inputs in_;
  bool editing_;
  std::string accountId_;
  QDate date_;
  std::string kind_;
  std::string assetId_;
  std::string currency_;
  QString quantityText_, costBasisText_, amountText_, labelText_;
  bool busy_ = false;
  bool done_ = false;  // finished once; a later close is no cancel
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// One snapshot's positions and balances. Without its account (archived or
// unknown) it still lists and deletes, but adds and edits nothing.
class SnapshotDetailViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(bool canAdd READ canAdd NOTIFY changed)
  // Rows: entryKind ("position" or "balance"), iconName, title, subtitle, trailing.
  Q_PROPERTY(QAbstractItemModel* entries READ entries CONSTANT)

 public:
  SnapshotDetailViewModel(ProviderContainer& scope, db::HoldingsSnapshotRecord snapshot,
                          std::optional<db::AccountRecord> account, std::vector<db::AssetRecord> assets,
                          QObject* parent = nullptr);
  ~SnapshotDetailViewModel() override;

  QString title() const;
  bool loading() const { return loading_; }
  bool empty() const { return !loading_ && positions_.empty() && balances_.empty(); }
  bool canAdd() const { return !loading_ && account_.has_value(); }
  QAbstractItemModel* entries() const;
  const VariantRowsModel& entryRows() const { return *rows_; }

  // The entry form, or nothing without the account.
  Q_INVOKABLE cindral::diagnostics::HoldingEntryViewModel* addEntry();
  Q_INVOKABLE cindral::diagnostics::HoldingEntryViewModel* editEntry(int row);
  Q_INVOKABLE void deleteEntry(int row) { std::ignore = runDelete(row); }
  Q_INVOKABLE void close() { emit finished(); }

  QCoro::Task<void> load();
  QCoro::Task<void> runDelete(int row);

 signals:
  void changed();
  void finished();

 private:
  HoldingEntryViewModel* openEntry(std::vector<db::AssetRecord> assets, std::optional<db::SnapshotPositionRecord> p,
                                   std::optional<db::SnapshotBalanceRecord> b);
  void showRows();

  ProviderContainer& scope_;
  db::HoldingsSnapshotRecord snapshot_;
  std::optional<db::AccountRecord> account_;
  std::vector<db::AssetRecord> assets_;
  std::vector<db::SnapshotPositionRecord> positions_;
  std::vector<db::SnapshotBalanceRecord> balances_;
  bool loading_ = true;
  VariantRowsModel* rows_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class HoldingsSnapshotsViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  // Rows: snapshotId, title, subtitle.
  Q_PROPERTY(QAbstractItemModel* snapshots READ snapshots CONSTANT)

 public:
  explicit HoldingsSnapshotsViewModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~HoldingsSnapshotsViewModel() override;

  QString status() const { return status_; }
  QString errorText() const { return error_; }
  bool empty() const;
  QAbstractItemModel* snapshots() const;
  const VariantRowsModel& snapshotRows() const { return *rows_; }

  Q_INVOKABLE void retry();
  Q_INVOKABLE cindral::diagnostics::SnapshotDetailViewModel* openSnapshot(int row);
  // Nothing, and the empty text as a message, without an active account.
  Q_INVOKABLE cindral::diagnostics::HoldingEntryViewModel* addEntry();
  // After the confirmation.
  Q_INVOKABLE void deleteSnapshot(int row) { std::ignore = runDelete(row); }
  Q_INVOKABLE void importCsv() { std::ignore = runImport(); }
  // The rows keep texts made when the data came: made again in the new
  // language (the router calls this on a language change).
  Q_INVOKABLE void retranslate() { showRows(); }

  QCoro::Task<void> runDelete(int row);
  QCoro::Task<void> runImport();

 signals:
  void changed();
  void snackbarRequested(const QString& message, bool isError);

 private:
  void showRows();

  ProviderContainer& scope_;
  QString status_ = QStringLiteral("loading");
  QString error_;
  std::vector<db::HoldingsSnapshotRecord> list_;
  std::vector<db::AccountRecord> accounts_;
  std::vector<db::AssetRecord> assets_;
  VariantRowsModel* rows_;
  std::vector<ProviderSubscription> subscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::diagnostics
