#pragma once
// The portfolio (holdings) page: the summary card, the filter bar, the
// summary bar, the treemap, the allocation and alternative-assets cards and
// the grouped holdings, shown as tiles on narrow windows and as a table
// from 900 pixels. Every choice lives in the holdings view providers.

#include <QAbstractListModel>
#include <QObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

#include <memory>
#include <optional>
#include <string>
#include <unordered_set>
#include <vector>

#include "core/database/tables/account_records.h"
#include "core/database/tables/asset_records.h"
#include "core/widgets/page_services.h"
#include "features/portfolio/data/holdings_service.h"
#include "features/portfolio/domain/kernel/kernel_result.h"
#include "features/portfolio/domain/portfolio_summary.h"
#include "features/portfolio/presentation/holdings_list.h"

namespace cindral {
class ProviderContainer;
class ProviderSubscription;
}  // namespace cindral
namespace cindral::router {
struct RouteMatch;
}
namespace cindral::projection {
class ProjectionStatusModel;
}
namespace cindral::accounts {
class PortfolioSelectorViewModel;
}

namespace cindral::portfolio {

class HoldingQuickEditViewModel;

inline constexpr const char* kPortfolioHomePageUrl =
    "qrc:/cindral/features/portfolio/presentation/PortfolioHomePage.qml";
inline constexpr double kHoldingsTableMinWidth = 900;

// What one build of the list holds; the rows model formats from it on
// demand, so a filter change costs no formatting of hidden rows.
struct HoldingsPageData {
  std::shared_ptr<const kernel::PortfolioSummary> summary;
  std::shared_ptr<const std::vector<db::AssetRecord>> assets;
  HoldingsListing listing;
  std::vector<HoldingsGroup> groups;
};

// Group headers and holdings as one flat list (the view is virtualised).
class HoldingsRowsModel final : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    KindRole = Qt::UserRole + 1,  // "header" or "holding"
    KeyRole,
    GroupValueRole,
    GroupGainRole,
    GroupToneRole,
    FirstRole,  // first holding of its group
    LastRole,
    EntryRole,  // index into the listing
    TileRole,   // the HoldingTile map
    SymbolRole,
    NameRole,
    QuantityRole,
    AverageCostRole,
    MarketValueRole,
    UnrealizedRole,
    UnrealizedToneRole,
    WeightRole,
    EditableRole,
  };
  using QAbstractListModel::QAbstractListModel;

  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  void reset(std::shared_ptr<const HoldingsPageData> data);
  // The listing entry of a row; -1 for a header or outside the list.
  int entryAt(int row) const;

 private:
  struct Row {
    int group;
    int entry;  // -1 for the header
    bool first;
    bool last;
  };
  std::shared_ptr<const HoldingsPageData> data_;
  std::vector<Row> rows_;
};

