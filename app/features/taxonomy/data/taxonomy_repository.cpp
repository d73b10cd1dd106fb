/*
 * Stores taxonomies, their categories and the category an asset has in each taxonomy, and offers
 * them as one-time reads and streams. User edits change the row and the sync outbox in the same
 * transaction, so neither is kept without the other; seeding the defaults bypasses the outbox.
 * Deleting sets deleted_at, and normal reads filter on it. Work handed to the database owns its
 * arguments, because it can run after the call that started it. The providers at the end tie the
 * repository to the current database and build the streams on top of it.
 */
#include "features/taxonomy/data/taxonomy_repository.h"

#include <QString>
#include <QUuid>

#include <algorithm>
#include <unordered_set>

#include "core/database/daos/dao_support.h"
#include "core/database/database_providers.h"
#include "core/domain/sync_ids.h"
#include "core/sync_outbox/sync_outbox_service.h"

namespace cindral::taxonomy {

namespace {

using db::AssetTaxonomyAssignmentRecord;
using db::AssetTaxonomyAssignmentRecordsTable;
using db::DatabaseSession;
using db::SqlValue;
using db::TaxonomyCategoryRecord;
using db::TaxonomyCategoryRecordsTable;
using db::TaxonomyRecord;
using db::TaxonomyRecordsTable;
using db::UnixTime;
using db::dao_detail::firstRow;

// Goes through QString so that Unicode spaces are removed too: a name made of full-width spaces
// trims to empty and is refused by the save functions.
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Random ids for taxonomies and categories saved without one. Seeds have fixed ids, and
// assignments get theirs from the asset and taxonomy ids.
std::string newId() { return QUuid::createUuid().toString(QUuid::WithoutBraces).toStdString(); }

// A deleted row looks the same as a missing one unless includeDeleted is set. seed() sets it, to
// tell "never existed" from "deleted".
std::optional<TaxonomyRecord> getTaxonomy(DatabaseSession& s, const std::string& id, bool includeDeleted = false) {
  const std::vector<SqlValue> args{id};
  return firstRow(s.select(TaxonomyRecordsTable(), includeDeleted ? "WHERE id = ?" : "WHERE id = ? AND deleted_at IS NULL",
                           args));
}

// Filters deleted rows by default, so a deleted category cannot serve as a parent, a migration
// target or an assignment.
std::optional<TaxonomyCategoryRecord> getCategory(DatabaseSession& s, const std::string& id,
                                                  bool includeDeleted = false) {
  const std::vector<SqlValue> args{id};
  return firstRow(s.select(TaxonomyCategoryRecordsTable(),
                           includeDeleted ? "WHERE id = ?" : "WHERE id = ? AND deleted_at IS NULL", args));
}

// The condition is appended after AND, so pass it without WHERE. It may end in ORDER BY or LIMIT,
// but an OR in it would need parentheses, since AND binds tighter.
std::vector<AssetTaxonomyAssignmentRecord> liveAssignments(DatabaseSession& s, std::string_view where,
                                                           const std::vector<SqlValue>& args) {
  return s.select(AssetTaxonomyAssignmentRecordsTable(),
                  std::string("WHERE deleted_at IS NULL AND ") + std::string(where), args);
}

// The sort is stable, so rows equal in both order and name keep the sequence in which the database
// returned them.
template <class Row>
void sortBySortOrderThenName(std::vector<Row>& rows) {
  // Names compare by UTF-16 code units, as the pages order them.
  std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) {
    if (a.sortOrder != b.sortOrder) return a.sortOrder < b.sortOrder;
    // Comparing the std::string bytes would give another order for some names: an emoji sorts
    // after a full-width "！" in UTF-8 but before it in UTF-16, where it starts with a surrogate.
    return QString::fromStdString(a.name) < QString::fromStdString(b.name);
  });
}

// The list with the element at p moved by offset, or nothing when the target
// is out of range.
template <class Row>
std::optional<std::vector<Row>> moved(std::vector<Row> rows, const std::string& id, int offset) {
  // The rows arrive in no set order, so they are sorted first; the offset then counts positions in
  // the order the watch streams deliver.
  sortBySortOrderThenName(rows);
  auto it = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.id == id; });
  if (it == rows.end()) return std::nullopt;
  const auto p = static_cast<std::int64_t>(it - rows.begin());
  // Signed arithmetic is needed here: moving the first row by -1 must give -1 and fail the range
  // check, not wrap to a huge index.
  const std::int64_t target = p + offset;
  if (target < 0 || target >= static_cast<std::int64_t>(rows.size())) return std::nullopt;
  // Copied before the erase, which invalidates the iterator. The target is the final index, so no
  // correction is needed after the removal: moving A by 2 in A, B, C leaves B, C, and inserting at
  // 2 appends it to give B, C, A.
  Row row = *it;
  rows.erase(it);
  rows.insert(rows.begin() + target, std::move(row));
  return rows;
}

}  // namespace

