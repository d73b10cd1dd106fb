#pragma once
// The statistics widget editor (trend period, lines, benchmark, display
// currency on the shared editor frame) and its two dialogs: the benchmark
// choice with its add-asset flow, and the line switches.

#include <QObject>
#include <QPointer>
#include <QString>
#include <QVariantList>

#include <QCoroTask>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/asset_records.h"
#include "core/database/tables/quote_records.h"
#include "features/dashboard/domain/pnl_configs.h"
#include "features/dashboard/presentation/editor/widget_editor_frame.h"
#include "features/quotes/domain/quote_sync_models.h"

namespace cindral {
class ProviderContainer;
}
namespace cindral::router {
struct RouteMatch;
}

namespace cindral::dashboard {

class PnlStatisticsWidgetModel;

// ------------------------------------------------------ benchmark dialog

struct PnlBenchmarkSelection {
  std::optional<std::string> assetId;
  PnlLineOptions options;
  friend bool operator==(const PnlBenchmarkSelection&, const PnlBenchmarkSelection&) = default;
};

struct PnlBenchmarkCandidate {
  db::AssetRecord asset;
  int quoteCount = 0;
  QDate lastQuoteDay;
};
// Assets with two or more quotes, cash pseudo-assets left out, by symbol
// in code-unit order.
std::vector<PnlBenchmarkCandidate> pnlBenchmarkCandidates(const std::vector<db::AssetRecord>& assets,
                                                          const std::vector<db::QuoteRecord>& quotes);

struct PnlBenchmarkDialogServices {
  // The asset form; none when the user closed it.
  std::function<QCoro::Task<std::optional<db::AssetRecord>>(QString defaultCurrency)> showAssetForm;
  // A history backfill of one asset.
  std::function<QCoro::Task<quotes::SyncSummary>(std::string assetId)> syncAsset;
  // The portfolio result and the statistics are computed again.
  std::function<void()> invalidateStatistics;
};

class PnlBenchmarkDialogModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString selectedId READ selectedId NOTIFY changed)
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(bool hasCandidates READ hasCandidates NOTIFY changed)
  Q_PROPERTY(bool unavailable READ unavailable NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString status READ status NOTIFY changed)
  Q_PROPERTY(bool statusIsError READ statusIsError NOTIFY changed)
 public:
  PnlBenchmarkDialogModel(std::optional<std::string> initialId, QString defaultCurrency,
                          PnlBenchmarkDialogServices services, QObject* parent = nullptr);

  // The watched assets and quotes; loading or failed counts as empty.
  void setSources(std::vector<db::AssetRecord> assets, std::vector<db::QuoteRecord> quotes);

  QString selectedId() const { return selectedId_; }
  // [{value, title, subtitle, key}] : "No benchmark" first, then the candidates.
  QVariantList rows() const;
  const std::vector<PnlBenchmarkCandidate>& candidates() const { return candidates_; }
  bool hasCandidates() const { return !candidates_.empty(); }
  bool unavailable() const;
  bool busy() const { return busy_; }
  QString status() const { return status_; }
  bool statusIsError() const { return statusIsError_; }
  bool isOpen() const { return open_; }

  Q_INVOKABLE void select(const QString& value);
  // The row (the candidate's index + 1) to bring to the top, once; -1 when
  // nothing is to be scrolled (yet).
  Q_INVOKABLE int takeScrollRow();
  Q_INVOKABLE void addAsset();
  QCoro::Task<void> addAssetTask();
  // The save button's selection; also closes the model.
  PnlBenchmarkSelection save();
  Q_INVOKABLE void saveAndClose() { result_ = save(); }
  // Cancel or dismiss: no result; a running flow changes nothing after.
  Q_INVOKABLE void close() { open_ = false; }
  const std::optional<PnlBenchmarkSelection>& result() const { return result_; }

 signals:
  void changed();

 private:
  QString defaultCurrency_;
  PnlBenchmarkDialogServices services_;
  std::vector<db::AssetRecord> assets_;
  std::vector<db::QuoteRecord> quotes_;
  std::vector<PnlBenchmarkCandidate> candidates_;
  QString selectedId_;
  bool busy_ = false;
  QString status_;
  bool statusIsError_ = false;
  bool scrollPending_ = false;
  bool open_ = true;
  std::optional<PnlBenchmarkSelection> result_;
};

// The live services: the asset form over the window of `anchor`, the
// backfill of pnlBenchmarkAssetSyncProvider and the invalidation of the
// kernel result and the statistics.
PnlBenchmarkDialogServices livePnlBenchmarkDialogServices(ProviderContainer& scope, QObject* anchor);
// Keeps the dialog's assets and quotes equal to the providers' while it lives.
void bindPnlBenchmarkDialogSources(ProviderContainer& scope, PnlBenchmarkDialogModel* dialog);

// ---------------------------------------------------------- line dialog

using PnlLineMap = std::array<std::optional<PnlLineOptions>, 3>;

class PnlLineSelectionDialogModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList rows READ rows NOTIFY changed)
  Q_PROPERTY(QString error READ error NOTIFY changed)
 public:
  PnlLineSelectionDialogModel(PnlLineMap lines, PnlStatisticsPeriod period, QObject* parent = nullptr);

  // [{line, mode, title, modeLabel, on, rowKey, switchKey}], four rows.
  QVariantList rows() const;
  QString error() const { return error_; }
  const PnlLineMap& lines() const { return lines_; }

  Q_INVOKABLE void setMode(const QString& line, const QString& mode, bool on);
  void setMode(PnlStatisticsLine line, bool percent, bool on);
  // True when the dialog closes with `lines()`; else the error shows.
  Q_INVOKABLE bool confirm();

 signals:
  void changed();

 private:
  PnlLineMap lines_;
  PnlStatisticsPeriod period_;
  QString error_;
};

// -------------------------------------------------------------- editor

struct PnlStatisticsEditorServices {
  std::function<PnlBenchmarkDialogModel*(std::optional<std::string> initialId, QString defaultCurrency,
                                         QObject* parent)>
      makeBenchmarkDialog;
};

class PnlStatisticsEditorModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* frame READ frameObject CONSTANT)
  Q_PROPERTY(QObject* preview READ previewObject CONSTANT)
  Q_PROPERTY(bool showTitle READ showTitle WRITE setShowTitle NOTIFY changed)
  Q_PROPERTY(QVariantList periods READ periods NOTIFY changed)
  Q_PROPERTY(QString lineSummary READ lineSummary NOTIFY changed)
  Q_PROPERTY(QString benchmarkSummary READ benchmarkSummary NOTIFY changed)
  Q_PROPERTY(QString currencySummary READ currencySummary NOTIFY currencyTextChanged)
 public:
  PnlStatisticsEditorModel(WidgetEditorArgs args, const DashboardWidgetRegistry& registry,
                           const DashboardWorkspace& workspace, WidgetEditorServices services,
                           PnlStatisticsEditorServices editorServices = {}, QObject* parent = nullptr);

  WidgetEditorFrame* frame() const { return frame_; }
  QObject* frameObject() const;
  QObject* previewObject() const;
  PnlStatisticsWidgetModel* preview() const { return preview_; }

  bool showTitle() const { return showTitle_; }
  void setShowTitle(bool on);
  PnlStatisticsPeriod period() const { return period_; }
  PnlStatisticsRange range() const { return range_; }
  const PnlLineMap& lines() const { return lines_; }
  const std::optional<std::string>& benchmarkAssetId() const { return benchmarkAssetId_; }
  const std::optional<std::string>& displayCurrency() const { return displayCurrency_; }
  void setDisplayCurrency(std::optional<std::string> code);
  // Names for the benchmark summary (empty while the assets load).
  void setAssets(std::vector<db::AssetRecord> assets);

  QVariantList periods() const;  // [{id, label, key, selected}]
  QString lineSummary() const;
  QString benchmarkSummary() const;
  QString currencySummary() const;
  PnlStatisticsConfig draftConfig() const;

  // Tapping a chip, the selected one included.
  Q_INVOKABLE void selectPeriod(const QString& storageId);
  void selectPeriod(PnlStatisticsPeriod period);

  Q_INVOKABLE QObject* openLineDialog();
  // Takes over the dialog's lines when it was confirmed.
  Q_INVOKABLE void applyLineDialog(QObject* dialog);
  void applyLines(const PnlLineMap& lines);
  Q_INVOKABLE QObject* openBenchmarkDialog();
  Q_INVOKABLE void applyBenchmarkDialog(QObject* dialog);
  void applyBenchmark(const PnlBenchmarkSelection& selection);
  Q_INVOKABLE QObject* openCurrencyDialog();
  Q_INVOKABLE void applyCurrencyDialog(QObject* dialog);

  // The first failing check before saving, none when the draft saves.
  std::optional<QString> check() const;

 signals:
  void changed();
  // The base currency (in the currency summary) changed.
  void currencyTextChanged();

 private:
  void refreshPreview();

  WidgetEditorFrame* frame_ = nullptr;
  PnlStatisticsWidgetModel* preview_ = nullptr;
  PnlStatisticsEditorServices editorServices_;
  bool showTitle_ = true;
  PnlStatisticsPeriod period_ = PnlStatisticsPeriod::daily;
  PnlStatisticsRange range_ = PnlStatisticsRange::month1;
  PnlLineMap lines_{PnlLineOptions::defaultsFor(PnlStatisticsLine::cumulative),
                    PnlLineOptions::defaultsFor(PnlStatisticsLine::period),
                    PnlLineOptions::defaultsFor(PnlStatisticsLine::benchmark)};
  std::optional<std::string> benchmarkAssetId_;
  std::optional<std::string> displayCurrency_;
  std::vector<db::AssetRecord> assets_;
};

// The editor of the route "/dashboard/widgets/pnl_statistics/:instanceId".
QObject* makePnlStatisticsEditorViewModel(ProviderContainer& scope, const router::RouteMatch& match);

}  // namespace cindral::dashboard
