/*
 * Declares the objects QML binds to on this screen. The page view model owns the cards model,
 * refills it from flat lists, and creates the dialog objects as its children; a dialog keeps its
 * own edit state and ends with a finished signal. Saves and page actions are QCoro coroutines, and
 * alive_ is shared between object and coroutine so that one resumed late can tell the object is
 * gone. Derived states such as loading share the changed signal, so a change to one makes QML read
 * the others again.
 */
#pragma once
// The taxonomy page: one card per taxonomy with its categories as an
// indented tree; the taxonomy and category dialogs; moving, deleting (with
// the migration of a category's assignments first), migrating, and the
// backfill from the assets' own fields.

#include <QAbstractListModel>
#include <QCoroTask>
#include <QObject>
#include <QStringList>
#include <QVariantList>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/providers/providers.h"

namespace cindral::taxonomy {

// Holds ready-made display values, one row per taxonomy. The category tree travels inside its row
// as a list of maps, so a changed category means a new reset and not a row update of its own.
class TaxonomyCardsModel : public QAbstractListModel {
  Q_OBJECT
 public:
  enum Role {
    // Starting at UserRole + 1 keeps clear of Qt's built-in roles. A new role needs an entry in
    // both data() and roleNames().
    TaxonomyIdRole = Qt::UserRole + 1,
    TitleRole,
    SubtitleRole,
    IsSystemRole,
    InitiallyExpandedRole,
    CategoriesRole,  // [{categoryId, name, depth, hasChildren, residual}]
  };
  using QAbstractListModel::QAbstractListModel;
  int rowCount(const QModelIndex& parent = {}) const override;
  QVariant data(const QModelIndex& index, int role) const override;
  QHash<int, QByteArray> roleNames() const override;

  struct Card {
    QString taxonomyId, title, subtitle;
    bool isSystem = false;
    bool initiallyExpanded = true;
    QVariantList categories;
  };
  // Replaces all the cards in one model reset; single rows are not updated.
  void reset(std::vector<Card> cards);
  const std::vector<Card>& cards() const { return cards_; }

 private:
  std::vector<Card> cards_;
};

// Add or edit one taxonomy.
class TaxonomyDialogViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(QStringList kindLabels READ kindLabels CONSTANT)
  Q_PROPERTY(int kindIndex READ kindIndex NOTIFY changed)
  Q_PROPERTY(bool kindEnabled READ kindEnabled CONSTANT)
  Q_PROPERTY(QString sortOrder READ sortOrder WRITE setSortOrder NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)

 public:
  // Without a record the dialog adds a taxonomy, with one it edits a copy. The scope is kept by
  // reference and must outlive the dialog.
  TaxonomyDialogViewModel(ProviderContainer& scope, std::optional<db::TaxonomyRecord> taxonomy,
                          QObject* parent = nullptr);
  ~TaxonomyDialogViewModel() override;

  QString title() const;
  QString name() const { return name_; }
  QStringList kindLabels() const;
  int kindIndex() const { return kind_; }
  // True when adding, and when editing a taxonomy that is not a system one.
  bool kindEnabled() const { return !taxonomy_ || !taxonomy_->isSystem; }
  QString sortOrder() const { return sortOrder_; }
  bool saving() const { return saving_; }

  void setName(const QString& t) { name_ = t, emit changed(); }
  // Kept as typed, so half-finished input such as "-" survives; it becomes a number only on
  // saving, where "-" gives 0.
  void setSortOrder(const QString& t) { sortOrder_ = t, emit changed(); }
  Q_INVOKABLE void selectKind(int index);
  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();

 signals:
  void changed();
  // Follows a failed save; the dialog stays open with its values.
  void errorShown(const QString& message);
  // Emitted once: true after a successful save, false after cancelling or when destroyed
  // unanswered.
  void finished(bool saved);

 private:
  QCoro::Task<void> runSave();
  void finish(bool saved);

