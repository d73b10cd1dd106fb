#pragma once
// TaxonomyRepository: the classification schemes (five seeded system ones and
// the user's own), their ordered category trees and the one category an
// asset has in each scheme. Every write of user data is recorded in the sync
// outbox inside its transaction; the seeding alone records nothing, since
// every device seeds the same rows under the same fixed ids.

#include <QCoroTask>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/database/app_database.h"
#include "core/database/tables/asset_taxonomy_assignment_records.h"
#include "core/database/tables/taxonomy_category_records.h"
#include "core/database/tables/taxonomy_records.h"
#include "core/database/unix_time.h"
#include "core/providers/providers.h"
#include "core/providers/stream.h"
#include "features/taxonomy/domain/taxonomy_allocation.h"

namespace cindral::sync {
class SyncOutboxService;
}

namespace cindral::taxonomy {

// A refused operation; the message is the user-facing text. Raised before
// anything is written.
class TaxonomyStateError : public std::logic_error {
 public:
  using std::logic_error::logic_error;
};
class TaxonomyArgumentError : public std::invalid_argument {
 public:
  TaxonomyArgumentError(std::string argument, const std::string& message)
      : std::invalid_argument(message), argument_(std::move(argument)) {}
  const std::string& argument() const noexcept { return argument_; }

 private:
  std::string argument_;
};

// The named arguments of saveCategory; each left out takes its default, so
// an edit passes all of them.
struct CategorySaveOptions {
  std::optional<std::string> id;        // absent: a new category
  std::optional<std::string> parentId;  // absent: a root
  std::optional<std::string> color;
  std::int64_t sortOrder = 0;
  bool isResidual = false;
};

// taxonomy id -> category id (absent clears), in call order.
using AssignmentChanges = std::vector<std::pair<std::string, std::optional<std::string>>>;

struct TaxonomySeed {
  const char* id;
  const char* name;
  TaxonomyKind kind;
  int sortOrder;
};
struct CategorySeed {
  const char* id;
  const char* taxonomyId;
  const char* name;
  int sortOrder;
  bool isResidual;
};
// The fixed seeds, in insertion order.
const std::vector<TaxonomySeed>& taxonomySeeds();
const std::vector<CategorySeed>& categorySeeds();

class TaxonomyRepository {
 public:
  using Clock = db::UnixTime (*)();

  TaxonomyRepository(std::shared_ptr<db::AppDatabase> database, std::shared_ptr<const sync::SyncOutboxService> outbox,
                     Clock clock = &db::UnixTime::now);

  // Inserts the seeds that have no row yet (soft-deleted rows count).
  QCoro::Task<void> ensureDefaults() const;
  QCoro::Task<db::TaxonomyRecord> saveTaxonomy(std::optional<std::string> id, TaxonomyKind kind, std::string name,
                                               std::int64_t sortOrder) const;
  QCoro::Task<db::TaxonomyCategoryRecord> saveCategory(std::string name, std::string taxonomyId,
                                                       CategorySaveOptions options = {}) const;
  // Moves among its siblings; out of range does nothing.
  QCoro::Task<void> moveCategory(std::string categoryId, int offset) const;
  QCoro::Task<void> moveTaxonomy(std::string taxonomyId, int offset) const;
  QCoro::Task<void> deleteCategory(std::string categoryId) const;
  // A user taxonomy with its live categories and assignments.
  QCoro::Task<void> deleteTaxonomy(std::string taxonomyId) const;
  QCoro::Task<int> migrateCategoryAssignments(std::string sourceCategoryId, std::string targetCategoryId) const;
  QCoro::Task<int> categoryAssignmentCount(std::string categoryId) const;
  QCoro::Task<void> setAssignment(std::string assetId, std::string taxonomyId,
                                  std::optional<std::string> categoryId) const;
  // All or none.
  QCoro::Task<void> setAssignments(std::string assetId, AssignmentChanges changes) const;
  QCoro::Task<std::vector<db::AssetTaxonomyAssignmentRecord>> assignmentsForAsset(std::string assetId) const;

  // Assigns, for every active asset, a category derived from its profile
  // fields in each taxonomy where it has no live assignment yet; never
  // changes one that exists. The number of assignments written.
  QCoro::Task<int> backfillFromAssetFields() const;
  // Deletes for good (and records nothing: the rows name nothing any device
  // keeps) every assignment whose taxonomy or category is gone. Rows removed.
  QCoro::Task<int> repairOrphanAssignments() const;

  Stream<std::vector<db::TaxonomyRecord>> watchTaxonomies() const;
  Stream<std::vector<db::TaxonomyCategoryRecord>> watchCategories() const;
  Stream<std::vector<db::AssetTaxonomyAssignmentRecord>> watchAllAssignments() const;
  Stream<std::vector<db::AssetTaxonomyAssignmentRecord>> watchAssignmentsForAsset(std::string assetId) const;

  // Inside the caller's open transaction (the bulk operations use it).
  void setAssignment(db::DatabaseSession& s, const std::string& assetId, const std::string& taxonomyId,
                     const std::optional<std::string>& categoryId) const;
  void seed(db::DatabaseSession& s) const;

 private:
  std::shared_ptr<db::AppDatabase> database() const;

  std::weak_ptr<db::AppDatabase> database_;
  std::shared_ptr<const sync::SyncOutboxService> outbox_;
  Clock clock_;
};

// Trimmed, lower case, every run of blanks and "-" turned into one "_".
std::string normalizeTaxonomyText(const std::string& text);

inline constexpr const char* kCustomGroupTaxonomyId = "tax_custom_group";

// The live assignment rows as asset id -> taxonomy id -> category id.
TaxonomyAssignmentMap assignmentMapOf(const std::vector<db::AssetTaxonomyAssignmentRecord>& rows);

extern const Provider<std::shared_ptr<TaxonomyRepository>> taxonomyRepositoryProvider;
extern const StreamProvider<std::vector<db::TaxonomyRecord>> taxonomiesProvider;
extern const StreamProvider<std::vector<db::TaxonomyCategoryRecord>> taxonomyCategoriesProvider;
extern const StreamProviderFamily<std::vector<db::AssetTaxonomyAssignmentRecord>, std::string>
    assetTaxonomyAssignmentsProvider;
extern const StreamProvider<TaxonomyAssignmentMap> taxonomyAssignmentsProvider;
extern const FutureProvider<bool> taxonomyBootstrapProvider;

}  // namespace cindral::taxonomy
