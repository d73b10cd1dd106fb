#pragma once
// The health center: the findings of the data-health check that are not
// ignored, each with its kind's label and icon, a one-tap fix where the kind
// has one, and an ignore button.

#include <QAbstractListModel>
#include <QObject>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/providers/providers.h"
#include "features/portfolio/domain/health_report.h"

namespace cindral {
class AppLocalizations;
}

namespace cindral::diagnostics {

enum class HealthFix : std::uint8_t {
  none,
  quoteSync,
  projectionRebuild,
  profileSync,
  profileSyncThenBackfill,
  taxonomyRepair,
  fxAssetThenQuoteSync,
  openRoute,
};

struct HealthKindInfo {
  const char* name;   // the kind's words in the log and the tests ("stale quote")
  const char* icon;   // Material icon name
  HealthFix fix;
  const char* route;  // for openRoute
  bool recheckAfterRoute;
};

const HealthKindInfo& healthKindInfo(kernel::HealthIssueKind kind);
// The row's title and its detail line in the table's language; the detail
// names the finding's subject, the check's own sentence stays in the log.
QString healthKindLabel(const AppLocalizations& texts, kernel::HealthIssueKind kind);
QString healthIssueDetail(const AppLocalizations& texts, const kernel::HealthIssue& issue);
// "/settings/cash-audit?account=<id>" for a negative-cash finding, else the
// kind's route.
QString healthFixRoute(const kernel::HealthIssue& issue);

// What the fixes call; the default runs the app's services.
class HealthFixServices {
 public:
  struct FxAssetRequest {
    std::string symbol;  // "EUR/CHF", also the name
    std::string quoteCurrency;
    friend bool operator==(const FxAssetRequest&, const FxAssetRequest&) = default;
  };
  virtual ~HealthFixServices() = default;
  virtual QCoro::Task<void> syncQuotes() = 0;
  virtual QCoro::Task<void> rebuildProjection() = 0;
  virtual QCoro::Task<void> syncProfiles() = 0;
  virtual QCoro::Task<void> backfillTaxonomy() = 0;
  virtual QCoro::Task<void> repairTaxonomy() = 0;
  virtual QCoro::Task<void> findOrCreateFxAsset(FxAssetRequest request) = 0;
  virtual QCoro::Task<void> ignore(kernel::HealthIssue issue) = 0;
  virtual QCoro::Task<void> clearIgnored() = 0;
  // The base-currency setting, "USD" while it has none.
  virtual std::string baseCurrency() = 0;
};
std::shared_ptr<HealthFixServices> appHealthFixServices(ProviderContainer& scope);

class HealthRowsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role { SummaryRole = Qt::UserRole + 1, KindRole, LabelRole, IconRole, MessageRole, DayRole, HasFixRole };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;
  void reset(QString summary, std::vector<kernel::HealthIssue> issues);
  const kernel::HealthIssue* issueAt(int row) const;

 private:
  QString summary_;
  std::vector<kernel::HealthIssue> issues_;
};

class HealthPageViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString status READ status NOTIFY changed)  // "loading", "error" or "data"
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool healthy READ healthy NOTIFY changed)
  Q_PROPERTY(QString checkedAtText READ checkedAtText NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

 public:
  HealthPageViewModel(ProviderContainer& scope, std::shared_ptr<HealthFixServices> services,
                      QObject* parent = nullptr);
  ~HealthPageViewModel() override;

  QString status() const { return status_; }
  QString errorText() const { return error_; }
  bool healthy() const { return status_ == QLatin1String("data") && rows_->rowCount() == 0; }
  // "Checked at 2025-03-01".
  QString checkedAtText() const { return checkedAt_; }
  QAbstractItemModel* rows() const { return rows_; }
  const HealthRowsModel& rowsModel() const { return *rows_; }

  Q_INVOKABLE void refresh();
  Q_INVOKABLE void rebuild() { std::ignore = runRebuild(); }
  Q_INVOKABLE void clearIgnored() { std::ignore = runClearIgnored(); }
  Q_INVOKABLE void ignore(int row) { std::ignore = runIgnore(row); }
  Q_INVOKABLE void fix(int row) { std::ignore = runFix(row); }
  // The page is shown again after a route fix pushed another page.
  Q_INVOKABLE void returnedFromRoute();

  QCoro::Task<void> runRebuild();
  QCoro::Task<void> runClearIgnored();
  QCoro::Task<void> runIgnore(int row);
  QCoro::Task<void> runFix(int row);

 signals:
  void changed();
  void snackbarRequested(const QString& message, bool isError);
  void routeRequested(const QString& path);

 private:
  void apply(const AsyncValue<kernel::HealthReport>& value);
  void invalidateReport();

  ProviderContainer& scope_;
  std::shared_ptr<HealthFixServices> services_;
  HealthRowsModel* rows_;
  QString status_ = QStringLiteral("loading");
  QString error_;
  QString checkedAt_;
  // The route fix waiting for the user to come back, and whether it rechecks.
  std::optional<bool> pendingRoute_;
  ProviderSubscription subscription_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::diagnostics
