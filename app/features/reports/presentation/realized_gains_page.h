/*
 * Declares the view model that hands a realised-gains report to QML, and the list model for its
 * rows. Both hold the same report through shared pointers, so a new one is swapped in without
 * copying rows. The view model keeps finished values for the page and announces them with a single
 * signal, changed(), while row texts are made on request. Invokable methods write choices to the
 * providers, and the results come back through subscriptions.
 */
#pragma once
// The realised-gains page: year and account filters, the summary card, the
// grouping, the group lines and every disposal (a virtualised list that
// formats only the rows shown), and the CSV download. Every choice lives in
// the realised-gains providers, so it outlasts the page.

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/database/tables/account_records.h"
#include "features/reports/domain/realized_gains.h"
#include "features/reports/presentation/report_services.h"

namespace cindral {
// Declared only, so subs_ holds pointers to an incomplete type here; the destructor therefore has
// to be defined in the .cpp, where the type is complete.
class ProviderContainer;
class ProviderSubscription;
}  // namespace cindral

namespace cindral::reports {

inline constexpr const char* kRealizedGainsPageUrl =
    "qrc:/cindral/features/reports/presentation/RealizedGainsPage.qml";

// The file's bytes: the UTF-8 byte-order mark and the CSV text of the rows.
QByteArray realizedGainsCsvBytes(const RealizedGainsReport& report);
// "cindral-realized-gains-" + milliseconds since 1970 + ".csv".
QString realizedGainsFileName(qint64 nowMs);

// A flat, read-only list over a shared report; a null report counts as no rows.
class RealizedRowsModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  // Starts above Qt::UserRole (256), so the values 257 to 259 stay clear of Qt's own roles. QML
  // uses the names from roleNames(), which have to match the delegate's.
  enum Role { TitleRole = Qt::UserRole + 1, SubtitleRole, AmountRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void reset(std::shared_ptr<const RealizedGainsReport> report);

 private:
  std::shared_ptr<const RealizedGainsReport> report_;
};

// rows and bridge are constant because the pointers stay the same for the object's life; new rows
// are announced by the model's reset, the other properties by changed().
class RealizedGainsViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QVariantList yearChips READ yearChips NOTIFY changed)
  Q_PROPERTY(bool allYearsSelected READ allYearsSelected NOTIFY changed)
  Q_PROPERTY(bool showAccountSelector READ showAccountSelector NOTIFY changed)
  Q_PROPERTY(QStringList accountLabels READ accountLabels NOTIFY changed)
  Q_PROPERTY(int accountIndex READ accountIndex NOTIFY changed)
  Q_PROPERTY(QVariantList summaryMetrics READ summaryMetrics NOTIFY changed)
  Q_PROPERTY(QVariantList currencyLines READ currencyLines NOTIFY changed)
  Q_PROPERTY(bool missingFx READ missingFx NOTIFY changed)
  Q_PROPERTY(QStringList groupingLabels READ groupingLabels NOTIFY changed)
  Q_PROPERTY(int groupingIndex READ groupingIndex NOTIFY changed)
  Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  // The scope is kept by reference and has to outlive this object. A bridge without a parent is
  // taken over.
  RealizedGainsViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge = nullptr,
                         QObject* parent = nullptr);
  ~RealizedGainsViewModel() override;

  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  bool hasReport() const { return report_ != nullptr; }
  // False without a report, so the page can tell "no disposals" from "nothing loaded".
  bool empty() const { return report_ && report_->rows.empty(); }
  QVariantList yearChips() const { return yearChips_; }
  bool allYearsSelected() const;
  // With a single account the filter would change nothing.
  bool showAccountSelector() const { return accounts_.size() > 1; }
  QStringList accountLabels() const;
  int accountIndex() const;
  QVariantList summaryMetrics() const { return summaryMetrics_; }
  QVariantList currencyLines() const { return currencyLines_; }
  bool missingFx() const { return report_ && report_->missingFx; }
  QStringList groupingLabels() const;
  int groupingIndex() const;
  QVariantList groups() const { return groups_; }
  QAbstractItemModel* rows() const;
  const RealizedRowsModel& rowsModel() const { return *rows_; }
  QObject* bridge() const { return bridge_; }

  Q_INVOKABLE void chooseAllYears();
  Q_INVOKABLE void chooseYear(int year);
  Q_INVOKABLE void setAccountIndex(int index);
  Q_INVOKABLE void setGroupingIndex(int index);
  Q_INVOKABLE void exportCsv();
  Q_INVOKABLE void retry();
  // The running export, for tests; done when nothing runs.
  QCoro::Task<void> runExport();

 signals:
  // Shared by all the changing properties, so each emission makes QML read every bound one again.
  void changed();

 private:
  void rebuild();

  ProviderContainer& scope_;
  ReportServices services_;
  QObject* bridge_;
  // A child of this object, deleted by Qt's parent rule.
  RealizedRowsModel* rows_;
  std::vector<std::unique_ptr<ProviderSubscription>> subs_;
  // Set to false by the destructor; a running export holds a copy and checks it before it shows a
  // message.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  // True from the start, so the page does not look empty before the first state arrives.
  bool loading_ = true;
  QString error_;
  std::shared_ptr<const RealizedGainsReport> report_;
  // The order gives the selector its indexes, shifted by one for "all accounts".
  std::vector<db::AccountRecord> accounts_;
  QVariantList yearChips_;
  QVariantList summaryMetrics_;
  QVariantList currencyLines_;
  QVariantList groups_;
};

// The result has no parent, so the caller has to take ownership.
QObject* makeRealizedGainsViewModel(ProviderContainer& scope);

}  // namespace cindral::reports
