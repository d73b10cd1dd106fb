/*
 * Declares the object that QML binds to for the reports page, along with two free helpers and a
 * factory. Provider data is kept in private members, and the rebuild methods turn it into the
 * lists and maps that most getters simply hand out. No property can be written, so the page reads
 * properties and sends each choice back through an invokable method. Two signals split the
 * refresh: one for the two holdings lists, the other for everything else that can change.
 */
#pragma once
// The reports hub: summary, analytics with net worth, income and the
// allocation lines, taxonomy sections, the range selector with the
// performance and benchmark cards, the charges card and the holdings
// allocation. Every number is derived from the watched providers; the page
// writes only the range, account and profile choices and the benchmark.

#include <QDate>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "features/activities/data/activity_repository.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/reports/presentation/report_services.h"
#include "features/taxonomy/domain/taxonomy_allocation.h"

namespace cindral {
// A forward declaration is enough here because the class keeps only a reference to the container.
class ProviderContainer;
// Incomplete in this header although subs_ owns objects of this type, so the constructor and
// destructor must be defined where the full type is included.
class ProviderSubscription;
}  // namespace cindral
namespace cindral::kernel {
// A shared_ptr may hold an incomplete type, since its deleter is fixed when the pointer is
// created. Code that reads the comparison's fields needs the full definition.
struct BenchmarkComparison;
}

