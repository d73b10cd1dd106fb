/*
 * Exercises the taxonomy repository against a real test database, then the functions that choose
 * which name a built-in category shows and stores. The fixture seeds the built-in taxonomies
 * before a test body runs, and the tests check two things after a call: the rows in the tables and
 * the outbox rows the call added. For the second, a test notes the outbox size just before the act
 * and compares only what came after it. Time comes from a fake clock that tests move by hand, so
 * kept and rewritten timestamps can be told apart. The naming tests need no database; they work on
 * the language tables and the seed list.
 */
#include "features/taxonomy/data/taxonomy_repository.h"

#include <gtest/gtest.h>

#include <functional>

#include "core/domain/sync_ids.h"
#include "features/assets/asset_fixture.h"
#include "features/taxonomy/domain/seeded_category_names.h"
#include "l10n/support/language_tables.h"

namespace cindral::taxonomy {
namespace {

using assets::testing::AssetDataTest;
using assets::testing::fakeNow;
using assets::testing::fakeNowSeconds;
using db::testing::waitTask;

class TaxonomyRepositoryTest : public AssetDataTest {
 protected:
  // The base set-up runs first because the repository is built from the inherited db and outbox.
  // Passing fakeNow makes its timestamps follow fakeNowSeconds().
  void SetUp() override {
    AssetDataTest::SetUp();
    taxonomies = std::make_shared<TaxonomyRepository>(db, outbox, &fakeNow);
    waitTask(taxonomies->ensureDefaults());
  }
  std::string asset(const std::string& symbol) { return create(request(symbol, "USD")).id; }
  // "op entity" of the outbox rows after the first n.
  std::vector<std::string> outboxSince(std::size_t n) {
    std::vector<std::string> out;
    const auto rows = outboxRows();
    // When n is at or past the row count the loop does not run and the result is empty, which
    // reads as "nothing was recorded". The order of the rows is kept, so tests can compare it.
    for (std::size_t i = n; i < rows.size(); ++i) out.push_back(rows[i].op + " " + rows[i].entity + " " + rows[i].entityId);
    return out;
  }
  // Reads the stored value directly rather than through the repository. The table name is joined
  // into the text because SQL cannot bind an identifier; the id is bound. The row must exist,
  // since the result is dereferenced unchecked.
  std::int64_t sortOrderOf(const std::string& table, const std::string& id) {
    return std::get<std::int64_t>(*run([table, id](db::DatabaseSession& s) {
      const std::vector<db::SqlValue> args{id};
      return s.queryValue("SELECT sort_order FROM " + table + " WHERE id = ?", args);
    }));
  }
  std::shared_ptr<TaxonomyRepository> taxonomies;
};

// SetUp has already seeded once, so the call below is the second run and must leave the counts at
// 5 and 33.
TEST_F(TaxonomyRepositoryTest, SeedsOnceUnderFixedIdsWithoutOutbox) {
  waitTask(taxonomies->ensureDefaults());
  EXPECT_EQ(count("taxonomy_records"), 5);
  // An underscore in LIKE matches any one character; the ESCAPE clause makes it literal, so only
  // ids that start with "tax_" count.
  EXPECT_EQ(count("taxonomy_records", "is_system = 1 AND id LIKE 'tax\\_%' ESCAPE '\\'"), 5);
  EXPECT_EQ(count("taxonomy_category_records"), 33);
  EXPECT_EQ(count("taxonomy_category_records", "id LIKE 'cat\\_%' ESCAPE '\\' AND parent_id IS NULL"), 33);
  EXPECT_EQ(count("taxonomy_category_records", "is_residual = 1"), 4);
  EXPECT_EQ(count("taxonomy_category_records", "is_residual = 1 AND name = 'Other'"), 4);
  EXPECT_EQ(count("taxonomy_category_records", "taxonomy_id = 'tax_risk' AND is_residual = 1"), 0);
  EXPECT_EQ(count("taxonomy_records", "id = 'tax_security_type' AND kind = 'security_type' AND sort_order = 3"), 1);
  EXPECT_EQ(outboxRows().size(), 0u);

  // A deleted seed stays deleted; a renamed one keeps its name.
  waitTask(taxonomies->deleteCategory("cat_sector_other"));
  // Saving under a seeded id updates that row: the name is trimmed to "Regions" and the order
  // becomes 7, while is_system stays 1. The reseed that follows must not put the old values back.
  waitTask(taxonomies->saveTaxonomy(std::string("tax_region"), TaxonomyKind::region, " Regions ", 7));
  waitTask(taxonomies->ensureDefaults());
  // 33 seeds less the deleted one leave 32 live rows. A reseed that brought the deleted category
  // back would make it 33.
  EXPECT_EQ(count("taxonomy_category_records", "deleted_at IS NULL"), 32);
  EXPECT_EQ(count("taxonomy_records", "id = 'tax_region' AND name = 'Regions' AND is_system = 1 AND sort_order = 7"), 1);
}

// The rows made first give the refusals something to meet: a parent with a child, and a category
// that an asset uses. Each case must then throw its exact message and leave the tables and outbox
// as they were.
TEST_F(TaxonomyRepositoryTest, RefusalsRaiseTheirTextBeforeAnyWrite) {
  const auto user = waitTask(taxonomies->saveTaxonomy(std::nullopt, TaxonomyKind::custom, "Mine", 9));
  const auto parent = waitTask(taxonomies->saveCategory("Parent", user.id));
  const auto child = waitTask(taxonomies->saveCategory("Child", user.id, {.parentId = parent.id}));
  const auto a = asset("AAPL");
  waitTask(taxonomies->setAssignment(a, "tax_sector", std::string("cat_sector_tech")));

  struct Case {
    const char* message;
    // Holds a function instead of a started task, so a case begins only when the loop below calls
    // it, inside the try block.
    std::function<QCoro::Task<void>()> call;
  };
  auto t = taxonomies;
  // Every argument named first: GCC 12 destroys temporaries built inside a
  // co_await expression twice.
  using Options = CategorySaveOptions;
  // A lambda coroutine reaches its captures through the closure object, which must therefore
  // outlive the task. Copies of save sit in the functions held by cases, which lives until the
  // loop is over. The parameters are taken by value and live in the coroutine's own frame.
  auto save = [t](std::string name, std::string taxonomyId, Options o) -> QCoro::Task<void> {
    auto task = t->saveCategory(std::move(name), std::move(taxonomyId), std::move(o));
    co_await std::move(task);
  };
  // The first change is valid and the second is not, as a sector category is given for tax_risk.
  // The batch must be refused whole, so the later count of tax_region assignments has to be 0.
  AssignmentChanges changes;
  changes.emplace_back("tax_region", std::string("cat_region_na"));
  changes.emplace_back("tax_risk", std::string("cat_sector_tech"));
  const std::vector<Case> cases = {
      {"分类名称不能为空", [t] { return [](auto t) -> QCoro::Task<void> {
         // Here t is passed as a parameter, so the coroutine frame owns its own shared pointer and
         // does not depend on the outer lambda's capture. The name is only spaces, which counts as
         // empty.
         auto task = t->saveTaxonomy(std::nullopt, TaxonomyKind::custom, "  ", 0);
         co_await std::move(task); }(t); }},
      {"分类体系不存在", [save] { return save("X", "tax_none", Options{}); }},
      {"父分类不属于当前分类体系", [save] { return save("X", "tax_sector", Options{.parentId = "cat_region_na"}); }},
      {"不能把分类移动到自己的子分类下",
       [save, parent, child] { return save("Parent", parent.taxonomyId, Options{.id = parent.id, .parentId = child.id}); }},
      {"不能把分类移动到自己的子分类下",
       [save, parent] { return save("Parent", parent.taxonomyId, Options{.id = parent.id, .parentId = parent.id}); }},
      {"分类项名称不能为空", [save, user] { return save(" ", user.id, Options{}); }},
      {"请先删除子分类", [t, parent] { return t->deleteCategory(parent.id); }},
      {"该分类已被资产使用，请先重新分配", [t] { return t->deleteCategory("cat_sector_tech"); }},
      {"系统分类不能删除", [t] { return t->deleteTaxonomy("tax_sector"); }},
      {"迁移目标必须属于同一个分类体系", [t] { return [](auto t) -> QCoro::Task<void> {
         auto task = t->migrateCategoryAssignments("cat_sector_tech", "cat_region_na");
         co_await std::move(task); }(t); }},
      {"分类项不属于当前分类体系", [t, a] { return t->setAssignment(a, "tax_sector", std::string("cat_region_na")); }},
      {"分类项不属于当前分类体系", [t, a, changes] { return t->setAssignments(a, changes); }},
  };
  // Counted after the set-up writes and before the first case, so a difference at the end can only
  // come from a refused call.
  const auto before = outboxRows().size();
  const auto categories = count("taxonomy_category_records");
  const auto assignments = count("asset_taxonomy_assignment_records");
  for (const auto& c : cases) {
    try {
      waitTask(c.call());
      ADD_FAILURE() << "no failure for " << c.message;
    } catch (const std::exception& e) {
      EXPECT_EQ(std::string(e.what()), c.message);
    }
  }
  EXPECT_EQ(outboxRows().size(), before);
  EXPECT_EQ(count("taxonomy_category_records"), categories);
  EXPECT_EQ(count("asset_taxonomy_assignment_records"), assignments);
  EXPECT_EQ(count("asset_taxonomy_assignment_records", "taxonomy_id = 'tax_region'"), 0);
  EXPECT_EQ(count("taxonomy_records", "id = 'tax_sector' AND deleted_at IS NULL"), 1);
  // Moving a category's assignments onto itself is not an error: it returns 0 even though AAPL is
  // assigned to that category.
  EXPECT_EQ(waitTask(taxonomies->migrateCategoryAssignments("cat_sector_tech", "cat_sector_tech")), 0);
}

// The loop has to be written with plain SQL, because saveCategory refuses to put a category under
// its own descendant.
TEST_F(TaxonomyRepositoryTest, AncestorWalkEndsOnAStoredLoop) {
  const auto user = waitTask(taxonomies->saveTaxonomy(std::nullopt, TaxonomyKind::custom, "Loop", 9));
  const auto a = waitTask(taxonomies->saveCategory("A", user.id));
  const auto b = waitTask(taxonomies->saveCategory("B", user.id, {.parentId = a.id}));
  // A peer wrote a -> b while b -> a: a loop that does not contain c.
  exec("UPDATE taxonomy_category_records SET parent_id = '" + b.id + "' WHERE id = '" + a.id + "'");
  const auto c = waitTask(taxonomies->saveCategory("C", user.id));
  // The walk up from a goes a, b, a, b and meets neither c nor an empty parent. A walk that
  // stopped only at those two would never return. The move itself is legal and must be accepted.
  const auto moved = waitTask(taxonomies->saveCategory("C", user.id, {.id = c.id, .parentId = a.id}));
  EXPECT_EQ(moved.parentId, a.id);
}

TEST_F(TaxonomyRepositoryTest, SaveCategoryWritesEveryFieldAndTrimsColour) {
  const auto cat = waitTask(taxonomies->saveCategory(" Tech ", "tax_sector", {.color = " #334155 ", .sortOrder = 3}));
  EXPECT_EQ(cat.name, "Tech");
  EXPECT_EQ(cat.color, "#334155");
  // The clock moves on so that a createdAt rewritten by the second save would differ from the
  // first one.
  fakeNowSeconds() += 10;
  // A save replaces the whole row: options left out are not kept from before. The colour goes from
  // #334155 to none and the order from 3 to 0; only createdAt survives.
  const auto again = waitTask(taxonomies->saveCategory("Tech", "tax_sector", {.id = cat.id}));
  EXPECT_EQ(again.color, std::nullopt);
  EXPECT_EQ(again.sortOrder, 0);
  EXPECT_EQ(again.createdAt, cat.createdAt);
  // A colour of only spaces is trimmed to nothing and stored as no colour, not as an empty string.
  const auto blank = waitTask(taxonomies->saveCategory("Tech", "tax_sector", {.id = cat.id, .color = "  "}));
  EXPECT_EQ(blank.color, std::nullopt);
  const auto sys = waitTask(taxonomies->saveTaxonomy(std::string("tax_risk"), TaxonomyKind::risk, "Risiko", 4));
  EXPECT_TRUE(sys.isSystem);
}

TEST_F(TaxonomyRepositoryTest, MovesRenumberAndRecordOnlyChangedRows) {
  // Region: na 0, europe 1, apac 2, ... ; move europe down by one.
  auto before = outboxRows().size();
  // The first category cannot go up and the last cannot go down. Both calls succeed but record
  // nothing.
  waitTask(taxonomies->moveCategory("cat_region_na", -1));
  waitTask(taxonomies->moveCategory("cat_region_other", +1));
  EXPECT_EQ(outboxRows().size(), before);
  // Europe goes from 1 to 2 and apac from 2 to 1. The other regions keep their numbers, so just
  // two rows reach the outbox, in their new order.
  waitTask(taxonomies->moveCategory("cat_region_europe", +1));
  EXPECT_EQ(sortOrderOf("taxonomy_category_records", "cat_region_apac"), 1);
  EXPECT_EQ(sortOrderOf("taxonomy_category_records", "cat_region_europe"), 2);
  EXPECT_EQ(outboxSince(before), (std::vector<std::string>{"upsert taxonomy_category cat_region_apac",
                                                           "upsert taxonomy_category cat_region_europe"}));
  // Equal orders are taken by name first, so the first move renumbers them.
  exec("UPDATE taxonomy_category_records SET sort_order = 0 WHERE taxonomy_id = 'tax_risk'");
  // Taken again here so that the rows recorded by the region move are not counted.
  before = outboxRows().size();
  waitTask(taxonomies->moveCategory("cat_risk_aggressive", +1));
  // By name: Aggressive, Conservative, Moderate -> Conservative 0, Aggressive 1, Moderate 2.
  EXPECT_EQ(sortOrderOf("taxonomy_category_records", "cat_risk_conservative"), 0);
  EXPECT_EQ(sortOrderOf("taxonomy_category_records", "cat_risk_aggressive"), 1);
  EXPECT_EQ(sortOrderOf("taxonomy_category_records", "cat_risk_moderate"), 2);
  // Conservative ends at 0, the value it already had, so it is not recorded although the whole
  // list was renumbered.
  EXPECT_EQ(outboxSince(before), (std::vector<std::string>{"upsert taxonomy_category cat_risk_aggressive",
                                                           "upsert taxonomy_category cat_risk_moderate"}));

  // The seeds put tax_security_type at 3, with tax_risk right behind it. Moving tax_risk up swaps
  // the two and records both.
  before = outboxRows().size();
  waitTask(taxonomies->moveTaxonomy("tax_risk", -1));
  EXPECT_EQ(sortOrderOf("taxonomy_records", "tax_risk"), 3);
  EXPECT_EQ(sortOrderOf("taxonomy_records", "tax_security_type"), 4);
  EXPECT_EQ(outboxSince(before).size(), 2u);
}

// Dependent rows are recorded before what they refer to: assignments, then categories, then the
// taxonomy. C has no assignment but its deletion is recorded all the same.
TEST_F(TaxonomyRepositoryTest, DeleteTaxonomyRecordsAssignmentsThenCategoriesThenTaxonomy) {
  const auto user = waitTask(taxonomies->saveTaxonomy(std::nullopt, TaxonomyKind::custom, "Mine", 9));
  std::vector<std::string> cats;
  for (const char* n : {"A", "B", "C"}) cats.push_back(waitTask(taxonomies->saveCategory(n, user.id)).id);
  const auto a = asset("AAPL");
  const auto b = asset("MSFT");
  waitTask(taxonomies->setAssignment(a, user.id, cats[0]));
  waitTask(taxonomies->setAssignment(b, user.id, cats[1]));
  const auto before = outboxRows().size();
  waitTask(taxonomies->deleteTaxonomy(user.id));
  // An assignment's id follows from the asset and the taxonomy alone, so the test can work it out
  // without reading the row.
  const auto ida = SyncIds::assetTaxonomyAssignment(QString::fromStdString(a), QString::fromStdString(user.id)).toStdString();
  const auto idb = SyncIds::assetTaxonomyAssignment(QString::fromStdString(b), QString::fromStdString(user.id)).toStdString();
  EXPECT_EQ(outboxSince(before),
            (std::vector<std::string>{"delete asset_taxonomy_assignment " + ida, "delete asset_taxonomy_assignment " + idb,
                                      "delete taxonomy_category " + cats[0], "delete taxonomy_category " + cats[1],
                                      "delete taxonomy_category " + cats[2], "delete taxonomy " + user.id}));
  EXPECT_EQ(count("asset_taxonomy_assignment_records", "deleted_at IS NULL"), 0);
  EXPECT_EQ(count("taxonomy_category_records", "taxonomy_id = '" + user.id + "' AND deleted_at IS NULL"), 0);
}

TEST_F(TaxonomyRepositoryTest, AssignmentsReuseTheirRowAndMigrate) {
  const auto a = asset("AAPL");
  fakeNowSeconds() = 1000;
  waitTask(taxonomies->setAssignment(a, "tax_sector", std::string("cat_sector_tech")));
  auto rows = waitTask(taxonomies->assignmentsForAsset(a));
  ASSERT_EQ(rows.size(), 1u);
  const auto id = rows[0].id;
  // The category is not part of the id. An asset therefore has one row per taxonomy, and choosing
  // another category changes that row.
  EXPECT_EQ(id, SyncIds::assetTaxonomyAssignment(QString::fromStdString(a), QStringLiteral("tax_sector")).toStdString());

  auto before = outboxRows().size();
  waitTask(taxonomies->setAssignment(a, "tax_region", std::nullopt));  // nothing to clear
  EXPECT_EQ(outboxRows().size(), before);
  fakeNowSeconds() = 2000;
  waitTask(taxonomies->setAssignment(a, "tax_sector", std::nullopt));
  EXPECT_TRUE(waitTask(taxonomies->assignmentsForAsset(a)).empty());
  EXPECT_EQ(outboxSince(before), std::vector<std::string>{"delete asset_taxonomy_assignment " + id});
  // Assigning again revives the cleared row: same id, createdAt still 1000 although the clock
  // reads 2000, and deletedAt empty again.
  waitTask(taxonomies->setAssignment(a, "tax_sector", std::string("cat_sector_energy")));
  rows = waitTask(taxonomies->assignmentsForAsset(a));
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0].id, id);
  EXPECT_EQ(rows[0].createdAt.seconds(), 1000);
  EXPECT_EQ(rows[0].deletedAt, std::nullopt);
  EXPECT_EQ(rows[0].source, "manual");

