#pragma once
// The monthly flow widget ("monthly_flow"): this month's buy and sell volume
// as one or two ring gauges, against the net worth of the chosen accounts
// and against the user's transaction limit; and its editor with the charts
// and limit dialogs (accounts and currency use the shared editor dialogs).
// Privacy mode masks amounts only: the percentages stay visible.

#include <QColor>
#include <QLocale>
#include <QObject>
#include <QString>
#include <QVariantList>
#include <QVariantMap>

#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "core/theme/app_theme.h"
#include "features/dashboard/domain/dashboard_models.h"
#include "features/dashboard/domain/monthly_flow.h"
#include "features/dashboard/domain/monthly_flow_config.h"

namespace cindral {
class DashboardFormatter;
}

namespace cindral::dashboard {

class WidgetEditorFrame;
struct WidgetEditorArgs;
struct WidgetEditorServices;
class DashboardWidgetRegistry;

// ---------------------------------------------------------------- colours

// Safe is the green-up "up" colour whatever convention the user chose;
// warning the tertiary and danger the error colour of the theme.
QRgb monthlyFlowTierColor(const AppThemeData& theme, double ratio);
QRgb monthlyFlowMutedColor(const AppThemeData& theme);  // on-surface-variant at 62 %
QRgb monthlyFlowTrackColor(const AppThemeData& theme);  // outline-variant at 85 %

// --------------------------------------------------------------- geometry

// One chart section laid out in W × H: the ring of side `diameter`, the two
// text columns beside (both charts) or under its sides (one chart), the
// block centred.
struct MonthlyFlowSectionGeometry {
  bool visible = false;  // false when the diameter is not a finite number above 0
  double diameter = 0;
  double mainTextSize = 0;   // amounts
  double labelTextSize = 0;  // "Flow", "Net worth", "Limit"
  double blockX = 0, blockY = 0, blockWidth = 0, blockHeight = 0;
  double ringX = 0;        // inside the block
  double columnWidth = 0;  // each of the two text columns
  double flowColumnX = 0, targetColumnX = 0;
};
MonthlyFlowSectionGeometry monthlyFlowSectionGeometry(double width, double height, bool singleChart);

// A ring in the square of side a = min(W, H), angles in degrees clockwise
// from twelve o'clock. The stroke is 22 % of the radius, drawn on the
// circle of 89 % of it; `startAngle` is converted to the painter's frame
// (clockwise from three o'clock).
struct MonthlyFlowRingGeometry {
  bool visible = false;
  double side = 0;
  double radius = 0;     // of the stroke's centre line
  double thickness = 0;  // 22 % of side / 2
  double paintStartAngle = 0;
  double sweep = 0;      // end − start (360 or 252)
  double roundInset = 0;  // degrees a round end takes at each end of an arc
  double centreTextSize = 0;
};
MonthlyFlowRingGeometry monthlyFlowRingGeometry(double width, double height, int startAngle, int endAngle);

// The value arc of a clamped ratio r in (0, 1): its painted start and sweep
// with the round ends kept inside the arc's angular range.
struct MonthlyFlowArc {
  double start = 0;
  double sweep = 0;
};
MonthlyFlowArc monthlyFlowValueArc(const MonthlyFlowRingGeometry& ring, double clampedRatio);

// ------------------------------------------------------------------- view

struct MonthlyFlowSection {
  MonthlyFlowChart chart = MonthlyFlowChart::netWorth;
  std::optional<double> ratio;  // unclamped
  QString percentLabel;
  QRgb ringColor = 0;
  int startAngle = 0;
  int endAngle = 360;
  bool roundEnds = false;
  QString flowAmount;
  QString targetAmount;  // "--" without a target
  QString targetNote;    // the net worth rests on an incomplete valuation
  QString flowLabel;
  QString targetLabel;
  QString key;
};

struct MonthlyFlowViewData {
  QString titleLine;   // "Monthly flow · USD"
  QString emptyText;   // set when no account is in scope: replaces the sections
  QString note;        // trades left out for a missing FX rate
  bool singleChart = false;
  std::vector<MonthlyFlowSection> sections;
  QString accessibleLabel;
};

// Preview uses a limit flow of 150000 in place of the metrics' flow.
// `allAccounts`: the widget follows every account, so none in scope means
// the ledger has none rather than an empty choice.
MonthlyFlowViewData monthlyFlowView(const MonthlyFlowConfig& config, const MonthlyFlowMetrics& metrics, bool preview,
                                    const DashboardFormatter& format, const QLocale& locale,
                                    const AppThemeData& theme, bool allAccounts);

// The fixed numbers of previews: flow 3500 against a net worth of 9000.
MonthlyFlowMetrics previewMonthlyFlowMetrics(const MonthlyFlowConfig& config, const MonthlyFlowDataSource& source,
                                             const std::string& baseCurrency);

// The request of the live body.
MonthlyFlowRequest monthlyFlowRequest(const MonthlyFlowConfig& config, const MonthlyFlowDataSource& source);

class MonthlyFlowWidgetModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString state READ state NOTIFY changed)  // "loading", "error" or "data"
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool showTitle READ showTitle NOTIFY changed)
  Q_PROPERTY(QString accent READ accent NOTIFY changed)
  Q_PROPERTY(QString emptyText READ emptyText NOTIFY changed)
  Q_PROPERTY(QString note READ note NOTIFY changed)
  Q_PROPERTY(bool singleChart READ singleChart NOTIFY changed)
  Q_PROPERTY(QVariantList sections READ sectionRows NOTIFY changed)
  Q_PROPERTY(QString accessibleLabel READ accessibleLabel NOTIFY changed)
  Q_PROPERTY(bool tappable READ tappable NOTIFY changed)
  Q_PROPERTY(QString tapRoute READ tapRoute CONSTANT)
  Q_PROPERTY(bool canRetry READ canRetry NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(QColor trackColor READ trackColor NOTIFY changed)
  Q_PROPERTY(QColor mutedColor READ mutedColor NOTIFY changed)
 public:
  explicit MonthlyFlowWidgetModel(QObject* parent = nullptr);

  // `preview` draws fixed numbers and is never tappable; `editing` (the
  // grid's edit mode) is not tappable either and disables the retry.
  void setInstance(const DashboardWidgetInstance& instance, bool editing, bool preview);
  void setBaseCurrency(const QString& code);
  void setTheme(const AppThemeData& theme);
  void setLoading();
  void setFailed(std::function<void()> retry);
  void setMetrics(const MonthlyFlowMetrics& metrics);
  void showPreview();
  // Amounts show the mask while on (the process-wide flag at first).
  void setPrivacy(bool on);

  const MonthlyFlowConfig& config() const { return config_; }
  const MonthlyFlowDataSource& dataSource() const { return source_; }
  MonthlyFlowRequest request() const { return monthlyFlowRequest(config_, source_); }
  const MonthlyFlowViewData& view() const { return view_; }

  QString state() const { return state_; }
  QString title() const;
  bool showTitle() const { return config_.showTitle; }
  QString accent() const { return accent_; }
  QString emptyText() const { return state_ == QLatin1String("data") ? view_.emptyText : QString(); }
  QString note() const { return view_.note; }
  bool singleChart() const { return view_.singleChart; }
  QVariantList sectionRows() const;
  QString accessibleLabel() const;
  bool tappable() const { return !preview_ && !editing_; }
  QString tapRoute() const { return QStringLiteral("/transactions"); }
  bool canRetry() const { return state_ == QLatin1String("error") && retry_ && !editing_; }
  QString errorText() const;
  QColor trackColor() const { return QColor::fromRgba(monthlyFlowTrackColor(theme_)); }
  QColor mutedColor() const { return QColor::fromRgba(monthlyFlowMutedColor(theme_)); }

  Q_INVOKABLE void retry();
  // Plain maps of the geometry structs, for the QML layout.
  Q_INVOKABLE QVariantMap sectionGeometry(double width, double height) const;
  Q_INVOKABLE QVariantMap ringGeometry(double width, double height, int startAngle, int endAngle) const;
  // The sections' texts made again in the language and formats chosen now.
  Q_INVOKABLE void retranslate() { rebuild(); }

 signals:
  void changed();

 private:
  void rebuild();

  MonthlyFlowConfig config_;
  MonthlyFlowDataSource source_;
  QString accent_;
  bool editing_ = false;
  bool preview_ = false;
  bool privacy_ = false;
  QString base_ = QStringLiteral("USD");
  AppThemeData theme_;
  QString state_ = QStringLiteral("loading");
  std::optional<MonthlyFlowMetrics> metrics_;
  MonthlyFlowViewData view_;
  std::function<void()> retry_;
};

