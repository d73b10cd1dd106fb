/*
 * Runs the taxonomy backfill and the orphan repair against a real test database and checks the
 * rows they leave. Assets are created through the asset repository, and backfillFromAssetFields
 * then derives assignments from their type, profile, exchange, risk category and group. Its return
 * value is the number of assignments written, which the tests compare with the rows per asset and
 * with a second run that must write nothing. The last test reopens the closed file with plain
 * SQLite, so it checks what was stored rather than what the repository reports.
 */
#include <gtest/gtest.h>

#include <sqlcipher/sqlite3.h>

#include <map>

#include "core/domain/sync_ids.h"
#include "features/assets/asset_fixture.h"
#include "features/taxonomy/data/taxonomy_repository.h"

namespace cindral::taxonomy {
namespace {

using assets::AssetFindOrCreateRequest;
using assets::testing::AssetDataTest;
using assets::testing::fakeNow;
using db::testing::waitTask;

class TaxonomyBackfillTest : public AssetDataTest {
 protected:
  void SetUp() override {
    // Must run first, because the repository below is built from the db and outbox of the base
    // fixture.
    AssetDataTest::SetUp();
    taxonomies = std::make_shared<TaxonomyRepository>(db, outbox, &fakeNow);
  }
  // The more callback runs after the symbol, currency and type are set, so it can override them as
  // well as add fields.
  std::string add(const std::string& symbol, InstrumentType type, std::function<void(AssetFindOrCreateRequest&)> more = {}) {
    auto r = request(symbol, "USD");
    r.instrumentType = type;
    if (more) more(r);
    return create(r).id;
  }
  void profile(const std::string& id, assets::AssetProfilePatch p) { waitTask(repo->updateProfile(id, std::move(p))); }
  // taxonomy id -> category name of the asset's live assignments.
  std::map<std::string, std::string> classOf(const std::string& assetId) {
    return run([assetId](db::DatabaseSession& s) {
      std::map<std::string, std::string> out;
      const std::vector<db::SqlValue> args{assetId};
      // Filters on the assignment's deleted_at but not on the category's, so an assignment to a
      // deleted category would still show up here.
      s.query("SELECT a.taxonomy_id, c.name FROM asset_taxonomy_assignment_records a JOIN taxonomy_category_records c "
              "ON c.id = a.category_id WHERE a.asset_id = ? AND a.deleted_at IS NULL",
              args, [&](const db::SqliteStatement& st) { out[std::get<std::string>(st.value(0))] = std::get<std::string>(st.value(1)); });
      return out;
    });
  }
  std::shared_ptr<TaxonomyRepository> taxonomies;
};

// Text is trimmed and lower-cased, and a run of spaces and hyphens becomes a single underscore:
// "Hong - Kong" gives hong_kong, not hong___kong.
TEST(TaxonomyNormalize, JoinsWordsWithUnderscore) {
  EXPECT_EQ(normalizeTaxonomyText("  Fixed  Income "), "fixed_income");
  EXPECT_EQ(normalizeTaxonomyText("Asia-Pacific"), "asia_pacific");
  EXPECT_EQ(normalizeTaxonomyText("Hong - Kong"), "hong_kong");
}

TEST_F(TaxonomyBackfillTest, DerivesCategoriesFromProfileFields) {
  const auto etf = add("VTI", InstrumentType::etf, [](auto& r) { r.exchangeMic = "XHKG"; });
  const auto bond = add("TLT", InstrumentType::bond, [](auto& r) { r.riskCategory = "Low"; r.exchangeMic = "xlon"; });
  // "BONDS" resolves to Fixed income despite its case and plural. "Consumer Staples" matches no
  // seeded sector, so the bond gets no sector row, whereas its unmapped exchange still gives the
  // region Other.
  profile(bond, {.assetClass = "BONDS", .sector = "Consumer Staples"});
  // The group is trimmed to "Core" but keeps its case, so it stays apart from the "core" of the
  // crypto asset and two group categories result.
  const auto other = add("WRT", InstrumentType::other, [](auto& r) { r.customGroup = " Core "; });
  // A warrant type stored by a peer: inferred as equity, typed as other.
  exec("UPDATE asset_records SET instrument_type = 'warrant' WHERE id = '" + other + "'");
  profile(other, {.country = "Atlantis"});
  const auto lower = add("LOW", InstrumentType::crypto, [](auto& r) { r.customGroup = "core"; });
  profile(lower, {.country = "usa", .sector = "tech"});
  const auto kept = add("KEEP", InstrumentType::equity);
  profile(kept, {.sector = "Energy"});
  waitTask(taxonomies->ensureDefaults());
  // Contradicts the Energy in the profile on purpose: a live assignment wins over the derived one,
  // so Technology must remain.
  waitTask(taxonomies->setAssignment(kept, "tax_sector", std::string("cat_sector_tech")));
  // A soft-deleted assignment does not block: its row comes back.
  waitTask(taxonomies->setAssignment(kept, "tax_risk", std::string("cat_risk_moderate")));
  waitTask(taxonomies->setAssignment(kept, "tax_risk", std::nullopt));

  const int written = waitTask(taxonomies->backfillFromAssetFields());

  using M = std::map<std::string, std::string>;
  EXPECT_EQ(classOf(etf), (M{{"tax_asset_class", "Equity"}, {"tax_security_type", "ETF"}, {"tax_region", "Hong Kong"}}));
  EXPECT_EQ(classOf(bond), (M{{"tax_asset_class", "Fixed income"}, {"tax_security_type", "Bond"},
                              {"tax_region", "Other"}, {"tax_risk", "Conservative"}}));
  EXPECT_EQ(classOf(other), (M{{"tax_asset_class", "Equity"}, {"tax_security_type", "Other"}, {"tax_region", "Other"},
                               {"tax_custom_group", "Core"}}));
  EXPECT_EQ(classOf(lower), (M{{"tax_asset_class", "Alternative"}, {"tax_security_type", "Crypto"},
                               {"tax_region", "North America"}, {"tax_sector", "Technology"},
                               {"tax_custom_group", "core"}}));
  // There is no region, since this asset has neither an exchange nor a country and its USD quote
  // currency is not used to derive one.
  EXPECT_EQ(classOf(kept), (M{{"tax_asset_class", "Equity"}, {"tax_security_type", "Stock"}, {"tax_sector", "Technology"}}));
  // The terms follow the order etf, bond, other, lower, kept. The last asset adds 2 and not 3,
  // because its sector was assigned by hand before the backfill.
  EXPECT_EQ(written, 3 + 4 + 4 + 5 + 2);
  EXPECT_EQ(count("taxonomy_category_records", "taxonomy_id = 'tax_custom_group'"), 2);
  // The backfill creates the group taxonomy as a non-system row, unlike the five seeded ones.
  EXPECT_EQ(count("taxonomy_records", "id = 'tax_custom_group' AND is_system = 0 AND sort_order = 10"), 1);

  EXPECT_EQ(waitTask(taxonomies->backfillFromAssetFields()), 0);
  EXPECT_EQ(count("taxonomy_category_records", "taxonomy_id = 'tax_custom_group'"), 2);

  // Kept's risk row: cleared before, not derived now (no risk category), stays cleared.
  const auto riskId =
      SyncIds::assetTaxonomyAssignment(QString::fromStdString(kept), QStringLiteral("tax_risk")).toStdString();
  // The row id is derived from the asset and the taxonomy, so clearing and assigning again act on
  // this same row.
  EXPECT_EQ(count("asset_taxonomy_assignment_records", "id = '" + riskId + "' AND deleted_at IS NOT NULL"), 1);
  profile(kept, {});
  exec("UPDATE asset_records SET risk_category = 'High' WHERE id = '" + kept + "'");
  // The new risk category makes the cleared row derivable again. It is revived under its old id
  // with the aggressive category, and that is the single write counted.
  EXPECT_EQ(waitTask(taxonomies->backfillFromAssetFields()), 1);
  EXPECT_EQ(count("asset_taxonomy_assignment_records",
                  "id = '" + riskId + "' AND deleted_at IS NULL AND category_id = 'cat_risk_aggressive'"), 1);
}

// The six taxonomies are the five system ones plus the group taxonomy. The 33 categories all come
// from the seed, as no asset supplies a group name.
TEST_F(TaxonomyBackfillTest, NoAssetsStillSeedsAndCreatesTheGroupTaxonomy) {
  EXPECT_EQ(waitTask(taxonomies->backfillFromAssetFields()), 0);
  EXPECT_EQ(count("taxonomy_records"), 6);
  EXPECT_EQ(count("taxonomy_category_records"), 33);
}

TEST_F(TaxonomyBackfillTest, RepairHardDeletesOrphansAndRecordsNothing) {
  waitTask(taxonomies->ensureDefaults());
  const auto a = add("AAPL", InstrumentType::equity);
  const auto b = add("MSFT", InstrumentType::equity);
  const auto user = waitTask(taxonomies->saveTaxonomy(std::nullopt, TaxonomyKind::custom, "Mine", 9));
  const auto cat = waitTask(taxonomies->saveCategory("X", user.id));
  waitTask(taxonomies->setAssignment(a, user.id, cat.id));
  waitTask(taxonomies->setAssignment(b, "tax_sector", std::string("cat_sector_energy")));
  waitTask(taxonomies->setAssignment(a, "tax_sector", std::string("cat_sector_tech")));
  // A peer's delete of the category left a live assignment behind.
  exec("UPDATE taxonomy_category_records SET deleted_at = 1 WHERE id = 'cat_sector_energy'");
  waitTask(taxonomies->deleteTaxonomy(user.id));
  // Taken after the deletes, so that outbox entries of their own cannot be mistaken for entries
  // made by the repair.
  const auto before = outboxRows().size();
  EXPECT_EQ(waitTask(taxonomies->repairOrphanAssignments()), 2);
  EXPECT_EQ(outboxRows().size(), before);
  // Counts without a deleted_at filter, so it shows that the two orphans are physically gone and
  // not just marked. The row left is the AAPL assignment to the tech sector.
  EXPECT_EQ(count("asset_taxonomy_assignment_records"), 1);
}

TEST_F(TaxonomyBackfillTest, EndToEndOnAReopenedFile) {
  waitTask(taxonomies->ensureDefaults());
  const auto a = add("aapl", InstrumentType::equity, [](auto& r) { r.exchangeMic = "XNAS"; });
  const auto b = add("0700", InstrumentType::equity, [](auto& r) { r.quoteCurrency = "hkd"; });
  // The first asset gets class, type and a region from XNAS. The second gets class and type alone,
  // as an HKD quote currency gives no region.
  EXPECT_EQ(waitTask(taxonomies->backfillFromAssetFields()), 3 + 2);
  // The repository's connection is closed and released first, so the queries below read what
  // reached the file.
  waitTask(db->close());
  db.reset();

  // Plain SQL over the reopened (unencrypted test) file.
  const std::string path = (folder() + QStringLiteral("/cindral.sqlite")).toStdString();
  sqlite3* raw = nullptr;
  // Read-only mode does not create a missing file, so a wrong path fails here instead of opening
  // an empty database.
  ASSERT_EQ(sqlite3_open_v2(path.c_str(), &raw, SQLITE_OPEN_READONLY, nullptr), SQLITE_OK) << path;
  // Returns the first column of the first row as text, or an empty string for no row or NULL,
  // which is why counts are compared with strings. The text is copied before sqlite3_finalize,
  // which invalidates SQLite's buffer.
  auto scalar = [raw](const std::string& sql) {
    sqlite3_stmt* st = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(raw, sql.c_str(), -1, &st, nullptr), SQLITE_OK) << sql;
    std::string out;
    if (sqlite3_step(st) == SQLITE_ROW && sqlite3_column_text(st, 0)) {
      out = reinterpret_cast<const char*>(sqlite3_column_text(st, 0));
    }
    sqlite3_finalize(st);
    return out;
  };
  EXPECT_EQ(scalar("SELECT count(*) FROM taxonomy_records WHERE is_system = 1"), "5");
  EXPECT_EQ(scalar("SELECT count(*) FROM taxonomy_category_records WHERE id LIKE 'cat_%'"), "33");
  // The literal ids hold because asset ids are the same on every run. "0700" sorts before the
  // letters, so the second asset's id comes first.
  EXPECT_EQ(scalar("SELECT group_concat(id) FROM (SELECT id FROM asset_records ORDER BY symbol)"),
            "73aab3b9-3378-5e2f-a612-b8396377895c,aa08e890-8d76-5103-92ae-a5e71eba1f55");
  EXPECT_EQ(scalar("SELECT count(*) FROM asset_taxonomy_assignment_records"), "5");
  EXPECT_EQ(scalar("SELECT category_id FROM asset_taxonomy_assignment_records WHERE id = "
                   "'5da6a302-a9f0-59a0-9d63-3a83b0fd6d1b'"),
            "cat_ac_equity");
  // This is the first asset's region row, the one region assignment in the file.
  EXPECT_EQ(scalar("SELECT category_id FROM asset_taxonomy_assignment_records WHERE id = "
                   "'072b19af-642a-55f2-8eb3-0fcd44434fe6'"),
            "cat_region_na");
  // Outbox: the two assets, the group taxonomy and the five assignments; no seed rows.
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox_records WHERE entity_id LIKE 'tax\\_%' ESCAPE '\\' "
                   "AND entity_id <> 'tax_custom_group'"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox_records WHERE entity_id LIKE 'cat\\_%' ESCAPE '\\'"), "0");
  EXPECT_EQ(scalar("SELECT count(*) FROM sync_outbox_records"), "8");
  sqlite3_close(raw);
  (void)b;
  (void)a;
}

}  // namespace
}  // namespace cindral::taxonomy
