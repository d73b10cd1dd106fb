#pragma once
// The data-sync page's view model: the three rings (market, events, mail),
// the events card's lines, the snapshot rows' state and the progress dialog
// of a snapshot operation, all recomputed from the providers; the actions
// go through DataSyncPageFlow. Messages and confirmations go out through
// the page bridge.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <memory>
#include <vector>

#include "core/providers/providers.h"

namespace cindral {
class ProviderContainer;
class QmlPageBridge;
}  // namespace cindral

namespace cindral::sync {

class DataSyncPageFlow;
class SyncSnapshotService;

class DataSyncPageViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY changed)
  Q_PROPERTY(bool cloudRunning READ cloudRunning NOTIFY changed)
  Q_PROPERTY(bool marketRunning READ marketRunning NOTIFY changed)
  Q_PROPERTY(bool snapshotBusy READ snapshotBusy NOTIFY changed)
  Q_PROPERTY(bool snapshotRowsEnabled READ snapshotRowsEnabled NOTIFY changed)
  Q_PROPERTY(QVariantMap marketRing READ marketRing NOTIFY changed)
  Q_PROPERTY(QVariantMap eventsRing READ eventsRing NOTIFY changed)
  Q_PROPERTY(QVariantMap mailRing READ mailRing NOTIFY changed)
  Q_PROPERTY(QString marketDetail READ marketDetail NOTIFY changed)
  Q_PROPERTY(QString transferLine READ transferLine NOTIFY changed)
  Q_PROPERTY(QString cursorLine READ cursorLine NOTIFY changed)
  Q_PROPERTY(QString issueSummary READ issueSummary NOTIFY changed)
  // Why the last sync run failed (an event that stops the sync says which
  // and what to do); empty after a good run.
  Q_PROPERTY(QString syncErrorLine READ syncErrorLine NOTIFY changed)
  Q_PROPERTY(QString mailStatus READ mailStatus NOTIFY changed)
  Q_PROPERTY(bool hasReport READ hasReport NOTIFY changed)
  Q_PROPERTY(QString reportTime READ reportTime NOTIFY changed)
  Q_PROPERTY(QString reportSummary READ reportSummary NOTIFY changed)
  Q_PROPERTY(QVariantList reportItems READ reportItems NOTIFY changed)
  Q_PROPERTY(bool progressOpen READ progressOpen NOTIFY progressChanged)
  Q_PROPERTY(bool progressRestoring READ progressRestoring NOTIFY progressChanged)
  Q_PROPERTY(QString restorePhaseText READ restorePhaseText NOTIFY progressChanged)
  // 0..1 while an upload runs, -1 while it has no figure.
  Q_PROPERTY(double uploadProgress READ uploadProgress NOTIFY progressChanged)
  Q_PROPERTY(QString supportAddress READ supportAddress CONSTANT)

 public:
  DataSyncPageViewModel(ProviderContainer& scope, QmlPageBridge* bridge, QObject* parent = nullptr);
  ~DataSyncPageViewModel() override;

  QObject* bridge() const;
  bool signedIn() const { return signedIn_; }
  bool cloudRunning() const { return cloudRunning_; }
  bool marketRunning() const { return marketRunning_; }
  bool snapshotBusy() const { return snapshotBusy_; }
  bool snapshotRowsEnabled() const { return signedIn_ && !cloudRunning_ && !snapshotBusy_; }
  QVariantMap marketRing() const { return marketRing_; }
  QVariantMap eventsRing() const { return eventsRing_; }
  QVariantMap mailRing() const { return mailRing_; }
  QString marketDetail() const { return marketDetail_; }
  QString transferLine() const { return transferLine_; }
  QString cursorLine() const { return cursorLine_; }
  QString issueSummary() const { return issueSummary_; }
  QString syncErrorLine() const { return syncErrorLine_; }
  QString mailStatus() const { return mailStatus_; }
  bool hasReport() const { return hasReport_; }
  QString reportTime() const { return reportTime_; }
  QString reportSummary() const { return reportSummary_; }
  QVariantList reportItems() const { return reportItems_; }
  bool progressOpen() const { return progressOpen_; }
  bool progressRestoring() const { return progressRestoring_; }
  QString restorePhaseText() const;
  double uploadProgress() const;

  QString supportAddress() const;
  Q_INVOKABLE QVariantMap ringGeometry(double size, double iconScale) const;

  // The theme's colours the rings use; QML calls it on load and on a theme change.
  Q_INVOKABLE void setThemeColors(bool dark, const QColor& primary, const QColor& tertiary, const QColor& error,
                                  const QColor& outline, const QColor& surfaceContainerHighest);
  // Fetches the server figures again (the page calls it once it is shown).
  Q_INVOKABLE void refreshServerFigures();
  Q_INVOKABLE void syncNow();
  Q_INVOKABLE void createSnapshot();
  Q_INVOKABLE void restoreSnapshot();
  Q_INVOKABLE void cancelUpload();
  Q_INVOKABLE void syncMarket();

 signals:
  void changed();
  void progressChanged();

 private:
  void scheduleRefresh();
  void refresh();
  void watchSnapshotService();

  ProviderContainer& scope_;
  QPointer<QmlPageBridge> bridge_;
  std::unique_ptr<DataSyncPageFlow> flow_;
  std::vector<ProviderSubscription> subscriptions_;
  std::shared_ptr<SyncSnapshotService> snapshots_;
  QMetaObject::Connection userIdConnection_;
  bool refreshQueued_ = false;

  struct Colors;
  std::unique_ptr<Colors> colors_;

  bool signedIn_ = false;
  bool cloudRunning_ = false;
  bool marketRunning_ = false;
  bool snapshotBusy_ = false;
  QVariantMap marketRing_;
  QVariantMap eventsRing_;
  QVariantMap mailRing_;
  QString marketDetail_;
  QString transferLine_;
  QString cursorLine_;
  QString issueSummary_;
  QString syncErrorLine_;
  QString mailStatus_;
  bool hasReport_ = false;
  QString reportTime_;
  QString reportSummary_;
  QVariantList reportItems_;
  bool progressOpen_ = false;
  bool progressRestoring_ = false;
};

// The label of a restore phase in the progress dialog.
QString restorePhaseLabel(int phase);

}  // namespace cindral::sync
