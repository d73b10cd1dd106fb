// The widget, the day dialog and the editor page offscreen: the month grid
// has one item per day, keyed by its date; the month buttons follow the
// bounds. Screenshots in light and dark, English and Chinese when
// CINDRAL_SCREENSHOT_DIR is set.
#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "features/dashboard/presentation/dashboard_qml.h"
#include "features/dashboard/presentation/dashboard_widget_registry.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_day_detail.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_editor.h"
#include "features/dashboard/presentation/widgets/daily_pnl/daily_pnl_widget.h"
#include "features/portfolio/domain/measure_fixtures.h"
#include "l10n/generated/l10n_object.h"
#include "features/dashboard/presentation/editor/editor_fixture.h"
#include "support/offscreen_view.h"

namespace cindral::dashboard {
namespace {

using cindral::testing::findNamedItem;
using cindral::testing::settleView;

// Walks the visual tree depth first through childItems(), so a parent lands in the list before its
// children and root itself is tested too. Matches are appended and out is not cleared: a caller
// that reuses the vector has to empty it first.
void collect(QQuickItem* root, const QString& prefix, std::vector<QQuickItem*>& out) {
  if (root->objectName().startsWith(prefix)) out.push_back(root);
  for (QQuickItem* child : root->childItems()) collect(child, prefix, out);
}

// Sixty consecutive days ending on asOf, so i = 0 is 2024-07-23 and the data touches July, August
// and September. The month button checks depend on that span; changing the count or asOf moves the
// bounds they expect.
DailyPnlCalendarData sampleData() {
  DailyPnlCalendarData d;
  d.displayCurrency = "USD";
  d.accountCount = 2;
  d.availableAccountCount = 2;
  d.asOf = QDate(2024, 9, 20);
  for (int i = 0; i < 60; ++i) {
    const QDate day = d.asOf.addDays(i - 59);
    // Spreads the values over -110 to 129 without randomness, so gains and losses both occur and
    // each run sees the same data. For i = 59: 2183 % 240 = 23, less 110 gives -87, hence an
    // amount of -1131 and a ratio of -0.0087.
    const int units = (37 * i) % 240 - 110;
    // The point at i = 50, 11 September, has a ratio but no amount. The other arm spells out
    // std::optional<Decimal> because the conditional needs a common type with std::nullopt.
    d.points.push_back({day, i == 50 ? std::nullopt : std::optional<Decimal>(Decimal(units * 13)),
                        Decimal::divide(Decimal(units), Decimal(10000), 6)});
  }
  return d;
}

// The parameter is a locale name and a dark flag. Members are destroyed in reverse order, so the
// window goes before the engine, and TearDown deletes the loaded items while both still exist.
class DailyPnlViewTest : public ::testing::TestWithParam<std::pair<const char*, bool>> {
 protected:
  // Types and the widget are registered before a test loads its QML. The locale is set twice
  // because L10n supplies the texts while a plain QLocale(), as used for the first weekday, reads
  // the default. If the window is not exposed, the fatal assertion skips the test body, but
  // TearDown still runs.
  void SetUp() override {
    registerDashboardQmlTypes();
    registerDailyPnlDashboardWidget();
    const auto [locale, dark] = GetParam();
    QLocale::setDefault(QLocale(QString::fromLatin1(locale)));
    L10n::instance()->setLocale(QLocale(QString::fromLatin1(locale)));
    ThemeModel::instance()->setTheme(AppTheme::fallback(dark ? Brightness::dark : Brightness::light), false);
    window.setColor(dark ? QColor(0x12, 0x12, 0x14) : QColor(0xf4, 0xf4, 0xf6));
    window.resize(420, 700);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Deletes the items last loaded first, then puts both locale settings back to en_US, since they
  // are process-wide and would otherwise leak into later tests.
  void TearDown() override {
    for (auto it = items.rbegin(); it != items.rend(); ++it) delete *it;
    items.clear();
    L10n::instance()->setLocale(QLocale(QStringLiteral("en_US")));
    QLocale::setDefault(QLocale(QStringLiteral("en_US")));
  }
  // Creates the QML root with the model as an initial property, so bindings see it from their
  // first evaluation. A component that is not ready, or a root that is not a QQuickItem, records a
  // failure and returns null, which is why callers assert on the result.
  QQuickItem* load(const char* url, const char* property, QObject* model, QSizeF size) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    if (!component.isReady()) {
      ADD_FAILURE() << component.errorString().toStdString();
      return nullptr;
    }
    auto* item = qobject_cast<QQuickItem*>(
        component.createWithInitialProperties({{QString::fromLatin1(property), QVariant::fromValue(model)}}));
    EXPECT_TRUE(item) << component.errorString().toStdString();
    if (!item) return nullptr;
    // This sets the visual parent, which makes the item render in the window but does not give the
    // window ownership. Ownership sits with the items list, whose entries TearDown deletes.
    item->setParentItem(window.contentItem());
    item->setSize(size);
    items.push_back(item);
    settleView(12);
    return item;
  }
  // Returns before any settling when no screenshots are wanted. The name joins the page, locale
  // and theme, for example daily_pnl_large_en_US_light, so the two parameter sets do not overwrite
  // each other.
  void shot(const QString& name) {
    if (!cindral::testing::screenshotsWanted()) return;
    const auto [locale, dark] = GetParam();
    settleView(20);
    cindral::testing::saveViewShot(
        &window, QStringLiteral("daily_pnl_%1_%2_%3").arg(name, QLatin1String(locale), dark ? u"dark" : u"light"));
  }
  // The size string stays "large" in both tests; the size under test is the one passed separately
  // to setContext.
  static DashboardWidgetInstance instance(Json props) {
    return dashboard::testing::widget("d1", "daily_pnl", "large", std::move(props));
  }

