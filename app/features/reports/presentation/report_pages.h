#pragma once
// The read-only report pages opened from the hub: income, net worth, the
// daily P&L calendar, account and symbol performance and the holdings
// behind one allocation slice. Each derives everything from the current
// kernel result (and, for some, one more provider) and stores nothing.

#include <QDate>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/asset_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/reports/presentation/report_services.h"
#include "features/taxonomy/domain/taxonomy_allocation.h"

namespace cindral {
class ProviderContainer;
class ProviderSubscription;
}  // namespace cindral
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::reports {

inline constexpr const char* kIncomePageUrl = "qrc:/cindral/features/reports/presentation/IncomePage.qml";
inline constexpr const char* kNetWorthPageUrl = "qrc:/cindral/features/reports/presentation/NetWorthPage.qml";
inline constexpr const char* kDailyPnlPageUrl = "qrc:/cindral/features/reports/presentation/DailyPnlPage.qml";
inline constexpr const char* kAccountPerformancePageUrl =
    "qrc:/cindral/features/reports/presentation/AccountPerformancePage.qml";
inline constexpr const char* kSymbolPerformancePageUrl =
    "qrc:/cindral/features/reports/presentation/SymbolPerformancePage.qml";
inline constexpr const char* kAllocationDetailPageUrl =
    "qrc:/cindral/features/reports/presentation/AllocationDetailPage.qml";

// Empty cells before the first of a month in a Sunday-first week.
int sundayFirstBlanks(const QDate& firstOfMonth);
// The month heading: the locale's year and full month name.
QString monthHeading(const QLocale& locale, const QDate& firstOfMonth);

// Whether a holding's asset falls in an allocation slice: "taxonomy:<id>"
// compares the assigned category ("unclassified" without one), the fixed
// groups compare the trimmed field ("unknown" when blank), as the hub's
// labels are made; any other group matches nothing.
bool allocationMatches(const std::string& group, const std::string& key, const kernel::KernelAsset& asset,
                       const taxonomy::TaxonomyAssignmentMap& assignments);

// Loading and error state of the kernel result and its retry.
class KernelReportViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  KernelReportViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge, QObject* parent);
  ~KernelReportViewModel() override;

  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  QObject* bridge() const { return bridge_; }
  Q_INVOKABLE void retry();

 signals:
  void changed();

 protected:
  // Subscribes to the kernel result; call at the end of the subclass's
  // constructor so the first rebuild sees its members.
  void start();
  virtual void rebuild() = 0;
  void keep(ProviderSubscription subscription);
  kernel::KernelDate today() const;

  ProviderContainer& scope_;
  ReportServices services_;
  kernel::SharedKernelResult result_;

 private:
  QObject* bridge_;
  std::vector<std::unique_ptr<ProviderSubscription>> subs_;
  bool loading_ = true;
  QString error_;
};

class IncomeReportViewModel final : public KernelReportViewModel {
  Q_OBJECT
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QVariantList metrics READ metrics NOTIFY changed)
  Q_PROPERTY(QVariantList months READ months NOTIFY changed)
  Q_PROPERTY(QVariantList currencies READ currencies NOTIFY changed)
  // Under the metrics: the currencies of income without a rate into the
  // base currency, which the sums leave out; empty otherwise.
  Q_PROPERTY(QString note READ note NOTIFY changed)
 public:
  IncomeReportViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge = nullptr,
                        QObject* parent = nullptr);
  bool empty() const { return empty_; }
  QVariantList metrics() const { return metrics_; }
  QVariantList months() const { return months_; }
  QVariantList currencies() const { return currencies_; }
  QString note() const { return note_; }

 private:
  void rebuild() override;
  bool empty_ = false;
  QVariantList metrics_, months_, currencies_;
  QString note_;
};

class NetWorthReportViewModel final : public KernelReportViewModel {
  Q_OBJECT
  Q_PROPERTY(QVariantList metrics READ metrics NOTIFY changed)
  Q_PROPERTY(bool hasHistory READ hasHistory NOTIFY changed)
  Q_PROPERTY(QVariantMap chart READ chart NOTIFY changed)
  Q_PROPERTY(QVariantList assetLines READ assetLines NOTIFY changed)
  Q_PROPERTY(QVariantList liabilityLines READ liabilityLines NOTIFY changed)
 public:
  NetWorthReportViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge = nullptr,
                          QObject* parent = nullptr);
  QVariantList metrics() const { return metrics_; }
  bool hasHistory() const { return !chart_.isEmpty(); }
  QVariantMap chart() const { return chart_; }
  QVariantList assetLines() const { return assetLines_; }
  QVariantList liabilityLines() const { return liabilityLines_; }

 private:
  void rebuild() override;
  QVariantList metrics_, assetLines_, liabilityLines_;
  QVariantMap chart_;
};

