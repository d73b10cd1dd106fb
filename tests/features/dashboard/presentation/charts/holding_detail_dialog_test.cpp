// The holding detail dialog without a window: value and percent fields in
// step, hints, saving only what the user changed, stepping through entries.
#include <gtest/gtest.h>

#include <stdexcept>

#include "features/dashboard/presentation/widgets/holdings/holding_detail_dialog.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"
#include "support/wait_task.h"

namespace cindral::dashboard {
namespace {

using cindral::testing::waitTask;

// Runs the dialog's model directly and checks it through what it shows and what it hands to a
// store that only logs in memory. A test builds an entry, wraps it with dialogArgs, creates the
// model, types into fields by index and waits for saveAsync, then compares the logged writes, the
// error text and the entry. A field's index is its kind's position in the list passed to
// dialogArgs. Expected texts are English, so the shared L10n locale has to be set before a model
// is built.
struct Write {
  std::string op, logicalId, subject, key, value, valueKind, currency;
  friend bool operator==(const Write&, const Write&) = default;
};

class RecordingStore final : public HoldingTargetStore {
 public:
  std::vector<Write> writes;
  // Compared with the number of writes already logged, so it counts from zero: 1 lets the first
  // write through and fails the second. Negative means no write fails.
  int failAt = -1;  // the write that throws
  // The co_return makes this a coroutine, so an exception from maybeFail reaches whoever awaits
  // the task instead of being thrown at the call.
  QCoro::Task<void> save(std::string logicalId, std::string subjectKey, std::string targetKey, Decimal value,
                         std::string valueKind, std::string currency) override {
    maybeFail();
    // The value is logged as text, so expectations compare exact digits such as "14".
    writes.push_back({"save", logicalId, subjectKey, targetKey, value.toString(), valueKind, currency});
    co_return;
  }
  // A clear has no value, kind or currency; expected rows must leave those three empty to compare
  // equal.
  QCoro::Task<void> clear(std::string logicalId, std::string subjectKey, std::string targetKey) override {
    maybeFail();
    writes.push_back({"clear", logicalId, subjectKey, targetKey, "", "", ""});
    co_return;
  }

