// The weight slice dialog without a window: the fields in step, the order
// of the checks on save, the budget and its tolerance, what is written,
// stepping, the subject page, and a dialog closed while a write runs.
#include <gtest/gtest.h>

#include <QCoroTimer>

#include <chrono>

#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "features/dashboard/presentation/widgets/holdings_weight/holdings_weight_detail_dialog.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using namespace std::chrono_literals;
using cindral::testing::waitTask;

// One recorded store call. The defaulted comparison lets a test check a whole write, including its
// key, kind and empty currency, in a single expectation.
struct WeightWrite {
  std::string op, logicalId, subject, key, value, valueKind, currency;
  friend bool operator==(const WeightWrite&, const WeightWrite&) = default;
};

// Store kept in memory that records calls in the order they complete. A test sets fail or delay on
// it between saves, since the dialog model shares the same object.
class WeightStore final : public HoldingTargetStore {
 public:
  std::vector<WeightWrite> writes;
  // Read by save() alone; clear() succeeds whatever this is set to.
  bool fail = false;
  std::chrono::milliseconds delay{0};
  // The strings come by value so the coroutine keeps its own copies across the wait. The write is
  // recorded last, after the delay and the failure check, so a failed save leaves the list
  // unchanged. Stripping the value allows expectations such as "0.05".
  QCoro::Task<void> save(std::string logicalId, std::string subjectKey, std::string targetKey, Decimal value,
                         std::string valueKind, std::string currency) override {
    if (delay > 0ms) co_await QCoro::sleepFor(delay);
    if (fail) throw std::runtime_error("disk full");
    writes.push_back({"save", logicalId, subjectKey, targetKey, value.stripped().toString(), valueKind, currency});
  }
  QCoro::Task<void> clear(std::string logicalId, std::string subjectKey, std::string targetKey) override {
    if (delay > 0ms) co_await QCoro::sleepFor(delay);
    writes.push_back({"clear", logicalId, subjectKey, targetKey, "", "", ""});
  }
};

// The label repeats the id, and unit price and members stay unset; dialogArgs fills those in for
// the first slice.
HoldingsWeightSlice dialogSlice(std::string id, const char* amount,
                                HoldingsWeightSliceKind kind = HoldingsWeightSliceKind::asset) {
  HoldingsWeightSlice s;
  s.id = std::move(id);
  s.kind = kind;
  s.label = s.id;
  s.amount = Decimal::parse(amount);
  return s;
}

// Total 10 000: a 2 000 (20 %), b 3 000, c 5 000; "other" on screen too.
HoldingsWeightSliceDialogArgs dialogArgs(HoldingsWeightTargets targets = {}) {
  // The expected messages in these tests are English literals, so the shared locale is set here,
  // before a model is built.
  L10n::instance()->setLocale(QLocale(QLocale::English));
  HoldingsWeightSliceDialogArgs a;
  auto first = dialogSlice("asset:a", "2000");
  // Together with the members this feeds two expectations: a gap of 500 at a price of 100 is 5
  // shares, and 1500 of 2000 held at Broker is 75.0%.
  first.unitPrice = Decimal(100);
  first.members = {{"Broker", Decimal(1500), false}, {"Bank", Decimal(500), false}};
  a.metrics.displayCurrency = "USD";
  // The amounts 2000, 3000, 4000 and 1000 add up to 10000, the total that percent and amount are
  // converted with.
  a.metrics.slices = {first, dialogSlice("asset:b", "3000"), dialogSlice("cash", "4000", HoldingsWeightSliceKind::cash),
                      dialogSlice("asset:d", "1000")};
  // Differs from the metrics list on purpose: asset:d is replaced by an "other" slice of the same
  // 1000, which stepping has to pass over.
  a.slicesOnScreen = {a.metrics.slices[0], a.metrics.slices[1], a.metrics.slices[2],
                      dialogSlice("other", "1000", HoldingsWeightSliceKind::other)};
  a.slice = first;
  a.logicalId = "holdings_weight|asset|g1";
  a.targets = std::move(targets);
  return a;
}