  ProviderContainer& scope_;
  // Empty means adding. The original record stays unchanged here while the edits live in the
  // fields below.
  std::optional<db::TaxonomyRecord> taxonomy_;
  QString name_, sortOrder_;
  // Index into kKinds in the source file; 5 is custom, the last of the six.
  int kind_ = 5;
  // saving_ holds off a second save and cancelling while the repository works; closed_ makes
  // finish() emit only once.
  bool saving_ = false, closed_ = false;
  // The destructor sets the value to false; a running save holds its own reference, so the flag
  // outlives the dialog.
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Add or edit one category of a taxonomy.
class CategoryDialogViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title READ title CONSTANT)
  Q_PROPERTY(QString name READ name WRITE setName NOTIFY changed)
  Q_PROPERTY(QStringList parentLabels READ parentLabels CONSTANT)
  Q_PROPERTY(int parentIndex READ parentIndex NOTIFY changed)
  Q_PROPERTY(QString color READ color WRITE setColor NOTIFY changed)
  Q_PROPERTY(QStringList swatches READ swatches CONSTANT)
  Q_PROPERTY(int selectedSwatch READ selectedSwatch NOTIFY changed)
  Q_PROPERTY(QString sortOrder READ sortOrder WRITE setSortOrder NOTIFY changed)
  Q_PROPERTY(bool residual READ residual WRITE setResidual NOTIFY changed)
  Q_PROPERTY(bool saving READ saving NOTIFY changed)

 public:
  // `categories`: the current list (all taxonomies).
  CategoryDialogViewModel(ProviderContainer& scope, std::string taxonomyId,
                          std::optional<db::TaxonomyCategoryRecord> category,
                          const std::vector<db::TaxonomyCategoryRecord>& categories, QObject* parent = nullptr);
  ~CategoryDialogViewModel() override;

  QString title() const;
  QString name() const { return name_; }
  QStringList parentLabels() const;
  int parentIndex() const { return parentIndex_; }
  QString color() const { return color_; }
  static QStringList swatches();
  // Gives -1 when the colour is empty or none of the swatches. Case does not matter: "#2563eb"
  // gives 1.
  int selectedSwatch() const { return static_cast<int>(swatches().indexOf(color_.toUpper())); }
  QString sortOrder() const { return sortOrder_; }
  bool residual() const { return residual_; }
  bool saving() const { return saving_; }

  void setName(const QString& t) { name_ = t, emit changed(); }
  void setColor(const QString& t) { color_ = t, emit changed(); }
  void setSortOrder(const QString& t) { sortOrder_ = t, emit changed(); }
  void setResidual(bool on) { residual_ = on, emit changed(); }
  // 0 is no parent.
  Q_INVOKABLE void selectParent(int index);
  Q_INVOKABLE void pickSwatch(int index);
  Q_INVOKABLE void save();
  Q_INVOKABLE void cancel();

 signals:
  void changed();
  void errorShown(const QString& message);
  void finished(bool saved);

 private:
  QCoro::Task<void> runSave();
  void finish(bool saved);

  ProviderContainer& scope_;
  std::string taxonomyId_;
  // The record as it was when the dialog opened; saving needs its id and stored name. Empty means
  // adding.
  std::optional<db::TaxonomyCategoryRecord> category_;
  // Fixed after construction, because parentIndex_ refers to it by position: n stands for element
  // n - 1, and 0 for no parent.
  std::vector<db::TaxonomyCategoryRecord> parents_;
  QString name_, color_, sortOrder_;
  int parentIndex_ = 0;
  bool residual_ = false;
  bool saving_ = false, closed_ = false;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// Where the assignments of a category go.
class MigrationTargetViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString message READ message CONSTANT)
  Q_PROPERTY(QStringList candidateLabels READ candidateLabels CONSTANT)

 public:
  MigrationTargetViewModel(QString sourceName, std::vector<db::TaxonomyCategoryRecord> candidates,
                           QObject* parent = nullptr);
  ~MigrationTargetViewModel() override;

  QString message() const;
  QStringList candidateLabels() const;
  Q_INVOKABLE void choose(int index);
  Q_INVOKABLE void cancel();
  // Lets pickTarget() notice an answer given before it began to wait.
  bool done() const { return done_; }

 signals:
  // Exactly once: the chosen category id, or empty when cancelled.
  void finished(const QString& categoryId);

 private:
  void finish(const QString& id);
  QString source_;
  std::vector<db::TaxonomyCategoryRecord> candidates_;
  bool done_ = false;
};

