#pragma once
// The hub of the data tools: the self-checks (network, database, market-data
// sources), the projection health card, quote freshness, clearing the
// projection cache, and the rows that lead to the data pages.

#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <vector>

#include <qcoro/qcorotask.h>

#include "core/providers/providers.h"

namespace cindral::projection {
class ProjectionStatusModel;
}
namespace cindral::portfolio {
struct FreshnessReport;
}

namespace cindral::diagnostics {

// The freshness dialog's lines: stale accounts, then stale assets, each
// "<label>: <id> · <days or ->d".
QStringList freshnessLines(const portfolio::FreshnessReport& report);

class DiagnosticsSectionViewModel : public QObject {
  Q_OBJECT
  // One map per row: key, kind ("row" or "card"), title, subtitle, icon,
  // chevron, busy.
  Q_PROPERTY(QVariantList rows READ rows NOTIFY rowsChanged)
  Q_PROPERTY(QObject* projectionStatus READ projectionStatus CONSTANT)

 public:
  explicit DiagnosticsSectionViewModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~DiagnosticsSectionViewModel() override;

  QVariantList rows() const;
  QObject* projectionStatus() const;
  bool networkRunning() const { return networkRunning_; }
  bool databaseRunning() const { return databaseRunning_; }
  bool sourcesRunning() const { return sourcesRunning_; }
  bool freshnessLoaded() const { return freshness_ != nullptr; }

  // A tap on the row of the key; busy rows ignore it.
  Q_INVOKABLE void activate(const QString& key);

  QCoro::Task<void> runNetworkCheck();
  QCoro::Task<void> runDatabaseCheck();
  QCoro::Task<void> runSourceTest();
  QCoro::Task<void> clearProjectionCache();
  // Nothing until the report is there.
  void openFreshness();

 signals:
  void rowsChanged();
  void snackbarRequested(const QString& message, bool isError);
  void routeRequested(const QString& path);
  void freshnessDialogRequested(const QString& title, const QStringList& lines, const QString& emptyText);
  // One map per source as the shared source health list takes them:
  // id, reachable, detail, error.
  void sourceTestDialogRequested(const QString& title, const QVariantList& sources);

 private:
  ProviderContainer& scope_;
  projection::ProjectionStatusModel* status_;
  std::shared_ptr<const portfolio::FreshnessReport> freshness_;
  bool networkRunning_ = false;
  bool databaseRunning_ = false;
  bool sourcesRunning_ = false;
  std::vector<ProviderSubscription> subscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::diagnostics