// Also the backfill's custom categories, inside its transaction.
TaxonomyCategoryRecord saveCategoryRow(DatabaseSession& s, const sync::SyncOutboxService& outbox, const std::string& name,
                                       const std::string& taxonomyId, const CategorySaveOptions& options, UnixTime now) {
  // The caller supplies the transaction. The checks up to the name test precede the write, so a
  // refused save has changed nothing. A deleted taxonomy counts as missing.
  if (!getTaxonomy(s, taxonomyId)) throw TaxonomyStateError("分类体系不存在");
  if (options.parentId) {
    auto parent = getCategory(s, *options.parentId);
    // A parent from another taxonomy would make the category vanish from both trees' sibling
    // lists, which select by taxonomy and parent together.
    if (!parent || parent->taxonomyId != taxonomyId) throw TaxonomyStateError("父分类不属于当前分类体系");
    // Only a category with a known id can already have descendants; a new one cannot close a loop.
    if (options.id) {
      // Stored parent links may already form a loop (peers write them):
      // a category met twice ends the walk as if it had no parent.
      std::unordered_set<std::string> visited;
      // Walks from the new parent towards the root, looking for the category being saved. With C
      // under B under A, moving A below C visits C, then B, then A, and throws. Choosing the
      // category as its own parent is caught on the first step.
      std::optional<TaxonomyCategoryRecord> current = parent;
      while (current && visited.insert(current->id).second) {
        if (current->id == *options.id) throw TaxonomyStateError("不能把分类移动到自己的子分类下");
        // A deleted ancestor reads as absent, so the walk ends there as it would at the root.
        current = current->parentId ? getCategory(s, *current->parentId) : std::nullopt;
      }
    }
  }
  const std::string clean = trimmed(name);
  if (clean.empty()) throw TaxonomyArgumentError("name", "分类项名称不能为空");
  // Looked up to keep the creation time on an edit. An id that is unknown or belongs to a deleted
  // row counts as new and gets the current time.
  const std::optional<TaxonomyCategoryRecord> existing = options.id ? getCategory(s, *options.id) : std::nullopt;
  const std::string rowId = options.id ? *options.id : newId();
  auto c = db::TaxonomyCategoryRecordsCompanion::insert(rowId, taxonomyId, clean,
                                                        existing ? existing->createdAt : now, now);
  // Parent, colour, sort order and the residual flag come from the options and not from the stored
  // row. An edit has to pass the values it wants to keep, or they fall back to the option
  // defaults.
  c.parentId = options.parentId;
  std::optional<std::string> color = options.color ? std::optional<std::string>(trimmed(*options.color)) : std::nullopt;
  // A blank colour is stored as no colour, so readers have one form of "none" to handle.
  if (color && color->empty()) color.reset();
  c.color = color;
  c.sortOrder = options.sortOrder;
  c.isResidual = options.isResidual;
  // Written explicitly so that saving under the id of a deleted category makes it live again.
  c.deletedAt = std::nullopt;
  s.insertOrUpdate(TaxonomyCategoryRecordsTable(), c);
  // Read back so that the outbox and the caller get the row as stored, including columns not set
  // here.
  auto stored = getCategory(s, rowId);
  if (!stored) throw TaxonomyStateError("分类项保存失败");
  outbox.recordTaxonomyCategory(s, *stored);
  return *stored;
}


// These ids are the identity of the defaults: the backfill names them literally, and seed() tests
// for them. Changing one would add a second taxonomy beside the stored one. The custom group is
// absent because the backfill creates it when needed.
const std::vector<TaxonomySeed>& taxonomySeeds() {
  static const std::vector<TaxonomySeed> seeds = {
      {"tax_asset_class", "Asset class", TaxonomyKind::assetClass, 0},
      {"tax_sector", "Sector", TaxonomyKind::sector, 1},
      {"tax_region", "Region", TaxonomyKind::region, 2},
      {"tax_security_type", "Security type", TaxonomyKind::securityType, 3},
      {"tax_risk", "Risk", TaxonomyKind::risk, 4},
  };
  return seeds;
}