  QQmlEngine engine;
  QQuickWindow window;
  std::vector<QQuickItem*> items;
};

TEST_P(DailyPnlViewTest, MonthGridHasOneCellPerDayAndBoundedButtons) {
  DailyPnlWidgetModel model;
  // The first weekday follows the default locale set in SetUp, so the column of a date can differ
  // between runs. The checks below compare positions a week apart and hold for either start of the
  // week.
  model.setFirstWeekday(dailyPnlFirstWeekday(QLocale()));
  model.setContext(instance(Json{{"showPercent", true}}), DashboardWidgetSize::large, false, false);
  std::vector<QDate> opened;
  model.setOpener([&](QDate d) { opened.push_back(d); });
  model.setToday(QDate(2024, 9, 18));
  model.setData(sampleData());
  QQuickItem* w = load(kDailyPnlWidgetUrl, "viewModel", &model, QSizeF(336, 336));
  ASSERT_TRUE(w);
  std::vector<QQuickItem*> cells;
  collect(w, QStringLiteral("daily_pnl_day_"), cells);
  EXPECT_EQ(cells.size(), 30u);  // September
  ASSERT_TRUE(findNamedItem(w, "daily_pnl_day_20240901"));
  ASSERT_TRUE(findNamedItem(w, "daily_pnl_day_20240930"));
  QQuickItem* first = findNamedItem(w, "daily_pnl_day_20240902");
  QQuickItem* later = findNamedItem(w, "daily_pnl_day_20240909");
  // 2 and 9 September are both Mondays, so they share a column and lie exactly one row apart;
  // equal distance and height means the rows have no gap.
  EXPECT_NEAR(later->mapToScene({0, 0}).y() - first->mapToScene({0, 0}).y(), first->height(), 0.5);
  // Seven columns fill the width less 16 for the margins: 336 - 16 = 320, about 45.7 per cell.
  EXPECT_NEAR(first->width() * 7, w->width() - 16, 0.5);
  QQuickItem* forward = findNamedItem(w, "daily_pnl_next_month");
  QQuickItem* back = findNamedItem(w, "daily_pnl_prev_month");
  ASSERT_TRUE(forward && back);
  // September holds the last point, so there is nothing to step forward to, while the data from
  // July keeps the back button enabled.
  EXPECT_FALSE(forward->isEnabled());
  EXPECT_TRUE(back->isEnabled());
  shot("large");

  // A click anywhere on a day with a point opens it; a future day does not.
  auto click = [&](const char* key) {
    QQuickItem* cell = findNamedItem(w, QString::fromLatin1(key));
    // A fatal assertion here leaves the lambda, not the test, so the size check on opened is what
    // stops the test afterwards.
    ASSERT_TRUE(cell);
    // Aims 3 px from the left and bottom edges rather than at the centre, which proves that the
    // whole cell takes the click. mouseClick wants window coordinates, hence mapToScene.
    QTest::mouseClick(&window, Qt::LeftButton, {}, cell->mapToScene({3, cell->height() - 3}).toPoint());
    settleView(4);
  };
  click("daily_pnl_day_20240905");
  click("daily_pnl_day_20240925");
  ASSERT_EQ(opened.size(), 1u);
  EXPECT_EQ(opened[0], QDate(2024, 9, 5));

  model.shiftMonth(-1);
  settleView(12);
  // Without this the September items would still be counted and the total would be 61 instead of
  // 31.
  cells.clear();
  collect(w, QStringLiteral("daily_pnl_day_"), cells);
  EXPECT_EQ(cells.size(), 31u);  // August
  EXPECT_TRUE(findNamedItem(w, "daily_pnl_next_month")->isEnabled());
  EXPECT_TRUE(findNamedItem(w, "daily_pnl_prev_month")->isEnabled());
  model.shiftMonth(-1);
  settleView(12);
  EXPECT_FALSE(findNamedItem(w, "daily_pnl_prev_month")->isEnabled());  // July, the first month with data
}

TEST_P(DailyPnlViewTest, StripDialogAndEditorLoad) {
  DailyPnlWidgetModel model;
  model.setContext(instance(Json{{"showPercent", true}, {"showAmount", true}}), DashboardWidgetSize::medium, false,
                   false);
  model.setToday(QDate(2024, 9, 20));
  model.setData(sampleData());
  QQuickItem* w = load(kDailyPnlWidgetUrl, "viewModel", &model, QSizeF(336, 156));
  ASSERT_TRUE(w);
  std::vector<QQuickItem*> cells;
  collect(w, QStringLiteral("daily_pnl_day_"), cells);
  // The medium size shows a strip of fourteen days instead of a month grid, with the current day
  // among them. The month button still exists in the tree, but is hidden.
  EXPECT_EQ(cells.size(), 14u);
  EXPECT_TRUE(findNamedItem(w, "daily_pnl_day_20240920"));
  EXPECT_FALSE(findNamedItem(w, "daily_pnl_prev_month")->isVisible());
  shot("medium");
  // The widget makes way for the dialog. The pointer must leave the list together with the delete,
  // or TearDown would delete it a second time.
  delete items.back();
  items.pop_back();

  using namespace kernel::testing;
  const kernel::KernelDate d1 = day(2024, 3, 30);
  KernelRun k(d1.plusDays(2));
  k.account("a");
  k.asset("x");
  k.add("a", "DEPOSIT", d1, {.amount = "5000"});
  k.add("a", "BUY", d1, {.amount = "1000", .quantity = "100", .price = "10"}, "x");
  k.quote("x", d1, "10");
  // 100 units going from 10 to 12 gain 200 on 31 March, the day the dialog is opened for.
  k.quote("x", d1.next(), "12");
  auto* dialogModel = new DailyPnlDayDetailDialogModel(QDate(2024, 3, 31), {}, k.run(), nullptr, "#2e7d32");
  QQmlComponent component(&engine, QUrl(QStringLiteral(
                                       "qrc:/cindral/features/dashboard/presentation/widgets/daily_pnl/"
                                       "DailyPnlDayDetailDialog.qml")));
  ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
  // The window's content item is handed over at creation, so the dialog has a place in a window
  // before open is invoked.
  QObject* dialog = component.createWithInitialProperties(
      {{"model", QVariant::fromValue<QObject*>(dialogModel)}, {"parent", QVariant::fromValue<QObject*>(window.contentItem())}});
  ASSERT_TRUE(dialog);
  QMetaObject::invokeMethod(dialog, "open");
  settleView(12);
  shot("dialog");
  EXPECT_GE(dialog->property("width").toReal(), 240);
  QMetaObject::invokeMethod(dialog, "close");
  settleView(12);
  // The dialog goes first because its bindings read the model; neither is in the items list, so
  // both are deleted by hand.
  delete dialog;
  delete dialogModel;

  // Declared before the editor model so that it outlives the services the model gets from it.
  dashboard::testing::Recorder rec;
  DailyPnlEditorModel editor(dashboard::testing::editArgs("new"), dashboardWidgetRegistry(),
                             dashboard::testing::workspaceWith({}), rec.services());
  QQuickItem* page = load(kDailyPnlEditorPageUrl, "viewModel", &editor, QSizeF(420, 700));
  ASSERT_TRUE(page);
  EXPECT_TRUE(findNamedItem(page, "daily_pnl_show_amount"));
  EXPECT_TRUE(findNamedItem(page, "daily_pnl_currency"));
  shot("editor");
}

// Two pairs rather than a full cross product: light is covered in English and dark in Chinese, and
// every test body runs once for each.
INSTANTIATE_TEST_SUITE_P(LocalesAndThemes, DailyPnlViewTest,
                         ::testing::Values(std::make_pair("en_US", false), std::make_pair("zh_CN", true)));

}  // namespace
}  // namespace cindral::dashboard