class PortfolioHomeViewModel final : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool noAccounts READ noAccounts NOTIFY changed)
  Q_PROPERTY(QVariantMap summaryCard READ summaryCard NOTIFY changed)
  Q_PROPERTY(QString search READ search NOTIFY filtersChanged)
  Q_PROPERTY(QStringList typeLabels READ typeLabels NOTIFY filtersChanged)
  Q_PROPERTY(int typeIndex READ typeIndex NOTIFY filtersChanged)
  Q_PROPERTY(bool showAccountFilter READ showAccountFilter NOTIFY filtersChanged)
  Q_PROPERTY(QStringList accountLabels READ accountLabels NOTIFY filtersChanged)
  Q_PROPERTY(int accountIndex READ accountIndex NOTIFY filtersChanged)
  Q_PROPERTY(QStringList groupingLabels READ groupingLabels NOTIFY filtersChanged)
  Q_PROPERTY(int groupingIndex READ groupingIndex NOTIFY filtersChanged)
  Q_PROPERTY(QStringList sortLabels READ sortLabels NOTIFY filtersChanged)
  Q_PROPERTY(int sortIndex READ sortIndex NOTIFY filtersChanged)
  Q_PROPERTY(bool ascending READ ascending NOTIFY filtersChanged)
  Q_PROPERTY(bool onlyOpen READ onlyOpen NOTIFY filtersChanged)
  Q_PROPERTY(QVariantList summaryBar READ summaryBar NOTIFY changed)
  Q_PROPERTY(bool hasEntries READ hasEntries NOTIFY changed)
  // Whether the treemap has a tile to draw (a listed holding with a market
  // value); the card is left out otherwise, not shown as an empty box.
  Q_PROPERTY(bool hasTreemap READ hasTreemap NOTIFY changed)
  Q_PROPERTY(int revision READ revision NOTIFY changed)
  Q_PROPERTY(bool hasKernelResult READ hasKernelResult NOTIFY changed)
  Q_PROPERTY(QStringList allocationSegments READ allocationSegments NOTIFY changed)
  Q_PROPERTY(int allocationIndex READ allocationIndex NOTIFY changed)
  Q_PROPERTY(QVariantList allocationRows READ allocationRows NOTIFY changed)
  Q_PROPERTY(QVariantList alternativeRows READ alternativeRows NOTIFY changed)
  Q_PROPERTY(bool wide READ wide NOTIFY wideChanged)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)
  Q_PROPERTY(QObject* selector READ selector CONSTANT)
  Q_PROPERTY(QObject* status READ status CONSTANT)
  Q_PROPERTY(QObject* bridge READ bridge CONSTANT)

 public:
  PortfolioHomeViewModel(ProviderContainer& scope, PageServices services,
                         QString (*assetDetail)(const QString& assetId), QObject* bridge = nullptr,
                         QObject* parent = nullptr);
  ~PortfolioHomeViewModel() override;

  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  bool noAccounts() const;
  QVariantMap summaryCard() const { return summaryCard_; }
  QString search() const;
  QStringList typeLabels() const;
  int typeIndex() const;
  bool showAccountFilter() const;
  QStringList accountLabels() const;
  int accountIndex() const;
  QStringList groupingLabels() const;
  int groupingIndex() const { return static_cast<int>(filterGrouping_); }
  QStringList sortLabels() const;
  int sortIndex() const { return static_cast<int>(filter_.sort); }
  bool ascending() const { return filter_.ascending; }
  bool onlyOpen() const { return filter_.onlyOpen; }
  QVariantList summaryBar() const { return summaryBar_; }
  bool hasEntries() const { return data_ && !data_->listing.entries.empty(); }
  bool hasTreemap() const;
  int revision() const { return revision_; }
  bool hasKernelResult() const { return result_ != nullptr; }
  QStringList allocationSegments() const;
  int allocationIndex() const { return allocationIndex_; }
  QVariantList allocationRows() const { return allocationRows_; }
  QVariantList alternativeRows() const { return alternativeRows_; }
  bool wide() const { return wide_; }
  QAbstractItemModel* rows() const;
  const HoldingsRowsModel& rowsModel() const { return *rows_; }
  QObject* selector() const;
  QObject* status() const;
  QObject* bridge() const { return bridge_; }
  const HoldingsPageData* pageData() const { return data_.get(); }
  const std::vector<std::string>& typeOptions() const { return typeOptions_; }

  Q_INVOKABLE void setSearch(const QString& text);
  Q_INVOKABLE void setTypeIndex(int index);
  Q_INVOKABLE void setAccountIndex(int index);
  Q_INVOKABLE void setGroupingIndex(int index);
  Q_INVOKABLE void setSortIndex(int index);
  Q_INVOKABLE void toggleAscending();
  Q_INVOKABLE void setOnlyOpen(bool on);
  Q_INVOKABLE void setWidth(double width);
  Q_INVOKABLE void setAllocationIndex(int index);
  Q_INVOKABLE QVariantList treemapTiles(double width) const;
  Q_INVOKABLE void retry();
  Q_INVOKABLE void openRow(int row);
  Q_INVOKABLE void openAllocation(int index);
  Q_INVOKABLE void openAlternative(int index);
  Q_INVOKABLE void addTransaction();
  // The quick edit of an editable row; null for any other row.
  Q_INVOKABLE QObject* editHolding(int row);
  // After a saved edit: the three providers again and the success message.
  void editSaved();

 signals:
  void changed();
  void filtersChanged();
  void wideChanged();

 private:
  void readFilters();
  void rebuildList();
  void rebuildCards();

  ProviderContainer& scope_;
  PageServices services_;
  QString (*assetDetail_)(const QString&);
  QObject* bridge_;
  HoldingsRowsModel* rows_;
  accounts::PortfolioSelectorViewModel* selector_;
  projection::ProjectionStatusModel* status_;
  std::vector<std::unique_ptr<ProviderSubscription>> subs_;

  std::shared_ptr<const kernel::PortfolioSummary> summary_;
  kernel::SharedKernelResult result_;
  std::shared_ptr<const std::vector<db::AssetRecord>> assets_ = std::make_shared<std::vector<db::AssetRecord>>();
  AssetIndex assetIndex_;
  std::unordered_set<std::string> holdingsModeAccounts_;
  SharedHoldingsData holdingsData_;
  HoldingsFilter filter_;
  HoldingsGrouping filterGrouping_ = HoldingsGrouping::account;
  std::shared_ptr<const HoldingsPageData> data_;
  std::vector<std::string> typeOptions_;
  QVariantMap summaryCard_;
  QVariantList summaryBar_;
  QVariantList allocationRows_;
  QVariantList alternativeRows_;
  std::vector<QString> allocationRoutes_;
  std::vector<QString> alternativeIds_;
  int allocationIndex_ = 0;
  int revision_ = 0;
  bool loading_ = true;
  bool wide_ = false;
  bool ready_ = false;
  QString error_;
};

// For the route table; the asset detail location is the router's to name.
QObject* makePortfolioHomeViewModel(ProviderContainer& scope, QString (*assetDetail)(const QString& assetId));

}  // namespace cindral::portfolio
