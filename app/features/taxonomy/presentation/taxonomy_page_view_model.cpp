/*
 * Runs the taxonomy screen: three provider subscriptions feed the page's flat lists, rebuild()
 * turns those lists into cards, and user actions run as coroutines against the repository. After a
 * write the page invalidates providers instead of patching its lists, so new data comes back
 * through the same subscriptions. Edit dialogs save on their own and report through
 * finished(bool), upon which the page deletes them. Coroutines hold a shared flag in their own
 * frame and test it after a wait before touching members, since the object can be destroyed while
 * they are suspended.
 */
#include "features/taxonomy/presentation/taxonomy_page_view_model.h"

#include <QQmlEngine>

#include <qcoro/qcorosignal.h>

#include <algorithm>
#include <array>

#include "core/error/failure.h"
#include "features/taxonomy/data/taxonomy_repository.h"
#include "features/taxonomy/domain/seeded_category_names.h"
#include "features/taxonomy/presentation/category_tree.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/labels/enum_labels.h"

namespace cindral::taxonomy {

namespace {

const AppLocalizations& texts() { return AppLocalizations::of(); }
QString utf8(const std::string& s) { return QString::fromStdString(s); }

// The position here is the kind index QML works with, so kindLabels() has to list its labels in
// the same order: index 2 is region in both. The default kind_ of 5 points at custom and depends
// on this order too.
constexpr std::array kKinds{TaxonomyKind::assetClass, TaxonomyKind::sector,  TaxonomyKind::region,
                            TaxonomyKind::securityType, TaxonomyKind::risk, TaxonomyKind::custom};

// An integer, 0 when the text is none.
std::int64_t sortOrderOf(const QString& text) {
  bool ok = false;
  // " 12 " gives 12, while "1.5", "abc" and a number beyond 64 bits leave ok false and give 0.
  const qlonglong v = text.trimmed().toLongLong(&ok);
  return ok ? v : 0;
}

}  // namespace

// --- cards

int TaxonomyCardsModel::rowCount(const QModelIndex& parent) const {
  // The list is flat, so a valid parent has no rows, as Qt expects of list models.
  return parent.isValid() ? 0 : static_cast<int>(cards_.size());
}

QVariant TaxonomyCardsModel::data(const QModelIndex& index, int role) const {
  // An index kept from before a reset that left fewer cards yields an empty value instead of
  // reading past the vector.
  if (!index.isValid() || index.row() < 0 || index.row() >= rowCount()) return {};
  const Card& c = cards_[static_cast<std::size_t>(index.row())];
  switch (role) {
    case TaxonomyIdRole: return c.taxonomyId;
    case TitleRole: return c.title;
    case SubtitleRole: return c.subtitle;
    case IsSystemRole: return c.isSystem;
    case InitiallyExpandedRole: return c.initiallyExpanded;
    case CategoriesRole: return c.categories;
    default: return {};
  }
}

QHash<int, QByteArray> TaxonomyCardsModel::roleNames() const {
  // QML delegates bind to these names, so renaming one breaks them without an error from the C++
  // compiler.
  return {{TaxonomyIdRole, "taxonomyId"}, {TitleRole, "title"},
          {SubtitleRole, "subtitle"},     {IsSystemRole, "isSystem"},
          {InitiallyExpandedRole, "initiallyExpanded"}, {CategoriesRole, "categories"}};
}

void TaxonomyCardsModel::reset(std::vector<Card> cards) {
  // cards_ may change only between the begin and end calls, which tell attached views to drop what
  // they know of the old rows.
  beginResetModel();
  cards_ = std::move(cards);
  endResetModel();
}

// --- taxonomy dialog

TaxonomyDialogViewModel::TaxonomyDialogViewModel(ProviderContainer& scope, std::optional<db::TaxonomyRecord> taxonomy,
                                                 QObject* parent)
    : QObject(parent), scope_(scope), taxonomy_(std::move(taxonomy)) {
  if (taxonomy_) {
    name_ = utf8(taxonomy_->name);
    sortOrder_ = QString::number(taxonomy_->sortOrder);
    const TaxonomyKind kind = taxonomyKindFromStorage(taxonomy_->kind);
    // The distance from the start is the index: a stored kind of region is the third entry, so 2.
    kind_ = static_cast<int>(std::find(kKinds.begin(), kKinds.end(), kind) - kKinds.begin());
  } else {
    sortOrder_ = QStringLiteral("0");
  }
}

// A dialog destroyed without an answer reports not saved; after an earlier finish() this emits
// nothing. A save still waiting finds its flag false and leaves the object alone.
TaxonomyDialogViewModel::~TaxonomyDialogViewModel() {
  *alive_ = false;
  finish(false);
}

QString TaxonomyDialogViewModel::title() const { return taxonomy_ ? texts().commonEdit() : texts().taxonomyAdd(); }

QStringList TaxonomyDialogViewModel::kindLabels() const {
  return {texts().taxonomyKindAssetClass(), texts().taxonomyKindSector(), texts().taxonomyKindRegion(),
          texts().taxonomyKindSecurityType(), texts().taxonomyKindRisk(), texts().taxonomyKindCustom()};
}

void TaxonomyDialogViewModel::selectKind(int index) {
  // The kind of a system taxonomy is fixed, so it is refused here too and not just shown as
  // disabled. Indexes out of range are dropped because runSave() uses kind_ to index kKinds
  // without a check.
  if (!kindEnabled() || index < 0 || index >= static_cast<int>(kKinds.size())) return;
  kind_ = index;
  emit changed();
}

void TaxonomyDialogViewModel::save() {
  // A second press while the first save runs would create a second row.
  if (closed_ || saving_ || name_.trimmed().isEmpty()) return;
  // The returned task is dropped; the coroutine goes on by itself and reports through finished or
  // errorShown.
  runSave();
}

// Runs up to its co_await inside save(), so saving_ is set before another press can be handled.
// Success closes the dialog; failure clears saving_ and leaves the typed values in place, so the
// user can save again.
QCoro::Task<void> TaxonomyDialogViewModel::runSave() {
  // This copy lives in the coroutine frame and can still be read after the dialog is gone, which
  // the member alive_ cannot.
  std::shared_ptr<bool> alive = alive_;
  saving_ = true;
  emit changed();
  std::shared_ptr<TaxonomyRepository> repo = scope_.read(taxonomyRepositoryProvider);
  // Locals, not temporaries, across the await (GCC 12 destroys those twice).
  std::optional<std::string> id;
  if (taxonomy_) id = taxonomy_->id;
  // Name, kind and sort order are read before the wait, so typing while the save runs does not
  // change what is written.
  std::string name = name_.trimmed().toStdString();
  const TaxonomyKind kind = kKinds[static_cast<std::size_t>(kind_)];
  const std::int64_t sortOrder = sortOrderOf(sortOrder_);
  try {
    co_await repo->saveTaxonomy(std::move(id), kind, std::move(name), sortOrder);
    // The flag is tested first: once it is false, reading closed_ would already touch a destroyed
    // object.
    if (!*alive || closed_) co_return;
    saving_ = false;
    finish(true);
  } catch (...) {
    if (!*alive || closed_) co_return;
    saving_ = false;
    emit changed();
    emit errorShown(failureText(std::current_exception()));
  }
}

void TaxonomyDialogViewModel::cancel() {
  // Ignored while a save runs, since closing then would report not saved for a write that may
  // still succeed.
  if (!saving_) finish(false);
}

void TaxonomyDialogViewModel::finish(bool saved) {
  if (closed_) return;
  // Set before the signal, so a slot that leads back here, or the destructor later, cannot emit a
  // second time.
  closed_ = true;
  emit finished(saved);
}

// --- category dialog

CategoryDialogViewModel::CategoryDialogViewModel(ProviderContainer& scope, std::string taxonomyId,
                                                 std::optional<db::TaxonomyCategoryRecord> category,
                                                 const std::vector<db::TaxonomyCategoryRecord>& categories,
                                                 QObject* parent)
    : QObject(parent), scope_(scope), taxonomyId_(std::move(taxonomyId)), category_(std::move(category)) {
  for (const auto& c : categories) {
    // Only categories of the same taxonomy are offered, and the edited one is left out so it
    // cannot be picked as its own parent.
    if (c.taxonomyId == taxonomyId_ && (!category_ || c.id != category_->id)) parents_.push_back(c);
  }
  if (category_) {
    // The field shows the display name, which can differ from the stored one; runSave() hands both
    // to categoryNameToStore().
    name_ = categoryDisplayName(texts(), category_->id, utf8(category_->name));
    color_ = utf8(category_->color.value_or(""));
    sortOrder_ = QString::number(category_->sortOrder);
    residual_ = category_->isResidual;
    for (std::size_t i = 0; i < parents_.size(); ++i) {
      // Index 0 is no parent, so parents_[2] becomes index 3.
      if (category_->parentId && parents_[i].id == *category_->parentId) parentIndex_ = static_cast<int>(i) + 1;
    }
  } else {
    sortOrder_ = QStringLiteral("0");
  }
}

CategoryDialogViewModel::~CategoryDialogViewModel() {
  *alive_ = false;
  finish(false);
}

QString CategoryDialogViewModel::title() const {
  return category_ ? texts().commonEdit() : texts().taxonomyAddCategory();
}

QStringList CategoryDialogViewModel::parentLabels() const {
  // The extra first entry shifts the labels by one against parents_, in step with parentIndex_:
  // label 1 is parents_[0].
  QStringList labels{texts().taxonomyNoSelection()};
  for (const auto& c : parents_) labels << categoryDisplayName(texts(), c.id, utf8(c.name));
  return labels;
}

QStringList CategoryDialogViewModel::swatches() {
  // Keep these in upper case: selectedSwatch() upper-cases the current colour before looking it up
  // here.
  return {"#334155", "#2563EB", "#7C3AED", "#DB2777", "#DC2626", "#EA580C", "#CA8A04", "#16A34A", "#64748B"};
}

void CategoryDialogViewModel::selectParent(int index) {
  // An index equal to the size is valid because of the no-parent entry: with 4 parents the range
  // is 0 to 4.
  if (index < 0 || index > static_cast<int>(parents_.size())) return;
  parentIndex_ = index;
  emit changed();
}

void CategoryDialogViewModel::pickSwatch(int index) {
  const QStringList all = swatches();
  if (index < 0 || index >= all.size()) return;
  color_ = all[index];
  emit changed();
}

void CategoryDialogViewModel::save() {
  if (closed_ || saving_ || name_.trimmed().isEmpty()) return;
  runSave();
}

QCoro::Task<void> CategoryDialogViewModel::runSave() {
  std::shared_ptr<bool> alive = alive_;
  saving_ = true;
  emit changed();
  std::shared_ptr<TaxonomyRepository> repo = scope_.read(taxonomyRepositoryProvider);
  CategorySaveOptions options;
  if (category_) options.id = category_->id;
  // Undoes the shift by one: index 3 reads parents_[2], and index 0 leaves parentId unset.
  if (parentIndex_ > 0) options.parentId = parents_[static_cast<std::size_t>(parentIndex_ - 1)].id;
  options.color = color_.toStdString();
  options.sortOrder = sortOrderOf(sortOrder_);
  options.isResidual = residual_;
  // For an existing category the id and stored name go along with the typed text, because the
  // field was filled with the display name. A new one stores the trimmed text as it is.
  std::string name =
      (category_ ? categoryNameToStore(texts(), category_->id, utf8(category_->name), name_) : name_.trimmed())
          .toStdString();
  std::string taxonomyId = taxonomyId_;
  try {
    co_await repo->saveCategory(std::move(name), std::move(taxonomyId), std::move(options));
    if (!*alive || closed_) co_return;
    saving_ = false;
    finish(true);
  } catch (...) {
    if (!*alive || closed_) co_return;
    saving_ = false;
    emit changed();
    emit errorShown(failureText(std::current_exception()));
  }
}

void CategoryDialogViewModel::cancel() {
  if (!saving_) finish(false);
}

void CategoryDialogViewModel::finish(bool saved) {
  if (closed_) return;
  closed_ = true;
  emit finished(saved);
}

// --- migration target

MigrationTargetViewModel::MigrationTargetViewModel(QString sourceName,
                                                   std::vector<db::TaxonomyCategoryRecord> candidates,
                                                   QObject* parent)
    : QObject(parent), source_(std::move(sourceName)), candidates_(std::move(candidates)) {}

// Destroyed unanswered, it still emits an empty id, the signal pickTarget() waits for.
MigrationTargetViewModel::~MigrationTargetViewModel() { finish({}); }

QString MigrationTargetViewModel::message() const { return texts().taxonomyMigrateMessage(source_); }

QStringList MigrationTargetViewModel::candidateLabels() const {
  QStringList labels;
  for (const auto& c : candidates_) labels << categoryDisplayName(texts(), c.id, utf8(c.name));
  return labels;
}

// An index outside the list is ignored and the dialog stays unanswered.
void MigrationTargetViewModel::choose(int index) {
  if (index < 0 || index >= static_cast<int>(candidates_.size())) return;
  finish(utf8(candidates_[static_cast<std::size_t>(index)].id));
}

void MigrationTargetViewModel::cancel() { finish({}); }

void MigrationTargetViewModel::finish(const QString& id) {
  if (done_) return;
  done_ = true;
  emit finished(id);
}

// --- page

TaxonomyPageViewModel::TaxonomyPageViewModel(ProviderContainer& scope, QObject* parent)
    : QObject(parent), scope_(scope), cards_(new TaxonomyCardsModel(this)) {
  // Shared by the three listeners. Lists and loaded flags keep their values, so cards already
  // built stay in the model.
  auto onError = [this](std::exception_ptr e) {
    error_ = failureText(e);
    emit changed();
  };
  // With fireImmediately a listener can run inside this constructor, and rebuild() then uses
  // cards_, which the initializer list has already created.
  subscriptions_.push_back(scope_.listen(
      taxonomyBootstrapProvider,
      [this, onError](const AsyncValue<bool>& v) {
        if (v.hasError()) return onError(v.error());
        // The comma operator puts all three steps under the if. A bootstrap value clears an
        // earlier error; values from the other two listeners leave error_ as it is.
        if (v.hasValue()) bootstrapped_ = true, error_.clear(), rebuild();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      taxonomiesProvider,
      [this, onError](const AsyncValue<std::vector<db::TaxonomyRecord>>& v) {
        if (v.hasError()) return onError(v.error());
        if (v.hasValue()) taxonomies_ = v.value(), taxonomiesLoaded_ = true, rebuild();
      },
      {.fireImmediately = true}));
  subscriptions_.push_back(scope_.listen(
      taxonomyCategoriesProvider,
      [this, onError](const AsyncValue<std::vector<db::TaxonomyCategoryRecord>>& v) {
        if (v.hasError()) return onError(v.error());
        if (v.hasValue()) categories_ = v.value(), categoriesLoaded_ = true, rebuild();
      },
      {.fireImmediately = true}));
}

TaxonomyPageViewModel::~TaxonomyPageViewModel() { *alive_ = false; }

bool TaxonomyPageViewModel::loading() const {
  // An error ends the loading state. Otherwise the bootstrap and both lists must have arrived,
  // where an empty list counts as arrived.
  return error_.isEmpty() && !(bootstrapped_ && taxonomiesLoaded_ && categoriesLoaded_);
}

// Builds all the cards anew from the stored lists, so the order in which the providers deliver
// does not matter: categories that come before their taxonomies wait in categories_ until the next
// call. Before the bootstrap it publishes no cards.
void TaxonomyPageViewModel::rebuild() {
  std::vector<TaxonomyCardsModel::Card> cards;
  if (bootstrapped_) {
    for (const db::TaxonomyRecord& t : taxonomies_) {
      // The rows built from this list point into it, so it must live until the loop below has
      // copied their values into the maps.
      std::vector<db::TaxonomyCategoryRecord> own;
      for (const auto& c : categories_) {
        if (c.taxonomyId == t.id) own.push_back(c);
      }
      TaxonomyCardsModel::Card card;
      card.taxonomyId = utf8(t.id);
      card.title = taxonomyDisplayName(texts(), t.kind, utf8(t.name));
      // The number counts categories on all levels: one root with two children gives 3.
      card.subtitle = (t.isSystem ? texts().taxonomySystem() : texts().taxonomyKindCustom()) + QStringLiteral(" · ") +
                      QString::number(own.size());
      card.isSystem = t.isSystem;
      // Custom taxonomies start collapsed, the other kinds open; this goes by kind, not by
      // isSystem.
      card.initiallyExpanded = taxonomyKindFromStorage(t.kind) != TaxonomyKind::custom;
      for (const CategoryTreeRow& row : buildCategoryRows(own)) {
        // QML reads these entries by key, so keep the keys in step with the list at CategoriesRole
        // in the header.
        card.categories << QVariantMap{{QStringLiteral("categoryId"), utf8(row.category->id)},
                                       {QStringLiteral("name"),
                                        categoryDisplayName(texts(), row.category->id, utf8(row.category->name))},
                                       {QStringLiteral("depth"), row.depth},
                                       {QStringLiteral("hasChildren"), row.hasChildren},
                                       {QStringLiteral("residual"), row.category->isResidual}};
      }
      cards.push_back(std::move(card));
    }
  }
  cards_->reset(std::move(cards));
  emit changed();
}

void TaxonomyPageViewModel::retry() {
  // Cleared before the invalidations, because a listener they trigger can set error_ again and
  // clearing later would wipe that.
  error_.clear();
  emit changed();
  scope_.invalidate(taxonomyBootstrapProvider);
  scope_.invalidate(taxonomiesProvider);
  scope_.invalidate(taxonomyCategoriesProvider);
}

// The pointer leads into categories_ and is good only until the next update replaces the list, so
// callers copy the record before they suspend.
const db::TaxonomyCategoryRecord* TaxonomyPageViewModel::findCategory(const std::string& id) const {
  auto it = std::find_if(categories_.begin(), categories_.end(), [&](const auto& c) { return c.id == id; });
  return it == categories_.end() ? nullptr : &*it;
}

// Returns null when a given id is no longer in the list. The dialog gets a copy of the record, so
// a reload of taxonomies_ does not disturb an open edit.
TaxonomyDialogViewModel* TaxonomyPageViewModel::editTaxonomy(const QString& taxonomyId) {
  std::optional<db::TaxonomyRecord> taxonomy;
  if (!taxonomyId.isEmpty()) {
    auto it = std::find_if(taxonomies_.begin(), taxonomies_.end(),
                           [&](const auto& t) { return t.id == taxonomyId.toStdString(); });
    if (it == taxonomies_.end()) return nullptr;
    taxonomy = *it;
  }
  auto* dialog = new TaxonomyDialogViewModel(scope_, std::move(taxonomy), this);
  // The page is the parent and deletes the dialog; explicit C++ ownership keeps the QML garbage
  // collector away from it.
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  connect(dialog, &TaxonomyDialogViewModel::finished, this, [this, dialog](bool saved) {
    // deleteLater and not delete, because the dialog is still inside its own emit when this runs.
    dialog->deleteLater();
    if (!saved) return;
    scope_.invalidate(taxonomiesProvider);
    scope_.invalidate(taxonomyCategoriesProvider);
  });
  return dialog;
}

CategoryDialogViewModel* TaxonomyPageViewModel::editCategory(const QString& taxonomyId, const QString& categoryId) {
  std::optional<db::TaxonomyCategoryRecord> category;
  if (!categoryId.isEmpty()) {
    const db::TaxonomyCategoryRecord* c = findCategory(categoryId.toStdString());
    if (!c) return nullptr;
    category = *c;
  }
  // The whole list goes in; the dialog copies the categories that belong to its taxonomy.
  auto* dialog = new CategoryDialogViewModel(scope_, taxonomyId.toStdString(), std::move(category), categories_, this);
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  connect(dialog, &CategoryDialogViewModel::finished, this, [this, dialog](bool saved) {
    dialog->deleteLater();
    if (saved) scope_.invalidate(taxonomyCategoriesProvider);
  });
  return dialog;
}

// These slots drop the task and return at once. The coroutines take the id by value, since a
// reference to the temporary string would dangle after the first suspension.
void TaxonomyPageViewModel::moveTaxonomy(const QString& id, int offset) { runMoveTaxonomy(id.toStdString(), offset); }
void TaxonomyPageViewModel::deleteTaxonomy(const QString& id) { runDeleteTaxonomy(id.toStdString()); }
void TaxonomyPageViewModel::moveCategory(const QString& id, int offset) { runMoveCategory(id.toStdString(), offset); }
void TaxonomyPageViewModel::deleteCategory(const QString& id) { runDeleteCategory(id.toStdString()); }
void TaxonomyPageViewModel::migrateCategory(const QString& id) { runMigrate(id.toStdString()); }
void TaxonomyPageViewModel::backfill() { runBackfill(); }

QCoro::Task<void> TaxonomyPageViewModel::runMoveTaxonomy(std::string id, int offset) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<TaxonomyRepository> repo = scope_.read(taxonomyRepositoryProvider);
  try {
    // The cards change only when the invalidated provider delivers the new order; nothing is moved
    // locally.
    co_await repo->moveTaxonomy(id, offset);
    if (*alive) scope_.invalidate(taxonomiesProvider);
  } catch (...) {
    if (*alive) emit snackbarRequested(failureText(std::current_exception()), true);
  }
}

QCoro::Task<void> TaxonomyPageViewModel::runDeleteTaxonomy(std::string id) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<TaxonomyRepository> repo = scope_.read(taxonomyRepositoryProvider);
  try {
    co_await repo->deleteTaxonomy(id);
    if (!*alive) co_return;
    scope_.invalidate(taxonomiesProvider);
    scope_.invalidate(taxonomyCategoriesProvider);
  } catch (...) {
    if (*alive) {
      // The fixed text says the delete was blocked, the failure text after it says why.
      emit snackbarRequested(texts().taxonomyDeleteBlocked() + u' ' + failureText(std::current_exception()), true);
    }
  }
}

