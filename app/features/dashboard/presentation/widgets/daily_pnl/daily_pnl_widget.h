#pragma once
// The daily profit-and-loss widget ("daily_pnl"): the live body on the
// calendar provider of the instance's request, or the fixed preview data;
// the status surfaces (loading, error, no accounts, no data) and the
// calendar (two-week strip in the medium size, month grid with navigation
// in the large one). A click on a day with a point asks the binding to open
// the day detail dialog.

#include <QDate>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "features/dashboard/domain/daily_pnl_calendar.h"
#include "features/dashboard/domain/dashboard_widget.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "features/dashboard/domain/widget_account_filter.h"

namespace cindral {
class ProviderContainer;
}

namespace cindral::dashboard {

struct DashboardWidgetPreviewData;
class DailyPnlDayDetailDialogModel;

inline constexpr const char* kDailyPnlWidgetUrl =
    "qrc:/cindral/features/dashboard/presentation/widgets/daily_pnl/DailyPnlDashboardWidget.qml";

class DailyPnlWidgetModel final : public QObject {
  Q_OBJECT
  // "loading", "error", "empty" (a message instead of the calendar) or "data"
  Q_PROPERTY(QString state READ state NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool showTitle READ showTitle NOTIFY changed)
  Q_PROPERTY(bool large READ large NOTIFY changed)
  Q_PROPERTY(QString accent READ accent NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString messageIcon READ messageIcon NOTIFY changed)
  Q_PROPERTY(QString fxNote READ fxNote NOTIFY changed)
  Q_PROPERTY(bool showAmount READ showAmount NOTIFY changed)
  Q_PROPERTY(bool showPercent READ showPercent NOTIFY changed)
  // Rows of seven cells: {key, blank, dayLabel, amountLine, percentLine,
  // tooltip, accessibleLabel, tone, hasPoint, today, tappable, dateKey}
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QStringList weekdayNames READ weekdayNames NOTIFY changed)
  Q_PROPERTY(QString monthLabel READ monthLabel NOTIFY changed)
  Q_PROPERTY(bool canGoBack READ canGoBack NOTIFY changed)
  Q_PROPERTY(bool canGoForward READ canGoForward NOTIFY changed)
  Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
  Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QString prevMonthText READ prevMonthText NOTIFY changed)
  Q_PROPERTY(QString nextMonthText READ nextMonthText NOTIFY changed)

 public:
  explicit DailyPnlWidgetModel(QObject* parent = nullptr);

  // The instance's props, data source and accent; the size picks the
  // layout. `editing` and `preview` make the cells inert.
  void setContext(const DashboardWidgetInstance& instance, DashboardWidgetSize size, bool editing, bool preview);
  void setBaseCurrency(const QString& code);  // "" while not loaded
  void setToday(QDate today);
  void setFirstWeekday(int firstWeekday);     // 0 = Sunday
  void setLoading();
  void setFailed(std::function<void()> retry);
  void setData(DailyPnlCalendarData data);
  // The fixed sample days (pickers, templates, editors).
  void showPreview();

  const DailyPnlCalendarConfig& config() const { return config_; }
  const WidgetAccountFilter& filter() const { return filter_; }
  DailyPnlCalendarRequest request() const;
  const std::optional<DailyPnlCalendarData>& data() const { return data_; }
  QDate month() const { return month_; }
  bool interactive() const { return !editing_ && !preview_ && static_cast<bool>(opener_); }
  // Called with the clicked day; none keeps the cells inert.
  void setOpener(std::function<void(QDate)> opener);

  QString state() const { return state_; }
  QString title() const;
  bool showTitle() const { return config_.showTitle; }
  bool large() const { return size_ == DashboardWidgetSize::large; }
  QString accent() const { return accent_; }
  QString message() const { return message_; }
  QString messageIcon() const { return messageIcon_; }
  QString fxNote() const;
  bool showAmount() const { return config_.showAmount; }
  bool showPercent() const { return config_.showPercent; }
  QVariantList rows() const { return rows_; }
  QStringList weekdayNames() const { return weekdayNames_; }
  QString monthLabel() const;
  bool canGoBack() const;
  bool canGoForward() const;
  QString accessibleLabel() const;
  bool canRetry() const { return state_ == QLatin1String("error") && retry_ && !editing_; }
  QString errorText() const;
  QString prevMonthText() const;
  QString nextMonthText() const;

  Q_INVOKABLE void shiftMonth(int step);
  // yyyymmdd of a cell; ignored for inert cells and days without a point.
  Q_INVOKABLE void openDay(int dateKey);
  Q_INVOKABLE void retry();
  // The cells, weekday and month names made again in the language chosen now.
  Q_INVOKABLE void retranslate() { rebuild(); }

 signals:
  void changed();
  // The dialog to show; the view releases it when closed.
  void dialogRequested(cindral::dashboard::DailyPnlDayDetailDialogModel* dialog);

 private:
  void rebuild();

  DailyPnlCalendarConfig config_;
  WidgetAccountFilter filter_;
  DashboardWidgetSize size_ = DashboardWidgetSize::medium;
  bool editing_ = false;
  bool preview_ = false;
  QString accent_;
  QString base_;
  QDate today_;
  int firstWeekday_ = 1;
  QString state_ = QStringLiteral("loading");
  QString message_;
  QString messageIcon_;
  std::optional<DailyPnlCalendarData> data_;
  QDate month_;
  QVariantList rows_;
  QStringList weekdayNames_;
  std::function<void()> retry_;
  std::function<void(QDate)> opener_;
};

// The dashboard's factory: a preview reads no provider, a live body is bound
// to `scope` (which outlives the model).
QObject* makeDailyPnlWidgetViewModel(ProviderContainer& scope, const DashboardWidgetBuildContext& context,
                                     const DashboardWidgetPreviewData* previewData, QObject* parent);

// Fills the "daily_pnl" line of the dashboard's kind table and registers
// the QML types; once.
void registerDailyPnlDashboardWidget();

}  // namespace cindral::dashboard
