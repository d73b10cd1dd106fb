// The taxonomy backfill from asset profile fields and the orphan repair.

#include <QRegularExpression>
#include <QString>

#include <unordered_set>

#include "core/database/daos/asset_dao.h"
#include "core/database/daos/dao_support.h"
#include "core/sync_outbox/sync_outbox_service.h"
#include "features/taxonomy/data/taxonomy_backfill_tables.h"
#include "features/taxonomy/data/taxonomy_repository.h"

namespace cindral::taxonomy {

// Shared with the repository's own writes.
db::TaxonomyCategoryRecord saveCategoryRow(db::DatabaseSession& s, const sync::SyncOutboxService& outbox,
                                           const std::string& name, const std::string& taxonomyId,
                                           const CategorySaveOptions& options, db::UnixTime now);

namespace {

using db::AssetTaxonomyAssignmentRecordsTable;
using db::DatabaseSession;
using db::SqlValue;
using db::TaxonomyCategoryRecord;
using db::TaxonomyCategoryRecordsTable;
using db::TaxonomyRecordsTable;
using db::UnixTime;

// A miss comes back as nothing, so each caller picks its own fallback. The hit is copied into a
// std::string because the tables store views.
std::optional<std::string> lookUp(const backfill::Table& table, const std::string& key) {
  auto it = table.find(key);
  if (it == table.end()) return std::nullopt;
  return std::string(it->second);
}

// Used for the blank test and for custom group names. Going through QString drops Unicode spaces
// as well as ASCII ones.
std::string trimmed(const std::string& text) { return QString::fromStdString(text).trimmed().toStdString(); }

// Category names are normalised on the fly, so "Fixed income" answers to "fixed_income" while the
// stored name stays as it is. If two live categories normalise alike, the first in the given list
// wins.
std::optional<std::string> firstNamed(const std::vector<TaxonomyCategoryRecord>& categories,
                                      std::string_view taxonomyId, const std::string& wanted) {
  for (const auto& c : categories) {
    if (c.taxonomyId == taxonomyId && normalizeTaxonomyText(c.name) == wanted) return c.id;
  }
  return std::nullopt;
}

// An alias is tried first and then the normalised text itself, so a category added by the user can
// match by its own name. Sector "Tech" becomes "tech", the alias gives "technology", and the
// Technology category is found. Blank text or an unknown name yields nothing, which leaves the
// asset unassigned.
std::optional<std::string> matchCategory(const std::vector<TaxonomyCategoryRecord>& categories,
                                         std::string_view taxonomyId, const std::optional<std::string>& text,
                                         const backfill::Table& aliases) {
  if (!text || trimmed(*text).empty()) return std::nullopt;
  const std::string n = normalizeTaxonomyText(*text);
  return firstNamed(categories, taxonomyId, lookUp(aliases, n).value_or(n));
}

// A text not in the table means "other".
std::optional<std::string> tableOrOther(const std::vector<TaxonomyCategoryRecord>& categories,
                                        std::string_view taxonomyId, const std::optional<std::string>& text,
                                        const backfill::Table& table) {
  // Blank text must return before the lookup, or an asset without a value would be filed under
  // "other". Unlike matchCategory, an unlisted text is not tried as a category name.
  if (!text || trimmed(*text).empty()) return std::nullopt;
  return firstNamed(categories, taxonomyId, lookUp(table, normalizeTaxonomyText(*text)).value_or("other"));
}

// An absent or unlisted market code yields nothing rather than a guess, and tableOrOther then
// assigns no region.
std::optional<std::string> inferCountry(const std::optional<std::string>& mic) {
  if (!mic) return std::nullopt;
  return lookUp(backfill::countryByMic(), QString::fromStdString(*mic).trimmed().toUpper().toStdString());
}

std::optional<std::string> inferAssetClass(const std::string& instrumentType) {
  return lookUp(backfill::assetClassByInstrumentType(),
                QString::fromStdString(instrumentType).trimmed().toLower().toStdString());
}

}  // namespace

// Both sides of a name comparison must pass through here. A run of spaces and hyphens becomes a
// single underscore, so " Real - Estate " gives "real_estate". Trimming comes first, since outer
// spaces would otherwise turn into underscores.
std::string normalizeTaxonomyText(const std::string& text) {
  static const QRegularExpression separators(QStringLiteral("[\\s\\-]+"));
  return QString::fromStdString(text).trimmed().toLower().replace(separators, QStringLiteral("_")).toStdString();
}

QCoro::Task<int> TaxonomyRepository::backfillFromAssetFields() const {
  // The seeded categories have to exist before they are read below, or the name matches would find
  // nothing.
  co_await ensureDefaults();
  auto db = database();
  {
    auto read = [](DatabaseSession& s) {
      const std::vector<SqlValue> args{std::string(kCustomGroupTaxonomyId)};
      return !s.select(TaxonomyRecordsTable(), "WHERE id = ? AND deleted_at IS NULL", args).empty();
    };
    const bool haveGroup = co_await db->run(std::move(read));
    // Saving only when no live group exists keeps a renamed or reordered one as it is. A deleted
    // group is brought back by saveTaxonomy, and sort order 10 puts it after the seeds at 0 to 4.
    if (!haveGroup) {
      auto save = saveTaxonomy(std::string(kCustomGroupTaxonomyId), TaxonomyKind::custom, "Custom group", 10);
      co_await std::move(save);
    }
  }
  const UnixTime now = clock_();
  auto self = *this;  // a copy: the task may outlive a repository replaced on a database swap
  auto write = [self, db, now](DatabaseSession& s) -> int {
    // Read once for the whole run. Custom categories created in the loop are not in this list,
    // which is why the group lookup below queries the table again.
    const auto categories = s.select(TaxonomyCategoryRecordsTable(), "WHERE deleted_at IS NULL");
    const auto assets = db::assetDao(*db).getAll(s);
    int count = 0;
    for (const auto& asset : assets) {
      std::vector<std::pair<std::string, std::optional<std::string>>> wanted;
      // A stored class wins over the inferred one. Without it, instrument type "etf" infers
      // "equity" here and separately gives the security type "etf" below.
      const std::optional<std::string> assetClass =
          asset.assetClass ? asset.assetClass : inferAssetClass(asset.instrumentType);
      wanted.emplace_back("tax_asset_class",
                          matchCategory(categories, "tax_asset_class", assetClass, backfill::assetClassAliases()));
      wanted.emplace_back("tax_sector", matchCategory(categories, "tax_sector", asset.sector, backfill::sectorAliases()));
      const std::optional<std::string> country = asset.country ? asset.country : inferCountry(asset.exchangeMic);
      wanted.emplace_back("tax_region", tableOrOther(categories, "tax_region", country, backfill::regions()));
      wanted.emplace_back("tax_security_type", tableOrOther(categories, "tax_security_type",
                                                            asset.instrumentType, backfill::securityTypes()));
      wanted.emplace_back("tax_risk", matchCategory(categories, "tax_risk", asset.riskCategory, backfill::riskAliases()));
      if (asset.customGroup && !trimmed(*asset.customGroup).empty()) {
        const std::string group = trimmed(*asset.customGroup);
        const std::vector<SqlValue> args{std::string(kCustomGroupTaxonomyId), group};
        // Group names are compared trimmed but not normalised, so "Long term" and "long-term"
        // become two categories. The lowest rowid decides between duplicates. A second asset with
        // the same group finds the row created for the first.
        auto found = db::dao_detail::firstRow(s.select(
            TaxonomyCategoryRecordsTable(), "WHERE taxonomy_id = ? AND name = ? AND deleted_at IS NULL ORDER BY rowid",
            args));
        // Throws unless the custom group taxonomy is live, hence the check at the start. Empty
        // options make a top-level category without a colour.
        if (!found) found = saveCategoryRow(s, *self.outbox_, group, kCustomGroupTaxonomyId, {}, now);
        wanted.emplace_back(kCustomGroupTaxonomyId, found->id);
      }
      // Taxonomies that already have a live assignment are left alone, so the backfill fills gaps
      // and does not replace a choice. Deleted assignments do not count as a choice here.
      std::unordered_set<std::string> assigned;
      const std::vector<SqlValue> args{asset.id};
      for (const auto& row : s.select(AssetTaxonomyAssignmentRecordsTable(), "WHERE asset_id = ? AND deleted_at IS NULL", args)) {
        assigned.insert(row.taxonomyId);
      }
      for (const auto& [taxonomyId, categoryId] : wanted) {
        // The empty case must be skipped: setAssignment reads a missing category as a request to
        // clear.
        if (!categoryId || assigned.contains(taxonomyId)) continue;
        self.setAssignment(s, asset.id, taxonomyId, categoryId);
        ++count;
      }
    }
    // Counts assignments written, not assets: one asset gaining a class, a sector and a region
    // adds 3.
    return count;
  };
  co_return co_await db->transaction(std::move(write));
}

// Removes the rows outright instead of setting deleted_at, and records nothing in the outbox.
QCoro::Task<int> TaxonomyRepository::repairOrphanAssignments() const {
  auto db = database();
  auto repair = [](DatabaseSession& s) -> int {
    std::unordered_set<std::string> taxonomies;
    for (const auto& t : s.select(TaxonomyRecordsTable(), "WHERE deleted_at IS NULL")) taxonomies.insert(t.id);
    std::unordered_set<std::string> categories;
    for (const auto& c : s.select(TaxonomyCategoryRecordsTable(), "WHERE deleted_at IS NULL")) categories.insert(c.id);
    int removed = 0;
    // Selected without a filter, so assignments already marked deleted are examined and removed
    // too.
    for (const auto& row : s.select(AssetTaxonomyAssignmentRecordsTable())) {
      if (taxonomies.contains(row.taxonomyId) && categories.contains(row.categoryId)) continue;
      s.remove(AssetTaxonomyAssignmentRecordsTable(), "id = ?", {row.id});
      ++removed;
    }
    return removed;
  };
  co_return co_await db->run(std::move(repair));
}

}  // namespace cindral::taxonomy