QCoro::Task<void> TaxonomyPageViewModel::runMoveCategory(std::string id, int offset) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<TaxonomyRepository> repo = scope_.read(taxonomyRepositoryProvider);
  try {
    co_await repo->moveCategory(id, offset);
    if (*alive) scope_.invalidate(taxonomyCategoriesProvider);
  } catch (...) {
    if (*alive) emit snackbarRequested(failureText(std::current_exception()), true);
  }
}

// Asks for another category of the same taxonomy and suspends until the dialog answers. The source
// is taken by value because categories_ can be replaced meanwhile.
QCoro::Task<std::optional<std::string>> TaxonomyPageViewModel::pickTarget(db::TaxonomyCategoryRecord source) {
  std::shared_ptr<bool> alive = alive_;
  std::vector<db::TaxonomyCategoryRecord> candidates;
  for (const auto& c : categories_) {
    // The source is no candidate, as runDeleteCategory() deletes it right after the move.
    if (c.taxonomyId == source.taxonomyId && c.id != source.id) candidates.push_back(c);
  }
  auto* dialog = new MigrationTargetViewModel(categoryDisplayName(texts(), source.id, utf8(source.name)), std::move(candidates), this);
  QQmlEngine::setObjectOwnership(dialog, QQmlEngine::CppOwnership);
  // The dialog can be destroyed during the emit or the wait; the QPointer then turns null and is
  // checked before each use.
  QPointer<MigrationTargetViewModel> guard(dialog);
  emit migrationTargetRequested(dialog);
  QString chosen;
  // finished fires only once, so waiting on a dialog that is already done would never end.
  if (guard && !guard->done()) chosen = co_await qCoro(dialog, &MigrationTargetViewModel::finished);
  if (guard) guard->deleteLater();
  if (!*alive || chosen.isEmpty()) co_return std::nullopt;
  co_return chosen.toStdString();
}

