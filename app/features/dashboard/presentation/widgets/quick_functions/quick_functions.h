#pragma once
// The quick functions widget ("quick_add"): up to four shortcut buttons, and
// its editor, which chooses, orders and colours them. Props hold "functions",
// the stored ids in display order; the editor leaves every other key alone.

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"  // defaultQuickFunctionsProps
#include "features/dashboard/presentation/widgets/quick_functions/quick_functions_pages.h"

namespace cindral::dashboard {

class WidgetEditorFrame;
struct WidgetEditorArgs;
struct WidgetEditorServices;
class DashboardWidgetRegistry;

enum class DashboardQuickFunction {
  addTransaction,
  importActivities,
  lockNow,
  accounts,
  baseCurrency,
  dataSync,
  mailRecords,
  parseMailText,
};
inline constexpr std::size_t kQuickFunctionLimit = 4;

const std::vector<DashboardQuickFunction>& allQuickFunctions();  // declaration order
std::string_view storedId(DashboardQuickFunction f) noexcept;
QString quickFunctionLabel(DashboardQuickFunction f);
QString quickFunctionIcon(DashboardQuickFunction f);

// Unknown ids and repeats are skipped, at most four are taken; a value that
// is not a list gives the defaults, an empty list nothing.
std::vector<DashboardQuickFunction> resolveQuickFunctions(const Json& props);
Json quickFunctionsProps(const std::vector<DashboardQuickFunction>& functions);

// What a tap on a live cell asks the shell for.
struct QuickFunctionActions {
  std::function<void(const QString& location)> push;
  std::function<void(const QString& location)> replace;
  std::function<void()> lockNow;
  std::function<void()> pickBaseCurrency;
  std::function<void(const QString& text)> showMessage;
  std::function<void()> exitEditing;  // set while the dashboard is in edit mode
};

// The widget body: the cells of the grid and what a tap does.
class QuickFunctionsWidgetModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList cells READ cells NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(bool interactive READ interactive CONSTANT)
  Q_PROPERTY(QString accent READ accent NOTIFY changed)
 public:
  // A preview has no actions: its cells do nothing and lock now shows active.
  QuickFunctionsWidgetModel(std::optional<QuickFunctionActions> actions, QObject* parent = nullptr);

  void setInstance(const DashboardWidgetInstance& instance);
  void setLockEnabled(bool enabled);

  QVariantList cells() const;  // {id, label, icon, active, key}, up to four
  bool empty() const { return functions_.empty(); }
  bool interactive() const { return actions_.has_value(); }
  QString accent() const { return accent_; }
  const std::vector<DashboardQuickFunction>& functions() const { return functions_; }

  Q_INVOKABLE void tap(int index);

 signals:
  void changed();
  // What the dashboard's live actions ask of the view (see
  // dashboardQuickFunctionActions): the router, a toast, the currency picker.
  void routeRequested(const QString& location, bool replace);
  void messageRequested(const QString& text);
  void baseCurrencyPickerRequested(QObject* picker);

 private:
  std::optional<QuickFunctionActions> actions_;
  std::vector<DashboardQuickFunction> functions_;
  QString accent_;
  bool lockEnabled_ = true;
};

class QuickFunctionsEditorModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* frame READ frameObject CONSTANT)
  Q_PROPERTY(QVariantList selected READ selectedRows NOTIFY changed)
  Q_PROPERTY(QVariantList available READ availableRows NOTIFY changed)
  Q_PROPERTY(QString selectedNote READ selectedNote NOTIFY changed)
  Q_PROPERTY(bool lockEnabled READ lockEnabled NOTIFY changed)
  Q_PROPERTY(QObject* preview READ previewObject CONSTANT)
 public:
  QuickFunctionsEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                            const DashboardWorkspace& workspace, WidgetEditorServices services,
                            QObject* parent = nullptr);
  ~QuickFunctionsEditorModel() override;

  WidgetEditorFrame* frame() const { return frame_; }
  QObject* frameObject() const;
  QObject* previewObject() const;
  QuickFunctionsWidgetModel* preview() const { return preview_; }
  const std::vector<DashboardQuickFunction>& selected() const { return selected_; }
  QVariantList selectedRows() const;
  QVariantList availableRows() const;
  QString selectedNote() const;
  bool lockEnabled() const { return lockEnabled_; }
  void setLockEnabled(bool enabled);

  void toggle(DashboardQuickFunction f, bool on);
  Q_INVOKABLE void toggle(const QString& id, bool on);
  // `to` counts positions without the moved item.
  Q_INVOKABLE void reorder(int from, int to);

 signals:
  void changed();

 private:
  WidgetEditorFrame* frame_ = nullptr;
  QuickFunctionsWidgetModel* preview_ = nullptr;
  std::vector<DashboardQuickFunction> selected_;
  bool lockEnabled_ = true;
};

}  // namespace cindral::dashboard

namespace cindral {
class ProviderContainer;
}

namespace cindral::dashboard {

// The live widget body, following the app lock; none: a preview.
QuickFunctionsWidgetModel* makeQuickFunctionsWidgetModel(ProviderContainer& scope,
                                                         const DashboardWidgetInstance& instance,
                                                         std::optional<QuickFunctionActions> actions,
                                                         QObject* parent = nullptr);

}  // namespace cindral::dashboard
