#pragma once
// The template page: one template for the tab the user came from, a
// miniature of each orientation's layout drawn with previews, the shared
// target-group note, and the apply flow (ask which orientations to
// overwrite, apply, confirm, close with true).

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "core/providers/providers.h"
#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/dashboard_template.h"
#include "features/dashboard/domain/dashboard_widget.h"

namespace cindral::dashboard {

class DashboardWidgetSource;

struct DashboardTemplateCanvasPlacement {
  const DashboardTemplatePlacement* placement = nullptr;
  int x = 0, y = 0;
  double left = 0, top = 0, width = 0, height = 0;
};

// A layout drawn on a fixed miniature grid of 34 per cell and gaps of 12.
struct DashboardTemplateCanvas {
  double width = 0;
  double height = 0;
  std::vector<DashboardTemplateCanvasPlacement> placements;
  // The factor that fits it into a box (never above 1).
  double scaleToFit(double boxWidth, double boxHeight) const;
};
DashboardTemplateCanvas dashboardTemplateCanvas(DashboardOrientation orientation, const DashboardTemplateLayout& layout);

// "<kind>|<grouping>" for every placement with a target group.
std::set<std::string> dashboardTemplateTargetGroupBuckets(const DashboardTemplateLayout& layout);
// The widget kinds whose bucket occurs in both orientations.
std::vector<std::string> dashboardTemplateSharedTargetGroupTypes(const DashboardTemplateDefinition& tmpl);

// The apply dialog: two ticks, both set when it opens.
class DashboardTemplateApplyDialogModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString portraitTitle MEMBER portraitTitle_ CONSTANT)
  Q_PROPERTY(QString portraitStatus MEMBER portraitStatus_ CONSTANT)
  Q_PROPERTY(QString landscapeTitle MEMBER landscapeTitle_ CONSTANT)
  Q_PROPERTY(QString landscapeStatus MEMBER landscapeStatus_ CONSTANT)
  Q_PROPERTY(bool portraitSelected READ portraitSelected WRITE setPortraitSelected NOTIFY selectionChanged)
  Q_PROPERTY(bool landscapeSelected READ landscapeSelected WRITE setLandscapeSelected NOTIFY selectionChanged)
  Q_PROPERTY(bool showTargetGroupNote READ showTargetGroupNote NOTIFY selectionChanged)
  Q_PROPERTY(bool confirmEnabled READ confirmEnabled NOTIFY selectionChanged)

 public:
  DashboardTemplateApplyDialogModel(QString title, QString portraitTitle, QString portraitStatus,
                                    QString landscapeTitle, QString landscapeStatus, bool sharedGroups,
                                    QObject* parent = nullptr);
  QString title() const { return title_; }
  bool portraitSelected() const { return portrait_; }
  bool landscapeSelected() const { return landscape_; }
  void setPortraitSelected(bool on);
  void setLandscapeSelected(bool on);
  bool showTargetGroupNote() const { return shared_ && portrait_ && landscape_; }
  bool confirmEnabled() const { return portrait_ || landscape_; }
  // The flagged orientations, portrait first.
  std::set<DashboardOrientation> chosen() const;

  Q_INVOKABLE void confirm();
  Q_INVOKABLE void cancel();

 signals:
  void selectionChanged();
  // `accepted` false for cancel and dismissal.
  void finished(bool accepted);

 private:
  QString title_, portraitTitle_, portraitStatus_, landscapeTitle_, landscapeStatus_;
  bool shared_ = false;
  bool portrait_ = true;
  bool landscape_ = true;
  bool done_ = false;
};

struct DashboardTemplatePageServices {
  // Shows the apply dialog; it answers through its finished signal.
  std::function<void(DashboardTemplateApplyDialogModel* dialog)> showDialog;
  // Logs a failure of the apply.
  std::function<void(const QString& error)> logFailure;
  // The tab's label ("home", "custom1".."custom3") for an orientation.
  std::function<QString(const QString& tabId, DashboardOrientation)> tabLabel;
};

class DashboardTemplatePageViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title NOTIFY labelsChanged)
  Q_PROPERTY(QString description READ description NOTIFY labelsChanged)
  Q_PROPERTY(QString currentDashboard READ currentDashboard NOTIFY labelsChanged)
  Q_PROPERTY(bool ready READ ready CONSTANT)
  Q_PROPERTY(bool showTargetGroupNote READ showTargetGroupNote CONSTANT)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)
  // [{orientation, title, count, countText, canvasWidth, canvasHeight,
  //   placements: [{left, top, width, height, kind, label, built}]}]
  Q_PROPERTY(QVariantList previews READ previews NOTIFY labelsChanged)

 public:
  DashboardTemplatePageViewModel(ProviderContainer& scope, const DashboardTemplateDefinition& tmpl,
                                 const DashboardWidgetRegistry& registry, DashboardWidgetSource* source, QString tabId,
                                 DashboardOrientation orientation, DashboardTemplatePageServices services,
                                 QObject* parent = nullptr);

  QString title() const;
  QString description() const;
  QString currentDashboard() const;
  bool ready() const { return tmpl_.hasContent(); }
  bool showTargetGroupNote() const { return !dashboardTemplateSharedTargetGroupTypes(tmpl_).empty(); }
  bool busy() const { return busy_; }
  QVariantList previews() const { return previews_; }

  // Whether two preview cards stand side by side at this list width.
  Q_INVOKABLE bool sideBySide(double listWidth) const { return listWidth >= 760; }
  Q_INVOKABLE void apply();
  void refreshLabels() { emit labelsChanged(); }

 signals:
  void labelsChanged();
  void busyChanged();
  void message(const QString& text);
  // The apply dialog to show (DashboardTemplateApplyDialogModel).
  void dialogRequested(QObject* dialog);
  // The page closes; `applied` true after a successful apply.
  void finished(bool applied);

 private:
  QCoro::Task<void> applyTask(std::set<DashboardOrientation> chosen);
  QVariantMap preview(DashboardOrientation o, DashboardWidgetSource* source);

  ProviderContainer& scope_;
  const DashboardTemplateDefinition& tmpl_;
  const DashboardWidgetRegistry& registry_;
  QString tabId_;
  DashboardOrientation orientation_;
  DashboardTemplatePageServices services_;
  QVariantList previews_;
  bool busy_ = false;
};

}  // namespace cindral::dashboard
