#pragma once
// The one frame under every widget editor page: the edited instance (looked
// up again whenever the workspace changes, so a widget removed elsewhere
// turns the page into the missing state), the size choice, the accent, the
// account choice and its data-source JSON, the preview instance and the save
// flow. Each kind plugs in its own settings through WidgetEditorKind.
//
// Saving runs once at a time: a second press while a save is pending is
// ignored, and nothing is touched after the wait when the page has gone.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <QCoroTask>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "features/dashboard/data/dashboard_workspace_controller.h"
#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/presentation/editor/editor_dialogs.h"

namespace cindral::dashboard {

// What one kind adds to the frame. Every function is optional.
struct WidgetEditorKind {
  std::string kindId;
  double previewCell = 72;
  bool showSizeSection = true;
  // Quick functions keep the stored data source and give a draft none.
  bool writesDataSource = true;
  // Reads the kind's settings from the stored props (or the defaults).
  std::function<void(const Json& props)> readProps;
  // The props of the current draft configuration.
  std::function<Json()> draftProps;
  // What a save writes, from the stored props: by default the stored ones
  // with the draft's keys laid over them.
  std::function<Json(const Json& stored)> saveProps;
  // What the preview shows: by default the draft props alone.
  std::function<Json(const Json& stored)> previewProps;
  // A message when the draft cannot be saved yet.
  std::function<std::optional<QString>()> check;
  // A new logical id for the edited widget (none: unchanged).
  std::function<std::optional<std::string>()> logicalId;
};

struct WidgetEditorServices {
  std::function<QCoro::Task<void>(DashboardWorkspaceController::WidgetUpdate)> updateWidget;
  std::function<void(const QString& text, bool isError)> showMessage;
  DashboardClock clock;
};

struct WidgetEditorArgs {
  std::string instanceId;
  std::string tab = "home";
  DashboardOrientation orientation = DashboardOrientation::portrait;
};

class WidgetEditorFrame final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString kindId READ kindId CONSTANT)
  Q_PROPERTY(QString kindTitle READ kindTitle NOTIFY changed)
  Q_PROPERTY(QString kindDescription READ kindDescription NOTIFY changed)
  Q_PROPERTY(QString pageTitle READ pageTitle NOTIFY changed)
  Q_PROPERTY(bool creating READ creating CONSTANT)
  Q_PROPERTY(bool missing READ missing NOTIFY changed)
  Q_PROPERTY(QString saveLabel READ saveLabel NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)
  Q_PROPERTY(bool showSizeSection READ showSizeSection CONSTANT)
  Q_PROPERTY(QVariantList sizes READ sizes NOTIFY changed)
  Q_PROPERTY(QString size READ sizeKey NOTIFY changed)
  Q_PROPERTY(QString accent READ accent NOTIFY changed)
  Q_PROPERTY(bool allAccounts READ allAccounts NOTIFY changed)
  Q_PROPERTY(QString accountSubtitle READ accountSubtitle NOTIFY changed)
  Q_PROPERTY(QString baseCurrency READ baseCurrency NOTIFY changed)
  Q_PROPERTY(double previewCell READ previewCell CONSTANT)
  Q_PROPERTY(QVariantMap previewInstance READ previewInstanceMap NOTIFY changed)
  Q_PROPERTY(QString tab READ tab CONSTANT)
  Q_PROPERTY(QString orientation READ orientation CONSTANT)
 public:
  // Throws std::invalid_argument for a kind the registry does not know.
  WidgetEditorFrame(WidgetEditorKind kind, WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                    const DashboardWorkspace& workspace, WidgetEditorServices services, QObject* parent = nullptr);

  QString kindId() const;
  QString kindTitle() const;
  QString kindDescription() const;
  QString pageTitle() const;
  bool creating() const { return args_.instanceId == "new"; }
  bool missing() const { return !creating() && !instance_; }
  QString saveLabel() const;
  bool saving() const { return saving_; }
  bool showSizeSection() const { return kind_.showSizeSection; }
  QVariantList sizes() const;
  QString sizeKey() const;
  DashboardWidgetSize size() const { return size_; }
  QString accent() const;
  const std::optional<std::string>& accentColor() const { return accent_; }
  bool allAccounts() const { return all_; }
  const std::set<std::string>& selectedAccountIds() const { return ids_; }
  QString accountSubtitle() const;
  int selectedKnownAccounts() const { return countSelectedAccounts(all_, ids_, accounts_); }
  const std::vector<EditorAccount>& accounts() const { return accounts_; }
  QString baseCurrency() const { return base_; }
  double previewCell() const { return kind_.previewCell; }
  QString tab() const { return QString::fromStdString(args_.tab); }
  QString orientation() const;
  const WidgetEditorArgs& args() const { return args_; }
  const DashboardWidgetDefinition& definition() const { return definition_; }
  const std::optional<DashboardWidgetInstance>& instance() const { return instance_; }

  // The stored props (or the definition's defaults) the kind starts from.
  Json initialProps() const;
  Json buildDataSource() const;
  DashboardWidgetInstance previewInstance() const;
  QVariantMap previewInstanceMap() const;

  // The live inputs: the workspace (the instance is looked up again), the
  // account list (empty while it loads or failed) and the base currency.
  void setWorkspace(const DashboardWorkspace& workspace);
  void setAccounts(std::vector<EditorAccount> accounts, bool loading = false, bool failed = false);
  void setBaseCurrency(QString code);

  Q_INVOKABLE void setSize(const QString& key);
  // "" chooses the default accent (stored as none).
  Q_INVOKABLE void setAccent(const QString& hex);
  void setAccountSelection(const DashboardAccountSelection& selection);

  // The account dialog with the current choice, kept up to date with the
  // account list while it is open; apply it when it was saved.
  Q_INVOKABLE QObject* openAccountDialog();
  Q_INVOKABLE void applyAccountDialog(QObject* dialog);
  Q_INVOKABLE void retryAccounts() { emit accountsRetryRequested(); }

  // The kind's settings changed: the preview follows.
  void draftChanged() { emit changed(); }
  void showMessage(const QString& text, bool isError = false);

  Q_INVOKABLE void save();
  QCoro::Task<void> saveTask();

  // Set when the page closed with a new widget.
  const std::optional<DashboardWidgetDraft>& result() const { return result_; }
  Q_INVOKABLE QVariantMap resultMap() const;

 signals:
  void changed();
  // The page closes (the result is set when creating).
  void closeRequested();
  void messageRequested(const QString& text, bool isError);
  void accountsRetryRequested();

 private:
  std::optional<DashboardWidgetInstance> lookUp(const DashboardWorkspace& workspace) const;
  Json storedProps() const;

  WidgetEditorKind kind_;
  WidgetEditorArgs args_;
  DashboardWidgetDefinition definition_;
  WidgetEditorServices services_;
  std::optional<DashboardWidgetInstance> instance_;
  std::optional<std::string> accent_;
  DashboardWidgetSize size_ = DashboardWidgetSize::medium;
  bool all_ = true;
  std::set<std::string> ids_;
  std::vector<EditorAccount> accounts_;
  bool accountsLoading_ = true;
  bool accountsFailed_ = false;
  QString base_ = QStringLiteral("USD");
  bool saving_ = false;
  std::optional<DashboardWidgetDraft> result_;
  QPointer<AccountSelectionDialogModel> accountDialog_;
};

// Route arguments: "tab" defaults to "home", the orientation reads leniently.
WidgetEditorArgs widgetEditorArgs(const QString& instanceId, const QString& tab, const QString& orientation);

}  // namespace cindral::dashboard