namespace cindral::reports {

// The string has to match the path under which the page is registered in the Qt resources; a
// mismatch shows up only when the page is loaded, not at build time.
inline constexpr const char* kReportsPageUrl = "qrc:/cindral/features/reports/presentation/ReportsPage.qml";

// The benchmark candidates: assets in order with more than one quote row
// (`multiQuoted`: their ids, sorted).
std::vector<const db::AssetRecord*> benchmarkCandidates(const std::vector<db::AssetRecord>& assets,
                                                        const std::vector<std::string>& multiQuoted);

// "/reports/allocation?group=<group>&key=<key>", both URI-encoded.
QString allocationRoute(const QString& group, const QString& key);

class ReportsHubViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QStringList profileLabels READ profileLabels NOTIFY changed)
  Q_PROPERTY(int profileIndex READ profileIndex NOTIFY changed)
  Q_PROPERTY(QVariantMap summaryCard READ summaryCard NOTIFY changed)
  Q_PROPERTY(bool hasKernelResult READ hasKernelResult NOTIFY changed)
  Q_PROPERTY(QVariantList analyticsMetrics READ analyticsMetrics NOTIFY changed)
  Q_PROPERTY(QVariantList links READ links NOTIFY changed)
  Q_PROPERTY(QVariantList allocationSections READ allocationSections NOTIFY changed)
  Q_PROPERTY(QVariantList taxonomySections READ taxonomySections NOTIFY changed)
  Q_PROPERTY(QStringList rangeLabels READ rangeLabels NOTIFY changed)
  Q_PROPERTY(int rangeIndex READ rangeIndex NOTIFY changed)
  Q_PROPERTY(bool hasCustomRange READ hasCustomRange NOTIFY changed)
  Q_PROPERTY(QDate pickerMinimum READ pickerMinimum CONSTANT)
  Q_PROPERTY(QDate pickerMaximum READ pickerMaximum NOTIFY changed)
  Q_PROPERTY(QDate pickerStart READ pickerStart NOTIFY changed)
  Q_PROPERTY(bool showAccountSelector READ showAccountSelector NOTIFY changed)
  Q_PROPERTY(QStringList accountLabels READ accountLabels NOTIFY changed)
  Q_PROPERTY(int accountIndex READ accountIndex NOTIFY changed)
  Q_PROPERTY(bool metricsLoading READ metricsLoading NOTIFY changed)
  Q_PROPERTY(QString metricsError READ metricsError NOTIFY changed)
  Q_PROPERTY(QVariantList performanceMetrics READ performanceMetrics NOTIFY changed)
  Q_PROPERTY(QString qualityText READ qualityText NOTIFY changed)
  Q_PROPERTY(bool qualityIsError READ qualityIsError NOTIFY changed)
  Q_PROPERTY(bool missingQuotes READ missingQuotes NOTIFY changed)
  Q_PROPERTY(QStringList benchmarkLabels READ benchmarkLabels NOTIFY changed)
  Q_PROPERTY(int benchmarkIndex READ benchmarkIndex NOTIFY changed)
  Q_PROPERTY(bool hasComparison READ hasComparison NOTIFY changed)
  Q_PROPERTY(QVariantList benchmarkMetrics READ benchmarkMetrics NOTIFY changed)
  Q_PROPERTY(QVariantMap benchmarkChart READ benchmarkChart NOTIFY changed)
  Q_PROPERTY(bool showCharges READ showCharges NOTIFY changed)
  Q_PROPERTY(QVariantList chargeMetrics READ chargeMetrics NOTIFY changed)
  Q_PROPERTY(QVariantList chargeLines READ chargeLines NOTIFY changed)
  // Their own signal: a list of thousands of rows is made again only when
  // the holdings change, not whenever another card's data arrives.
  Q_PROPERTY(QVariantList donutSlices READ donutSlices NOTIFY holdingsChanged)
  Q_PROPERTY(QVariantList holdingLines READ holdingLines NOTIFY holdingsChanged)
  Q_PROPERTY(QObject* selector READ selector CONSTANT)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  // The scope is kept by reference and must outlive this object. The bridge may be null, and
  // because its property is CONSTANT, QML will not notice if it is replaced after construction.
  ReportsHubViewModel(ProviderContainer& scope, ReportServices services, QObject* bridge = nullptr,
                      QObject* parent = nullptr);
  // Declared here but defined elsewhere: a destructor generated in this header would have to
  // delete ProviderSubscription while its type is still incomplete.
  ~ReportsHubViewModel() override;

  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  // False until a summary arrives, because the null check comes first. A null summary_ therefore
  // reads as "not known yet", and only a summary with zero holdings reads as empty.
  bool empty() const { return summary_ && summary_->holdings.empty(); }
  QStringList profileLabels() const;
  int profileIndex() const;
  QVariantMap summaryCard() const { return summaryCard_; }
  bool hasKernelResult() const { return result_ != nullptr; }
  QVariantList analyticsMetrics() const { return analyticsMetrics_; }
  QVariantList links() const { return links_; }
  QVariantList allocationSections() const { return allocationSections_; }
  QVariantList taxonomySections() const { return taxonomySections_; }
  QStringList rangeLabels() const;
  int rangeIndex() const;
  bool hasCustomRange() const;
  // A fixed lower bound, which is why the property can be CONSTANT while the upper bound has a
  // change signal.
  QDate pickerMinimum() const { return QDate(1900, 1, 1); }
  QDate pickerMaximum() const;
  QDate pickerStart() const;
  // A choice needs at least two accounts: with zero or one the selector stays hidden, with two it
  // appears.
  bool showAccountSelector() const { return accounts_.size() > 1; }
  QStringList accountLabels() const;
  int accountIndex() const;
  bool metricsLoading() const { return metricsLoading_; }
  QString metricsError() const { return metricsError_; }
  QVariantList performanceMetrics() const { return performanceMetrics_; }
  QString qualityText() const { return qualityText_; }
  bool qualityIsError() const { return qualityIsError_; }
  bool missingQuotes() const { return missingQuotes_; }
  QStringList benchmarkLabels() const;
  int benchmarkIndex() const;
  bool hasComparison() const { return comparison_ != nullptr; }
  QVariantList benchmarkMetrics() const { return benchmarkMetrics_; }
  QVariantMap benchmarkChart() const { return benchmarkChart_; }
  // Decided by the metrics alone. If chargeMetrics_ is empty the card is hidden, even when
  // chargeLines_ has rows.
  bool showCharges() const { return !chargeMetrics_.isEmpty(); }
  QVariantList chargeMetrics() const { return chargeMetrics_; }
  QVariantList chargeLines() const { return chargeLines_; }
  QVariantList donutSlices() const { return donutSlices_; }
  QVariantList holdingLines() const { return holdingLines_; }
  QObject* selector() const { return selector_; }
  QObject* bridge() const { return bridge_; }

  // Builds the stored lines again in the current language.
  Q_INVOKABLE void retranslate() { rebuild(); }
  // The property has no WRITE accessor, so a control cannot bind both ways: it calls this method
  // and then follows profileIndex as it is announced by changed().
  Q_INVOKABLE void setProfileIndex(int index);
  Q_INVOKABLE void setRangeIndex(int index);
  // Both arguments have the same type, so swapping start and end still compiles; callers must keep
  // the order.
  Q_INVOKABLE void setCustomRange(const QDate& start, const QDate& end);
  Q_INVOKABLE void clearCustomRange();
  Q_INVOKABLE void setAccountIndex(int index);
  Q_INVOKABLE void setBenchmarkIndex(int index);
  Q_INVOKABLE void copyCharges();
  Q_INVOKABLE void open(const QString& route);
  Q_INVOKABLE void retry();
  Q_INVOKABLE void retryMetrics();

 signals:
  // One emission makes QML read again every bound property that names this signal, so the members
  // behind them should agree with each other before it is sent.
  void changed();
  // Must be emitted when donutSlices_ or holdingLines_ is replaced; changed() does not refresh
  // bindings to those two.
  void holdingsChanged();

 private:
  void rebuild();
  void rebuildAnalytics();
  void rebuildTaxonomy();
  void rebuildPerformance();
  void rebuildBenchmark();
  void rebuildCharges();
  void rebuildHoldings();
  // Being const, it cannot replace the stored lists. It writes to the caller's lists, whose
  // parameter names match the properties and not the members with a trailing underscore.
  void makeHoldingRows(QVariantList& donutSlices, QVariantList& holdingLines) const;
  // The pointers own nothing. Any that point into assets_ dangle once that vector is replaced or
  // grows, so use the result at once and do not store it.
  std::vector<const db::AssetRecord*> candidates() const;

  ProviderContainer& scope_;
  ReportServices services_;
  QObject* bridge_;
  QObject* selector_;
  // Owns the subscriptions: removing an element or clearing the vector destroys them.
  std::vector<std::unique_ptr<ProviderSubscription>> subs_;
  bool ready_ = false;
  // Starts true so that a page bound before the first data arrives shows loading and not an empty
  // report.
  bool loading_ = true;
  QString error_;
  std::shared_ptr<const kernel::PortfolioSummary> summary_;
  kernel::SharedKernelResult result_;
  // An empty optional means there are no metrics, which is different from metrics whose values are
  // zero.
  std::optional<kernel::PerformanceMetrics> metrics_;
  bool metricsLoading_ = true;
  QString metricsError_;
  std::vector<db::AccountRecord> accounts_;
  std::vector<db::AssetRecord> assets_;
  // Has to stay sorted, as benchmarkCandidates expects of its second argument.
  std::vector<std::string> multiQuoted_;
  activities::ChargeMetadataList chargeMetadata_;
  // Kept as an id while the page works with positions. If two candidates ahead of the chosen one
  // drop out, its position moves from 3 to 1 but the id still names the same asset.
  std::optional<std::string> benchmarkId_;
  std::vector<db::TaxonomyRecord> taxonomies_;
  std::vector<db::TaxonomyCategoryRecord> categories_;
  taxonomy::TaxonomyAssignmentMap assignments_;
  std::shared_ptr<const kernel::BenchmarkComparison> comparison_;
  QVariantMap summaryCard_;
  QVariantList analyticsMetrics_;
  QVariantList links_;
  QVariantList allocationSections_;
  QVariantList taxonomySections_;
  QVariantList performanceMetrics_;
  QString qualityText_;
  bool qualityIsError_ = false;
  bool missingQuotes_ = false;
  QVariantList benchmarkMetrics_;
  QVariantMap benchmarkChart_;
  QVariantList chargeMetrics_;
  QVariantList chargeLines_;
  // Not exposed as a property, so QML cannot read this text directly.
  QString chargeCsv_;
  QVariantList donutSlices_;
  QVariantList holdingLines_;
};

// Takes no parent, and the caller gets a plain QObject pointer. The scope must outlive the
// returned object.
QObject* makeReportsHubViewModel(ProviderContainer& scope);

}  // namespace cindral::reports
