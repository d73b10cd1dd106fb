#pragma once
// The asset detail page: header (latest price, day change, stale chip), the
// price chart, and the positions, lots, classification, activities and
// quotes cards, with the quote edit and delete actions.

#include <QAbstractItemModel>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariantList>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/activity_records.h"
#include "core/database/tables/asset_records.h"
#include "core/database/tables/lot_disposal_records.h"
#include "core/database/tables/lot_records.h"
#include "core/database/tables/quote_records.h"
#include "core/database/unix_time.h"
#include "core/providers/providers.h"
#include "features/assets/domain/asset_quote_series.h"
#include "features/assets/presentation/detail/asset_detail_page.h"
#include "features/portfolio/domain/portfolio_summary.h"

namespace cindral::quotes {
class QuoteEditViewModel;
}

namespace cindral::assets {

class AssetPriceChartModel;
class AssetProfileDialogViewModel;

class AssetDetailViewModel final : public QObject {
  Q_OBJECT
  // QML calls addQuote and editQuote: their return type must be complete for moc.
  Q_MOC_INCLUDE("features/quotes/presentation/quote_list_view_model.h")
  Q_PROPERTY(QString status READ status NOTIFY changed)  // "loading", "error" or "data"
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool found READ found NOTIFY changed)
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(bool classification READ classification NOTIFY changed)
  Q_PROPERTY(bool advanced READ advanced NOTIFY changed)
  Q_PROPERTY(QString name READ name NOTIFY changed)
  Q_PROPERTY(QString subtitle READ subtitle NOTIFY changed)
  Q_PROPERTY(QString priceText READ priceText NOTIFY changed)
  Q_PROPERTY(QString changeText READ changeText NOTIFY changed)  // empty: no change line
  Q_PROPERTY(int changeTone READ changeTone NOTIFY changed)      // -1, 0 or 1
  Q_PROPERTY(bool stale READ stale NOTIFY changed)
  Q_PROPERTY(QString chartStatus READ chartStatus NOTIFY changed)  // "loading", "empty" or "data"
  Q_PROPERTY(QObject* chart READ chart CONSTANT)
  Q_PROPERTY(QVariantList positions READ positions NOTIFY changed)  // {title, subtitle, value, weight}
  Q_PROPERTY(QVariantList lots READ lots NOTIFY changed)            // {icon, title, subtitle}
  Q_PROPERTY(QStringList profileTags READ profileTags NOTIFY changed)
  Q_PROPERTY(QVariantList activityRows READ activityRows NOTIFY changed)  // {activityId, title, subtitle, amount}
  Q_PROPERTY(QVariantList quoteRows READ quoteRows NOTIFY changed)  // {quoteId, title, trailing, manual}

 public:
  using Clock = std::function<db::UnixTime()>;
  AssetDetailViewModel(ProviderContainer& scope, std::string assetId, AssetDetailLocations locations,
                       Clock clock = {}, QObject* parent = nullptr);
  ~AssetDetailViewModel() override;

  QString status() const { return status_; }
  QString errorText() const { return error_; }
  bool found() const { return asset_.has_value(); }
  QString title() const;
  bool classification() const { return classification_; }
  bool advanced() const { return advanced_; }
  QString name() const;
  QString subtitle() const;
  QString priceText() const;
  QString changeText() const;
  int changeTone() const;
  bool stale() const;
  QString chartStatus() const;
  QObject* chart() const;
  AssetPriceChartModel& chartModel() const { return *chart_; }
  QVariantList positions() const;
  QVariantList lots() const;
  QStringList profileTags() const;
  QVariantList activityRows() const;
  QVariantList quoteRows() const;

  Q_INVOKABLE void retry();
  Q_INVOKABLE void openActivity(const QString& activityId);
  // Dialog models, owned by the page until they finish.
  // Only with the classification feature; nothing otherwise.
  Q_INVOKABLE cindral::assets::AssetProfileDialogViewModel* editProfile();
  Q_INVOKABLE quotes::QuoteEditViewModel* addQuote();
  Q_INVOKABLE quotes::QuoteEditViewModel* editQuote(int row);
  Q_INVOKABLE void deleteQuote(int row);
  // Re-reads the privacy and language dependent texts.
  Q_INVOKABLE void refreshTexts();

 signals:
  void changed();
  void snackbarRequested(const QString& message, bool isError);
  void routeRequested(const QString& path);

 private:
  void rebuildChart();
  void invalidateQuotes();
  quotes::QuoteEditViewModel* openQuoteDialog(std::optional<db::QuoteRecord> quote);

  ProviderContainer& scope_;
  std::string assetId_;
  AssetDetailLocations locations_;
  Clock clock_;
  AssetPriceChartModel* chart_;
  std::vector<ProviderSubscription> subscriptions_;
  QString status_ = QStringLiteral("loading");
  QString error_;
  std::optional<db::AssetRecord> asset_;
  bool classification_ = false;
  bool advanced_ = false;
  bool quotesLoaded_ = false;
  std::vector<db::QuoteRecord> quotes_;
  AssetQuoteSeries series_;
  std::vector<db::ActivityRecord> trades_;
  std::vector<db::ActivityRecord> activities_;
  std::vector<db::LotRecord> lotList_;
  std::vector<db::LotDisposalRecord> disposals_;
  std::optional<kernel::PortfolioSummary> summary_;
  std::vector<db::AccountRecord> accounts_;
  std::vector<db::QuoteRecord> newestQuotes_;  // the quotes card's rows
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::assets