// The backfill finds these by normalised name, so renaming one also means changing the values in
// the alias tables: "Real estate" must stay reachable as "real_estate". The prefix "cat_sec_"
// belongs to security types and "cat_sector_" to sectors. Every taxonomy here but risk ends in a
// residual "Other".
const std::vector<CategorySeed>& categorySeeds() {
  static const std::vector<CategorySeed> seeds = {
      {"cat_ac_equity", "tax_asset_class", "Equity", 0, false},
      {"cat_ac_fixed_income", "tax_asset_class", "Fixed income", 1, false},
      {"cat_ac_cash", "tax_asset_class", "Cash", 2, false},
      {"cat_ac_real_estate", "tax_asset_class", "Real estate", 3, false},
      {"cat_ac_alternative", "tax_asset_class", "Alternative", 4, false},
      {"cat_ac_other", "tax_asset_class", "Other", 5, true},
      {"cat_sec_stock", "tax_security_type", "Stock", 0, false},
      {"cat_sec_etf", "tax_security_type", "ETF", 1, false},
      {"cat_sec_fund", "tax_security_type", "Fund", 2, false},
      {"cat_sec_bond", "tax_security_type", "Bond", 3, false},
      {"cat_sec_option", "tax_security_type", "Option", 4, false},
      {"cat_sec_crypto", "tax_security_type", "Crypto", 5, false},
      {"cat_sec_other", "tax_security_type", "Other", 6, true},
      {"cat_risk_conservative", "tax_risk", "Conservative", 0, false},
      {"cat_risk_moderate", "tax_risk", "Moderate", 1, false},
      {"cat_risk_aggressive", "tax_risk", "Aggressive", 2, false},
      {"cat_sector_tech", "tax_sector", "Technology", 0, false},
      {"cat_sector_financials", "tax_sector", "Financials", 1, false},
      {"cat_sector_healthcare", "tax_sector", "Healthcare", 2, false},
      {"cat_sector_consumer", "tax_sector", "Consumer", 3, false},
      {"cat_sector_industrials", "tax_sector", "Industrials", 4, false},
      {"cat_sector_energy", "tax_sector", "Energy", 5, false},
      {"cat_sector_utilities", "tax_sector", "Utilities", 6, false},
      {"cat_sector_materials", "tax_sector", "Materials", 7, false},
      {"cat_sector_communication", "tax_sector", "Communication", 8, false},
      {"cat_sector_other", "tax_sector", "Other", 9, true},
      {"cat_region_na", "tax_region", "North America", 0, false},
      {"cat_region_europe", "tax_region", "Europe", 1, false},
      {"cat_region_apac", "tax_region", "Asia Pacific", 2, false},
      {"cat_region_china", "tax_region", "China", 3, false},
      {"cat_region_hk", "tax_region", "Hong Kong", 4, false},
      {"cat_region_em", "tax_region", "Emerging markets", 5, false},
      {"cat_region_other", "tax_region", "Other", 6, true},
  };
  return seeds;
}

// Maps asset id to taxonomy id to category id. An asset without live assignments has no entry, so
// look it up with find or contains. If two live rows share asset and taxonomy, the later one in
// the input wins.
TaxonomyAssignmentMap assignmentMapOf(const std::vector<AssetTaxonomyAssignmentRecord>& rows) {
  TaxonomyAssignmentMap map;
  for (const auto& r : rows) {
    if (!r.deletedAt) map[r.assetId][r.taxonomyId] = r.categoryId;
  }
  return map;
}

TaxonomyRepository::TaxonomyRepository(std::shared_ptr<db::AppDatabase> database,
                                       std::shared_ptr<const sync::SyncOutboxService> outbox, Clock clock)
    : database_(database), outbox_(std::move(outbox)), clock_(clock) {}

// The repository does not keep the database open. Callers hold the returned pointer while they
// work, and once the database is gone this throws instead of returning null.
std::shared_ptr<db::AppDatabase> TaxonomyRepository::database() const {
  auto db = database_.lock();
  if (!db) throw db::DatabaseClosedError();
  return db;
}

// Can run any number of times: rows already present are skipped. Taxonomies go in before the
// categories that refer to them. Nothing is recorded in the outbox.
void TaxonomyRepository::seed(DatabaseSession& s) const {
  const UnixTime now = clock_();
  for (const auto& seed : taxonomySeeds()) {
    // Deleted rows count as present here, and so do renamed ones. A default the user removed or
    // edited is therefore neither restored nor reset on the next run.
    if (getTaxonomy(s, seed.id, true)) continue;
    auto c = db::TaxonomyRecordsCompanion::insert(seed.id, seed.name, std::string(storageKey(seed.kind)), now, now);
    c.isSystem = true;
    c.sortOrder = seed.sortOrder;
    s.insert(TaxonomyRecordsTable(), c, db::InsertMode::InsertOrIgnore);
  }
  for (const auto& seed : categorySeeds()) {
    // Same rule as for taxonomies. It matters more here, since deleteCategory accepts seeded
    // categories once they are unused.
    if (getCategory(s, seed.id, true)) continue;
    auto c = db::TaxonomyCategoryRecordsCompanion::insert(seed.id, seed.taxonomyId, seed.name, now, now);
    c.parentId = std::nullopt;
    c.color = std::nullopt;
    c.sortOrder = seed.sortOrder;
    c.isResidual = seed.isResidual;
    s.insert(TaxonomyCategoryRecordsTable(), c, db::InsertMode::InsertOrIgnore);
  }
}