 private:
  void maybeFail() {
    // Runs before the write is logged, so a failed write leaves no trace in the list.
    if (failAt >= 0 && static_cast<int>(writes.size()) == failAt) throw std::runtime_error("disk full");
  }
};

// Quantity and cost are totals for the whole position: 10 units at a cost of 200 mean 20 per unit.
// The id doubles as symbol and subject key, and a holding without a quote passes nullopt for value
// and price.
HoldingChartEntry dialogEntry(std::string id, Decimal quantity, Decimal cost, std::optional<Decimal> mv,
                              std::optional<Decimal> price) {
  HoldingChartEntry e;
  e.item.id = id;
  e.item.symbol = id;
  e.item.name = id + " Corp";
  e.item.quantity = quantity;
  e.item.costBasis = cost;
  e.item.marketValue = mv;
  e.item.price = price;
  return e;
}

// The order of the kinds fixes the field indexes the tests use. With no entries given, the dialog
// has nothing to step to.
HoldingDetailDialogArgs dialogArgs(HoldingChartEntry entry, std::vector<HoldingTargetKind> kinds,
                                   std::vector<HoldingChartEntry> entries = {}) {
  // Arguments are evaluated before the model's constructor runs, so the locale is in place by the
  // time the model reads its texts.
  L10n::instance()->setLocale(QLocale(QLocale::English));
  HoldingDetailDialogArgs a;
  a.entry = std::move(entry);
  a.entries = std::move(entries);
  a.logicalId = "group-1";
  a.displayCurrency = "USD";
  a.targetKinds = std::move(kinds);
  return a;
}

// Index 0 is the take-profit and index 1 the stop-loss wherever this list is used.
const std::vector<HoldingTargetKind> kPriceKinds{HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss};

TEST(HoldingDetailDialogTest, PercentAndValueFieldsFollowEachOther) {
  // 10 units at a cost of 200: cost per unit 20.
  auto e = dialogEntry("X", Decimal(10), Decimal(200), Decimal(300), Decimal(30));
  // 25 / 20 is 1.25, so value and percent both happen to read 25.
  e.targets[HoldingTargetKind::takeProfit] = Decimal(25);
  auto store = std::make_shared<RecordingStore>();
  HoldingDetailDialogModel m(dialogArgs(e, kPriceKinds), store, QLocale(QLocale::English));
  EXPECT_EQ(m.valueText(0), QStringLiteral("25"));
  EXPECT_EQ(m.percentText(0), QStringLiteral("25"));
  EXPECT_EQ(m.valueText(1), QString());
  // A stop-loss percent is typed as a positive loss: 20 * (1 - 0.10) = 18.
  m.setPercentText(1, QStringLiteral("10"));
  EXPECT_EQ(m.valueText(1), QStringLiteral("18"));
  m.setPercentText(1, QStringLiteral("100"));
  EXPECT_EQ(m.valueText(1), QString());  // no price at or below zero
  // 20 * (1 - 0.125) = 17.5; the value field fills again after having been emptied.
  m.setPercentText(1, QStringLiteral("12.5"));
  EXPECT_EQ(m.valueText(1), QStringLiteral("17.5"));
  // 25.92 / 20 = 1.296, which is 29.6 % above cost.
  m.setValueText(0, QStringLiteral("25.92"));
  EXPECT_EQ(m.percentText(0), QStringLiteral("29.6"));
  // Text that is no number empties the partner field, so the old 29.6 does not linger beside it.
  m.setValueText(0, QStringLiteral("abc"));
  EXPECT_EQ(m.percentText(0), QString());
  // Distance from the current price of 30.
  m.setValueText(0, QStringLiteral("33"));
  // 33 / 30 = 1.1. Measured from the cost of 20 it would be +65 %.
  EXPECT_EQ(m.hintText(0), QStringLiteral("+10.0% from current price"));
  EXPECT_EQ(m.title(), QStringLiteral("X · X Corp"));
}

// For this kind the percent is a share of the current market value, not a distance from cost: 1500
// of 1000 is 150. The hint divides the difference by the price: 500 / 50 = 10 shares.
TEST(HoldingDetailDialogTest, EntryTargetHints) {
  auto e = dialogEntry("X", Decimal(20), Decimal(800), Decimal(1000), Decimal(50));
  e.targets[HoldingTargetKind::build] = Decimal(1500);
  HoldingDetailDialogModel m(dialogArgs(e, {HoldingTargetKind::build}), std::make_shared<RecordingStore>(),
                             QLocale(QLocale::English));
  EXPECT_EQ(m.valueText(0), QStringLiteral("1500.00"));
  EXPECT_EQ(m.percentText(0), QStringLiteral("150"));
  EXPECT_EQ(m.hintText(0), QStringLiteral("Add $500.00 ≈ 10 shares"));
  // 60 / 50 = 1.2, shown as a whole share.
  m.setValueText(0, QStringLiteral("940"));
  EXPECT_EQ(m.hintText(0), QStringLiteral("Reduce $60.00 ≈ 1 shares"));
  m.setValueText(0, QStringLiteral("1000"));
  EXPECT_EQ(m.hintText(0), QStringLiteral("No adjustment"));
  // 1000 * 1.2 = 1200. Amounts are filled in with two decimals, while prices appear without
  // padding.
  m.setPercentText(0, QStringLiteral("120"));
  EXPECT_EQ(m.valueText(0), QStringLiteral("1200.00"));
}

// A field is judged by its text against the text it was loaded with, so a value rounded for
// display is not written back with its digits lost.
TEST(HoldingDetailDialogTest, SaveWritesOnlyWhatTheUserChanged) {
  auto e = dialogEntry("X", Decimal(10), Decimal(200), Decimal(300), Decimal(30));
  // Converted from another currency: more digits than the field shows.
  e.targets[HoldingTargetKind::build] = Decimal::parse("1234.5678");
  e.targets[HoldingTargetKind::takeProfit] = Decimal::parse("25.123456789");
  e.targets[HoldingTargetKind::stopLoss] = Decimal(15);
  auto store = std::make_shared<RecordingStore>();
  HoldingDetailDialogModel m(
      dialogArgs(e, {HoldingTargetKind::build, HoldingTargetKind::takeProfit, HoldingTargetKind::stopLoss}), store,
      QLocale(QLocale::English));
  // If saving took this text as the new value, the stored 1234.5678 would become 1234.57.
  EXPECT_EQ(m.valueText(0), QStringLiteral("1234.57"));
  int toasts = 0;
  // Connected before the first save because both saves count: one that writes nothing still raises
  // a toast, hence 2 further down.
  QObject::connect(&m, &HoldingDetailDialogModel::toast, [&] { ++toasts; });
  waitTask(m.saveAsync());
  EXPECT_TRUE(store->writes.empty());  // untouched: nothing rewritten
  // A save that succeeds marks the dialog as changed even when there was nothing to write.
  EXPECT_TRUE(m.changed());

  // Typing the same text back counts as untouched; an emptied field clears,
  // a changed one saves in the display currency.
  m.setValueText(0, QStringLiteral("1234.5"));
  m.setValueText(0, QStringLiteral("1234.57"));
  m.clearTarget(1);
  m.setValueText(2, QStringLiteral("14"));
  waitTask(m.saveAsync());
  // The writes follow the field order. Field 0 is missing because its text went back to the loaded
  // 1234.57.
  const std::vector<Write> expected = {{"clear", "group-1", "X", "take_profit", "", "", ""},
                                       {"save", "group-1", "X", "stop_loss", "14", "price", "USD"}};
  EXPECT_EQ(store->writes, expected);
  EXPECT_EQ(toasts, 2);
  // After saving, the model's own entry follows: the cleared target is gone, the new one is in,
  // and the untouched one keeps its full digits.
  EXPECT_FALSE(m.entry().target(HoldingTargetKind::takeProfit));
  EXPECT_EQ(m.entry().target(HoldingTargetKind::stopLoss), Decimal(14));
  EXPECT_EQ(m.entry().target(HoldingTargetKind::build), Decimal::parse("1234.5678"));
  EXPECT_EQ(m.valueText(1), QString());

  // A field that was empty and stays empty writes nothing; a new entry
  // target is an amount.
  store->writes.clear();
  m.setValueText(1, QString());
  m.setValueText(0, QStringLiteral("2000"));
  waitTask(m.saveAsync());
  ASSERT_EQ(store->writes.size(), 1u);
  // The value kind depends on the target: "amount" here, "price" for the stop-loss above.
  EXPECT_EQ(store->writes[0], (Write{"save", "group-1", "X", "build", "2000", "amount", "USD"}));
}

TEST(HoldingDetailDialogTest, InvalidInputAndFailures) {
  auto e = dialogEntry("X", Decimal(10), Decimal(200), Decimal(300), Decimal(30));
  auto store = std::make_shared<RecordingStore>();
  HoldingDetailDialogModel m(dialogArgs(e, kPriceKinds), store, QLocale(QLocale::English));
  m.setValueText(0, QStringLiteral("40"));
  // The field before it is valid, so the empty store further down shows that all fields are
  // checked before the first write.
  m.setValueText(1, QStringLiteral("-3"));
  waitTask(m.saveAsync());
  EXPECT_EQ(m.error(), QStringLiteral("Enter a target amount greater than 0."));
  EXPECT_TRUE(store->writes.empty());
  // The flag is down again after a rejected save, so the user can correct the input and retry.
  EXPECT_FALSE(m.saving());

  m.setValueText(1, QStringLiteral("12"));
  // The rejected save logged nothing, so 40 becomes write 0 and 12 is the one that throws.
  store->failAt = 1;  // the second write fails
  waitTask(m.saveAsync());
  EXPECT_EQ(store->writes.size(), 1u);  // the first stays written
  // The text of the store's exception is shown as it is.
  EXPECT_EQ(m.error(), QStringLiteral("disk full"));
  // A save that stops partway does not count as changed.
  EXPECT_FALSE(m.changed());
  EXPECT_FALSE(m.entry().target(HoldingTargetKind::takeProfit));  // the shown entry keeps its old targets
  EXPECT_EQ(m.valueText(0), QStringLiteral("40"));              // and the user's input
}

TEST(HoldingDetailDialogTest, SteppingWrapsAndReadOnlyWritesNothing) {
  const auto a = dialogEntry("A", Decimal(1), Decimal(1), Decimal(1), Decimal(1));
  const auto b = dialogEntry("B", Decimal(1), Decimal(1), Decimal(1), Decimal(1));
  const auto c = dialogEntry("C", Decimal(1), Decimal(1), Decimal(1), Decimal(1));
  auto store = std::make_shared<RecordingStore>();
  // B is opened inside the list {A, B}, so the dialog starts at index 1.
  HoldingDetailDialogModel m(dialogArgs(b, kPriceKinds, {a, b}), store, QLocale(QLocale::English));
  EXPECT_EQ(m.index(), 1);
  // With two entries, A is both the next and the previous one.
  EXPECT_EQ(m.nextLabel(), QStringLiteral("A Corp"));
  EXPECT_EQ(m.previousTooltip(), QStringLiteral("Previous: A Corp"));
  m.next();
  EXPECT_EQ(m.entry().item.id, "A");
  // From A at index 0 the first step back wraps to B, the second returns to A.
  m.previous();
  m.previous();
  EXPECT_EQ(m.entry().item.id, "A");

  // A tapped entry that is not in the list comes first.
  auto outsiderArgs = dialogArgs(c, kPriceKinds, {a, b});
  outsiderArgs.readOnly = true;
  HoldingDetailDialogModel outsider(std::move(outsiderArgs), store, QLocale(QLocale::English));
  // The list becomes C, A, B, and the dialog opens on C.
  EXPECT_EQ(outsider.entries().size(), 3u);
  EXPECT_EQ(outsider.entry().item.id, "C");
  // 5 would be a valid target, so only the read-only flag keeps it from being written.
  outsider.setValueText(0, QStringLiteral("5"));
  waitTask(outsider.saveAsync());
  EXPECT_TRUE(store->writes.empty());
  EXPECT_FALSE(outsider.editors()[0].toMap()[QStringLiteral("percentEnabled")].toBool());

  HoldingDetailDialogModel single(dialogArgs(a, kPriceKinds), store, QLocale(QLocale::English));
  EXPECT_FALSE(single.canSwitchEntries());
  // Starts as true so the check can pass only if the signal arrived and carried false.
  bool closedWith = true;
  QObject::connect(&single, &HoldingDetailDialogModel::closed, [&](bool changed) { closedWith = changed; });
  single.close();
  EXPECT_FALSE(closedWith);
}

// The cell order depends on the column count: index 3 is the average price with three columns and
// the profit or loss with two.
TEST(HoldingDetailDialogTest, SummaryOrderFollowsTheColumns) {
  auto e = dialogEntry("X", Decimal(10), Decimal(200), Decimal(300), Decimal(30));
  e.item.unrealizedPnl = Decimal(100);
  e.item.unrealizedPnlRatio = Decimal::parse("0.5");
  HoldingDetailDialogModel m(dialogArgs(e, kPriceKinds), std::make_shared<RecordingStore>(), QLocale(QLocale::English));
  const auto three = m.summaryCells(3);
  const auto two = m.summaryCells(2);
  ASSERT_EQ(three.size(), 8);
  EXPECT_EQ(three[3].toMap()[QStringLiteral("label")], QStringLiteral("Avg price"));
  // Cost over quantity: 200 / 10.
  EXPECT_EQ(three[3].toMap()[QStringLiteral("value")], QStringLiteral("$20.00"));
  EXPECT_EQ(two[3].toMap()[QStringLiteral("label")], QStringLiteral("P/L"));
  EXPECT_EQ(three[2].toMap()[QStringLiteral("value")], QStringLiteral("+$100.00"));
}

// A holding without a quote: its price, value and gain read "No price",
// its quantity and cost stand as recorded.
TEST(HoldingDetailDialogTest, AnUnpricedHoldingSaysNoPriceWhereItsFiguresWouldBe) {
  L10n::instance()->setLocale(QLocale(QLocale::English));
  auto e = dialogEntry("N", Decimal(10), Decimal(250), std::nullopt, std::nullopt);
  HoldingDetailDialogModel m(dialogArgs(e, kPriceKinds), std::make_shared<RecordingStore>(), QLocale(QLocale::English));
  // Keyed by label, so the checks do not depend on the order of the cells.
  std::map<QString, QString> shown;
  for (const QVariant& c : m.summaryCells(3)) {
    const QVariantMap cell = c.toMap();
    shown[cell[QStringLiteral("label")].toString()] = cell[QStringLiteral("value")].toString();
  }
  const QString noPrice = QStringLiteral("No price");
  for (const char* label : {"Unrealized P/L", "P/L", "Price", "Value"}) {
    // Checked first because operator[] on a map would insert an empty text for a missing label and
    // hide which one was absent.
    ASSERT_TRUE(shown.contains(QString::fromLatin1(label))) << label;
    EXPECT_EQ(shown[QString::fromLatin1(label)], noPrice) << label;
  }
  EXPECT_EQ(shown[QStringLiteral("Cost")], QStringLiteral("$250.00"));
  // 250 / 10 = 25 needs only cost and quantity, no quote.
  EXPECT_EQ(shown[QStringLiteral("Avg price")], QStringLiteral("$25.00"));
}

}  // namespace
}  // namespace cindral::dashboard
