#pragma once
// The recorded runs of the CSV activity import, and one run's rows with
// their actions: show the stored draft, edit a rejected row and import it
// again, force a row skipped as a duplicate.

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/database/tables/account_records.h"
#include "core/database/tables/import_issue_records.h"
#include "core/database/tables/import_run_records.h"
#include "core/database/tables/import_run_row_records.h"
#include "core/money/decimal.h"
#include "core/providers/providers.h"

namespace cindral::diagnostics {

class VariantRowsModel;

// Trimmed; empty gives none, text that is no decimal too.
std::optional<Decimal> decimalOrNull(const QString& text);

class ImportHistoryViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  // Rows: runId, icon, title, subtitle, status.
  Q_PROPERTY(QAbstractItemModel* runs READ runs CONSTANT)

 public:
  explicit ImportHistoryViewModel(ProviderContainer& scope, QObject* parent = nullptr);

  QString status() const { return status_; }
  QString errorText() const { return error_; }
  bool empty() const;
  QAbstractItemModel* runs() const;
  const VariantRowsModel& runRows() const { return *rows_; }

  Q_INVOKABLE void retry();
  // "/settings/imports/<id>".
  Q_INVOKABLE QString runLocation(int row) const;

 signals:
  void changed();

 private:
  ProviderContainer& scope_;
  QString status_ = QStringLiteral("loading");
  QString error_;
  VariantRowsModel* rows_;
  ProviderSubscription subscription_;
};

class ImportRunDetailViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  // Rows: icon, title, subtitle, action ("force", "edit" or ""), actionText, hasDraft.
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

 public:
  ImportRunDetailViewModel(ProviderContainer& scope, std::string runId, QObject* parent = nullptr);
  ~ImportRunDetailViewModel() override;

  QString status() const { return status_; }
  QString errorText() const { return error_; }
  bool empty() const;
  QAbstractItemModel* rows() const;
  const VariantRowsModel& rowList() const { return *list_; }

  Q_INVOKABLE void retry();
  // The draft's label and value pairs; nothing for a row without a draft object.
  Q_INVOKABLE void showDetails(int row);
  // The edit dialog's fields (key, label, value) of a rejected row's draft.
  Q_INVOKABLE QVariantList editFields(int row) const;
  // `values`: the dialog's texts by key.
  Q_INVOKABLE void editAndRetry(int row, const QVariantMap& values) { std::ignore = runEditAndRetry(row, values); }
  Q_INVOKABLE void forceImport(int row) { std::ignore = runForceImport(row); }
  // The action button of a row.
  Q_INVOKABLE void act(int row);
  // The rows keep texts made when the data came: made again in the new
  // language (the router calls this on a language change).
  Q_INVOKABLE void retranslate() { showRows(); }

  QVariantList detailPairs(int row) const;
  QCoro::Task<void> runEditAndRetry(int row, QVariantMap values);
  QCoro::Task<void> runForceImport(int row);

 signals:
  void changed();
  void snackbarRequested(const QString& message, bool isError);
  // One map per pair: label, value.
  void detailsRequested(const QString& title, const QVariantList& pairs);
  void editRequested(int row, const QString& title, const QVariantList& fields);

 private:
  void invalidateAfterWrite();
  void showRows();

  ProviderContainer& scope_;
  std::string runId_;
  QString status_ = QStringLiteral("loading");
  QString error_;
  std::vector<db::ImportRunRowRecord> rows_;
  std::vector<db::ImportIssueRecord> issues_;
  std::optional<db::ImportRunRecord> run_;
  std::vector<db::AccountRecord> accounts_;
  VariantRowsModel* list_;
  std::vector<ProviderSubscription> subscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::diagnostics