// The backfill and taxonomyBootstrapProvider both call this. One transaction covers the whole set,
// so a failure does not leave half of the defaults.
QCoro::Task<void> TaxonomyRepository::ensureDefaults() const {
  auto db = database();
  auto self = *this;  // a copy: the task may outlive a repository replaced on a database swap
  auto write = [self](DatabaseSession& s) { self.seed(s); };
  co_await db->transaction(std::move(write));
}

QCoro::Task<TaxonomyRecord> TaxonomyRepository::saveTaxonomy(std::optional<std::string> id, TaxonomyKind kind,
                                                             std::string name, std::int64_t sortOrder) const {
  auto db = database();
  const UnixTime now = clock_();
  // The name is checked before the transaction is requested, so a blank one is refused without any
  // database work.
  std::string clean = trimmed(name);
  if (clean.empty()) throw TaxonomyArgumentError("name", "分类名称不能为空");
  auto write = [outbox = outbox_, id = std::move(id), kind, clean = std::move(clean), sortOrder,
                now](DatabaseSession& s) -> TaxonomyRecord {
    // Finds live rows only. Saving under a deleted id takes the path of a new row: fresh creation
    // time, and not a system taxonomy.
    const std::optional<TaxonomyRecord> existing = id ? getTaxonomy(s, *id) : std::nullopt;
    const std::string rowId = id ? *id : newId();
    auto c = db::TaxonomyRecordsCompanion::insert(rowId, clean, std::string(storageKey(kind)),
                                                  existing ? existing->createdAt : now, now);
    // Callers cannot set this flag. Renaming a seeded taxonomy keeps it, and with it the refusal
    // in deleteTaxonomy.
    c.isSystem = existing ? existing->isSystem : false;
    c.sortOrder = sortOrder;
    // Clears the deletion mark, which lets the backfill bring back a deleted custom group under
    // its fixed id.
    c.deletedAt = std::nullopt;
    s.insertOrUpdate(TaxonomyRecordsTable(), c);
    // The row is read again because the outbox takes the stored record, not the set of columns
    // written above.
    auto stored = getTaxonomy(s, rowId);
    if (!stored) throw TaxonomyStateError("分类保存失败");
    outbox->recordTaxonomy(s, *stored);
    return *stored;
  };
  co_return co_await db->transaction(std::move(write));
}

// The validation happens inside the transaction, in saveCategoryRow, so the parent and taxonomy it
// checks cannot change before the write.
QCoro::Task<TaxonomyCategoryRecord> TaxonomyRepository::saveCategory(std::string name, std::string taxonomyId,
                                                                     CategorySaveOptions options) const {
  auto db = database();
  const UnixTime now = clock_();
  auto write = [outbox = outbox_, name = std::move(name), taxonomyId = std::move(taxonomyId),
                options = std::move(options), now](DatabaseSession& s) -> TaxonomyCategoryRecord {
    return saveCategoryRow(s, *outbox, name, taxonomyId, options, now);
  };
  co_return co_await db->transaction(std::move(write));
}

QCoro::Task<void> TaxonomyRepository::moveCategory(std::string categoryId, int offset) const {
  auto db = database();
  const UnixTime now = clock_();
  auto write = [outbox = outbox_, categoryId = std::move(categoryId), offset, now](DatabaseSession& s) {
    const auto category = getCategory(s, categoryId);
    // A category that is already gone makes the move a silent no-op, as does an offset that leads
    // outside the list.
    if (!category) return;
    std::vector<TaxonomyCategoryRecord> siblings;
    // Top-level categories need their own query, because in SQL "parent_id = ?" with a null value
    // matches no row.
    if (category->parentId) {
      const std::vector<SqlValue> args{category->taxonomyId, *category->parentId};
      siblings = s.select(TaxonomyCategoryRecordsTable(),
                          "WHERE taxonomy_id = ? AND parent_id = ? AND deleted_at IS NULL", args);
    } else {
      const std::vector<SqlValue> args{category->taxonomyId};
      siblings = s.select(TaxonomyCategoryRecordsTable(),
                          "WHERE taxonomy_id = ? AND parent_id IS NULL AND deleted_at IS NULL", args);
    }
    const auto order = moved(std::move(siblings), categoryId, offset);
    if (!order) return;
    // Positions are renumbered from 0, which also closes gaps and separates equal sort orders left
    // by earlier saves.
    for (std::size_t i = 0; i < order->size(); ++i) {
      const auto& row = (*order)[i];
      // Rows already at their index are neither updated nor recorded. With A, B, C at 0, 1, 2,
      // moving A by 1 writes B as 0 and A as 1 and leaves C alone.
      if (row.sortOrder == static_cast<std::int64_t>(i)) continue;
      db::TaxonomyCategoryRecordsCompanion c;
      // Only the two columns set here are changed; name, parent and colour stay as stored.
      c.sortOrder = static_cast<std::int64_t>(i);
      c.updatedAt = now;
      s.update(TaxonomyCategoryRecordsTable(), c, "id = ?", {row.id});
      if (auto stored = getCategory(s, row.id)) outbox->recordTaxonomyCategory(s, *stored);
    }
  };
  co_await db->transaction(std::move(write));
}