// A category with assignments first asks for a target and moves them there, then is deleted; with
// a count of 0 it is deleted directly. Cancelling the target dialog leaves category and
// assignments as they were.
QCoro::Task<void> TaxonomyPageViewModel::runDeleteCategory(std::string id) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<TaxonomyRepository> repo = scope_.read(taxonomyRepositoryProvider);
  try {
    const int count = co_await repo->categoryAssignmentCount(id);
    if (!*alive) co_return;
    if (count > 0) {
      // Looked up after the wait, because the list may have been replaced while the count was
      // fetched.
      const db::TaxonomyCategoryRecord* source = findCategory(id);
      if (!source) co_return;
      std::optional<std::string> target = co_await pickTarget(*source);
      if (!*alive || !target) co_return;
      co_await repo->migrateCategoryAssignments(id, *target);
    }
    // Needs only the repository and id held by the coroutine, so the delete is still requested if
    // the page closes during the migration.
    co_await repo->deleteCategory(id);
    if (*alive) scope_.invalidate(taxonomyCategoriesProvider);
  } catch (...) {
    if (*alive) {
      // What moved before the refusal stays moved: show it.
      scope_.invalidate(taxonomyCategoriesProvider);
      emit snackbarRequested(texts().taxonomyCategoryDeleteBlocked() + u' ' + failureText(std::current_exception()),
                             true);
    }
  }
}