class DailyPnlReportViewModel final : public KernelReportViewModel {
  Q_OBJECT
  Q_PROPERTY(QString monthTitle READ monthTitle NOTIFY changed)
  Q_PROPERTY(QDate month READ month NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(int blanks READ blanks NOTIFY changed)
  Q_PROPERTY(QVariantList cells READ cells NOTIFY changed)
 public:
  DailyPnlReportViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge = nullptr,
                          QObject* parent = nullptr);
  QString monthTitle() const;
  QDate month() const { return month_; }
  bool empty() const { return empty_; }
  int blanks() const { return sundayFirstBlanks(month_); }
  // Leading blanks first ({"blank": true}), then one per day.
  QVariantList cells() const { return cells_; }
  Q_INVOKABLE void previousMonth();
  Q_INVOKABLE void nextMonth();

 private:
  void rebuild() override;
  QDate month_;
  bool empty_ = true;
  QVariantList cells_;
};

class AccountPerformanceViewModel final : public KernelReportViewModel {
  Q_OBJECT
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QVariantList lines READ lines NOTIFY changed)
 public:
  AccountPerformanceViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge = nullptr,
                              QObject* parent = nullptr);
  bool empty() const { return empty_; }
  QVariantList lines() const { return lines_; }

 private:
  void rebuild() override;
  bool empty_ = false;
  QVariantList lines_;
};

class SymbolPerformanceViewModel final : public KernelReportViewModel {
  Q_OBJECT
  Q_PROPERTY(QStringList assetLabels READ assetLabels NOTIFY changed)
  Q_PROPERTY(int assetIndex READ assetIndex NOTIFY changed)
  Q_PROPERTY(bool hasAsset READ hasAsset NOTIFY changed)
  Q_PROPERTY(QVariantList metrics READ metrics NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
 public:
  SymbolPerformanceViewModel(ProviderContainer& scope, ReportServices services,
                             QString (*assetDetail)(const QString& assetId), QObject* bridge = nullptr,
                             QObject* parent = nullptr);
  QStringList assetLabels() const;
  int assetIndex() const;
  bool hasAsset() const { return shownAsset() != nullptr; }
  QVariantList metrics() const { return metrics_; }
  // Why the metrics are dashes: too few quotes in the range; else empty.
  QString note() const { return note_; }
  Q_INVOKABLE void setAssetIndex(int index);
  Q_INVOKABLE void openAsset();

 private:
  void rebuild() override;
  const db::AssetRecord* shownAsset() const;
  QString (*assetDetail_)(const QString&);
  std::vector<db::AssetRecord> assets_;
  std::optional<std::string> chosen_;
  QVariantList metrics_;
  QString note_;
};

class AllocationDetailViewModel final : public KernelReportViewModel {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QVariantList lines READ lines NOTIFY changed)
 public:
  AllocationDetailViewModel(ProviderContainer& scope, ReportServices services, QString group, QString key,
                            QObject* bridge = nullptr, QObject* parent = nullptr);
  // The grouping and the slice in words: "Asset class · Cash".
  QString title() const;
  bool empty() const { return lines_.isEmpty(); }
  QVariantList lines() const { return lines_; }

 private:
  void rebuild() override;
  QString group_, key_;
  taxonomy::TaxonomyAssignmentMap assignments_;
  std::vector<db::TaxonomyRecord> taxonomies_;
  std::vector<db::TaxonomyCategoryRecord> categories_;
  QVariantList lines_;
};

QObject* makeIncomeViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeNetWorthViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeDailyPnlViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeAccountPerformanceViewModel(ProviderContainer& scope, const router::RouteMatch& match);
QObject* makeSymbolPerformanceViewModel(ProviderContainer& scope, QString (*assetDetail)(const QString&));
QObject* makeAllocationDetailViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::reports