  const auto b = asset("MSFT");
  waitTask(taxonomies->setAssignment(b, "tax_sector", std::string("cat_sector_energy")));
  before = outboxRows().size();
  EXPECT_EQ(waitTask(taxonomies->categoryAssignmentCount("cat_sector_energy")), 2);
  // Both assets sit in energy, so the call returns 2, utilities then counts 2, and the outbox
  // gains one row for each moved assignment.
  EXPECT_EQ(waitTask(taxonomies->migrateCategoryAssignments("cat_sector_energy", "cat_sector_utilities")), 2);
  EXPECT_EQ(waitTask(taxonomies->categoryAssignmentCount("cat_sector_utilities")), 2);
  EXPECT_EQ(outboxRows().size(), before + 2);
}

TEST_F(TaxonomyRepositoryTest, ProvidersGiveTheLiveAssignmentMap) {
  // The override points the providers at the fixture's database, so the repository read from the
  // container sees the assets created here.
  ProviderContainer scope{{db::appDatabaseProvider.overrideWithValue(db)}};
  const auto a = asset("AAPL");
  const auto b = asset("MSFT");
  auto repo = scope.read(taxonomyRepositoryProvider);
  waitTask(repo->setAssignment(a, "tax_sector", std::string("cat_sector_tech")));
  waitTask(repo->setAssignment(b, "tax_sector", std::string("cat_sector_tech")));
  waitTask(repo->setAssignment(b, "tax_sector", std::nullopt));
  // Declared before the subscription, so it is destroyed after it and the callback never writes to
  // a dead variable.
  std::optional<TaxonomyAssignmentMap> latest;
  auto sub = scope.listen(taxonomyAssignmentsProvider, [&](const auto& v) {
    if (v.hasValue()) latest = v.value();
  });
  // Runs the event loop until the first value arrives. This must be an ASSERT, since the lines
  // below dereference latest.
  ASSERT_TRUE(db::testing::pumpUntil([&] { return latest.has_value(); }));
  EXPECT_EQ(latest->size(), 1u);
  EXPECT_EQ(latest->at(a).at("tax_sector"), "cat_sector_tech");
  // The only assignment of b was cleared, so b has no key at all rather than an empty inner map.
  EXPECT_FALSE(latest->contains(b));
}