// Works like moveCategory with all live taxonomies as one list. With the five seeds at 0 to 4 and
// the custom group at 10, moving the second up by one swaps the first two and also renumbers the
// group from 10 to 5, so three rows reach the outbox.
QCoro::Task<void> TaxonomyRepository::moveTaxonomy(std::string taxonomyId, int offset) const {
  auto db = database();
  auto write = [outbox = outbox_, clock = clock_, taxonomyId = std::move(taxonomyId), offset](DatabaseSession& s) {
    if (!getTaxonomy(s, taxonomyId)) return;
    const auto order = moved(s.select(TaxonomyRecordsTable(), "WHERE deleted_at IS NULL"), taxonomyId, offset);
    // Also the result for a move past either end, in which case even gaps in the numbering stay.
    if (!order) return;
    for (std::size_t i = 0; i < order->size(); ++i) {
      const auto& row = (*order)[i];
      if (row.sortOrder == static_cast<std::int64_t>(i)) continue;
      db::TaxonomyRecordsCompanion c;
      c.sortOrder = static_cast<std::int64_t>(i);
      c.updatedAt = clock();
      s.update(TaxonomyRecordsTable(), c, "id = ?", {row.id});
      if (auto stored = getTaxonomy(s, row.id)) outbox->recordTaxonomy(s, *stored);
    }
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<void> TaxonomyRepository::deleteCategory(std::string categoryId) const {
  auto db = database();
  const UnixTime now = clock_();
  auto write = [outbox = outbox_, categoryId = std::move(categoryId), now](DatabaseSession& s) {
    // Deleting a missing or already deleted category does nothing, so a repeated call adds no
    // second outbox record.
    if (!getCategory(s, categoryId)) return;
    const std::vector<SqlValue> args{categoryId};
    // Children are not deleted along with the parent; the caller has to remove them first. LIMIT 1
    // is enough because only existence matters.
    if (!s.select(TaxonomyCategoryRecordsTable(), "WHERE parent_id = ? AND deleted_at IS NULL LIMIT 1", args).empty()) {
      throw TaxonomyStateError("请先删除子分类");
    }
    // A category in use is refused as well, since its assets would point at a deleted row.
    // migrateCategoryAssignments can empty it beforehand.
    if (!liveAssignments(s, "category_id = ? LIMIT 1", args).empty()) {
      throw TaxonomyStateError("该分类已被资产使用，请先重新分配");
    }
    db::TaxonomyCategoryRecordsCompanion c;
    c.deletedAt = now;
    c.updatedAt = now;
    s.update(TaxonomyCategoryRecordsTable(), c, "id = ?", {categoryId});
    // Deletes are recorded by entity and id alone, while saves pass the whole row.
    outbox->recordDelete(s, sync::SyncEntity::taxonomyCategory, categoryId);
  };
  co_await db->transaction(std::move(write));
}

// Unlike deleteCategory, this cascades: the taxonomy takes its categories and assignments with it
// in one transaction.
QCoro::Task<void> TaxonomyRepository::deleteTaxonomy(std::string taxonomyId) const {
  auto db = database();
  const UnixTime now = clock_();
  auto write = [outbox = outbox_, taxonomyId = std::move(taxonomyId), now](DatabaseSession& s) {
    const auto taxonomy = getTaxonomy(s, taxonomyId);
    if (!taxonomy) return;
    if (taxonomy->isSystem) throw TaxonomyStateError("系统分类不能删除");
    const std::vector<SqlValue> args{taxonomyId};
    // Both lists must be read before the updates below. Afterwards the deleted_at filter would
    // match none of these rows, and their ids would be missing from the outbox.
    const auto assignments = liveAssignments(s, "taxonomy_id = ? ORDER BY rowid", args);
    const auto categories =
        s.select(TaxonomyCategoryRecordsTable(), "WHERE taxonomy_id = ? AND deleted_at IS NULL ORDER BY rowid", args);
    db::AssetTaxonomyAssignmentRecordsCompanion a;
    a.deletedAt = now;
    a.updatedAt = now;
    // The filter on deleted_at keeps the original deletion time of rows that were deleted earlier.
    s.update(AssetTaxonomyAssignmentRecordsTable(), a, "taxonomy_id = ? AND deleted_at IS NULL", {taxonomyId});
    db::TaxonomyCategoryRecordsCompanion c;
    c.deletedAt = now;
    c.updatedAt = now;
    s.update(TaxonomyCategoryRecordsTable(), c, "taxonomy_id = ? AND deleted_at IS NULL", {taxonomyId});
    db::TaxonomyRecordsCompanion t;
    t.deletedAt = now;
    t.updatedAt = now;
    s.update(TaxonomyRecordsTable(), t, "id = ?", {taxonomyId});
    // Recorded from the dependants upwards: assignments, then categories, then the taxonomy
    // itself.
    for (const auto& row : assignments) outbox->recordDelete(s, sync::SyncEntity::assetTaxonomyAssignment, row.id);
    for (const auto& row : categories) outbox->recordDelete(s, sync::SyncEntity::taxonomyCategory, row.id);
    outbox->recordDelete(s, sync::SyncEntity::taxonomy, taxonomyId);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<int> TaxonomyRepository::migrateCategoryAssignments(std::string sourceCategoryId,
                                                                std::string targetCategoryId) const {
  // Returns before any check, so equal ids give 0 even when no such category exists.
  if (sourceCategoryId == targetCategoryId) co_return 0;
  auto db = database();
  const UnixTime now = clock_();
  auto write = [outbox = outbox_, source = std::move(sourceCategoryId), target = std::move(targetCategoryId),
                now](DatabaseSession& s) -> int {
    const auto from = getCategory(s, source);
    const auto to = getCategory(s, target);
    // Both ends must be live and in one taxonomy. The assignment keeps its taxonomy id and row id,
    // so a target elsewhere would leave a row whose category and taxonomy disagree.
    if (!from || !to || from->taxonomyId != to->taxonomyId) throw TaxonomyStateError("迁移目标必须属于同一个分类体系");
    int moved = 0;
    // The rows are fetched in full before the loop, so changing category_id inside it does not
    // affect which ones are visited.
    for (const auto& row : liveAssignments(s, "category_id = ? ORDER BY rowid", {source})) {
      db::AssetTaxonomyAssignmentRecordsCompanion c;
      // The source and confidence columns are not touched, so a moved assignment still tells how
      // it was first made.
      c.categoryId = target;
      c.updatedAt = now;
      s.update(AssetTaxonomyAssignmentRecordsTable(), c, "id = ?", {row.id});
      const std::vector<SqlValue> args{row.id};
      if (auto stored = firstRow(s.select(AssetTaxonomyAssignmentRecordsTable(), "WHERE id = ?", args))) {
        outbox->recordAssetTaxonomyAssignment(s, *stored);
      }
      ++moved;
    }
    return moved;
  };
  co_return co_await db->transaction(std::move(write));
}

// Counts live assignments, the same rows that make deleteCategory refuse.
QCoro::Task<int> TaxonomyRepository::categoryAssignmentCount(std::string categoryId) const {
  auto db = database();
  auto read = [categoryId = std::move(categoryId)](DatabaseSession& s) -> int {
    const std::vector<SqlValue> args{categoryId};
    const auto value = s.queryValue(
        "SELECT count(*) FROM asset_taxonomy_assignment_records WHERE category_id = ? AND deleted_at IS NULL", args);
    // SQLite returns the count as a 64-bit integer; the 0 covers a query that yields no value.
    return value ? static_cast<int>(std::get<std::int64_t>(*value)) : 0;
  };
  co_return co_await db->run(std::move(read));
}

// The synchronous core, shared by the two task versions and the backfill. No category means clear;
// otherwise the pair of asset and taxonomy gets its row inserted or reused. Row change and outbox
// record share the transaction opened here, also when the caller already has one running.
void TaxonomyRepository::setAssignment(DatabaseSession& s, const std::string& assetId, const std::string& taxonomyId,
                                       const std::optional<std::string>& categoryId) const {
  const UnixTime now = clock_();
  s.transaction([&](DatabaseSession& s) {
    const std::vector<SqlValue> key{assetId, taxonomyId};
    if (!categoryId) {
      // Read before the update, because the ids are needed for the outbox and the live filter no
      // longer finds the rows afterwards.
      const auto rows = liveAssignments(s, "asset_id = ? AND taxonomy_id = ?", key);
      // Clearing what is not set writes nothing and records no delete.
      if (rows.empty()) return;
      db::AssetTaxonomyAssignmentRecordsCompanion c;
      c.deletedAt = now;
      c.updatedAt = now;
      s.update(AssetTaxonomyAssignmentRecordsTable(), c, "asset_id = ? AND taxonomy_id = ? AND deleted_at IS NULL",
               {assetId, taxonomyId});
      for (const auto& row : rows) outbox_->recordDelete(s, sync::SyncEntity::assetTaxonomyAssignment, row.id);
      return;
    }
    const auto category = getCategory(s, *categoryId);
    // Keeps the stored pair consistent: the category must be live and belong to the taxonomy being
    // assigned.
    if (!category || category->taxonomyId != taxonomyId) throw TaxonomyStateError("分类项不属于当前分类体系");
    // Deleted rows are included on purpose. Setting a category again after clearing it reuses the
    // old row, where an insert would add a second one for the same asset and taxonomy.
    const auto found =
        firstRow(s.select(AssetTaxonomyAssignmentRecordsTable(), "WHERE asset_id = ? AND taxonomy_id = ?", key));
    if (!found) {
      // Built from the asset and taxonomy ids instead of newId(), so the id is tied to the pair
      // and not to the chosen category.
      const std::string id =
          SyncIds::assetTaxonomyAssignment(QString::fromStdString(assetId), QString::fromStdString(taxonomyId))
              .toStdString();
      auto c = db::AssetTaxonomyAssignmentRecordsCompanion::insert(id, assetId, taxonomyId, *categoryId, now, now);
      c.source = std::string("manual");
      c.deletedAt = std::nullopt;
      s.insert(AssetTaxonomyAssignmentRecordsTable(), c);
    } else {
      db::AssetTaxonomyAssignmentRecordsCompanion c;
      c.categoryId = *categoryId;
      c.source = std::string("manual");
      // A confidence stored with the previous category says nothing about the new one, so it is
      // set to null.
      c.confidence = std::nullopt;
      c.updatedAt = now;
      // Needed when the row found was a deleted one; without it the update would stay invisible to
      // the live reads.
      c.deletedAt = std::nullopt;
      s.update(AssetTaxonomyAssignmentRecordsTable(), c, "id = ?", {found->id});
    }
    // Read back through the live filter, so the outbox gets the row after the insert or update,
    // whichever branch ran.
    const auto live = liveAssignments(s, "asset_id = ? AND taxonomy_id = ?", key);
    if (!live.empty()) outbox_->recordAssetTaxonomyAssignment(s, live.front());
  });
}

// Runs the synchronous version in its own transaction. Its checks apply there, so a wrong category
// surfaces when the task is awaited.
QCoro::Task<void> TaxonomyRepository::setAssignment(std::string assetId, std::string taxonomyId,
                                                    std::optional<std::string> categoryId) const {
  auto db = database();
  auto self = *this;  // a copy: the task may outlive a repository replaced on a database swap
  auto write = [self, assetId = std::move(assetId), taxonomyId = std::move(taxonomyId),
                categoryId = std::move(categoryId)](DatabaseSession& s) {
    self.setAssignment(s, assetId, taxonomyId, categoryId);
  };
  co_await db->transaction(std::move(write));
}

QCoro::Task<void> TaxonomyRepository::setAssignments(std::string assetId, AssignmentChanges changes) const {
  auto db = database();
  auto self = *this;  // a copy: the task may outlive a repository replaced on a database swap
  auto write = [self, assetId = std::move(assetId), changes = std::move(changes)](DatabaseSession& s) {
    // The changes share one transaction: if the third of four names a wrong category, the
    // exception also undoes the first two. An entry without a category clears that taxonomy, and
    // taxonomies not listed stay as they are.
    for (const auto& [taxonomyId, categoryId] : changes) self.setAssignment(s, assetId, taxonomyId, categoryId);
  };
  co_await db->transaction(std::move(write));
}

// A single read of the live rows in no promised order; watchAssignmentsForAsset is the version
// that follows changes.
QCoro::Task<std::vector<AssetTaxonomyAssignmentRecord>> TaxonomyRepository::assignmentsForAsset(
    std::string assetId) const {
  auto db = database();
  auto read = [assetId = std::move(assetId)](DatabaseSession& s) { return liveAssignments(s, "asset_id = ?", {assetId}); };
  co_return co_await db->run(std::move(read));
}

// Not a coroutine, so a closed database throws straight from the call. Sorting is done in memory
// because SQL would not order names by UTF-16 units.
Stream<std::vector<TaxonomyRecord>> TaxonomyRepository::watchTaxonomies() const {
  return database()->watch<std::vector<TaxonomyRecord>>(
      {std::string(TaxonomyRecordsTable::kTableName)}, [](DatabaseSession& s) {
        auto rows = s.select(TaxonomyRecordsTable(), "WHERE deleted_at IS NULL");
        sortBySortOrderThenName(rows);
        return rows;
      });
}

// Categories of all taxonomies come in one list sorted by order and name, so those of different
// taxonomies are interleaved. Consumers must filter by taxonomyId, and by parentId for a tree.
Stream<std::vector<TaxonomyCategoryRecord>> TaxonomyRepository::watchCategories() const {
  return database()->watch<std::vector<TaxonomyCategoryRecord>>(
      {std::string(TaxonomyCategoryRecordsTable::kTableName)}, [](DatabaseSession& s) {
        auto rows = s.select(TaxonomyCategoryRecordsTable(), "WHERE deleted_at IS NULL");
        sortBySortOrderThenName(rows);
        return rows;
      });
}

// Rows come unsorted, which is fine for assignmentMapOf as the consumer below.
Stream<std::vector<AssetTaxonomyAssignmentRecord>> TaxonomyRepository::watchAllAssignments() const {
  return database()->watch<std::vector<AssetTaxonomyAssignmentRecord>>(
      {std::string(AssetTaxonomyAssignmentRecordsTable::kTableName)}, [](DatabaseSession& s) {
        return s.select(AssetTaxonomyAssignmentRecordsTable(), "WHERE deleted_at IS NULL");
      });
}

Stream<std::vector<AssetTaxonomyAssignmentRecord>> TaxonomyRepository::watchAssignmentsForAsset(
    std::string assetId) const {
  return database()->watch<std::vector<AssetTaxonomyAssignmentRecord>>(
      {std::string(AssetTaxonomyAssignmentRecordsTable::kTableName)},
      [assetId](DatabaseSession& s) { return liveAssignments(s, "asset_id = ?", {assetId}); });
}

// Watching the database provider means a swapped database leads to a new repository and outbox
// service. Tasks of the old one may still be running, which is why they carry copies.
const Provider<std::shared_ptr<TaxonomyRepository>> taxonomyRepositoryProvider{
    "taxonomyRepositoryProvider",
    [](Ref ref) {
      auto db = ref.watch(db::appDatabaseProvider);
      return std::make_shared<TaxonomyRepository>(db, std::make_shared<const sync::SyncOutboxService>(*db));
    },
    Lifetime::KeepAlive};

const StreamProvider<std::vector<TaxonomyRecord>> taxonomiesProvider{
    "taxonomiesProvider", [](Ref ref) { return ref.watch(taxonomyRepositoryProvider)->watchTaxonomies(); },
    Lifetime::KeepAlive};

const StreamProvider<std::vector<TaxonomyCategoryRecord>> taxonomyCategoriesProvider{
    "taxonomyCategoriesProvider", [](Ref ref) { return ref.watch(taxonomyRepositoryProvider)->watchCategories(); },
    Lifetime::KeepAlive};

// One stream for each asset id, following the repository like the others do.
const StreamProviderFamily<std::vector<AssetTaxonomyAssignmentRecord>, std::string> assetTaxonomyAssignmentsProvider{
    "assetTaxonomyAssignmentsProvider",
    [](Ref ref, const std::string& assetId) {
      return ref.watch(taxonomyRepositoryProvider)->watchAssignmentsForAsset(assetId);
    },
    Lifetime::KeepAlive};

// The nested map is rebuilt from the full list on every emission, so readers get a fresh value and
// not an edited one.
const StreamProvider<TaxonomyAssignmentMap> taxonomyAssignmentsProvider{
    "taxonomyAssignmentsProvider",
    [](Ref ref) { return ref.watch(taxonomyRepositoryProvider)->watchAllAssignments().map(&assignmentMapOf); },
    Lifetime::KeepAlive};

// Depends on the repository, so a newly opened database gets its defaults too. The value is true
// on success; a failure arrives as the future's error, never as false.
const FutureProvider<bool> taxonomyBootstrapProvider{
    "taxonomyBootstrapProvider",
    [](Ref ref) -> QCoro::Task<bool> {
      // The local pointer keeps the repository alive across the await, even if the provider
      // replaces it meanwhile.
      auto repo = ref.watch(taxonomyRepositoryProvider);
      co_await repo->ensureDefaults();
      co_return true;
    },
    Lifetime::KeepAlive};

}  // namespace cindral::taxonomy
