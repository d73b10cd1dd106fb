// The activity form page and its dialogs offscreen over their view models:
// they load and bind, carry their widget keys, and are captured in light and
// dark, English and Chinese when CINDRAL_SCREENSHOT_DIR is set.

#include <gtest/gtest.h>

#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "core/theme/theme_model.h"
#include "core/widgets/widgets_qml.h"
#include "features/activities/ledger_fixture.h"
#include "features/activities/presentation/activity_charges_editor_view_model.h"
#include "features/activities/presentation/activity_form_view_model.h"
#include "features/activities/presentation/activity_pages.h"
#include "features/activities/presentation/same_account_fx_view_model.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/app_localizations_zh.h"
#include "l10n/generated/l10n_object.h"
#include "support/pump_events.h"

namespace cindral::activities {
namespace {

using db::testing::pumpUntil;

// A fixed local time, so the dates on the pages and in the captures do not change from one run to
// the next.
const QDateTime kNow(QDate(2024, 3, 10), QTime(15, 30));

using cindral::testing::pumpEvents;

// The dark property drives the Material controls alone. The background comes from the Theme
// singleton, so SetUp has to set both for a consistent look.
const char* kHost = R"(
import QtQuick
import QtQuick.Window
import QtQuick.Controls.Material
import Cindral.Theme
Window {
    property bool dark: false
    width: 640
    height: 900
    visible: true
    color: Theme.background
    Material.theme: dark ? Material.Dark : Material.Light
}
)";

struct Look {
  const char* lang;
  bool dark;
};

// LedgerTest already brings in the gtest base class, so the parameter comes from
// WithParamInterface; TestWithParam would add that base a second time.
class ActivityFormPagesTest : public ledger::testing::LedgerTest, public ::testing::WithParamInterface<Look> {
 protected:
  // The order matters: the QML types are registered, and the language and theme chosen, before the
  // first component is created, so bindings start out with the right values. The accounts are
  // named in the language of the look.
  void SetUp() override {
    LedgerTest::SetUp();
    registerWidgetQmlTypes();
    registerActivityQmlTypes();
    const Look look = GetParam();
    const bool zh = std::string(look.lang) == "zh";
    L10n::instance()->setLocale(zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
    if (zh) {
      AppLocalizations::install(std::make_shared<AppLocalizationsZh>());
    } else {
      AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    }
    ThemeModel::instance()->setTheme(AppTheme::fallback(look.dark ? Brightness::dark : Brightness::light), false);
    usd = makeAccount(zh ? "证券账户" : "Brokerage", "USD");
    cny = makeAccount(zh ? "银行卡" : "Bank", "CNY");
    QLocale::setDefault(zh ? QLocale(QLocale::Chinese, QLocale::China) : QLocale(QLocale::English));
    QQmlComponent host(&engine);
    host.setData(kHost, QUrl(QStringLiteral("qrc:/test/Host.qml")));
    window = qobject_cast<QQuickWindow*>(host.createWithInitialProperties({{"dark", look.dark}}));
    // A fatal failure here skips the test body, but TearDown still runs. It then deletes null
    // pointers, which is harmless.
    ASSERT_TRUE(window) << host.errorString().toStdString();
    root = window->contentItem();
  }
  // The page and window are deleted by hand and before the engine, which goes with the fixture's
  // members. The default locale applies to the whole process, so it is put back to English for the
  // tests that follow.
  void TearDown() override {
    delete page;
    delete window;
    QLocale::setDefault(QLocale(QLocale::English));
    LedgerTest::TearDown();
  }

  // Makes a view model for a new activity, as no id is passed, with the clock held at kNow. The
  // USD account comes first in the list.
  std::unique_ptr<ActivityFormViewModel> form() {
    ActivityFormViewModel::Deps deps;
    deps.repository = activityRepo;
    deps.now = [] { return kNow; };
    auto vm = std::make_unique<ActivityFormViewModel>(std::move(deps), std::nullopt);
    vm->setFeatures(true, true);
    db::AssetRecord a;
    a.id = "a1";
    a.symbol = "AAPL";
    a.name = "Apple";
    vm->setAssets({a});
    vm->setAccounts({usd, cny});
    return vm;
  }

  // Creates the page with its view model already set, so bindings never see it missing. Call it
  // once per test: page is the one handle TearDown deletes. A failure is reported without
  // stopping, and the null result lets the caller assert.
  QQuickItem* load(const char* url, QObject* viewModel) {
    QQmlComponent component(&engine, QUrl(QString::fromLatin1(url)));
    QObject* object = component.createWithInitialProperties({{"viewModel", QVariant::fromValue(viewModel)}});
    EXPECT_TRUE(object) << component.errorString().toStdString();
    page = qobject_cast<QQuickItem*>(object);
    if (page) {
      page->setParentItem(root);
      // A visual parent does not size its children, so without this the page would not fill the
      // window.
      page->setSize(window->size());
    }
    pumpEvents();
    return page;
  }

  // The caller owns the returned dialog and has to delete it. The property argument names the QML
  // property that receives the model.
  QObject* openDialog(const char* file, const char* property, QObject* model) {
    QQmlComponent c(&engine, QUrl(QStringLiteral("qrc:/cindral/features/activities/presentation/") + QLatin1String(file)));
    QObject* d = c.createWithInitialProperties({{QString::fromLatin1(property), QVariant::fromValue(model)}});
    EXPECT_TRUE(d) << c.errorString().toStdString();
    if (d) {
      // A popup finds its window through its parent item, so the parent must be set before open is
      // called.
      d->setProperty("parent", QVariant::fromValue<QQuickItem*>(page ? page : root));
      QMetaObject::invokeMethod(d, "open");
    }
    pumpEvents(30);
    return d;
  }

  // Does nothing unless the directory is set, so ordinary runs check the pages without writing
  // files. Otherwise the name gets the look added, for example activity_form_buy_en_dark.png. The
  // picture is not compared with anything.
  void shot(const std::string& name) {
    const QString dir = qEnvironmentVariable("CINDRAL_SCREENSHOT_DIR");
    if (dir.isEmpty()) return;
    const Look look = GetParam();
    window->grabWindow().save(dir + u'/' + QString::fromStdString(name) + u'_' + QLatin1String(look.lang) +
                             (look.dark ? QStringLiteral("_dark") : QStringLiteral("_light")) + QStringLiteral(".png"));
  }

  QQmlEngine engine;
  QQuickWindow* window = nullptr;
  QQuickItem* root = nullptr;
  QQuickItem* page = nullptr;
  db::AccountRecord usd, cny;
};

// One view model goes through three types on the same page, so this also covers the bindings
// following a change of type, not just the first load.
TEST_P(ActivityFormPagesTest, FormForABuyASplitAndATransfer) {
  auto vm = form();
  vm->selectAsset(1);
  vm->setQuantity("10");
  vm->setUnitPrice("2.5");
  vm->setFee("1");
  ASSERT_TRUE(load(kActivityFormPageUrl, vm.get()));
  EXPECT_EQ(page->property("pageTitle").toString(), vm->title());
  pumpEvents(20);
  shot("activity_form_buy");

  vm->selectType(ActivityType::split);
  vm->selectSplitMode(1);
  vm->setSplitFactor("10");
  pumpEvents(20);
  // Items are found by objectName, so renaming one in the QML breaks the lookup even if the page
  // still looks right.
  auto* mode = page->findChild<QObject*>(QStringLiteral("activity_split_mode"));
  auto* factor = page->findChild<QObject*>(QStringLiteral("activity_split_factor"));
  ASSERT_TRUE(mode);
  ASSERT_TRUE(factor);
  EXPECT_TRUE(mode->property("visible").toBool());
  EXPECT_EQ(factor->property("text").toString(), "10");
  shot("activity_form_split");

  // Stores the other half of a transfer in the repository, since the picker offers saved
  // activities. It lies one day before kNow, well inside the pairing window, and has the amount
  // entered below.
  ledger::testing::waitTask(activityRepo->save([&] {
    ActivitySaveRequest r;
    r.accountId = cny.id;
    r.activityDate = db::UnixTime(kNow.addDays(-1).toSecsSinceEpoch());
    r.amount = Decimal(100);
    r.currency = "CNY";
    r.type = ActivityType::transferOut;
    return r;
  }()));
  vm->selectType(ActivityType::transferIn);
  vm->setAmount("100");
  bool ready = false;
  // Connected before the selection is opened, so the signal cannot be missed. The candidates may
  // arrive later, which is why the wait below pumps events.
  QObject::connect(&vm->pair(), &ActivityPairViewModel::selectionReady, [&] { ready = true; });
  vm->pair().openSelection();
  ASSERT_TRUE(pumpUntil([&] { return ready; }));
  pumpEvents(30);
  shot("activity_pair_select");
  QObject* select = page->findChild<QObject*>(QStringLiteral("pair_select_dialog"));
  ASSERT_TRUE(select);
  // The choice is made on the view model and the dialog is closed by hand, without simulating a
  // click. The longer pump gives the dialog time to close before the tile is checked and captured.
  vm->pair().choose(0);
  QMetaObject::invokeMethod(select, "close");
  pumpEvents(60);
  auto* tile = page->findChild<QObject*>(QStringLiteral("activity_pair_tile"));
  ASSERT_TRUE(tile);
  EXPECT_TRUE(tile->property("visible").toBool());
  shot("activity_form_transfer");
}

TEST_P(ActivityFormPagesTest, EditedActivityInAnUnlistedAccount) {
  auto other = makeAccount("Closed", "HKD");
  ActivitySaveRequest r;
  r.accountId = other.id;
  r.activityDate = db::UnixTime(kNow.toSecsSinceEpoch());
  r.amount = Decimal(42);
  r.currency = "HKD";
  r.type = ActivityType::dividend;
  r.notes = "Quarterly\npaid in cash";
  const std::string id = ledger::testing::waitTask(activityRepo->save(std::move(r)));
  ActivityFormViewModel::Deps deps;
  deps.repository = activityRepo;
  ActivityFormViewModel vm(deps, id);
  // The HKD account is left out of the list on purpose: the form has to open an activity whose
  // account it does not offer.
  vm.setAccounts({usd, cny});
  // An edited activity is loaded by id in the background. The page is created once the state is
  // "form", so the notes field can be checked straight away.
  ASSERT_TRUE(pumpUntil([&] { return vm.pageState() == "form"; }));
  ASSERT_TRUE(load(kActivityFormPageUrl, &vm));
  pumpEvents(20);
  auto* notes = page->findChild<QObject*>(QStringLiteral("activity_notes"));
  ASSERT_TRUE(notes);
  // The line break has to survive saving, loading and binding.
  EXPECT_EQ(notes->property("text").toString(), "Quarterly\npaid in cash");
  shot("activity_form_edit");
}

TEST_P(ActivityFormPagesTest, ChargesEditorCounterpartAndFxDialogs) {
  auto vm = form();
  // The charges are set before the editor is opened, so it starts with two filled lines. Comparing
  // with a std::string compares the text; two char pointers would compare addresses.
  vm->setChargeLines({{"fee", GetParam().lang == std::string("zh") ? "佣金" : "Commission", Decimal::parse("1.5")},
                      {"tax", GetParam().lang == std::string("zh") ? "印花税" : "Stamp duty", Decimal(1)}});
  ASSERT_TRUE(load(kActivityFormPageUrl, vm.get()));
  QObject* charges = openDialog("ActivityChargesEditor.qml", "model", vm->editCharges());
  ASSERT_TRUE(charges);
  shot("activity_charges_editor");
  // Each dialog is deleted before the next one opens, so it does not appear in the next capture.
  delete charges;

  vm->selectType(ActivityType::transferIn);
  vm->setAmount("250");
  QObject* counterpart = openDialog("CounterpartDialog.qml", "model", vm->pair().createCounterpart());
  ASSERT_TRUE(counterpart);
  shot("activity_counterpart");
  delete counterpart;

  // The CNY account is passed first, and the rate line below shows CNY as the source. The caller
  // owns the returned view model, so it is put in a unique_ptr.
  std::unique_ptr<SameAccountFxViewModel> fx(makeSameAccountFxDialog(activityRepo, {cny, usd}, nullptr, [] { return kNow; }));
  fx->setToCurrency("USD");
  fx->setFromAmount("1000");
  fx->setToAmount("140");
  QObject* fxDialog = openDialog("SameAccountFxDialog.qml", "model", fx.get());
  ASSERT_TRUE(fxDialog);
  auto* rate = fxDialog->findChild<QObject*>(QStringLiteral("fx_rate"));
  ASSERT_TRUE(rate);
  // 140 / 1000 = 0.14 for one unit of the source currency. The same text is expected in English
  // and Chinese.
  EXPECT_EQ(rate->property("text").toString(), "1 CNY = 0.14 USD");
  shot("activity_fx_dialog");
  delete fxDialog;

  QQmlComponent pickerComponent(&engine, QUrl(QStringLiteral("qrc:/cindral/core/widgets/AppDatePicker.qml")));
  // The picker is created directly because it takes a date and not a view model, which is what
  // openDialog passes.
  QObject* picker = pickerComponent.createWithInitialProperties(
      {{QStringLiteral("selectedDate"), QVariant::fromValue(QDateTime(QDate(2024, 3, 10), QTime(0, 0)))}});
  ASSERT_TRUE(picker) << pickerComponent.errorString().toStdString();
  picker->setProperty("parent", QVariant::fromValue<QQuickItem*>(page));
  QMetaObject::invokeMethod(picker, "open");
  pumpEvents(30);
  // Months count from zero here, so March is 2. The picker has to open on the month of the
  // selected date, not on the current one.
  EXPECT_EQ(picker->property("shownMonth").toInt(), 2);
  EXPECT_EQ(picker->property("shownYear").toInt(), 2024);
  shot("date_picker");
  delete picker;
}

INSTANTIATE_TEST_SUITE_P(Looks, ActivityFormPagesTest,
                         ::testing::Values(Look{"en", false}, Look{"en", true}, Look{"zh", false}, Look{"zh", true}),
                         [](const auto& info) {
                           // Gives names such as enDark and zhLight. gtest needs them unique and
                           // made of letters, digits or underscores, so a new look must differ in
                           // language or brightness.
                           return std::string(info.param.lang) + (info.param.dark ? "Dark" : "Light");
                         });

}  // namespace
}  // namespace cindral::activities
