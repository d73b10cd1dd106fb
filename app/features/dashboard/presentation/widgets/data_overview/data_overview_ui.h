#pragma once
// The data overview widget ("data_overview"): one or two headline numbers,
// each a metric shown as an amount or a percentage, and its editor. The
// labels, descriptions and number formats here serve both. Privacy mode
// masks amounts and percentages alike in this widget (and in its
// accessibility label).

#include <QObject>
#include <QString>
#include <QVariantList>

#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/money/decimal.h"
#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/presentation/widgets/data_overview/data_overview_pages.h"
#include "features/dashboard/domain/data_overview.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "features/dashboard/domain/widget_account_filter.h"

namespace cindral {
class DashboardFormatter;
}

namespace cindral::dashboard {

class WidgetEditorFrame;
struct WidgetEditorArgs;
struct WidgetEditorServices;
class DashboardWidgetRegistry;
class DisplayCurrencyDialogModel;

QString dataOverviewMetricLabel(DataOverviewMetric metric);
QString dataOverviewMetricDescription(DataOverviewMetric metric, bool includeHistoricalPnl);

// Up to two decimals below 1000 in magnitude, none from there; "+" only for
// signed values above zero.
QString formatDataOverviewAmount(const DashboardFormatter& f, const std::optional<Decimal>& value, bool isSigned);
// The locale's percent pattern with two decimals (0.065 gives 6.50%).
QString formatDataOverviewPercent(const DashboardFormatter& f, const std::optional<Decimal>& value, bool isSigned);

DataOverviewMetrics previewDataOverviewMetrics(const std::string& baseCurrency, const std::string& displayCurrency);

// What the widget body shows for a configuration and its numbers.
struct DataOverviewTile {
  DataOverviewMetricSelection selection;
  QString value;
  QString label;
  QString tone;  // "up", "down", "neutral" for signed metrics; "accent" otherwise
  // It rests on a day that is not complete: the text says so, else empty.
  QString incompleteNote;
};
struct DataOverviewLayout {
  QString title;        // the display currency when the title shows
  QString message;      // replaces the tiles when set
  QString messageIcon;  // currency_exchange, filter_alt_off or account_balance_wallet
  std::vector<DataOverviewTile> tiles;
  QString accessibleLabel;
};
DataOverviewLayout dataOverviewLayout(const DataOverviewConfig& config, const DataOverviewMetrics& metrics,
                                      const DashboardFormatter& f);

// The widget body: loading, failed or the layout.
class DataOverviewWidgetModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)  // "loading", "error" or "data"
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString message READ message NOTIFY changed)
  Q_PROPERTY(QString messageIcon READ messageIcon NOTIFY changed)
  Q_PROPERTY(QVariantList tiles READ tiles NOTIFY changed)
  Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
  Q_PROPERTY(QString accent READ accent NOTIFY changed)
  Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
 public:
  explicit DataOverviewWidgetModel(QObject* parent = nullptr) : QObject(parent) {}

  // The instance's props and accent; `editing` disables the retry.
  void setInstance(const DashboardWidgetInstance& instance, bool editing);
  void setBaseCurrency(const QString& code);
  void setLoading();
  void setFailed(std::function<void()> retry);
  void setMetrics(const DataOverviewMetrics& metrics);
  // The fixed numbers of pickers, templates and editors.
  void showPreview();

  const DataOverviewConfig& config() const { return config_; }
  DataOverviewRequest request() const;

  QString state() const { return state_; }
  QString title() const;
  QString message() const { return layout_.message; }
  QString messageIcon() const { return layout_.messageIcon; }
  QVariantList tiles() const;
  QString accessibleLabel() const { return layout_.accessibleLabel; }
  QString accent() const { return accent_; }
  bool canRetry() const { return state_ == QLatin1String("error") && retry_ && !editing_; }
  QString errorText() const;

  Q_INVOKABLE void retry();

 signals:
  void changed();

 private:
  DataOverviewConfig config_;
  WidgetAccountFilter filter_;
  QString accent_;
  bool editing_ = false;
  QString base_ = QStringLiteral("USD");
  QString state_ = QStringLiteral("loading");
  DataOverviewLayout layout_;
  std::optional<DataOverviewMetrics> metrics_;
  std::function<void()> retry_;
};

class DataOverviewEditorModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* frame READ frameObject CONSTANT)
  Q_PROPERTY(bool showTitle READ showTitle WRITE setShowTitle NOTIFY changed)
  Q_PROPERTY(bool includeHistoricalPnl READ includeHistoricalPnl WRITE setIncludeHistoricalPnl NOTIFY changed)
  Q_PROPERTY(QString showTitleSubtitle READ showTitleSubtitle NOTIFY changed)
  Q_PROPERTY(QString currencySubtitle READ currencySubtitle NOTIFY currencyTextChanged)
  Q_PROPERTY(QVariantList selected READ selectedRows NOTIFY changed)
  Q_PROPERTY(QString selectedNote READ selectedNote NOTIFY changed)
  Q_PROPERTY(QVariantList groups READ groups NOTIFY changed)
  Q_PROPERTY(QObject* preview READ previewObject CONSTANT)
 public:
  DataOverviewEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                          const DashboardWorkspace& workspace, WidgetEditorServices services,
                          QObject* parent = nullptr);

  WidgetEditorFrame* frame() const { return frame_; }
  QObject* frameObject() const;
  QObject* previewObject() const;
  DataOverviewWidgetModel* preview() const { return preview_; }

  bool showTitle() const { return showTitle_; }
  void setShowTitle(bool on);
  bool includeHistoricalPnl() const { return includeHistorical_; }
  void setIncludeHistoricalPnl(bool on);
  const std::optional<std::string>& displayCurrency() const { return displayCurrency_; }
  void setDisplayCurrency(std::optional<std::string> code);
  const std::vector<DataOverviewMetricSelection>& selections() const { return selections_; }
  void setExperimentalVisible(bool visible);

  QString showTitleSubtitle() const;
  QString currencySubtitle() const;
  QVariantList selectedRows() const;
  QString selectedNote() const;
  // {name, icon, title, subtitle, metrics: [{id, label, subtitle, mode, switchKey, switchLabel, on, enabled}]}
  QVariantList groups() const;

  DataOverviewConfig draftConfig() const;

  void toggleMetric(const DataOverviewMetricSelection& selection);
  Q_INVOKABLE void toggleMetric(const QString& metricId, const QString& mode);
  Q_INVOKABLE void reorderMetrics(int from, int to);

  // The currency dialog ("" follows the base currency); apply it when saved.
  Q_INVOKABLE QObject* openCurrencyDialog();
  Q_INVOKABLE void applyCurrencyDialog(QObject* dialog);

 signals:
  void changed();
  void currencyTextChanged();

 private:
  WidgetEditorFrame* frame_ = nullptr;
  DataOverviewWidgetModel* preview_ = nullptr;
  bool showTitle_ = true;
  std::optional<std::string> displayCurrency_;
  bool includeHistorical_ = false;
  std::vector<DataOverviewMetricSelection> selections_;
  bool experimentalVisible_ = false;
};

inline constexpr const char* kDataOverviewExtraMetricsFeature = "experimental.dataOverviewExtraMetrics";

}  // namespace cindral::dashboard

namespace cindral {
class ProviderContainer;
}

namespace cindral::dashboard {

// The live widget body on the metrics provider of the instance's request.
DataOverviewWidgetModel* makeDataOverviewWidgetModel(ProviderContainer& scope, const DashboardWidgetInstance& instance,
                                                     bool editing, QObject* parent = nullptr);

}  // namespace cindral::dashboard
