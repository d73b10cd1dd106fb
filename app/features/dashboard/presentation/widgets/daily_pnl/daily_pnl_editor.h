#pragma once
// The daily profit-and-loss widget's editor on the shared frame: the amount
// and percentage chips (the last one on cannot be turned off), the title
// switch, the display currency and the accounts.

#include <QObject>
#include <QString>

#include <optional>
#include <string>

#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/pnl_configs.h"

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::dashboard {

class WidgetEditorFrame;
struct WidgetEditorArgs;
struct WidgetEditorServices;
class DashboardWidgetRegistry;
class DailyPnlWidgetModel;

inline constexpr const char* kDailyPnlEditorPageUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/daily_pnl/DailyPnlWidgetEditorPage.qml";

class DailyPnlEditorModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* frame READ frameObject CONSTANT)
  Q_PROPERTY(QObject* preview READ previewObject CONSTANT)
  Q_PROPERTY(bool showTitle READ showTitle WRITE setShowTitle NOTIFY changed)
  Q_PROPERTY(bool showAmount READ showAmount NOTIFY changed)
  Q_PROPERTY(bool showPercent READ showPercent NOTIFY changed)
  Q_PROPERTY(QString currencySubtitle READ currencySubtitle NOTIFY currencyTextChanged)
 public:
  DailyPnlEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                      const DashboardWorkspace& workspace, WidgetEditorServices services, QObject* parent = nullptr);

  WidgetEditorFrame* frame() const { return frame_; }
  QObject* frameObject() const;
  QObject* previewObject() const;
  DailyPnlWidgetModel* preview() const { return preview_; }

  bool showTitle() const { return showTitle_; }
  void setShowTitle(bool on);
  bool showAmount() const { return showAmount_; }
  bool showPercent() const { return showPercent_; }
  const std::optional<std::string>& displayCurrency() const { return displayCurrency_; }
  void setDisplayCurrency(std::optional<std::string> code);
  QString currencySubtitle() const;

  DailyPnlCalendarConfig draftConfig() const;

  // Flip a chip, unless it is the only one on.
  Q_INVOKABLE void toggleAmount();
  Q_INVOKABLE void togglePercent();

  // The currency dialog ("" follows the base currency); apply it when saved.
  Q_INVOKABLE QObject* openCurrencyDialog();
  Q_INVOKABLE void applyCurrencyDialog(QObject* dialog);

 signals:
  void changed();
  void currencyTextChanged();

 private:
  WidgetEditorFrame* frame_ = nullptr;
  DailyPnlWidgetModel* preview_ = nullptr;
  bool showTitle_ = true;
  bool showAmount_ = true;
  bool showPercent_ = false;
  std::optional<std::string> displayCurrency_;
};

// The editor of the route "/dashboard/widgets/daily_pnl/:instanceId".
QObject* makeDailyPnlEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::dashboard