// The stored 0.25 of 10000 fills the fields with 25 and 2500.00. The slice holds 2000, so the gap
// is 500, or about 5 shares at 100 each. After that each edit in one field has to rewrite the
// other.
TEST(HoldingsWeightSliceDialog, FieldsFollowEachOtherAndShowTheGap) {
  auto store = std::make_shared<WeightStore>();
  HoldingsWeightSliceDialogModel m(dialogArgs({{"asset:a", Decimal::parse("0.25")}}), store, QLocale(QLocale::English));
  EXPECT_EQ(m.shareText(), "20.0%");
  EXPECT_EQ(m.percentField(), "25");
  EXPECT_EQ(m.amountField(), "2500.00");
  EXPECT_TRUE(m.deltaText().startsWith("Add "));
  EXPECT_TRUE(m.deltaText().contains("500.00"));
  EXPECT_TRUE(m.deltaText().endsWith(QString::fromUtf8("≈ 5 shares"))) << m.deltaText().toStdString();
  m.setPercentText("12.5");
  EXPECT_EQ(m.amountField(), "1250.00");
  // 3333 of 10000 is 33.33 %, which the percent field shows with one decimal as 33.3.
  m.setAmountText("3333");
  EXPECT_EQ(m.percentField(), "33.3");
  // 2000 is what the slice already holds, so the gap is zero.
  m.setAmountText("2000");
  EXPECT_TRUE(m.deltaIsZero());
  // Text that is no number empties the other field instead of leaving its old value there.
  m.setPercentText("abc");
  EXPECT_EQ(m.amountField(), "");
}

TEST(HoldingsWeightSliceDialog, ChecksComeInOrder) {
  auto store = std::make_shared<WeightStore>();
  HoldingsWeightSliceDialogModel m(dialogArgs(), store, QLocale(QLocale::English));
  const QString invalid = "Enter a target between 0% and 100%.";
  // Typing in one field rewrites the other, so each case types in order.
  struct Case {
    const char* percent;
    const char* amount;  // typed after the percent
    bool ok;
  };
  // A bad amount fails even after a valid percent.
  for (const Case c : {Case{"10", "-1", false}, Case{"10", "x", false}, Case{"101", "", false},
                       Case{"-0.5", "", false}, Case{"", "-5", false}, Case{"", "5000", true},
                       Case{"12.5", "", true}}) {
    // One model serves all cases, so text from the previous round has to go first. An empty string
    // in a case means that field is not typed at all, because even an empty entry could rewrite
    // the other one.
    m.clearFields();
    if (*c.percent) m.setPercentText(c.percent);
    if (*c.amount) m.setAmountText(c.amount);
    // Emptied per round, so the check below speaks about this save alone.
    store->writes.clear();
    waitTask(m.saveAsync());
    EXPECT_EQ(m.error().isEmpty(), c.ok) << c.percent << " / " << c.amount << " " << m.error().toStdString();
    if (!c.ok) {
      EXPECT_EQ(m.error(), invalid);
    }
    EXPECT_EQ(store->writes.empty(), !c.ok);
  }
}

