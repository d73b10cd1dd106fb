#pragma once
// The unclassified assets page: the assets without any live assignment in
// any taxonomy, a selection for the bulk assignment of one category, the
// automatic classification from the assets' own fields, and the profile
// dialog per asset.

#include <QCoroTask>
#include <QObject>
#include <QStringList>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/database/tables/asset_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/providers/providers.h"
#include "features/taxonomy/domain/taxonomy_allocation.h"

class QAbstractItemModel;

namespace cindral::assets {

class AssetRowsModel;
class AssetProfileDialogViewModel;

// The assets of the list without an entry in the map, in list order.
std::vector<db::AssetRecord> pendingAssets(const std::vector<db::AssetRecord>& assets,
                                           const taxonomy::TaxonomyAssignmentMap& assignments);
// Asset class, sector and country that are not blank, joined by " · ".
QString unclassifiedSubtitle(const db::AssetRecord& asset);

// One taxonomy, then one of its categories.
class AssignmentDialogViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QStringList taxonomyLabels READ taxonomyLabels CONSTANT)
  Q_PROPERTY(int taxonomyIndex READ taxonomyIndex NOTIFY changed)
  Q_PROPERTY(QStringList categoryLabels READ categoryLabels NOTIFY changed)
  Q_PROPERTY(int categoryIndex READ categoryIndex NOTIFY changed)
  Q_PROPERTY(bool canAssign READ canAssign NOTIFY changed)

 public:
  // Both lists are not empty.
  AssignmentDialogViewModel(std::vector<db::TaxonomyRecord> taxonomies,
                            std::vector<db::TaxonomyCategoryRecord> categories, QObject* parent = nullptr);
  ~AssignmentDialogViewModel() override;

  QStringList taxonomyLabels() const;
  int taxonomyIndex() const { return taxonomy_; }
  QStringList categoryLabels() const;
  int categoryIndex() const { return category_; }
  bool canAssign() const { return category_ >= 0; }
  bool done() const { return done_; }

  Q_INVOKABLE void selectTaxonomy(int index);
  Q_INVOKABLE void selectCategory(int index);
  Q_INVOKABLE void assign();
  Q_INVOKABLE void cancel();

 signals:
  void changed();
  // Exactly once: both ids, or two empty texts when dismissed.
  void finished(const QString& taxonomyId, const QString& categoryId);

 private:
  std::vector<const db::TaxonomyCategoryRecord*> shownCategories() const;
  void finish(const QString& taxonomyId, const QString& categoryId);

  std::vector<db::TaxonomyRecord> taxonomies_;
  std::vector<db::TaxonomyCategoryRecord> categories_;
  int taxonomy_ = 0;
  int category_ = -1;
  bool done_ = false;
};

class UnclassifiedAssetsViewModel : public QObject {
  Q_OBJECT
  // Returned to QML: moc needs the complete type.
  Q_MOC_INCLUDE("features/assets/presentation/asset_profiles_view_model.h")
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(int selectionCount READ selectionCount NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* rows READ rows CONSTANT)

 public:
  UnclassifiedAssetsViewModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~UnclassifiedAssetsViewModel() override;

  bool loading() const { return loading_; }
  QString errorText() const { return error_; }
  bool empty() const { return !loading_ && error_.isEmpty() && pending_.empty(); }
  int selectionCount() const { return static_cast<int>(selection_.size()); }
  bool busy() const { return busy_; }
  QAbstractItemModel* rows() const;
  const AssetRowsModel& rowsModel() const { return *rows_; }
  const std::vector<std::string>& selection() const { return selection_; }

  Q_INVOKABLE void retry();
  Q_INVOKABLE void toggle(int row);
  // All listed assets with an empty selection, else none.
  Q_INVOKABLE void toggleSelectAll();
  Q_INVOKABLE void autoClassify();
  Q_INVOKABLE void assignSelected();
  Q_INVOKABLE AssetProfileDialogViewModel* editAsset(int row);

 signals:
  void changed();
  void snackbarRequested(const QString& message, bool isError);
  void assignmentDialogRequested(QObject* dialog);

 private:
  void rebuild();
  void invalidateAll();
  QCoro::Task<void> runAssign();
  QCoro::Task<void> runAutoClassify();

  ProviderContainer& scope_;
  AssetRowsModel* rows_;
  std::vector<db::AssetRecord> assets_;
  std::vector<db::AssetRecord> pending_;
  taxonomy::TaxonomyAssignmentMap assignments_;
  std::vector<db::TaxonomyRecord> taxonomies_;
  std::vector<db::TaxonomyCategoryRecord> categories_;
  std::vector<std::string> selection_;
  bool loading_ = true;
  bool busy_ = false;
  QString error_;
  std::vector<ProviderSubscription> subscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::assets