// ----------------------------------------------------------------- dialogs

// Two check boxes; Save refuses an empty set.
class MonthlyFlowChartDialogModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool netWorth READ netWorth WRITE setNetWorth NOTIFY changed)
  Q_PROPERTY(bool limit READ limit WRITE setLimit NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
 public:
  explicit MonthlyFlowChartDialogModel(const std::vector<MonthlyFlowChart>& charts, QObject* parent = nullptr);

  bool netWorth() const { return netWorth_; }
  bool limit() const { return limit_; }
  void setNetWorth(bool on);
  void setLimit(bool on);
  const QString& errorText() const { return error_; }

  // The chosen charts in chart order, or none (and the error) when empty.
  std::optional<std::vector<MonthlyFlowChart>> save();
  Q_INVOKABLE bool trySave() { return save().has_value(); }

 signals:
  void changed();

 private:
  bool netWorth_;
  bool limit_;
  QString error_;
};

// The limit as typed; Save takes only a decimal above 0. Typing keeps the
// error until the next Save.
class MonthlyFlowLimitDialogModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString text READ text WRITE setText NOTIFY changed)
  Q_PROPERTY(QString currency READ currency CONSTANT)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
 public:
  MonthlyFlowLimitDialogModel(const Decimal& limit, QString currency, QObject* parent = nullptr);

  const QString& text() const { return text_; }
  void setText(const QString& text);
  const QString& currency() const { return currency_; }
  const QString& errorText() const { return error_; }

  std::optional<Decimal> save();
  Q_INVOKABLE bool trySave() { return save().has_value(); }

 signals:
  void changed();

 private:
  QString text_;
  QString currency_;
  QString error_;
};