TEST(HoldingsWeightSliceDialog, BudgetOfTheOtherSlices) {
  auto store = std::make_shared<WeightStore>();
  // The other slices already take 0.5 + 0.45 = 0.95, which leaves 0.05: 10 % is refused with 5.0%
  // named as the limit, and 5 % fits exactly.
  HoldingsWeightSliceDialogModel m(
      dialogArgs({{"asset:b", Decimal::parse("0.5")}, {"cash", Decimal::parse("0.45")}}), store,
      QLocale(QLocale::English));
  m.setPercentText("10");
  EXPECT_TRUE(m.overBudget());
  waitTask(m.saveAsync());
  EXPECT_EQ(m.error(), "Target total cannot exceed 100%; up to 5.0% can be assigned.");
  EXPECT_TRUE(store->writes.empty());
  m.setPercentText("5");
  EXPECT_TRUE(m.error().isEmpty());  // a keystroke clears it
  // The typed 5 % counts here before it is saved: 95 + 5 = 100.
  EXPECT_EQ(m.budgetText(), QString::fromUtf8("Allocated 100.0% · Remaining 0.0%"));
  waitTask(m.saveAsync());
  ASSERT_EQ(store->writes.size(), 1u);
  // Percent input is stored as a ratio, 5 as 0.05, with no currency.
  EXPECT_EQ(store->writes[0], (WeightWrite{"save", "holdings_weight|asset|g1", "asset:a", "weight", "0.05", "ratio", ""}));
  EXPECT_TRUE(m.changed());
  EXPECT_EQ(m.targets().at("asset:a"), Decimal::parse("0.05"));

  // With 1.0 given away: 1 % fails naming 0.0 %, 0 and 0.01 % pass.
  auto full = std::make_shared<WeightStore>();
  HoldingsWeightSliceDialogModel f(dialogArgs({{"asset:b", Decimal::parse("0.6")}, {"cash", Decimal::parse("0.4")}}),
                                   full, QLocale(QLocale::English));
  f.setPercentText("1");
  waitTask(f.saveAsync());
  EXPECT_EQ(f.error(), "Target total cannot exceed 100%; up to 0.0% can be assigned.");
  // 0.01 % is 0.0001, which takes the sum to 1.0001 and is still accepted, so the budget check has
  // a small tolerance. A typed 0 is a value too and reaches the store.
  for (const char* ok : {"0", "0.01"}) {
    f.setPercentText(ok);
    waitTask(f.saveAsync());
    EXPECT_TRUE(f.error().isEmpty()) << ok;
  }
  EXPECT_EQ(full->writes.size(), 2u);
}

// One model and one store pass through all the steps, so each expectation builds on the counts
// left by the step before it.
TEST(HoldingsWeightSliceDialog, SameValueClearAndFailure) {
  auto store = std::make_shared<WeightStore>();
  HoldingsWeightSliceDialogModel m(dialogArgs({{"asset:a", Decimal::parse("0.25")}}), store, QLocale(QLocale::English));
  QStringList toasts;
  QObject::connect(&m, &HoldingsWeightSliceDialogModel::toast, [&](const QString& t) { toasts << t; });
  waitTask(m.saveAsync());  // the stored value again
  EXPECT_TRUE(store->writes.empty());
  // Saving an unchanged value still confirms to the user, but it neither writes nor marks the
  // dialog as changed.
  EXPECT_EQ(toasts, QStringList{"Target saved."});
  EXPECT_FALSE(m.changed());
  // Empty fields with a stored target mean removal: the save turns into a clear() on the same key.
  m.clearFields();
  waitTask(m.saveAsync());
  ASSERT_EQ(store->writes.size(), 1u);
  EXPECT_EQ(store->writes[0].op, "clear");
  EXPECT_EQ(store->writes[0].key, "weight");
  EXPECT_FALSE(m.targets().count("asset:a"));
  EXPECT_TRUE(m.percentField().isEmpty());
  EXPECT_EQ(toasts.size(), 2);
  // Nothing stored and nothing typed: nothing happens.
  waitTask(m.saveAsync());
  // The target is gone by now, so saving empty fields again adds no second clear.
  EXPECT_EQ(store->writes.size(), 1u);
  // A failing write keeps the fields and shows its text.
  store->fail = true;
  // The exception from the store must end as error text. The saving flag drops again, the input
  // stays for another try, and the target map does not take the value.
  m.setPercentText("30");
  waitTask(m.saveAsync());
  EXPECT_FALSE(m.error().isEmpty());
  EXPECT_EQ(m.percentField(), "30");
  EXPECT_FALSE(m.saving());
  EXPECT_FALSE(m.targets().count("asset:a"));
}