// Every built-in row, as seeded, reads in each language; the label table and
// the seeds name the same rows with the same English words.
TEST(SeededCategoryNames, EverySeedReadsInEachLanguage) {
  const auto& en = l10n_test::table("en");
  const auto& zh = l10n_test::table("zh");
  for (const CategorySeed& seed : categorySeeds()) {
    SCOPED_TRACE(seed.id);
    ASSERT_TRUE(isSeededCategory(seed.id));
    EXPECT_EQ(categoryDisplayName(en, seed.id, QString::fromUtf8(seed.name)), QString::fromUtf8(seed.name));
    for (const auto& t : l10n_test::allTables()) {
      EXPECT_FALSE(categoryDisplayName(*t.table, seed.id, QString::fromUtf8(seed.name)).isEmpty()) << t.code;
    }
    // "ETF" is exempt because its Chinese label may equal the English one; for the other seeds an
    // equal text would mean a missing translation.
    if (std::string_view(seed.name) != "ETF") {
      EXPECT_NE(categoryDisplayName(zh, seed.id, QString::fromUtf8(seed.name)), QString::fromUtf8(seed.name));
    }
  }
  // The right prefix is not enough; the id must be one of the seeds.
  EXPECT_FALSE(isSeededCategory("cat_sector_unknown"));
}