// Moves the assignments but keeps the category, and reports how many were moved. An unknown id or
// a cancelled dialog ends it without a message.
QCoro::Task<void> TaxonomyPageViewModel::runMigrate(std::string id) {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<TaxonomyRepository> repo = scope_.read(taxonomyRepositoryProvider);
  const db::TaxonomyCategoryRecord* source = findCategory(id);
  if (!source) co_return;
  try {
    std::optional<std::string> target = co_await pickTarget(*source);
    if (!*alive || !target) co_return;
    const int moved = co_await repo->migrateCategoryAssignments(id, *target);
    if (!*alive) co_return;
    scope_.invalidate(taxonomyCategoriesProvider);
    emit snackbarRequested(texts().taxonomyMigrateDone(moved), false);
  } catch (...) {
    // Nothing above this page would catch it; a message beats a crash.
    if (*alive) emit snackbarRequested(failureText(std::current_exception()), true);
  }
}

QCoro::Task<void> TaxonomyPageViewModel::runBackfill() {
  std::shared_ptr<bool> alive = alive_;
  std::shared_ptr<TaxonomyRepository> repo = scope_.read(taxonomyRepositoryProvider);
  try {
    const int written = co_await repo->backfillFromAssetFields();
    if (!*alive) co_return;
    scope_.invalidate(taxonomiesProvider);
    scope_.invalidate(taxonomyCategoriesProvider);
    // The page itself does not listen to this provider; the invalidation is for its other readers.
    scope_.invalidate(taxonomyAssignmentsProvider);
    emit snackbarRequested(texts().taxonomyBackfillDone(written), false);
  } catch (...) {
    if (*alive) emit snackbarRequested(failureText(std::current_exception()), true);
  }
}

}  // namespace cindral::taxonomy
