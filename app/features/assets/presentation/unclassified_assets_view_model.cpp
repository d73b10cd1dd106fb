/*
 * Lists the assets that have no taxonomy assignment and lets the user classify them in bulk,
 * automatically or through the profile dialog. Provider subscriptions copy incoming values into
 * members; a new asset list or assignment map runs rebuild, which refills the row model, while
 * taxonomies and categories are just kept for the next dialog. The writing paths are coroutines
 * that go through the taxonomy repository and then invalidate providers, so fresh data returns
 * through the same subscriptions. They carry a shared alive flag because the page can be destroyed
 * while they wait.
 */
#include "features/assets/presentation/unclassified_assets_view_model.h"

#include <QPointer>
#include <QQmlEngine>

#include <qcoro/qcorosignal.h>

#include <algorithm>

#include "core/error/failure.h"
#include "features/assets/data/asset_repository.h"
#include "features/assets/presentation/asset_profiles_view_model.h"
#include "features/assets/presentation/portfolio_refresh.h"
#include "features/taxonomy/data/taxonomy_repository.h"
#include "features/taxonomy/domain/seeded_category_names.h"
#include "l10n/generated/app_localizations.h"

namespace cindral::assets {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString utf8(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// An asset counts as assigned as soon as its id is a key in the map, whatever the entry holds.
std::vector<db::AssetRecord> pendingAssets(const std::vector<db::AssetRecord>& assets,
                                           const taxonomy::TaxonomyAssignmentMap& assignments) {
  std::vector<db::AssetRecord> out;
  for (const auto& a : assets) {
    if (!assignments.contains(a.id)) out.push_back(a);
  }
  return out;
}

QString unclassifiedSubtitle(const db::AssetRecord& asset) {
  QStringList parts;
  // Missing and whitespace-only fields are both skipped, so class "Stock", sector " " and country
  // "US" give "Stock · US" with no doubled separator.
  for (const auto* v : {&asset.assetClass, &asset.sector, &asset.country}) {
    if (*v && !QString::fromStdString(**v).trimmed().isEmpty()) parts << utf8(**v);
  }
  return parts.join(QStringLiteral(" · "));
}

// --- assignment dialog

AssignmentDialogViewModel::AssignmentDialogViewModel(std::vector<db::TaxonomyRecord> taxonomies,
                                                     std::vector<db::TaxonomyCategoryRecord> categories,
                                                     QObject* parent)
    : QObject(parent), taxonomies_(std::move(taxonomies)), categories_(std::move(categories)) {}

// Destruction counts as a dismissal, so a waiter on finished still gets its signal; after assign
// or cancel, done_ turns this into a no-op.
AssignmentDialogViewModel::~AssignmentDialogViewModel() { finish({}, {}); }

QStringList AssignmentDialogViewModel::taxonomyLabels() const {
  QStringList labels;
  for (const auto& t : taxonomies_) labels << taxonomy::taxonomyDisplayName(texts(), t.kind, utf8(t.name));
  return labels;
}

// The pointers refer to elements of categories_, which stays unchanged after construction.
// category_ is a position in this filtered list, not in categories_.
std::vector<const db::TaxonomyCategoryRecord*> AssignmentDialogViewModel::shownCategories() const {
  std::vector<const db::TaxonomyCategoryRecord*> out;
  if (taxonomies_.empty()) return out;
  const std::string& id = taxonomies_[static_cast<std::size_t>(taxonomy_)].id;
  for (const auto& c : categories_) {
    if (c.taxonomyId == id) out.push_back(&c);
  }
  return out;
}

QStringList AssignmentDialogViewModel::categoryLabels() const {
  QStringList labels;
  for (const auto* c : shownCategories()) labels << taxonomy::categoryDisplayName(texts(), c->id, utf8(c->name));
  return labels;
}

void AssignmentDialogViewModel::selectTaxonomy(int index) {
  if (index < 0 || index >= static_cast<int>(taxonomies_.size()) || index == taxonomy_) return;
  taxonomy_ = index;
  // The old index pointed into the previous taxonomy's categories. Resetting it also makes
  // canAssign false until a category of the new taxonomy is chosen.
  category_ = -1;
  emit changed();
}

void AssignmentDialogViewModel::selectCategory(int index) {
  if (index < 0 || index >= static_cast<int>(shownCategories().size())) return;
  category_ = index;
  emit changed();
}

void AssignmentDialogViewModel::assign() {
  if (!canAssign()) return;
  finish(utf8(taxonomies_[static_cast<std::size_t>(taxonomy_)].id),
         utf8(shownCategories()[static_cast<std::size_t>(category_)]->id));
}

void AssignmentDialogViewModel::cancel() { finish({}, {}); }

void AssignmentDialogViewModel::finish(const QString& taxonomyId, const QString& categoryId) {
  if (done_) return;
  // Set before the emit, so a slot that calls cancel or deletes the dialog cannot cause a second
  // signal.
  done_ = true;
  emit finished(taxonomyId, categoryId);
}

// --- page

UnclassifiedAssetsViewModel::UnclassifiedAssetsViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope), rows_(new AssetRowsModel(this)) {
  subscriptions_.push_back(scope_.listen(
      assetsProvider,
      [this](const AsyncValue<std::vector<db::AssetRecord>>& v) {
        // An error leaves the earlier assets and rows in place; the error text keeps empty()
        // false, so a failed load does not pass for a finished list.
        if (v.hasError()) {
          loading_ = false;
          error_ = failureText(v.error());
          emit changed();
        } else if (v.hasValue()) {
          assets_ = v.value();
          loading_ = false;
          error_.clear();
          rebuild();
        }
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      taxonomy::taxonomyAssignmentsProvider,
      [this](const AsyncValue<taxonomy::TaxonomyAssignmentMap>& v) {
        // If this arrives before the assets, rebuild runs on an empty list, but loading_ is still
        // true and empty() stays false.
        if (v.hasValue()) assignments_ = v.value(), rebuild();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      taxonomy::taxonomiesProvider,
      [this](const AsyncValue<std::vector<db::TaxonomyRecord>>& v) {
        if (v.hasValue()) taxonomies_ = v.value();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      taxonomy::taxonomyCategoriesProvider,
      [this](const AsyncValue<std::vector<db::TaxonomyCategoryRecord>>& v) {
        if (v.hasValue()) categories_ = v.value();
      },
      {.fireImmediately = true}));
}

// This runs before the QObject base deletes the child dialogs, whose destructor may emit finished.
// A coroutine resumed by that finds the flag already false, and its own shared_ptr keeps the flag
// readable after the page is gone.
UnclassifiedAssetsViewModel::~UnclassifiedAssetsViewModel() { *alive_ = false; }

QAbstractItemModel* UnclassifiedAssetsViewModel::rows() const { return rows_; }

void UnclassifiedAssetsViewModel::rebuild() {
  pending_ = pendingAssets(assets_, assignments_);
  std::vector<AssetRowsModel::Row> rows;
  for (const auto& a : pending_) {
    // The selection holds ids rather than row numbers, so it follows an asset when rows above it
    // disappear.
    const bool selected = std::find(selection_.begin(), selection_.end(), a.id) != selection_.end();
    rows.push_back({utf8(a.symbol) + QStringLiteral(" · ") + utf8(a.name), unclassifiedSubtitle(a), utf8(a.id),
                    selected});
  }
  rows_->reset(std::move(rows));
  emit changed();
}

void UnclassifiedAssetsViewModel::retry() {
  loading_ = true;
  error_.clear();
  emit changed();
  scope_.invalidate(assetsProvider);
}

void UnclassifiedAssetsViewModel::toggle(int row) {
  if (row < 0 || row >= static_cast<int>(pending_.size())) return;
  // This reference points into pending_, which rebuild replaces, so it must not be used after that
  // call.
  const std::string& id = pending_[static_cast<std::size_t>(row)].id;
  auto it = std::find(selection_.begin(), selection_.end(), id);
  if (it == selection_.end()) selection_.push_back(id);
  else selection_.erase(it);
  rebuild();
}

void UnclassifiedAssetsViewModel::toggleSelectAll() {
  // A partial selection is cleared, not completed: with 2 of 5 rows selected, the first call
  // leaves none and the second selects all 5.
  if (selection_.empty()) {
    for (const auto& a : pending_) selection_.push_back(a.id);
  } else {
    selection_.clear();
  }
  rebuild();
}

void UnclassifiedAssetsViewModel::invalidateAll() {
  scope_.invalidate(taxonomy::taxonomyAssignmentsProvider);
  scope_.invalidate(assetsProvider);
  refreshPortfolioResults(scope_, true);
}

AssetProfileDialogViewModel* UnclassifiedAssetsViewModel::editAsset(int row) {
  if (row < 0 || row >= static_cast<int>(pending_.size())) return nullptr;
  auto* dialog = new AssetProfileDialogViewModel(scope_, pending_[static_cast<std::size_t>(row)], assets_, this);
  // The dialog goes to QML, but its lifetime is settled here: the page is its parent and the
  // finished handler deletes it, so the QML engine must not collect it.
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  connect(dialog, &AssetProfileDialogViewModel::finished, this, [this, dialog](bool saved) {
    // Deferred, because the dialog is still inside its own emit when this runs.
    dialog->deleteLater();
    if (saved) invalidateAll();
  });
  return dialog;
}

void UnclassifiedAssetsViewModel::assignSelected() {
  if (busy_ || taxonomies_.empty() || categories_.empty()) return;
  runAssign();
}

QCoro::Task<void> UnclassifiedAssetsViewModel::runAssign() {
  std::shared_ptr<bool> alive = alive_;
  auto* dialog = new AssignmentDialogViewModel(taxonomies_, categories_, this);
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  QPointer<AssignmentDialogViewModel> guard(dialog);
  emit assignmentDialogRequested(dialog);
  QString taxonomyId, categoryId;
  // A dialog finished or deleted during the emit above would not signal again, and awaiting it
  // would hang. The ids then stay empty and the run ends like a dismissal.
  if (guard && !guard->done()) {
    std::tie(taxonomyId, categoryId) = co_await qCoro(dialog, &AssignmentDialogViewModel::finished);
  }
  if (guard) guard->deleteLater();
  // The flag is tested first, since no member may be touched once the page is gone. An empty
  // category id means the dialog was dismissed.
  if (!*alive || categoryId.isEmpty()) co_return;

  busy_ = true;
  emit changed();
  std::shared_ptr<taxonomy::TaxonomyRepository> repo = scope_.read(taxonomy::taxonomyRepositoryProvider);
  // A copy, because the user can toggle rows while the loop is suspended; the loop writes the ids
  // selected when it began.
  const std::vector<std::string> ids = selection_;
  const std::string taxonomy = taxonomyId.toStdString();
  const std::optional<std::string> category = categoryId.toStdString();
  int count = 0;
  try {
    for (const std::string& id : ids) {
      // Assignments are written one after another, and the first exception skips the remaining
      // ids.
      co_await repo->setAssignment(id, taxonomy, category);
      ++count;
    }
  } catch (...) {
    // The assets before the failing one keep their assignment; the
    // selection stays for another try.
    if (!*alive) co_return;
    busy_ = false;
    emit changed();
    emit snackbarRequested(failureText(std::current_exception()), true);
    co_return;
  }
  if (!*alive) co_return;
  busy_ = false;
  // Cleared before rebuild, so the rows lose their marks at once, without waiting for the
  // invalidated providers to deliver.
  selection_.clear();
  invalidateAll();
  rebuild();
  emit snackbarRequested(texts().taxonomyBulkDone(count), false);
}

void UnclassifiedAssetsViewModel::autoClassify() { runAutoClassify(); }

QCoro::Task<void> UnclassifiedAssetsViewModel::runAutoClassify() {
  std::shared_ptr<bool> alive = alive_;
  // The local shared_ptr keeps the repository alive across the await, even if the page or the
  // provider lets go of it.
  std::shared_ptr<taxonomy::TaxonomyRepository> repo = scope_.read(taxonomy::taxonomyRepositoryProvider);
  try {
    const int written = co_await repo->backfillFromAssetFields();
    if (!*alive) co_return;
    // The asset list is not invalidated here, unlike after a bulk assignment: a new assignment map
    // is enough to make rebuild drop the classified rows.
    scope_.invalidate(taxonomy::taxonomyAssignmentsProvider);
    refreshPortfolioResults(scope_, true);
    emit snackbarRequested(texts().taxonomyBackfillDone(written), false);
  } catch (...) {
    if (*alive) emit snackbarRequested(failureText(std::current_exception()), true);
  }
}

}  // namespace cindral::assets
