// The widget's view model: the message precedence, header and semantic
// label, the preview sample in each grouping, risk order, reloads, and the
// group dialog a tap opens (only when interactive).
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_ui.h"

#include <gtest/gtest.h>

#include <QSignalSpy>

#include <nlohmann/json.hpp>

#include "core/formatting/number_format.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_chart.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_detail_dialog.h"
#include "features/dashboard/presentation/widgets/cumulative_pnl/cumulative_pnl_preview_data.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::dashboard {
namespace {

using Json = nlohmann::ordered_json;

// Checks the widget's logic without any QML: a pure layout function turns metrics into texts, and
// the view model adds loading, failure, reloads and taps on top. Metrics come mostly from the
// preview sample, altered one field at a time so that a changed result has one cause. The language
// and the privacy mask are global, so the fixture sets the first before each test and a test that
// turns on the second turns it off again. A tap needs metrics and a viewport height first, because
// its position is translated into a row.
std::vector<std::string> keysOf(const std::vector<CumulativePnlGroup>& groups) {
  std::vector<std::string> out;
  for (const auto& g : groups) out.push_back(g.key);
  return out;
}

// Preview and editing decide how the model behaves: a preview fills itself from the sample, and
// either flag keeps taps from opening a dialog.
DashboardWidgetBuildContext widgetContext(Json props, bool preview, bool editing = false) {
  DashboardWidgetBuildContext c;
  c.instance.id = "w1";
  c.instance.type = "cumulative_pnl";
  c.instance.props = std::move(props);
  c.preview = preview;
  c.editing = editing;
  return c;
}

class CumulativePnlWidgetTest : public ::testing::Test {
 protected:
  void SetUp() override { L10n::instance()->setLocale(QLocale(QLocale::English)); }
};

TEST_F(CumulativePnlWidgetTest, MessagePrecedence) {
  const AppLocalizations& t = AppLocalizations::of();
  CumulativePnlMetrics withGroups = cumulativePnlPreviewMetrics("USD", "USD", CumulativePnlGrouping::asset, {});
  // Holdings without a price leave the total short: marked beside the
  // groups or their absence, never beside an FX or account message.
  struct Case {
    bool fx;
    std::size_t accounts;
    bool groups;
    bool unpriced;
    const char* message;
    bool marked;
  };
  // The first row meets both the FX and the account condition, and the FX message wins. The second
  // has groups to show and still reports the missing accounts. In the last two rows "empty" is the
  // text handed to the layout by the caller, returned when there is nothing to show.
  const Case cases[] = {
      {true, 0, false, true, "No FX rate for USD; cannot convert.", false},
      {false, 0, true, true, "No accounts selected", false},
      {false, 2, true, false, "", false},
      {false, 2, true, true, "", true},
      {false, 2, false, false, "empty", false},
      {false, 2, false, true, "empty", true},
  };
  const QString incomplete = QStringLiteral("Incomplete: some holdings have no price or rate");
  for (const Case& c : cases) {
    // A fresh copy for each row, so groups cleared for one case are back for the next.
    CumulativePnlMetrics m = withGroups;
    m.missingFxRate = c.fx;
    m.accountCount = c.accounts;
    m.unpricedHoldings = c.unpriced;
    if (!c.groups) m.groups.clear();
    const auto layout = cumulativePnlViewLayout(t, QLocale::c(), m, QStringLiteral("empty"));
    EXPECT_EQ(layout.message, QString::fromUtf8(c.message));
    // The total exists exactly when there is no message, and its text follows the same rule.
    EXPECT_EQ(layout.total.has_value(), layout.message.isEmpty());
    EXPECT_EQ(layout.totalText.isEmpty(), !layout.message.isEmpty());
    EXPECT_EQ(layout.incompleteNote, c.marked ? incomplete : QString()) << c.message;
    // The note closes the spoken label as well, so it reaches users who do not see the mark.
    EXPECT_EQ(layout.accessibleLabel.endsWith(QStringLiteral(", ") + incomplete), c.marked) << c.message;
  }
}

TEST_F(CumulativePnlWidgetTest, HeaderAndSemanticLabel) {
  const auto m = cumulativePnlPreviewMetrics("USD", "EUR", CumulativePnlGrouping::account, {});
  const auto layout = cumulativePnlViewLayout(AppLocalizations::of(), QLocale::c(), m, {});
  // The sample numbers stand in any display currency.
  EXPECT_EQ(layout.title, "Cumulative P&L · EUR");
  // The three account nets of the sample add up to it: 7800 for Growth, 3400 for Brokerage and
  // -2300 for Retirement. They are not converted from USD to EUR.
  EXPECT_EQ(layout.total, std::optional<Decimal>(Decimal(8900)));
  EXPECT_EQ(layout.totalText, "Total +8.9K");
  EXPECT_TRUE(layout.accessibleLabel.startsWith(
      "Cumulative P&L EUR, Total +8.9K, Growth: total gain +9.5K, total loss -1.7K, net P&L +7.8K., Brokerage:"))
      << layout.accessibleLabel.toStdString();
  // The mask is read while the layout is built, so it can be turned off straight after and does
  // not reach later tests.
  setPrivacyMaskEnabled(true);
  const auto masked = cumulativePnlViewLayout(AppLocalizations::of(), QLocale::c(), m, {});
  setPrivacyMaskEnabled(false);
  EXPECT_EQ(masked.totalText, "Total ••••");
  // The amounts in this label are shortened to thousands with a capital K, so finding none means
  // that they are all hidden. The search is case-sensitive, and the k in Brokerage does not count.
  EXPECT_FALSE(masked.accessibleLabel.contains("K"));
}

TEST_F(CumulativePnlWidgetTest, PreviewFollowsGroupingAndThresholdsButNotHistorical) {
  using G = CumulativePnlGrouping;
  EXPECT_EQ(cumulativePnlPreviewMetrics("USD", "USD", G::asset, {}).groups.size(), 8u);
  const auto accounts = cumulativePnlPreviewMetrics("USD", "USD", G::account, {}).groups;
  ASSERT_EQ(accounts.size(), 3u);
  EXPECT_EQ(keysOf(accounts), (std::vector<std::string>{"account:preview_growth", "account:preview_brokerage",
                                                        "account:preview_retirement"}));
  EXPECT_EQ(accounts[1].net, Decimal(3400));
  EXPECT_EQ(accounts[2].net, Decimal(-2300));

  // Risk groups in the written order, whatever the enumeration says.
  const auto risk = cumulativePnlPreviewMetrics("USD", "USD", G::risk, {}).groups;
  EXPECT_EQ(keysOf(risk), (std::vector<std::string>{"risk:low", "risk:medium", "risk:high", "risk:extreme",
                                                    "risk:unknown"}));
  EXPECT_EQ(risk[3].profit, Decimal(7100));  // Tesla and NVIDIA
  // A high bound above NVIDIA's 0.58 moves both into the high tier.
  const auto raised = cumulativePnlPreviewMetrics("USD", "USD", G::risk, HoldingRiskThresholds{0.15, 0.25, 0.6}).groups;
  // A tier without holdings has no group at all: once both assets leave the extreme tier, its key
  // disappears rather than staying with zeros.
  EXPECT_EQ(keysOf(raised), (std::vector<std::string>{"risk:low", "risk:medium", "risk:high", "risk:unknown"}));
  // The same 7100 profit as before, now at index 2, where it joins the loss already in the high
  // tier.
  EXPECT_EQ(raised[2].profit, Decimal(7100));
  EXPECT_EQ(raised[2].loss, Decimal(-4400));

  Json props = defaultCumulativePnlProps();
  props["grouping"] = "account";
  // The context receives its own copy of the props, so the change on the next line reaches only
  // the second model.
  CumulativePnlWidgetModel off(widgetContext(props, true));
  props["includeHistoricalPnl"] = true;
  CumulativePnlWidgetModel on(widgetContext(props, true));
  ASSERT_TRUE(off.metrics() && on.metrics());
  EXPECT_EQ(off.metrics()->groups, on.metrics()->groups);
  EXPECT_FALSE(on.interactive());
}

TEST_F(CumulativePnlWidgetTest, StatesAndReloadKeepTheLastNumbers) {
  CumulativePnlWidgetModel w(widgetContext(defaultCumulativePnlProps(), false));
  EXPECT_EQ(w.state(), "loading");
  EXPECT_EQ(w.title(), "Cumulative P&L · USD");
  // The default props follow the base currency, so a new one changes the title even before any
  // metrics arrive.
  w.setBaseCurrency("CHF");
  EXPECT_EQ(w.title(), "Cumulative P&L · CHF");
  int retries = 0;
  // The model keeps the callback and runs it when retry() is called; failing alone does not start
  // a retry.
  w.setFailed([&retries] { ++retries; });
  EXPECT_EQ(w.state(), "error");
  EXPECT_TRUE(w.canRetry());
  w.retry();
  EXPECT_EQ(retries, 1);
  w.setMetrics(cumulativePnlPreviewMetrics("CHF", "CHF", CumulativePnlGrouping::asset, {}));
  EXPECT_EQ(w.state(), "data");
  EXPECT_EQ(w.chart()->count(), 8);
  w.setLoading();  // a reload
  // Unlike the first load, a reload does not return to "loading": the old chart stays until new
  // metrics replace it.
  EXPECT_EQ(w.state(), "data");
  EXPECT_EQ(w.chart()->count(), 8);
  // A message replaces the chart and the total.
  CumulativePnlMetrics none;
  none.displayCurrency = "CHF";
  // One account but no groups, so the message is about missing results rather than missing
  // accounts.
  none.accountCount = 1;
  w.setMetrics(none);
  EXPECT_EQ(w.message(), "No cumulative P&L to show for these accounts");
  EXPECT_TRUE(w.totalText().isEmpty());
  EXPECT_EQ(w.chart()->count(), 0);
}

TEST_F(CumulativePnlWidgetTest, TapOpensTheGroupDialogOnlyWhenInteractive) {
  const auto metrics = cumulativePnlPreviewMetrics("USD", "USD", CumulativePnlGrouping::asset, {});
  CumulativePnlWidgetModel editing(widgetContext(defaultCumulativePnlProps(), false, true));
  editing.setMetrics(metrics);
  // With a viewport of 200 and rows of 38, y 5 lies on the first row, so the refused tap below is
  // due to editing and not to a missed row.
  editing.chart()->setViewport(200);
  QSignalSpy none(&editing, &CumulativePnlWidgetModel::dialogRequested);
  EXPECT_EQ(editing.chart()->tap(5), -1);
  EXPECT_EQ(none.count(), 0);

  CumulativePnlWidgetModel w(widgetContext(defaultCumulativePnlProps(), false));
  w.setMetrics(metrics);
  w.chart()->setViewport(200);
  CumulativePnlDetailDialogModel* dialog = nullptr;
  // Sender and receiver run in the same thread, so the lambda is called inside tap() and the
  // pointer is set when tap() returns.
  QObject::connect(&w, &CumulativePnlWidgetModel::dialogRequested,
                   [&dialog](CumulativePnlDetailDialogModel* d) { dialog = d; });
  // The first row covers 0 to 38, so y 39 is just inside the second and gives index 1.
  ASSERT_EQ(w.chart()->tap(38 + 1), 1);
  ASSERT_NE(dialog, nullptr);
  EXPECT_EQ(dialog->title(), QString::fromStdString(metrics.groups[1].label));
  EXPECT_EQ(dialog->subtitle(), "Cumulative P&L · USD");
  const QVariantList rows = dialog->rows();
  // Three amounts, a divider, the net and the weight. The checks below address the rows by these
  // positions.
  ASSERT_EQ(rows.size(), 6);
  EXPECT_TRUE(rows[3].toMap().value("divider").toBool());
  EXPECT_EQ(rows[4].toMap().value("label").toString(), "Net P&L");
  EXPECT_TRUE(rows[4].toMap().value("emphasised").toBool());
  EXPECT_FALSE(rows[5].toMap().value("hasColor").toBool());
  // Editing again: no more dialogs.
  w.setEditing(true);
  EXPECT_EQ(w.chart()->tap(5), -1);
}

TEST_F(CumulativePnlWidgetTest, DialogMoneyAndWeight) {
  CumulativePnlGroup g;
  g.key = "risk:high";
  g.kind = CumulativePnlGroupKind::risk;
  g.riskTier = HoldingRiskTier::high;
  g.profit = Decimal(300);
  g.loss = Decimal(-1200);
  g.net = Decimal(-900);
  g.realizedProfit = Decimal(0);
  g.realizedLoss = Decimal(-1200);
  g.unrealized = Decimal(300);
  // Only the key and the net differ, since the net is what the weight is worked out from.
  CumulativePnlGroup other = g;
  other.key = "risk:low";
  other.net = Decimal(2700);
  CumulativePnlDetailDialogModel d({g, {g, other}, "USD", QColor("#2F80ED")}, QLocale(QLocale::English));
  // No label is set on this group, so the title comes from its risk tier.
  EXPECT_EQ(d.title(), "High");
  const QVariantList rows = d.rows();
  EXPECT_EQ(rows[0].toMap().value("value").toString(), formatMoney(QLocale(QLocale::English), Decimal(0), u"USD", {2, true}));
  EXPECT_TRUE(rows[1].toMap().value("value").toString().contains("1,200.00"));
  EXPECT_TRUE(rows[2].toMap().value("value").toString().startsWith("+"));
  // The weight uses absolute nets: 900 / (900 + 2700) = 25 %. With signed values the sum would be
  // 1800 and the share negative.
  EXPECT_EQ(rows[5].toMap().value("value").toString(), "25.0%");
  setPrivacyMaskEnabled(true);
  // The same dialog object gives masked rows now, so the mask is read on each call of rows() and
  // not stored at construction.
  const QVariantList masked = d.rows();
  setPrivacyMaskEnabled(false);
  EXPECT_EQ(masked[4].toMap().value("value").toString(), "••••");
  // A share gives away no amount, so it stays readable under the mask.
  EXPECT_EQ(masked[5].toMap().value("value").toString(), "25.0%");
  // No net anywhere: no weight.
  g.net = Decimal(0);
  // The absolute nets add up to zero, and a dash stands where the division would have no result.
  CumulativePnlDetailDialogModel zero({g, {g}, "USD", QColor()}, QLocale(QLocale::English));
  EXPECT_EQ(zero.rows()[5].toMap().value("value").toString(), "—");
}

}  // namespace
}  // namespace cindral::dashboard
