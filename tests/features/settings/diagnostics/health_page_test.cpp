// The health center's view model: the kind table, the summary row, ignore
// and clear, the fixes and their services, route fixes that complete on
// return.
#include "features/settings/diagnostics/presentation/health_page_view_model.h"

#include <gtest/gtest.h>

#include <QLocale>
#include <QSet>
#include <QSignalSpy>

#include "features/settings/diagnostics/data/diagnostics_providers.h"
#include "features/settings/diagnostics/data/health_ignore_repository.h"
#include "features/settings/diagnostics/diagnostics_fixture.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "support/model_check.h"

namespace cindral::diagnostics {
namespace {

using kernel::HealthIssue;
using kernel::HealthIssueKind;
using testing::DiagnosticsTest;
using testing::pumpUntil;
using testing::waitTask;

class FakeFixServices final : public HealthFixServices {
 public:
  // The real services come from the same container the view model uses, so an ignore written
  // through here is seen by the page.
  explicit FakeFixServices(ProviderContainer& scope) : real_(appHealthFixServices(scope)) {}
  QCoro::Task<void> syncQuotes() override {
    // Recorded before the possible throw, so a failing sync still appears in the list of calls.
    calls.push_back("syncQuotes");
    // The exception's text is what the page is expected to show in its snackbar. This is the only
    // method that looks at the flag.
    if (fail) throw std::runtime_error("offline");
    co_return;
  }
  QCoro::Task<void> rebuildProjection() override {
    calls.push_back("rebuild");
    co_return;
  }
  QCoro::Task<void> syncProfiles() override {
    calls.push_back("syncProfiles");
    co_return;
  }
  QCoro::Task<void> backfillTaxonomy() override {
    calls.push_back("backfill");
    co_return;
  }
  QCoro::Task<void> repairTaxonomy() override {
    calls.push_back("repair");
    co_return;
  }
  QCoro::Task<void> findOrCreateFxAsset(FxAssetRequest request) override {
    // Symbol and quote currency go into one string, so a single comparison checks both, as in "fx
    // EUR/CHF in CHF".
    calls.push_back("fx " + request.symbol + " in " + request.quoteCurrency);
    co_return;
  }
  QCoro::Task<void> ignore(HealthIssue issue) override { co_await real_->ignore(std::move(issue)); }
  QCoro::Task<void> clearIgnored() override { co_await real_->clearIgnored(); }
  std::string baseCurrency() override { return base; }

  std::vector<std::string> calls;
  // Differs from the EUR of the seeded accounts, so an exchange-rate fix has a real pair to build.
  // It is answered from here and not from the database setting.
  std::string base = "CHF";
  bool fail = false;

