#pragma once
// The dashboard cloud sync page without a window: upload the workspace as
// the cloud copy, or restore the cloud copy (merged or whole). Every flow
// pulls first, previews, and lets the user settle conflicts per tab part.
// One beginManualOperation and one endManualOperation per flow on every
// path; nothing is touched once the page has gone.

#include <QObject>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>

#include <qcoro/qcorotask.h>

#include "features/dashboard/data/dashboard_sync_service.h"
#include "features/dashboard/domain/dashboard_backup.h"

namespace cindral::dashboard {

// A pull that stopped for good ("snapshot_required" and the like).
class DashboardSyncStopped : public std::runtime_error {
 public:
  DashboardSyncStopped(std::string code, const std::string& message)
      : std::runtime_error(message), code_(std::move(code)) {}
  const std::string& code() const { return code_; }

 private:
  std::string code_;
};
// Sync is off or the device has no identity.
class DashboardSyncNotConfigured : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the page talks to; the route wires the real services, tests fakes.
struct DashboardSyncPageBackend {
  std::function<bool()> signedIn;
  std::function<DashboardWorkspace()> localWorkspace;
  std::function<std::optional<DashboardSyncNotice>()> notice;
  std::function<bool()> pendingBackup;
  std::function<bool(const DashboardWorkspace&)> hasPendingBackupChanges;
  std::function<void()> beginManualOperation;
  std::function<void()> endManualOperation;
  // Throws DashboardSyncStopped or DashboardSyncNotConfigured.
  std::function<QCoro::Task<void>()> pullOnly;
  std::function<QCoro::Task<DashboardSyncPreview>()> preview;
  std::function<QCoro::Task<DashboardSyncResult>(DashboardConflictChoices, DashboardWorkspace, DashboardSyncPreview)>
      upload;
  std::function<QCoro::Task<DashboardWorkspace>(DashboardConflictChoices, bool whole, DashboardSyncPreview)> restore;
  // A full sync after an upload; its failure is ignored.
  std::function<QCoro::Task<void>()> runSync;
  std::function<void(DashboardWorkspace)> replaceFromSync;
  std::function<void()> clearNotice;
  std::function<void(DashboardSyncNotice)> showNotice;
  // Goes to the sync settings page in place of this one.
  std::function<void()> openSyncSettings;
};

// "home" gives the dashboard's name, "custom1".."custom3" their defaults,
// unless the workspace's tab has a label for the orientation.
QString dashboardSyncTabLabel(const DashboardWorkspace& workspace, const std::string& tabId,
                              std::optional<DashboardOrientation> orientation);

class DashboardSyncPageViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool busy READ busy NOTIFY stateChanged)
  Q_PROPERTY(bool signedIn READ signedIn NOTIFY stateChanged)
  Q_PROPERTY(bool conflictNotice READ conflictNotice NOTIFY stateChanged)
  Q_PROPERTY(bool pendingBackup READ pendingBackup NOTIFY stateChanged)
  Q_PROPERTY(QString message READ message NOTIFY stateChanged)
  // "upload", "restore" or "" while no panel shows.
  Q_PROPERTY(QString panelAction READ panelAction NOTIFY stateChanged)
  Q_PROPERTY(bool panelHasConflicts READ panelHasConflicts NOTIFY stateChanged)
  // [{key, title, choice ("local" or "remote")}]
  Q_PROPERTY(QVariantList conflicts READ conflicts NOTIFY stateChanged)

 public:
  enum class Action { upload, restore };

  explicit DashboardSyncPageViewModel(DashboardSyncPageBackend backend, QObject* parent = nullptr);
  ~DashboardSyncPageViewModel() override;

  bool busy() const { return busy_; }
  bool signedIn() const { return backend_.signedIn && backend_.signedIn(); }
  bool conflictNotice() const;
  bool pendingBackup() const { return backend_.pendingBackup && backend_.pendingBackup(); }
  QString message() const { return message_; }
  QString panelAction() const;
  bool panelHasConflicts() const { return preview_ && preview_->hasConflicts(); }
  QVariantList conflicts() const;
  const DashboardConflictChoices& choices() const { return choices_; }

  Q_INVOKABLE void upload();
  Q_INVOKABLE void restore();
  Q_INVOKABLE void openSyncSettings();
  Q_INVOKABLE void setChoice(const QString& key, const QString& choice);
  Q_INVOKABLE void keepAllLocal();
  Q_INVOKABLE void useAllCloud();
  Q_INVOKABLE void cancelPanel();
  Q_INVOKABLE void applyUpload();
  Q_INVOKABLE void mergeIntoLocal();
  Q_INVOKABLE void overwriteLocal();
  // Another part of the app changed the session, notice or workspace.
  void refresh() { emit stateChanged(); }

  QCoro::Task<void> prepare(Action action);
  QCoro::Task<void> applyUploadWith(DashboardSyncPreview preview);
  QCoro::Task<void> applyRestoreWith(DashboardSyncPreview preview, bool whole);

 signals:
  void stateChanged();
  // A short floating message (successes and "Nothing to upload").
  void toast(const QString& text);

 private:
  void setAll(DashboardConflictChoice choice);

  DashboardSyncPageBackend backend_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  bool busy_ = false;
  std::optional<Action> action_;
  std::optional<DashboardSyncPreview> preview_;
  DashboardConflictChoices choices_;
  QString message_;
};

}  // namespace cindral::dashboard
