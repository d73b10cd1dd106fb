// The asset profiles page and dialog, the taxonomy page and the
// unclassified assets page over their view models and a real database.

#include <gtest/gtest.h>

#include "features/assets/presentation/asset_profiles_view_model.h"
#include "features/assets/presentation/portfolio_refresh.h"
#include "features/assets/presentation/screens_fixture.h"
#include "features/taxonomy/presentation/category_tree.h"
#include "features/taxonomy/presentation/taxonomy_page_view_model.h"
#include "features/assets/presentation/unclassified_assets_view_model.h"
#include "l10n/generated/app_localizations_zh.h"
#include "support/model_check.h"

namespace cindral::assets::testing {
namespace {

using assets::AssignmentDialogViewModel;
using taxonomy::CategoryDialogViewModel;
using taxonomy::MigrationTargetViewModel;
using taxonomy::TaxonomyDialogViewModel;
using taxonomy::TaxonomyPageViewModel;
using assets::UnclassifiedAssetsViewModel;

// Drives the classification view models against a real database, without widgets: a test calls a
// view model as the user would, pumps events until the asynchronous work shows, then checks the
// model, the signals or the rows. Signal handlers are connected before the action that fires them.
// The counter here is shared by the whole file; the fixture puts countRefresh in place of the
// portfolio refresh hook and resets the count for each test. Tests that save through a page use it
// to prove that one action causes one refresh.
int refreshes = 0;
void countRefresh(ProviderContainer&, bool) { ++refreshes; }

class ClassificationTest : public ScreensTest {
 protected:
  // The counter outlives a single test, so it is reset here. The hook that was in place is kept
  // for TearDown.
  void SetUp() override {
    ScreensTest::SetUp();
    refreshes = 0;
    old_ = setPortfolioRefreshHook(&countRefresh);
  }
  // The earlier hook goes back before the base class tears down, so countRefresh does not stay
  // installed for later tests.
  void TearDown() override {
    setPortfolioRefreshHook(old_);
    ScreensTest::TearDown();
  }
  // Dereferences the result directly, so the asset must exist.
  db::AssetRecord reload(const db::AssetRecord& a) { return *waitTask(assets()->getById(a.id)); }
  std::vector<db::AssetTaxonomyAssignmentRecord> assignmentsOf(const db::AssetRecord& a) {
    return waitTask(taxonomies()->assignmentsForAsset(a.id));
  }