 private:
  std::shared_ptr<HealthFixServices> real_;
};

class HealthPageTest : public DiagnosticsTest {
 protected:
  void SetUp() override {
    DiagnosticsTest::SetUp();
    // Comes after the base set-up because it needs the container made there.
    fakes = std::make_shared<FakeFixServices>(*scope);
  }
  std::unique_ptr<HealthPageViewModel> open() {
    auto vm = std::make_unique<HealthPageViewModel>(*scope, fakes);
    cindral::testing::checkModel(vm->rowsModel());
    // Waits only for loading to end, whatever the outcome, so a test that needs findings still has
    // to check the status or the row.
    EXPECT_TRUE(pumpUntil([&] { return vm->status() != "loading"; }, 20000));
    return vm;
  }
  int rowOf(const HealthPageViewModel& vm, HealthIssueKind kind) {
    const auto& rows = vm.rowsModel();
    // Starts at 1 because row 0 is the summary and not a finding. The first match wins, and -1
    // means the kind is not listed.
    for (int i = 1; i < rows.rowCount(); ++i)
      if (rows.issueAt(i)->kind == kind) return i;
    return -1;
  }
  QString role(const HealthPageViewModel& vm, int row, int role) {
    return vm.rowsModel().data(vm.rowsModel().index(row), role).toString();
  }
  std::shared_ptr<FakeFixServices> fakes;
};

TEST(HealthKindTableTest, LabelsIconsAndFixes) {
  EXPECT_STREQ(healthKindInfo(HealthIssueKind::staleQuote).name, "stale quote");
  EXPECT_STREQ(healthKindInfo(HealthIssueKind::taxonomyCycle).name, "taxonomy cycle");
  EXPECT_STREQ(healthKindInfo(HealthIssueKind::precisionAnomaly).icon, "precision_manufacturing");
  EXPECT_EQ(healthKindInfo(HealthIssueKind::orphanAsset).fix, HealthFix::none);
  EXPECT_EQ(healthKindInfo(HealthIssueKind::fxConflict).fix, HealthFix::none);
  EXPECT_EQ(healthKindInfo(HealthIssueKind::missingTaxonomy).fix, HealthFix::profileSyncThenBackfill);
  EXPECT_EQ(healthKindInfo(HealthIssueKind::fxMissing).fix, HealthFix::fxAssetThenQuoteSync);
  int withFix = 0;
  for (std::size_t i = 0; i < kernel::kHealthIssueKindCount; ++i)
    withFix += healthKindInfo(static_cast<HealthIssueKind>(i)).fix != HealthFix::none;
  EXPECT_EQ(withFix, 25);

  HealthIssue cash{HealthIssueKind::negativeCash, "m", std::string("acc")};
  // The account narrows the target page when the issue has one; without it the route has no query
  // part at all.
  EXPECT_EQ(healthFixRoute(cash), "/settings/cash-audit?account=acc");
  cash.accountId.reset();
  EXPECT_EQ(healthFixRoute(cash), "/settings/cash-audit");
  EXPECT_EQ(healthFixRoute({HealthIssueKind::taxonomyCycle, "m"}), "/settings/taxonomy");
}

TEST(HealthKindTableTest, EveryKindReadsInEveryLanguage) {
  // Each kind has its own label and a detail naming the subject, in English and in Chinese alike.
  for (const char* code : {"en", "zh"}) {
    L10n::instance()->setLocale(QLocale(QString::fromLatin1(code)));
    // Fetched after the locale switch, so the texts belong to the language under test.
    const AppLocalizations& t = AppLocalizations::of();
    QSet<QString> labels;
    for (std::size_t i = 0; i < kernel::kHealthIssueKindCount; ++i) {
      const auto kind = static_cast<HealthIssueKind>(i);
      const QString label = healthKindLabel(t, kind);
      // A label equal to the raw kind name would mean the kind has no translated text.
      EXPECT_NE(label, QString::fromLatin1(healthKindInfo(kind).name)) << code << " " << i;
      labels.insert(label);
      // The message is a recognisable Chinese sentence and the subject a marker, so the checks
      // below can tell that the detail is built from the subject and never copies the message.
      HealthIssue issue{kind, "检查的原句"};
      issue.subject = "SUBJ";
      const QString detail = healthIssueDetail(t, issue);
      EXPECT_TRUE(detail.contains(u"SUBJ")) << code << " " << i;
      EXPECT_FALSE(detail.contains(u"检查的原句")) << code << " " << i;
    }
    // A set drops repeats, so its size equals the number of kinds only if no two share a label.
    EXPECT_EQ(labels.size(), static_cast<qsizetype>(kernel::kHealthIssueKindCount)) << code;
  }
  // The locale is shared by the whole process, so English is put back for the loop below and for
  // later tests.
  L10n::instance()->setLocale(QLocale(QStringLiteral("en")));
  const AppLocalizations& en = AppLocalizations::of();
  for (std::size_t i = 0; i < kernel::kHealthIssueKindCount; ++i) {
    // No subject is set this time, so the wording for an issue without one is covered too.
    const QString detail = healthIssueDetail(en, {static_cast<HealthIssueKind>(i), "m"});
    // CJK blocks begin at U+2E80. Accented letters and signs such as the middle dot, U+00B7, lie
    // below it and pass.
    for (QChar c : detail) EXPECT_LT(c.unicode(), 0x2E80) << "a CJK character in English detail " << i;
  }
}

TEST_F(HealthPageTest, SummaryRowThenOneRowPerFinding) {
  store->account("empty", "EUR");  // no activity: orphan account
  store->asset("ORPH", "EUR");     // nothing refers to it: orphan asset, no fix
  // With the base currency equal to the account's, no exchange rate is missing, which leaves
  // exactly the two orphan findings.
  store->setting("finance.base_currency", "EUR");
  auto vm = open();
  ASSERT_EQ(vm->status(), "data");
  const auto& rows = vm->rowsModel();
  // One summary row and two findings.
  ASSERT_EQ(rows.rowCount(), 3);
  const QString today = QString::fromStdString(kernel::KernelDate::fromQDate(QDate::currentDate()).dayKey());
  EXPECT_EQ(role(*vm, 0, HealthRowsModel::MessageRole), "2 Issues · Checked at " + today);
  EXPECT_TRUE(rows.data(rows.index(0), HealthRowsModel::SummaryRole).toBool());
  const int orphanAsset = rowOf(*vm, HealthIssueKind::orphanAsset);
  ASSERT_GT(orphanAsset, 0);
  // The row reads in the user's language: a label from the table, the asset by its symbol, no raw kind
  // name and none of the check's own Chinese sentence.
  EXPECT_EQ(role(*vm, orphanAsset, HealthRowsModel::LabelRole), "Unused asset");
  EXPECT_EQ(role(*vm, orphanAsset, HealthRowsModel::MessageRole), "ORPH has no activities or quotes");
  EXPECT_EQ(role(*vm, rowOf(*vm, HealthIssueKind::orphanAccount), HealthRowsModel::MessageRole),
            "Account empty has no activities or holdings snapshots");
  EXPECT_FALSE(rows.data(rows.index(orphanAsset), HealthRowsModel::HasFixRole).toBool());
  EXPECT_TRUE(rows.data(rows.index(rowOf(*vm, HealthIssueKind::orphanAccount)), HealthRowsModel::HasFixRole).toBool());

  // Ignoring hides the row; clearing brings it back.
  vm->ignore(orphanAsset);
  // The ignore finishes later, so the test waits for the list to shrink: the summary and one
  // finding remain.
  ASSERT_TRUE(pumpUntil([&] { return vm->rowsModel().rowCount() == 2; }, 20000));
  EXPECT_EQ(rowOf(*vm, HealthIssueKind::orphanAsset), -1);
  const auto stored = waitTask(scope->read(healthIgnoreRepositoryProvider)->getAll());
  ASSERT_EQ(stored.size(), 1u);
  EXPECT_EQ(stored[0].kind, "orphanAsset");
  // Parts the finding lacks stay as empty slots between the bars, so only the kind and the asset
  // are filled in.
  EXPECT_EQ(stored[0].key, "orphanAsset||ORPH|");
  EXPECT_EQ(stored[0].assetId, std::optional<std::string>("ORPH"));

  // The row is looked up again because the list has been reloaded since the first ignore.
  vm->ignore(rowOf(*vm, HealthIssueKind::orphanAccount));
  // With its last finding ignored the page counts as healthy, although both problems are still in
  // the data.
  ASSERT_TRUE(pumpUntil([&] { return vm->healthy(); }, 20000));
  EXPECT_EQ(vm->checkedAtText(), "Checked at " + today);

  vm->clearIgnored();
  // Clearing drops both ignores at once, so the list returns to the summary and two findings.
  ASSERT_TRUE(pumpUntil([&] { return vm->rowsModel().rowCount() == 3; }, 20000));
}

TEST_F(HealthPageTest, FixesCallTheirServicesAndReport) {
  store->account("acc", "EUR");
  store->activity("dep", "acc", "deposit", testing::at(2025, 1, 1), std::nullopt, {.amount = "1", .currency = "EUR"});
  store->asset("Q", "EUR");
  // Makes the asset quoted from the market with a provider symbol but no stored quote, which
  // produces the missing-quote finding used further down.
  store->exec("UPDATE asset_records SET quote_mode = 'market', asset_class = 'x', provider_symbol = 'Q' WHERE id = 'Q'");
  store->activity("buy", "acc", "buy", testing::at(2025, 1, 2), "Q", {.quantity = "1", .price = "1", .currency = "EUR"});
  auto vm = open();
  QSignalSpy snacks(vm.get(), &HealthPageViewModel::snackbarRequested);

  // fxMissing "fx-missing:EUR" with base CHF: the pair EUR/CHF, then one quote sync.
  const int fx = rowOf(*vm, HealthIssueKind::fxMissing);
  ASSERT_GT(fx, 0);
  waitTask(vm->runFix(fx));
  // Comparing the whole list also pins the order, with the currency asset before the sync, and
  // shows that no other service was called.
  EXPECT_EQ(fakes->calls, (std::vector<std::string>{"fx EUR/CHF in CHF", "syncQuotes"}));
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "Saved.");
  EXPECT_FALSE(snacks[0][1].toBool());