// A limit typed by the user: trimmed, "," dropped; none unless above 0.
std::optional<Decimal> parseMonthlyFlowLimit(const QString& text);

// ------------------------------------------------------------------ editor

class MonthlyFlowEditorModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* frame READ frameObject CONSTANT)
  Q_PROPERTY(QObject* preview READ previewObject CONSTANT)
  Q_PROPERTY(bool showTitle READ showTitle WRITE setShowTitle NOTIFY changed)
  Q_PROPERTY(QString showTitleSubtitle READ showTitleSubtitle NOTIFY changed)
  Q_PROPERTY(QString chartSummary READ chartSummary NOTIFY changed)
  // These name the base currency: they follow the frame as well.
  Q_PROPERTY(QString currencySubtitle READ currencySubtitle NOTIFY draftShown)
  Q_PROPERTY(QString limitSubtitle READ limitSubtitle NOTIFY draftShown)
 public:
  MonthlyFlowEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                         const DashboardWorkspace& workspace, WidgetEditorServices services,
                         QObject* parent = nullptr);

  WidgetEditorFrame* frame() const { return frame_; }
  QObject* frameObject() const;
  QObject* previewObject() const;
  MonthlyFlowWidgetModel* preview() const { return preview_; }

  bool showTitle() const { return showTitle_; }
  void setShowTitle(bool on);
  MonthlyFlowChartMode chartMode() const { return mode_; }
  void setChartMode(MonthlyFlowChartMode mode);
  const std::optional<std::string>& displayCurrency() const { return displayCurrency_; }
  void setDisplayCurrency(std::optional<std::string> code);
  const QString& limitText() const { return limitText_; }
  void setLimit(const Decimal& limit);
  // The text as held; a save refuses one that is not above 0.
  void setLimitText(const QString& text);

  QString showTitleSubtitle() const;
  QString chartSummary() const;
  QString currencySubtitle() const;
  QString limitSubtitle() const;

  MonthlyFlowConfig draftConfig() const;

  // Each dialog starts from the editor's choice; apply it when saved.
  Q_INVOKABLE QObject* openChartDialog();
  Q_INVOKABLE void applyChartDialog(QObject* dialog);
  Q_INVOKABLE QObject* openCurrencyDialog();
  Q_INVOKABLE void applyCurrencyDialog(QObject* dialog);
  Q_INVOKABLE QObject* openLimitDialog();
  Q_INVOKABLE void applyLimitDialog(QObject* dialog);

 signals:
  // The editor's own settings changed (the frame redraws the preview).
  void changed();
  // The frame changed (after every settings change, and with the base
  // currency, the accounts or the accent).
  void draftShown();

 private:
  QString currencyOrBase() const;

  WidgetEditorFrame* frame_ = nullptr;
  MonthlyFlowWidgetModel* preview_ = nullptr;
  bool showTitle_ = true;
  MonthlyFlowChartMode mode_ = MonthlyFlowChartMode::both;
  std::optional<std::string> displayCurrency_;
  QString limitText_;
};

}  // namespace cindral::dashboard
