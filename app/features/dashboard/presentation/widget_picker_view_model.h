#pragma once
// The widget picker: the templates, then every widget kind in the picker
// order of the dashboard's orientation, each with a preview. Picking a kind
// opens its editor in create mode; a draft coming back closes the picker
// with it. Picking a template opens the template page; an applied template
// closes the picker with nothing.

#include <QObject>
#include <QPointer>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>

#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/dashboard_template.h"
#include "features/dashboard/domain/dashboard_widget.h"

namespace cindral::dashboard {

class DashboardWidgetSource;

struct WidgetPickerLayout {
  double cellSize = 48;
  double halfWidth = 1;
  double templateCardWidth = 0;
  double templateIconSize = 0;
};

// The card sizes for a dashboard `availableWidth` wide and a page content
// `contentWidth` wide.
WidgetPickerLayout widgetPickerLayout(DashboardOrientation orientation, double availableWidth, double contentWidth);
// A kind's card width: its default size at the cell size, cut to the content
// width, and for small kinds to the half width.
double widgetPickerCardWidth(const WidgetPickerLayout& layout, DashboardOrientation orientation,
                             DashboardWidgetSize defaultSize, double contentWidth);

struct WidgetPickerServices {
  // Opens a kind's editor in create mode; `done` gets its draft or none.
  std::function<void(const DashboardWidgetDefinition&, const QString& tabId, DashboardOrientation,
                     std::function<void(std::optional<DashboardWidgetDraft>)> done)>
      openEditor;
  // Opens the template page; `done(true)` after an apply.
  std::function<void(const DashboardTemplateDefinition&, const QString& tabId, DashboardOrientation,
                     std::function<void(bool)> done)>
      openTemplate;
};

class WidgetPickerViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString orientation READ orientationText CONSTANT)
  Q_PROPERTY(double cellSize READ cellSize NOTIFY layoutChanged)
  Q_PROPERTY(double halfWidth READ halfWidth NOTIFY layoutChanged)
  Q_PROPERTY(double templateCardWidth READ templateCardWidth NOTIFY layoutChanged)
  Q_PROPERTY(double templateIconSize READ templateIconSize NOTIFY layoutChanged)
  // [{id, title, description, icon}]
  Q_PROPERTY(QVariantList templates READ templates NOTIFY layoutChanged)
  // [{kind, title, description, width, defaultSize, built}]
  Q_PROPERTY(QVariantList widgets READ widgets NOTIFY layoutChanged)
  // A kind's editor page is open in the app (over which the picker steps aside).
  Q_PROPERTY(bool editorOpen READ editorOpen NOTIFY editorOpenChanged)

 public:
  WidgetPickerViewModel(const DashboardWidgetRegistry& registry, const DashboardTemplateRegistry& templates,
                        DashboardWidgetSource* source, QString tabId, DashboardOrientation orientation,
                        double availableWidth, WidgetPickerServices services, QObject* parent = nullptr);

  QString orientationText() const;
  double cellSize() const { return layout_.cellSize; }
  double halfWidth() const { return layout_.halfWidth; }
  double templateCardWidth() const { return layout_.templateCardWidth; }
  double templateIconSize() const { return layout_.templateIconSize; }
  QVariantList templates() const;
  QVariantList widgets() const;
  double availableWidth() const { return availableWidth_; }
  bool editorOpen() const { return editorOpen_; }

  // The page's content width (the page width less its margins, at most 1600 - 32).
  Q_INVOKABLE void setContentWidth(double width);
  Q_INVOKABLE void pickWidget(const QString& kind);
  Q_INVOKABLE void pickTemplate(const QString& id);
  // Back navigation: closes with nothing.
  Q_INVOKABLE void cancel();

 signals:
  void layoutChanged();
  void editorOpenChanged();
  // The picker is done; the draft is in `result()` when there is one.
  void finished();
  // The template page to show above the picker (DashboardTemplatePageViewModel).
  void templatePageRequested(QObject* page);

 public:
  const std::optional<DashboardWidgetDraft>& result() const { return result_; }
  Q_INVOKABLE bool isFinished() const { return finished_; }
  void setServices(WidgetPickerServices services) { services_ = std::move(services); }
  void requestTemplatePage(QObject* page) { emit templatePageRequested(page); }

 private:
  void finish(std::optional<DashboardWidgetDraft> draft);
  void setEditorOpen(bool open);

  const DashboardWidgetRegistry& registry_;
  const DashboardTemplateRegistry& templateRegistry_;
  QPointer<DashboardWidgetSource> source_;
  QString tabId_;
  DashboardOrientation orientation_;
  double availableWidth_;
  double contentWidth_ = 0;
  WidgetPickerLayout layout_;
  WidgetPickerServices services_;
  std::optional<DashboardWidgetDraft> result_;
  bool finished_ = false;
  bool editorOpen_ = false;
  QVariantMap built_;  // kind to its preview, made once
};

}  // namespace cindral::dashboard