  // A failing fix shows its text as an error and keeps the list.
  fakes->calls.clear();
  fakes->fail = true;
  // The first fix may still be reloading the list, and rowOf gives -1 until the finding is there,
  // so the row is awaited before it is used.
  ASSERT_TRUE(pumpUntil([&] { return rowOf(*vm, HealthIssueKind::missingQuote) > 0; }, 20000));
  waitTask(vm->runFix(rowOf(*vm, HealthIssueKind::missingQuote)));
  EXPECT_EQ(fakes->calls, std::vector<std::string>{"syncQuotes"});
  ASSERT_EQ(snacks.size(), 2);
  EXPECT_EQ(snacks[1][0].toString(), "offline");
  // The error flag separates this message from the successful one above, where it is false.
  EXPECT_TRUE(snacks[1][1].toBool());
}

TEST_F(HealthPageTest, RouteFixesCompleteOnReturn) {
  store->account("empty", "EUR");
  auto vm = open();
  QSignalSpy routes(vm.get(), &HealthPageViewModel::routeRequested);
  QSignalSpy snacks(vm.get(), &HealthPageViewModel::snackbarRequested);
  const int row = rowOf(*vm, HealthIssueKind::orphanAccount);
  ASSERT_GT(row, 0);
  vm->fix(row);
  ASSERT_EQ(routes.size(), 1);
  EXPECT_EQ(routes[0][0].toString(), "/settings/accounts");
  // Opening the page is not yet a fix, so nothing is reported until the user comes back.
  EXPECT_EQ(snacks.size(), 0);
  vm->returnedFromRoute();
  ASSERT_EQ(snacks.size(), 1);
  EXPECT_EQ(snacks[0][0].toString(), "Saved.");
  // The first return used up the pending fix, so this one finds nothing to complete and the count
  // stays at one.
  vm->returnedFromRoute();  // a later return is no fix
  EXPECT_EQ(snacks.size(), 1);
}

}  // namespace
}  // namespace cindral::diagnostics