 private:
  PortfolioRefreshHook old_ = nullptr;
};

// A null parent leaves parentId unset, while "" stores an empty id. The tree test needs both,
// since either must give a root.
db::TaxonomyCategoryRecord category(const char* id, const char* parent) {
  db::TaxonomyCategoryRecord c;
  c.id = id;
  c.name = std::string("name ") + id;
  c.taxonomyId = "t";
  if (parent) c.parentId = parent;
  return c;
}

// Rows come out depth first: a, then its child b with grandchild c, then f, which stands last in
// the input but still follows its parent.
TEST(CategoryTree, RootsChildrenMissingParentsAndCycles) {
  const std::vector<db::TaxonomyCategoryRecord> cats{
      category("a", nullptr), category("b", "a"),    category("c", "b"),     category("d", "gone"),
      category("x", "y"),     category("y", "x"),    category("e", ""),      category("f", "a"),
  };
  std::vector<std::string> rows;
  for (const auto& r : taxonomy::buildCategoryRows(cats)) {
    // Writes each row as id, depth and a plus sign when it has children, so "b:1+" is b at depth 1
    // with at least one child.
    rows.push_back(r.category->id + ":" + std::to_string(r.depth) + (r.hasChildren ? "+" : ""));
  }
  // A missing parent makes a root; the x/y cycle has no root and is left out.
  EXPECT_EQ(rows, (std::vector<std::string>{"a:0+", "b:1+", "c:2", "f:1", "d:0", "e:0"}));
}

TEST_F(ClassificationTest, ProfileSubtitles) {
  db::AssetRecord a;
  EXPECT_EQ(assetProfileSubtitle(a), "");
  a.assetClass = "equity";
  a.country = "US";
  a.optionType = "call";
  // The space after the option type is part of the result even while there is no strike to follow
  // it.
  EXPECT_EQ(assetProfileSubtitle(a), "equity · US · call ");
  a.strike = Decimal::parse("150.50");
  // The strike is printed without its trailing zero, so 150.50 reads 150.5.
  EXPECT_EQ(assetProfileSubtitle(a), "equity · US · call 150.5");
}

TEST_F(ClassificationTest, ProfileDialogKeepsStoredValuesForEmptiedFieldsAndRewritesLoadedAssignments) {
  waitTask(taxonomies()->ensureDefaults());
  auto a = makeAsset("AAPL");
  const auto b = makeAsset("MSFT");
  AssetProfilePatch patch;
  patch.sector = "Technology";
  patch.strike = Decimal::parse("100");
  waitTask(assets()->updateProfile(a.id, patch));
  waitTask(taxonomies()->setAssignment(a.id, "tax_sector", std::string("cat_sector_tech")));
  // Marks the stored assignment as automatic and very old, so that a rewrite by the dialog shows
  // in both columns.
  exec("UPDATE asset_taxonomy_assignment_records SET source = 'auto', updated_at = 5");
  // The dialog works from the record it is given. Without this reload it would start from one that
  // lacks the sector and strike saved above.
  a = reload(a);

  AssetProfileDialogViewModel vm(*scope, a, {a, b});
  EXPECT_EQ(vm.underlyingLabels(), (QStringList{"None", "MSFT · MSFT Corp"}));  // never itself
  // Saving rewrites the assignments only once they are loaded, so the test waits here. The next
  // test covers the save that comes too early.
  ASSERT_TRUE(pumpUntil([&] { return vm.assignmentsLoaded(); }));
  // A blank sector and a strike that does not parse both mean "no new value", so "Technology" and
  // 100 stay stored. The padded country and multiplier are trimmed and saved.
  vm.setSector("  ");
  vm.setStrike("abc");
  vm.setCountry("  DE ");
  vm.setMultiplier(" 50 ");
  vm.save();
  vm.save();  // a second press while the first runs does nothing
  ASSERT_TRUE(pumpUntil([&] { return !vm.saving(); }));
  const auto stored = reload(a);
  EXPECT_EQ(stored.sector, "Technology");
  EXPECT_EQ(stored.strike->toString(), "100");
  EXPECT_EQ(stored.country, "DE");
  EXPECT_EQ(stored.contractMultiplier.toString(), "50");
  const auto rows = assignmentsOf(a);
  ASSERT_EQ(rows.size(), 1u);
  // The user never touched this selector, yet saving wrote the loaded choice again, now as a
  // manual one with a fresh time.
  EXPECT_EQ(rows[0].source, "manual");
  EXPECT_GT(rows[0].updatedAt.seconds(), 5);
}

TEST_F(ClassificationTest, ProfileDialogSavedBeforeTheLoadWritesOnlyTheChoicesMade) {
  waitTask(taxonomies()->ensureDefaults());
  const auto a = makeAsset("AAPL");
  waitTask(taxonomies()->setAssignment(a.id, "tax_sector", std::string("cat_sector_tech")));
  AssetProfileDialogViewModel vm(*scope, a, {a});
  // Events are deliberately not pumped between construction and save. If the load had finished,
  // this test would no longer cover the early save.
  ASSERT_FALSE(vm.assignmentsLoaded());
  vm.save();
  ASSERT_TRUE(pumpUntil([&] { return !vm.saving(); }));
  const auto rows = assignmentsOf(a);
  ASSERT_EQ(rows.size(), 1u);
  // Selectors that have not loaded look empty, but saving must not take that for a choice to clear
  // the stored assignment.
  EXPECT_EQ(rows[0].categoryId, "cat_sector_tech");
}

TEST_F(ClassificationTest, ProfileDialogEmptyChoiceClearsAndCancelWritesNothing) {
  waitTask(taxonomies()->ensureDefaults());
  const auto a = makeAsset("AAPL");
  waitTask(taxonomies()->setAssignment(a.id, "tax_asset_class", std::string("cat_ac_equity")));
  {
    AssetProfileDialogViewModel vm(*scope, a, {a});
    // Both conditions are needed: the loaded assignments and the five selectors must be there
    // before an index can be read or changed.
    ASSERT_TRUE(pumpUntil([&] { return vm.assignmentsLoaded() && vm.taxonomySelectors().size() == 5; }));
    // Index 0 is the empty choice, so the first category, Equity, is at 1.
    EXPECT_EQ(vm.taxonomySelectors()[0].toMap()["index"].toInt(), 1);  // Equity
    vm.setSector("Energy");
    vm.cancel();
  }
  // The sector was typed but then cancelled, so nothing may have reached the database.
  EXPECT_FALSE(reload(a).sector);
  AssetProfilesViewModel page(*scope);
  cindral::testing::checkModel(page.rows());
  ASSERT_TRUE(pumpUntil([&] { return !page.loading(); }));
  QStringList messages;
  QObject::connect(&page, &AssetProfilesViewModel::snackbarRequested, [&](const QString& m, bool) { messages << m; });
  AssetProfileDialogViewModel* vm = page.edit(0);
  ASSERT_TRUE(pumpUntil([&] { return vm->assignmentsLoaded() && vm->taxonomySelectors().size() == 5; }));
  // Picks the empty choice of the first selector, the asset class. After a load this is a real
  // decision, and it removes the stored assignment.
  vm->selectTaxonomyCategory(0, 0);
  vm->save();
  ASSERT_TRUE(pumpUntil([&] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages, QStringList{"Asset saved"});
  // The count covers the whole test, so it also shows that the cancelled dialog caused no refresh.
  EXPECT_EQ(refreshes, 1);
  EXPECT_TRUE(assignmentsOf(a).empty());
}

TEST_F(ClassificationTest, ProfilesPageSyncReportsTheCounts) {
  // The page below is built on this scope, so the scope has to be replaced before the page and its
  // asset are made.
  makeScope(true, true);
  makeAsset("AAA", "market");
  // Every request fails, so the single market asset is scanned and counted as failed. The page
  // reports that as an ordinary message with its counts.
  server.handleOthers([](const cindral::testing::RecordedRequest&) {
    return cindral::testing::ScriptedReply::json(500, "{}");
  });
  AssetProfilesViewModel page(*scope);
  cindral::testing::checkModel(page.rows());
  ASSERT_TRUE(pumpUntil([&] { return !page.loading(); }));
  EXPECT_EQ(page.rowsModel().rows().size(), 1u);
  QStringList messages;
  QObject::connect(&page, &AssetProfilesViewModel::snackbarRequested, [&](const QString& m, bool) { messages << m; });
  page.syncProfiles();
  ASSERT_TRUE(pumpUntil([&] { return !messages.isEmpty(); }, 5000));
  EXPECT_EQ(messages[0], "Scanned 1, updated 0, failed 1.");
}

TEST_F(ClassificationTest, TaxonomyPageOnFreshDefaults) {
  TaxonomyPageViewModel vm(*scope);
  cindral::testing::checkModel(vm.cards());
  // The defaults are not created by the test itself: opening the page on an empty database is
  // enough to get the five system taxonomies.
  ASSERT_TRUE(pumpUntil([&] { return !vm.loading() && vm.cardsModel().cards().size() == 5; }));
  int rows = 0;
  for (const auto& card : vm.cardsModel().cards()) {
    rows += static_cast<int>(card.categories.size());
    EXPECT_TRUE(card.isSystem);
  }
  EXPECT_EQ(rows, 33);
  EXPECT_EQ(vm.cardsModel().cards()[0].title, "Asset class");
  // The number in the subtitle is the count of categories in that taxonomy.
  EXPECT_EQ(vm.cardsModel().cards()[0].subtitle, "System · 6");

  TaxonomyDialogViewModel* dialog = vm.editTaxonomy("tax_sector");
  ASSERT_TRUE(dialog);
  EXPECT_FALSE(dialog->kindEnabled());
  // The kind selector is disabled for a system taxonomy, and the view model also ignores a direct
  // call, so the kind does not rest on the disabled control alone.
  dialog->selectKind(5);
  EXPECT_EQ(dialog->kindIndex(), 1);  // a system taxonomy keeps its kind
  dialog->cancel();

  // A new taxonomy: a double press saves once.
  TaxonomyDialogViewModel* add = vm.editTaxonomy("");
  add->setName("  Themes ");
  // A sort order that is not a number is stored as 0 instead of blocking the save, and the name is
  // stored without its padding.
  add->setSortOrder("x");
  QStringList errors;
  QObject::connect(add, &TaxonomyDialogViewModel::errorShown, [&](const QString& m) { errors << m; });
  add->save();
  add->save();
  ASSERT_TRUE(pumpUntil([&] { return vm.cardsModel().cards().size() == 6; })) << errors.join(u',').toStdString();
  // A count of exactly one also proves that the second save call did not insert a second taxonomy.
  EXPECT_EQ(count("taxonomy_records", "name = 'Themes' AND sort_order = 0 AND kind = 'custom'"), 1);
  // The reference is taken after the wait for the sixth card, so the search runs over the reloaded
  // list. The card is found by its title, so the test does not depend on its position.
  const auto& cards = vm.cardsModel().cards();
  const auto it = std::find_if(cards.begin(), cards.end(), [](const auto& c) { return c.title == "Themes"; });
  ASSERT_NE(it, cards.end());
  const auto& custom = *it;
  EXPECT_EQ(custom.subtitle, "Custom · 0");
  EXPECT_FALSE(custom.initiallyExpanded);
}

TEST_F(ClassificationTest, CategoryDeleteWithAssignmentsAsksForATargetFirst) {
  const auto a = makeAsset("AAPL");
  TaxonomyPageViewModel vm(*scope);
  cindral::testing::checkModel(vm.cards());
  ASSERT_TRUE(pumpUntil([&] { return !vm.loading() && vm.cardsModel().cards().size() == 5; }));
  waitTask(taxonomies()->setAssignment(a.id, "tax_asset_class", std::string("cat_ac_equity")));
  // deleteCategory does not return the dialog. It arrives through the signal, and only when the
  // category still has assignments to move.
  MigrationTargetViewModel* target = nullptr;
  QObject::connect(&vm, &TaxonomyPageViewModel::migrationTargetRequested,
                   [&](QObject* d) { target = qobject_cast<MigrationTargetViewModel*>(d); });

  vm.deleteCategory("cat_ac_equity");
  ASSERT_TRUE(pumpUntil([&] { return target != nullptr; }));
  // Asset class has six categories, and the one being deleted is not a valid target for its own
  // assignments.
  EXPECT_EQ(target->candidateLabels().size(), 5);
  target->cancel();
  // Nothing is expected to happen after a cancel, so there is no condition to wait for. The events
  // are run for a moment so that a wrong delete would have a chance to show.
  pump(10);
  EXPECT_EQ(count("taxonomy_category_records", "id = 'cat_ac_equity' AND deleted_at IS NULL"), 1);
  EXPECT_EQ(count("asset_taxonomy_assignment_records", "category_id = 'cat_ac_equity' AND deleted_at IS NULL"), 1);

  // The pointer must be cleared, or the wait below would be met at once by the cancelled dialog.
  target = nullptr;
  vm.deleteCategory("cat_ac_equity");
  ASSERT_TRUE(pumpUntil([&] { return target != nullptr; }));
  target->choose(1);  // Cash (Equity itself is not offered)
  ASSERT_TRUE(pumpUntil([&] { return count("taxonomy_category_records", "id = 'cat_ac_equity' AND deleted_at IS NULL") == 0; }));
  // The assignment now points to Cash, so the asset keeps a class after its old category is gone.
  EXPECT_EQ(count("asset_taxonomy_assignment_records", "category_id = 'cat_ac_cash' AND deleted_at IS NULL"), 1);

  QStringList messages;
  QObject::connect(&vm, &TaxonomyPageViewModel::snackbarRequested, [&](const QString& m, bool) { messages << m; });
  vm.backfill();
  ASSERT_TRUE(pumpUntil([&] { return !messages.isEmpty(); }));
  // Only the start is compared, so the test does not depend on how many assets the backfill
  // changes.
  EXPECT_TRUE(messages[0].startsWith("Updated ")) << messages[0].toStdString();
}

TEST_F(ClassificationTest, CategoryDialogRefusesACycleAndSavesOnce) {
  TaxonomyPageViewModel vm(*scope);
  cindral::testing::checkModel(vm.cards());
  ASSERT_TRUE(pumpUntil([&] { return !vm.loading() && vm.cardsModel().cards().size() == 5; }));
  // An empty category id opens the dialog for a new category.
  CategoryDialogViewModel* add = vm.editCategory("tax_risk", "");
  add->setName("Child");
  // Parent index 0 means no parent, so 1 is the first existing category of the taxonomy.
  add->selectParent(1);
  add->pickSwatch(1);
  EXPECT_EQ(add->selectedSwatch(), 1);
  add->save();
  add->save();
  ASSERT_TRUE(pumpUntil([&] { return count("taxonomy_category_records", "name = 'Child'") == 1; }));
  // The wait above ends as soon as one row exists. The extra pumping gives the second save time to
  // insert a duplicate, which the next check would catch.
  pump(10);
  EXPECT_EQ(count("taxonomy_category_records", "name = 'Child'"), 1);
  const std::string parent = textOf("SELECT parent_id FROM taxonomy_category_records WHERE name = 'Child'");
  // The row can be in the database before the page has reloaded. The edit below needs Child among
  // its parent choices, so the test waits until the card's count agrees with the table.
  ASSERT_TRUE(pumpUntil([&] {
    for (const auto& c : vm.cardsModel().cards()) {
      if (c.taxonomyId == "tax_risk") return c.subtitle.endsWith("· " + QString::number(count("taxonomy_category_records", "taxonomy_id = 'tax_risk'")));
    }
    return false;
  }));
  // Making the parent a child of its own child is refused and reported.
  CategoryDialogViewModel* edit = vm.editCategory("tax_risk", QString::fromStdString(parent));
  const int childIndex = edit->parentLabels().indexOf("Child");
  // indexOf gives -1 when the label is missing and 0 is the empty parent, so only a positive index
  // is a real category.
  ASSERT_GT(childIndex, 0);
  edit->selectParent(childIndex);
  QStringList errors;
  QObject::connect(edit, &CategoryDialogViewModel::errorShown, [&](const QString& m) { errors << m; });
  edit->save();
  ASSERT_TRUE(pumpUntil([&] { return !errors.isEmpty(); }));
  // A refused save must end the saving state, or the dialog would stay locked and the user could
  // not choose another parent.
  EXPECT_FALSE(edit->saving());
  edit->cancel();
}

// The built-in categories read in the user's language while they keep their
// built-in names; the stored names stay as they are unless the user renames.
TEST_F(ClassificationTest, BuiltInCategoriesReadInTheUsersLanguage) {
  AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
  waitTask(taxonomies()->ensureDefaults());
  // Gives a built-in category a name of the user's own. It no longer equals the built-in name, so
  // it must be shown as stored and not translated.
  waitTask(taxonomies()->saveCategory("Energy stocks", "tax_sector", {.id = std::string("cat_sector_energy"), .sortOrder = 5}));
  TaxonomyPageViewModel vm(*scope);
  ASSERT_TRUE(pumpUntil([&] { return !vm.loading() && vm.cardsModel().cards().size() == 5; }));
  QStringList sector;
  for (const auto& card : vm.cardsModel().cards()) {
    if (card.taxonomyId != "tax_sector") continue;
    // Collects the labels of the sector card only, so a like-named category elsewhere cannot
    // affect the checks.
    for (const QVariant& row : card.categories) sector << row.toMap().value("name").toString();
  }
  EXPECT_TRUE(sector.contains(QStringLiteral("科技"))) << sector.join(u',').toStdString();
  EXPECT_TRUE(sector.contains(QStringLiteral("Energy stocks")));
  EXPECT_FALSE(sector.contains(QStringLiteral("Technology")));

  // Saving the dialog with the label it opened with keeps the built-in name.
  CategoryDialogViewModel* edit = vm.editCategory("tax_sector", "cat_sector_tech");
  ASSERT_TRUE(edit);
  EXPECT_EQ(edit->name(), QStringLiteral("科技"));
  EXPECT_TRUE(edit->parentLabels().contains(QStringLiteral("金融")));
  // The colour gives the save a visible effect to wait for, because the name itself is expected to
  // stay unchanged.
  edit->pickSwatch(2);
  edit->save();
  ASSERT_TRUE(pumpUntil([&] { return count("taxonomy_category_records", "id = 'cat_sector_tech' AND color IS NOT NULL") == 1; }));
  // The field held the translated label, and saving it unchanged must not put that label into the
  // database. Otherwise the category would stop following the language.
  EXPECT_EQ(textOf("SELECT name FROM taxonomy_category_records WHERE id = 'cat_sector_tech'"), "Technology");

  CategoryDialogViewModel* rename = vm.editCategory("tax_sector", "cat_sector_financials");
  // This text differs from the label the dialog opened with, so it counts as a rename and is
  // stored as typed.
  rename->setName(QStringLiteral("银行"));
  rename->save();
  ASSERT_TRUE(pumpUntil([&] { return count("taxonomy_category_records", "id = 'cat_sector_financials' AND name = '银行'") == 1; }));

  // The asset dialog's choices use the same labels.
  const auto a = makeAsset("AAPL");
  AssetProfileDialogViewModel profile(*scope, a, {a});
  ASSERT_TRUE(pumpUntil([&] { return profile.taxonomySelectors().size() == 5; }));
  QStringList options;
  // Joins the options of all five selectors, so the English label must be absent from every one of
  // them.
  for (const QVariant& f : profile.taxonomySelectors()) options << f.toMap().value("options").toStringList();
  EXPECT_TRUE(options.contains(QStringLiteral("股票")));
  EXPECT_FALSE(options.contains(QStringLiteral("Equity")));

  // A language chosen while the page is open: its rows follow.
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  // Renames the rows of the page that is already open; the test checks them at once, without
  // pumping events for a reload.
  vm.retranslate();
  QStringList english;
  for (const auto& card : vm.cardsModel().cards()) {
    for (const QVariant& row : card.categories) english << row.toMap().value("name").toString();
  }
  EXPECT_TRUE(english.contains(QStringLiteral("Technology")));
  EXPECT_FALSE(english.contains(QStringLiteral("科技")));
}

TEST_F(ClassificationTest, UnclassifiedAssetsAndTheBulkAssignment) {
  waitTask(taxonomies()->ensureDefaults());
  const auto a = makeAsset("AAA");
  const auto b = makeAsset("BBB");
  const auto c = makeAsset("CCC");
  const auto custom = makeAsset("CUS");
  const auto soft = makeAsset("SFT");
  AssetProfilePatch p;
  // This sets the class text on the asset's profile, not a taxonomy assignment. AAA must therefore
  // still be listed as unclassified, with the text as its subtitle.
  p.assetClass = "equity";
  waitTask(assets()->updateProfile(a.id, p));
  const auto group = waitTask(taxonomies()->saveTaxonomy(std::nullopt, TaxonomyKind::custom, "Mine", 9));
  const auto cat = waitTask(taxonomies()->saveCategory("One", group.id));
  // An assignment in a taxonomy of the user's own is enough to count as classified, so CUS is not
  // in the list.
  waitTask(taxonomies()->setAssignment(custom.id, group.id, cat.id));
  waitTask(taxonomies()->setAssignment(soft.id, "tax_sector", std::string("cat_sector_tech")));
  waitTask(taxonomies()->setAssignment(soft.id, "tax_sector", std::nullopt));  // soft-deleted: listed again

  UnclassifiedAssetsViewModel vm(*scope);
  auto symbols = [&] {
    QStringList out;
    // The title starts with the symbol, so the part before the first space identifies the row.
    for (const auto& r : vm.rowsModel().rows()) out << r.title.section(u' ', 0, 0);
    return out;
  };
  ASSERT_TRUE(pumpUntil([&] { return symbols() == QStringList({"AAA", "BBB", "CCC", "SFT"}); }))
      << symbols().join(u',').toStdString();
  EXPECT_EQ(vm.rowsModel().rows()[0].subtitle, "equity");

  vm.toggleSelectAll();
  EXPECT_EQ(vm.selectionCount(), 4);
  vm.toggleSelectAll();
  EXPECT_EQ(vm.selectionCount(), 0);
  // Rows 0 to 2 are AAA, BBB and CCC. SFT stays unselected to show that the assignment touches
  // only the selection.
  for (int row : {0, 1, 2}) vm.toggle(row);

  AssignmentDialogViewModel* dialog = nullptr;
  QObject::connect(&vm, &UnclassifiedAssetsViewModel::assignmentDialogRequested,
                   [&](QObject* d) { dialog = qobject_cast<AssignmentDialogViewModel*>(d); });
  QStringList messages;
  QObject::connect(&vm, &UnclassifiedAssetsViewModel::snackbarRequested, [&](const QString& m, bool) { messages << m; });
  // The request is repeated on each round until the dialog arrives, so the test does not depend on
  // when the view model is ready to open it.
  ASSERT_TRUE(pumpUntil([&] {
    vm.assignSelected();
    return dialog != nullptr;
  }));
  EXPECT_FALSE(dialog->canAssign());
  dialog->selectCategory(0);
  EXPECT_TRUE(dialog->canAssign());
  dialog->selectTaxonomy(1);  // another taxonomy clears the category
  EXPECT_FALSE(dialog->canAssign());
  // -1 stands for no category. Keeping the old index would point at an unrelated category of the
  // newly chosen taxonomy.
  EXPECT_EQ(dialog->categoryIndex(), -1);
  dialog->selectTaxonomy(0);
  dialog->selectCategory(0);  // Equity
  dialog->assign();
  ASSERT_TRUE(pumpUntil([&] { return !messages.isEmpty(); }));
  EXPECT_EQ(messages[0], "Assigned 3 assets");
  EXPECT_EQ(vm.selectionCount(), 0);
  // Three assets were assigned in one action, and the portfolio is refreshed once for the whole
  // batch.
  EXPECT_EQ(refreshes, 1);
  EXPECT_EQ(count("asset_taxonomy_assignment_records", "category_id = 'cat_ac_equity' AND deleted_at IS NULL"), 3);
  // The assigned assets leave the list by themselves once the page has caught up, and the
  // selection was cleared with them.
  ASSERT_TRUE(pumpUntil([&] { return symbols() == QStringList({"SFT"}); })) << symbols().join(u',').toStdString();
}

}  // namespace
}  // namespace cindral::assets::testing