TEST(SeededCategoryNames, RenamedAndUserRowsShowTheirStoredName) {
  const auto& zh = l10n_test::table("zh");
  struct Case {
    const char* id;
    const char* stored;
    const char* shown;
  };
  // A label is translated only when the id is a seed and the stored name matches the built-in one
  // exactly, including case. Otherwise the stored text is shown as it is.
  const Case cases[] = {
      {"cat_sector_tech", "Technology", "科技"},
      {"cat_sector_tech", "Tech stocks", "Tech stocks"},  // renamed by the user
      {"cat_sector_tech", "technology", "technology"},    // not the built-in spelling
      {"cat_sector_tech", "科技", "科技"},
      {"0b6f-user-row", "Technology", "Technology"},      // the user's own category
      {"cat_ac_other", "Other", "其他"},
      {"cat_region_other", "Other", "其他"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(categoryDisplayName(zh, c.id, QString::fromUtf8(c.stored)), QString::fromUtf8(c.shown)) << c.id << " " << c.stored;
  }
}

// The reverse of the display rule, applied to what the user typed in the name field.
TEST(SeededCategoryNames, AnUnchangedLabelKeepsTheStoredName) {
  const auto& zh = l10n_test::table("zh");
  const QString tech = QStringLiteral("Technology");
  // The typed text, once trimmed, is the label already shown, so the built-in name stays stored.
  // Storing the Chinese text instead would fix the row to it in every language.
  EXPECT_EQ(categoryNameToStore(zh, "cat_sector_tech", tech, QStringLiteral(" 科技 ")), tech);
  EXPECT_EQ(categoryNameToStore(zh, "cat_sector_tech", tech, QStringLiteral("科技股")), QStringLiteral("科技股"));
  EXPECT_EQ(categoryNameToStore(zh, "cat_sector_tech", tech, QStringLiteral("Technology")), tech);
  // A row that is not a seed has no label to compare with, so the typed name is stored, trimmed.
  EXPECT_EQ(categoryNameToStore(zh, "user-row", QStringLiteral("Mine"), QStringLiteral(" Ours ")), QStringLiteral("Ours"));
}

}  // namespace
}  // namespace cindral::taxonomy