TEST(HoldingsWeightSliceDialog, SteppingMembersAndSubject) {
  auto store = std::make_shared<WeightStore>();
  auto args = dialogArgs({{"asset:b", Decimal::parse("0.3")}});
  HoldingsWeightSliceDialogModel m(args, store, QLocale(QLocale::English));
  ASSERT_EQ(m.slices().size(), 3u);  // "other" is skipped
  EXPECT_TRUE(m.hasSubject());
  EXPECT_EQ(m.members().size(), 2);
  // The share is that of the slice, not of the portfolio: 1500 of 2000.
  EXPECT_EQ(m.members()[0].toMap()["share"].toString(), "75.0%");
  m.setPercentText("40");
  m.previous();  // cyclic: from the first to the last, the cash slice
  EXPECT_EQ(m.slice().id, "cash");
  EXPECT_FALSE(m.hasSubject());
  EXPECT_TRUE(m.percentField().isEmpty());  // unsaved input is dropped
  EXPECT_FALSE(m.deltaText().contains(QString::fromUtf8("≈")));
  // Two steps from cash: the first wraps round to asset:a, the second reaches asset:b, whose
  // stored 0.3 fills the field.
  m.next();
  m.next();
  EXPECT_EQ(m.slice().id, "asset:b");
  EXPECT_EQ(m.percentField(), "30");
  m.next();
  EXPECT_EQ(m.slice().id, "cash");
  m.next();
  QStringList routes;
  QObject::connect(&m, &HoldingsWeightSliceDialogModel::routeRequested, [&](const QString& p) { routes << p; });
  m.openSubject();
  ASSERT_EQ(routes.size(), 1);
  EXPECT_TRUE(routes[0].startsWith("/")) << routes[0].toStdString();
  // The route carries the bare id, without the "asset:" prefix.
  EXPECT_TRUE(routes[0].endsWith("/a")) << routes[0].toStdString();

  // An account slice opens the account page; odd ids stay one segment.
  auto acc = dialogArgs();
  acc.grouping = HoldingsWeightGrouping::account;
  acc.slice = dialogSlice("account:x/y", "2000", HoldingsWeightSliceKind::account);
  acc.slicesOnScreen = {acc.slice};
  HoldingsWeightSliceDialogModel a(acc, store, QLocale(QLocale::English));
  // With a single slice on screen there is nothing to step to.
  EXPECT_FALSE(a.canSwitchSlices());
  QObject::connect(&a, &HoldingsWeightSliceDialogModel::routeRequested, [&](const QString& p) { routes << p; });
  a.openSubject();
  ASSERT_EQ(routes.size(), 2);
  // The slash inside the id has to be escaped; written raw, x/y would become two path segments.
  EXPECT_FALSE(routes[1].endsWith("/x/y")) << routes[1].toStdString();
  EXPECT_NE(routes[1], routes[0]);
}

TEST(HoldingsWeightSliceDialog, ReadOnlyAndClosedWhileSaving) {
  auto store = std::make_shared<WeightStore>();
  auto ro = dialogArgs({{"asset:a", Decimal::parse("0.25")}});
  ro.readOnly = true;
  HoldingsWeightSliceDialogModel r(ro, store, QLocale(QLocale::English));
  // Typing is ignored when read only, so the field keeps the stored 25.
  r.setPercentText("40");
  EXPECT_EQ(r.percentField(), "25");
  r.next();
  EXPECT_EQ(r.slice().id, "asset:b");  // stepping still works

  // Holds the write at its wait, so the dialog can be dismissed between the start and the end of
  // the save.
  store->delay = 30ms;
  auto* m = new HoldingsWeightSliceDialogModel(dialogArgs(), store, QLocale(QLocale::English));
  QStringList toasts;
  QObject::connect(m, &HoldingsWeightSliceDialogModel::toast, [&](const QString& t) { toasts << t; });
  m->setPercentText("10");
  // A QCoro task starts running when it is called, so the model is already saving before anyone
  // waits on it.
  auto pending = m->saveAsync();
  EXPECT_TRUE(m->saving());
  // The test does not touch m after this call; what follows is checked through the store and the
  // toast list, which the test holds itself.
  m->release();  // the dialog is dismissed while the write runs
  waitTask(std::move(pending));
  EXPECT_EQ(store->writes.size(), 1u);  // the write itself completes
  EXPECT_TRUE(toasts.isEmpty());        // but nothing is shown afterwards
}

}  // namespace
}  // namespace cindral::dashboard