// The scope must outlive the page. Actions return to QML at once; their outcome arrives later
// through reloaded cards or snackbarRequested.
class TaxonomyPageViewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool loading READ loading NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool empty READ empty NOTIFY changed)
  Q_PROPERTY(QAbstractItemModel* cards READ cards CONSTANT)

 public:
  TaxonomyPageViewModel(ProviderContainer& scope, QObject* parent = nullptr);
  ~TaxonomyPageViewModel() override;

  bool loading() const;
  QString errorText() const { return error_; }
  // False while loading and after an error, so the page claims to have no taxonomies only once the
  // data is there.
  bool empty() const { return !loading() && error_.isEmpty() && taxonomies_.empty(); }
  QAbstractItemModel* cards() const { return cards_; }
  const TaxonomyCardsModel& cardsModel() const { return *cards_; }

  Q_INVOKABLE void retry();
  // The built-in names read in the language just chosen.
  Q_INVOKABLE void retranslate() { rebuild(); }
  // Empty id: a new taxonomy.
  Q_INVOKABLE TaxonomyDialogViewModel* editTaxonomy(const QString& taxonomyId);
  Q_INVOKABLE void moveTaxonomy(const QString& taxonomyId, int offset);
  Q_INVOKABLE void deleteTaxonomy(const QString& taxonomyId);
  // Empty category id: a new category of the taxonomy.
  Q_INVOKABLE CategoryDialogViewModel* editCategory(const QString& taxonomyId, const QString& categoryId);
  Q_INVOKABLE void moveCategory(const QString& categoryId, int offset);
  // When the category has assignments, migrationTargetRequested comes first and the delete waits
  // for the answer.
  Q_INVOKABLE void deleteCategory(const QString& categoryId);
  Q_INVOKABLE void migrateCategory(const QString& categoryId);
  Q_INVOKABLE void backfill();

 signals:
  void changed();
  // isError is true for failures and false for the counts reported after migrating or backfilling.
  void snackbarRequested(const QString& message, bool isError);
  // The page shows the target dialog; the operation waits for its answer.
  void migrationTargetRequested(QObject* dialog);

 private:
  void rebuild();
  QCoro::Task<void> runMoveTaxonomy(std::string id, int offset);
  QCoro::Task<void> runDeleteTaxonomy(std::string id);
  QCoro::Task<void> runMoveCategory(std::string id, int offset);
  QCoro::Task<void> runDeleteCategory(std::string id);
  QCoro::Task<void> runMigrate(std::string id);
  QCoro::Task<void> runBackfill();
  // The chosen target, or nothing when cancelled (or the page went).
  QCoro::Task<std::optional<std::string>> pickTarget(db::TaxonomyCategoryRecord source);
  const db::TaxonomyCategoryRecord* findCategory(const std::string& id) const;

  ProviderContainer& scope_;
  // A child of the page, so Qt deletes it together with the page.
  TaxonomyCardsModel* cards_;
  // Gates rebuild(): the lists may arrive earlier, but no cards are built until this is true.
  bool bootstrapped_ = false;
  // These tell a list that arrived empty from one that has not arrived yet.
  bool taxonomiesLoaded_ = false, categoriesLoaded_ = false;
  QString error_;
  std::vector<db::TaxonomyRecord> taxonomies_;
  std::vector<db::TaxonomyCategoryRecord> categories_;
  // The listeners capture this, so the subscriptions are held as a member and end with the page.
  // Being declared after the lists, they are destroyed before them.
  std::vector<ProviderSubscription> subscriptions_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace cindral::taxonomy
