// A user's first session through the real program's window: the runner's
// engine window loads data/app.so as the program does; the steps click,
// type and read the shipped QML (found by objectName and accessible name).
// The user creates a platform and an account, records a deposit and a buy
// with a fee (adding its asset by hand from the form) and sees both on the
// transactions page; then the program closes, starts again on the same home
// and shows the same rows.
//
// Start-up reads the database key from the desktop keyring, so each start is
// a child of this program on a private D-Bus session with an unlocked GNOME
// Keyring in a fresh home; both starts share that home and keyring. Every
// outside request goes to a loopback proxy that refuses it.
//
// Later page issues add their own step as a function of FirstSessionSteps.
#include <QAccessible>
#include <QApplication>
#include <QColor>
#include <QDate>
#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QLocale>
#include <QPointer>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>
#include <QUrl>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <mutex>
#include <optional>

#include "core/logging/qt_test_printers.h"
#include "core/network/http_client.h"
#include "core/security/crypto.h"
#include "features/sync/data/gateway/http_sync_gateway.h"
#include "features/sync/data/pairing/bip39.h"
#include "features/sync/data/pairing/sync_pairing_service.h"
#include "features/sync/domain/crypto/sync_key_store.h"
#include "features/sync/domain/crypto/xchacha_sync_cipher.h"
#include "first_session/program_session.h"
#include "support/fake_polkit_authority.h"
#include "support/fake_sync_server.h"
#include "support/wait_task.h"

namespace cindral::testing {
namespace {

// What the user enters (English texts: the children run under an English locale).
constexpr auto kPlatform = "Harbour Securities";
constexpr auto kAccount = "Everyday Brokerage";
constexpr auto kSymbol = "HBRX";
constexpr auto kAssetName = "Harbour Robotics";
// The deposit of 1,000 and a buy of 10 at 25 with a fee of 1.50.
constexpr auto kDepositAmount = "1000";
constexpr auto kBuyQuantity = "10";
constexpr auto kBuyPrice = "25";
constexpr auto kBuyFee = "1.5";

// The steps of the first session, one function each, so later pages add theirs.
class FirstSessionSteps {
 public:
  explicit FirstSessionSteps(WindowDriver& ui) : ui_(ui) {}

  // The first ledger most sessions start from: a platform, an account, a
  // deposit and a buy of a new asset (quoted at its buy price or not).
  void recordFirstLedger(bool quoteTheAsset = true) {
    ASSERT_NO_FATAL_FAILURE(createPlatform(kPlatform));
    ASSERT_NO_FATAL_FAILURE(createAccount(kAccount, kPlatform));
    ASSERT_NO_FATAL_FAILURE(recordDeposit(kDepositAmount));
    ASSERT_NO_FATAL_FAILURE(
        recordBuyOfNewAsset(kSymbol, kAssetName, kBuyQuantity, kBuyPrice, kBuyFee, std::nullopt, quoteTheAsset));
  }

  // Opens a navigation branch and waits for its first page.
  void openBranch(const QString& navId, const QString& pageName) {
    QQuickItem* entry = ui_.navEntry(navId);
    ASSERT_TRUE(entry) << "no navigation entry " << navId.toStdString();
    ui_.click(entry);
    ASSERT_TRUE(ui_.waitForItem(pageName)) << pageName.toStdString() << " did not open";
  }

  void openSettingsRow(const QString& key, const QString& pageName) {
    ASSERT_NO_FATAL_FAILURE(openBranch("nav.mine", "settingsPage"));
    QQuickItem* row = ui_.waitForItem("settingsRow_" + key);
    ASSERT_TRUE(row) << "no settings row " << key.toStdString();
    ui_.click(row);
    ASSERT_TRUE(ui_.waitForItem(pageName)) << pageName.toStdString() << " did not open";
  }

  void createPlatform(const QString& name) {
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("platforms", "PlatformsPage"));
    ui_.click(ui_.waitForItem("platformsAdd"));
    ASSERT_TRUE(ui_.waitForPopup("PlatformFormDialog"));
    ASSERT_TRUE(ui_.type(ui_.waitForItem("platformsName"), name));
    ui_.click(ui_.item("platformsFormSave"));
    ASSERT_TRUE(ui_.waitPopupGone("PlatformFormDialog")) << "the platform form stayed open";
    ASSERT_TRUE(ui_.waitForText(name)) << "the new platform is not listed";
    ui_.key(Qt::Key_Escape);
  }

  void createAccount(const QString& name, const QString& platform) {
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("accounts", "AccountsPage"));
    ASSERT_NO_FATAL_FAILURE(addAccountOnAccountsPage(name, platform));
  }

  void addAccountOnAccountsPage(const QString& name, const QString& platform) {
    ui_.click(ui_.waitForItem("accountsAdd"));
    ASSERT_TRUE(ui_.waitForPopup("AccountFormDialog"));
    ASSERT_TRUE(ui_.type(ui_.waitForItem("accountsName"), name));
    ASSERT_TRUE(ui_.choose(ui_.item("accountsPlatform"), platform)) << "the platform is not offered";
    // The base currency the expected amounts are written in.
    ASSERT_EQ(ui_.item("accountsCurrency")->property("displayText").toString().left(3), "USD");
    ui_.click(ui_.item("accountsFormSave"));
    ASSERT_TRUE(ui_.waitPopupGone("AccountFormDialog")) << "the account form stayed open";
    ASSERT_TRUE(ui_.waitForText(name)) << "the new account is not listed";
    ui_.key(Qt::Key_Escape);
  }

  // Opens the activity form from the transactions page, for the one account.
  void openActivityForm(const QString& type) {
    ASSERT_NO_FATAL_FAILURE(openBranch("nav.transactions", "TransactionsPage"));
    ui_.click(ui_.waitForItem("transactionsAddButton"));
    ASSERT_TRUE(ui_.waitForItem("activity_save")) << "the activity form did not open";
    QQuickItem* account = ui_.item("activity_account");
    ASSERT_TRUE(account);
    EXPECT_TRUE(account->property("displayText").toString().startsWith(QString::fromUtf8(kAccount)));
    ASSERT_TRUE(ui_.choose(ui_.item("activity_type"), type)) << type.toStdString() << " is not offered";
  }

  void saveActivity() {
    ui_.click(ui_.item("activity_save"));
    ASSERT_TRUE(ui_.waitGone("ActivityFormPage")) << "the activity form stayed open";
    ASSERT_TRUE(ui_.waitForItem("TransactionsPage"));
  }

  // Sets the open form's date through its day picker, as a user does.
  void pickDay(QDate day) {
    const QList<QQuickItem*> cards =
        ui_.itemsWhere([](QQuickItem* i) { return WindowDriver::accessibleName(i).startsWith("Date "); });
    ASSERT_FALSE(cards.isEmpty()) << "the form shows no date";
    ASSERT_TRUE(ui_.click(cards.last()));
    const QDate shown = QDate::currentDate();
    if (day.year() != shown.year() || day.month() != shown.month()) {
      ASSERT_TRUE(day < shown && day.addMonths(1).month() == shown.month()) << "only the month before is reached";
      QQuickItem* previous = nullptr;
      ASSERT_TRUE(WindowDriver::waitUntil([&] { return (previous = ui_.itemByAccessibleName("Previous month")); }));
      ASSERT_TRUE(ui_.click(previous));
    }
    const QString name = QLocale().toString(day, QLocale::LongFormat);
    QQuickItem* cell = nullptr;
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return (cell = ui_.itemByAccessibleName(name)); }))
        << "the picker shows no " << name.toStdString();
    ASSERT_TRUE(ui_.click(cell));
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return !ui_.itemByAccessibleName(name); })) << "the picker stayed open";
  }

  void recordDeposit(const QString& amount, std::optional<QDate> day = std::nullopt) {
    ASSERT_NO_FATAL_FAILURE(openActivityForm("Deposit"));
    if (day) ASSERT_NO_FATAL_FAILURE(pickDay(*day));
    ASSERT_TRUE(ui_.type(ui_.waitForItem("activity_amount"), amount));
    ASSERT_NO_FATAL_FAILURE(saveActivity());
  }

  // A buy of an asset the ledger does not know yet: the form's "new asset"
  // dialog adds it by hand (no search hit is picked).
  // The asset form's price is the new asset's first quote; without it the
  // asset has none.
  void recordBuyOfNewAsset(const QString& symbol, const QString& assetName, const QString& quantity,
                           const QString& price, const QString& fee, std::optional<QDate> day = std::nullopt,
                           bool quoteTheAsset = true) {
    ASSERT_NO_FATAL_FAILURE(openActivityForm("Buy"));
    if (day) ASSERT_NO_FATAL_FAILURE(pickDay(*day));
    ui_.click(ui_.waitForItem("activityNewAsset"));
    ASSERT_TRUE(ui_.waitForItem("assetSaveButton")) << "the asset form did not open";
    ASSERT_TRUE(ui_.type(ui_.item("assetSearchField"), symbol));
    ASSERT_TRUE(ui_.type(ui_.item("assetNameField"), assetName));
    if (quoteTheAsset) ASSERT_TRUE(ui_.type(ui_.item("assetPriceField"), price));
    ui_.click(ui_.item("assetSaveButton"));
    ASSERT_TRUE(ui_.waitGone("assetSaveButton")) << "the asset form stayed open";
    ASSERT_TRUE(WindowDriver::waitUntil([&] {
      QQuickItem* asset = ui_.item("activity_asset");
      return asset && asset->property("displayText").toString().contains(symbol);
    })) << "the new asset is not chosen in the form";
    ASSERT_TRUE(ui_.type(ui_.item("activity_quantity"), quantity));
    ASSERT_TRUE(ui_.type(ui_.item("activity_unit_price"), price));
    ASSERT_TRUE(ui_.type(ui_.item("activity_fee"), fee));
    ASSERT_NO_FATAL_FAILURE(saveActivity());
  }

  // The tiles' accessible names (type and amount), top to bottom, once
  // `count` of them show.
  // On a narrow window the floating bar stands over the page's bottom: its
  // band is opaque, its labels are whole, and the transactions list and its
  // add button can always come up above it.
  void narrowWindowKeepsContentAboveTheBar() {
    QQuickWindow* window = ui_.window();
    ASSERT_TRUE(window);
    window->setMinimumSize(QSize(1, 1));
    window->resize(420, 860);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return ui_.item("navBar") != nullptr; })) << "no bar at 420 wide";
    ASSERT_NO_FATAL_FAILURE(openBranch("nav.transactions", "TransactionsPage"));
    QQuickItem* bar = ui_.item("navBar");
    QQuickItem* band = ui_.item("navBarBand");
    ASSERT_TRUE(bar && band);
    EXPECT_EQ(band->property("color").value<QColor>().alpha(), 255) << "the page shows through the bar";
    const qreal barTop = bar->mapToScene(QPointF(0, 0)).y();
    for (const char* id : {"nav.dashboard", "nav.transactions", "nav.mine"}) {
      QQuickItem* entry = ui_.navEntry(QString::fromLatin1(id));
      ASSERT_TRUE(entry) << id;
      const QList<QQuickItem*> labels = ui_.itemsWhere([&](QQuickItem* i) {
        return i->inherits("QQuickText") && i->parentItem() && i->parentItem()->parentItem() == entry;
      });
      ASSERT_EQ(labels.size(), 1) << id;
      EXPECT_FALSE(labels[0]->property("truncated").toBool()) << id << " is cut: " << labels[0]->property("text").toString().toStdString();
    }
    QQuickItem* list = ui_.item("transactionsList");
    ASSERT_TRUE(list);
    const qreal listBottom = list->mapToScene(QPointF(0, list->height())).y();
    EXPECT_LE(listBottom - list->property("bottomMargin").toReal(), barTop) << "the last rows stay under the bar";
    QQuickItem* add = ui_.item("transactionsAddButton");
    ASSERT_TRUE(add);
    EXPECT_LE(add->mapToScene(QPointF(0, add->height())).y(), barTop) << "the add button lies under the bar";

    // The new transaction's form, scrolled to its end, shows its save button
    // above the bar.
    ui_.click(add);
    QQuickItem* save = ui_.waitForItem("activity_save");
    ASSERT_TRUE(save) << "the activity form did not open";
    QQuickItem* flick = save->parentItem();
    while (flick && !flick->inherits("QQuickFlickable")) flick = flick->parentItem();
    ASSERT_TRUE(flick);
    flick->setProperty("contentY", std::max(0.0, flick->property("contentHeight").toReal() - flick->height()));
    WindowDriver::settle(200);
    EXPECT_LE(save->mapToScene(QPointF(0, save->height())).y(), ui_.item("navBar")->mapToScene(QPointF(0, 0)).y())
        << "Save transaction stays under the bar";
    ui_.key(Qt::Key_Escape);
  }

  QStringList transactionRows(int count) {
    [&] { ASSERT_NO_FATAL_FAILURE(openBranch("nav.transactions", "TransactionsPage")); }();
    QStringList rows;
    WindowDriver::waitUntil([&] {
      rows = tileNames();
      return rows.size() == count;
    });
    return rows;
  }

  // The controls a keyboard or screen-reader user meets first, each with
  // where it leads: a screen reader's "Press" and Enter on the focused
  // control open it, and focus is reported on the control itself.
  void activateByKeyboardAndScreenReader() {
    struct Control {
      const char* what;
      std::function<void()> before;
      std::function<QQuickItem*()> find;
      QString opens;
      bool escapeBack;
    };
    const auto onTransactions = [this] { openBranch("nav.transactions", "TransactionsPage"); };
    const auto onMe = [this] { openBranch("nav.mine", "settingsPage"); };
    const auto editEntry = [this]() -> QQuickItem* {
      // The tile's menu, opened by its own button's Press action.
      QList<QQuickItem*> more = ui_.itemsWhere([](QQuickItem* i) {
        return i->inherits("QQuickToolButton") && WindowDriver::accessibleName(i) == "Edit / Delete";
      });
      if (more.isEmpty() || !WindowDriver::pressAction(more.first())) return nullptr;
      QQuickItem* entry = nullptr;
      WindowDriver::waitUntil([&] {
        const QList<QQuickItem*> hits =
            ui_.itemsWhere([](QQuickItem* i) { return i->inherits("QQuickMenuItem") && i->property("text") == "Edit"; });
        entry = hits.isEmpty() ? nullptr : hits.first();
        return entry && ui_.waitSteady(entry);
      });
      return entry;
    };
    const Control controls[] = {
        {"the \"Me\" navigation entry", onTransactions, [this] { return ui_.navEntry("nav.mine"); }, "settingsPage", false},
        {"the \"Transactions\" navigation entry", onMe, [this] { return ui_.navEntry("nav.transactions"); },
         "TransactionsPage", false},
        {"the \"Add transaction\" button", onTransactions, [this] { return ui_.waitForItem("transactionsAddButton"); },
         "ActivityFormPage", true},
        {"a settings row", onMe, [this] { return ui_.waitForItem("settingsRow_accounts"); }, "AccountsPage", true},
        {"a list row", onTransactions, [this] { return ui_.waitForItem("transactionTile"); }, "ActivityFormPage", true},
        {"a menu entry", onTransactions, editEntry, "ActivityFormPage", true},
    };
    for (const Control& c : controls) {
      for (const bool byEnter : {false, true}) {
        const std::string what = std::string(c.what) + (byEnter ? " (Enter)" : " (Press)");
        ASSERT_NO_FATAL_FAILURE(c.before());
        QQuickItem* control = c.find();
        ASSERT_TRUE(control) << what << ": not found";
        ASSERT_TRUE(ui_.waitSteady(control)) << what;
        const QStringList actions = WindowDriver::accessibleActions(control);
        EXPECT_TRUE(actions.contains(QAccessibleActionInterface::pressAction()))
            << what << ": offers " << actions.join(", ").toStdString();
        EXPECT_FALSE(WindowDriver::accessibleName(control).isEmpty()) << what << ": no accessible name";
        if (byEnter) {
          ui_.focus(control);
          EXPECT_EQ(ui_.accessibleFocus(), control) << what << ": focus is reported on "
                                                    << (ui_.accessibleFocus() ? ui_.accessibleFocus()->metaObject()->className() : "nothing");
          ui_.key(Qt::Key_Return);
        } else {
          EXPECT_TRUE(WindowDriver::pressAction(control)) << what << ": no Press action";
        }
        EXPECT_TRUE(ui_.waitForItem(c.opens)) << what << " did not open " << c.opens.toStdString();
        // A menu closes behind the page it opened.
        EXPECT_TRUE(WindowDriver::waitUntil([&] {
          return ui_.itemsWhere([](QQuickItem* i) { return i->inherits("QQuickMenuItem"); }).isEmpty();
        })) << what << ": the menu stayed open";
        if (c.escapeBack) {
          // Focus goes on to a control of the page opened, not to the page or the window.
          QObject* focused = nullptr;
          const bool onAControl = WindowDriver::waitUntil([&] {
            focused = ui_.accessibleFocus();
            auto* focusedItem = qobject_cast<QQuickItem*>(focused);
            QQuickItem* page = ui_.item(c.opens);
            return focusedItem && page && focusedItem != page && page->isAncestorOf(focusedItem);
          }, 3000);
          EXPECT_TRUE(onAControl) << what << ": focus is reported on "
                                  << (focused ? focused->metaObject()->className() : "nothing");
          ui_.key(Qt::Key_Escape);
          EXPECT_TRUE(ui_.waitGone(c.opens)) << what << ": " << c.opens.toStdString() << " stayed open";
        }
      }
    }
  }

  // The account sign-in: its password field is a password field to a screen
  // reader and never gives the typed text; the Google choice, without a
  // client id here, says it is unavailable and cannot be pressed.
  void signInChoicesForAScreenReader() {
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("accountLogin", "SyncSettingsPage"));
    QQuickItem* google = ui_.waitForItem("signInGoogle");
    ASSERT_TRUE(google);
    EXPECT_FALSE(google->isEnabled());
    EXPECT_EQ(WindowDriver::accessibleName(google), "Google sign-in is not available here: no Google client id is set.");
    // Neither a screen reader's press nor a click starts the browser flow.
    WindowDriver::pressAction(google);
    ui_.click(google);
    WindowDriver::settle(200);
    EXPECT_FALSE(ui_.item("signInGoogle")->property("busy").toBool());

    ui_.click(ui_.waitForItem("signInAccount"));
    ASSERT_TRUE(ui_.waitForPopup("accountSignInDialog")) << "the account sign-in did not open";
    QQuickItem* password = ui_.waitForItem("accountSignInPassword");
    ASSERT_TRUE(password);
    const QString secret = QStringLiteral("hunter22");
    ASSERT_TRUE(ui_.type(password, secret));
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(password);
    ASSERT_TRUE(face);
    EXPECT_EQ(face->role(), QAccessible::EditableText);
    EXPECT_TRUE(face->state().passwordEdit);
    EXPECT_EQ(face->text(QAccessible::Name), "Password");
    QAccessibleTextInterface* text = face->textInterface();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->characterCount(), secret.size());
    EXPECT_FALSE(text->text(0, text->characterCount()).contains(u'h')) << text->text(0, -1).toStdString();
    EXPECT_FALSE(face->text(QAccessible::Value).contains(u'h'));
    EXPECT_EQ(password->property("echoMode").toInt(), 2);  // TextInput.Password
    ui_.key(Qt::Key_Escape);
    EXPECT_TRUE(ui_.waitPopupGone("accountSignInDialog"));
  }

  QStringList tileNames() const {
    QList<QQuickItem*> tiles = ui_.itemsWhere([](QQuickItem* i) { return i->objectName() == "transactionTile"; });
    std::stable_sort(tiles.begin(), tiles.end(), [](QQuickItem* a, QQuickItem* b) {
      return a->mapToScene(QPointF()).y() < b->mapToScene(QPointF()).y();
    });
    QStringList names;
    for (QQuickItem* tile : tiles) names << WindowDriver::accessibleName(tile);
    return names;
  }


  // The branch keeps its stack, so a page left open is shown again.
  void openImportPage() {
    QQuickItem* entry = ui_.navEntry("nav.transactions");
    ASSERT_TRUE(entry);
    ui_.click(entry);
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return ui_.item("TransactionsPage") || ui_.item("ImportPage"); }));
    if (!ui_.item("ImportPage")) ui_.click(ui_.waitForItem("transactionsImportButton"));
    ASSERT_TRUE(ui_.waitForItem("ImportPage")) << "the import page did not open";
  }

  // A file dropped on the upload zone: the zone's drop handler, handed the
  // file's address as a drag from the desktop hands it over.
  void dropOnUploadZone(const QString& path) {
    QQuickItem* page = ui_.waitForItem("ImportPage");
    ASSERT_TRUE(page);
    ASSERT_TRUE(ui_.waitForItem("importUploadZone")) << "no upload zone";
    QObject* vm = page->property("viewModel").value<QObject*>();
    ASSERT_TRUE(vm);
    ASSERT_TRUE(QMetaObject::invokeMethod(vm, "dropFiles", Q_ARG(QList<QUrl>, QList<QUrl>{QUrl::fromLocalFile(path)})));
    WindowDriver::settle();
  }

  // A text of the program's own tables in the language it shows.
  QString l10n(const char* key) const {
    QQuickItem* root = ui_.window()->contentItem()->childItems().value(0);
    QQmlEngine* engine = root ? qmlEngine(root) : nullptr;
    const int type = qmlTypeId("Cindral.L10n", 1, 0, "L10n");
    QObject* texts = engine && type >= 0 ? engine->singletonInstance<QObject*>(type) : nullptr;
    const QString out = texts ? texts->property(key).toString() : QString();
    EXPECT_FALSE(out.isEmpty()) << "the text tables have no " << key;
    return out;
  }

  // The control a screen reader reads by this name.
  void clickNamed(const QString& name) {
    QQuickItem* control = nullptr;
    WindowDriver::waitUntil([&] {
      const QList<QQuickItem*> hits = ui_.itemsWhere([&](QQuickItem* i) {
        return (i->inherits("QQuickAbstractButton") || i->acceptedMouseButtons() != Qt::NoButton) &&
               WindowDriver::accessibleName(i) == name;
      });
      control = hits.isEmpty() ? nullptr : hits.last();
      return control != nullptr;
    });
    ASSERT_TRUE(control) << "nothing named \"" << name.toStdString() << "\"";
    ASSERT_TRUE(ui_.click(control)) << name.toStdString() << " could not be clicked";
  }

  // Signed in from the sync settings with an account and password.
  void signInToSync(const QString& account, const QString& password) {
    ASSERT_NO_FATAL_FAILURE(openSettingsRow("accountLogin", "SyncSettingsPage"));
    ASSERT_TRUE(ui_.click(ui_.waitForItem("signInAccount")));
    ASSERT_TRUE(ui_.waitForPopup("accountSignInDialog")) << "the account sign-in did not open";
    ASSERT_TRUE(ui_.type(ui_.waitForItem("accountSignInAccount"), account));
    ASSERT_TRUE(ui_.type(ui_.waitForItem("accountSignInPassword"), password));
    ASSERT_TRUE(ui_.click(ui_.item("accountSignInSubmit")));
    ASSERT_TRUE(ui_.waitPopupGone("accountSignInDialog", 15000)) << "the sign-in dialog stayed open";
    ASSERT_TRUE(ui_.waitForItem("syncSettingsSignOut", 20000)) << "the sync settings never showed the account";
  }

  // The recovery phrase the signed-in sync settings show, as the user reads it.
  QString recoveryPhrase() {
    QString phrase;
    [&] {
      ASSERT_TRUE(ui_.waitForItem("SyncSettingsPage"));
      ASSERT_NO_FATAL_FAILURE(clickNamed(l10n("cloudSyncRecoveryCode")));
      ASSERT_TRUE(ui_.waitForItem("RecoveryCodePage")) << "the recovery code did not open";
      ASSERT_TRUE(ui_.click(ui_.waitForItem("recoveryLoad")));
      ASSERT_TRUE(WindowDriver::waitUntil([&] {
        phrase = textOf("recoveryPhrase");
        return phrase.split(u' ').size() == 24 && !phrase.contains(u'•');
      })) << "the recovery phrase did not show: " << phrase.toStdString();
    }();
    return phrase;
  }

  // Back to the root of the branch shown, through full-screen pages (which
  // cover the navigation) and the pages of the branch's stack.
  void backToNavigation() {
    const auto topBack = [this]() -> QQuickItem* {
      const QList<QQuickItem*> backs = ui_.itemsWhere([this](QQuickItem* b) {
        if (b->objectName() != u"pageBack" || !b->isEnabled()) return false;
        const QPointF centre = b->mapToScene(QPointF(b->width() / 2, b->height() / 2));
        return QRectF(QPointF(), ui_.window()->size()).contains(centre);
      });
      return backs.isEmpty() ? nullptr : backs.last();
    };
    for (int i = 0; i < 6; ++i) {
      QPointer<QQuickItem> gone(topBack());
      if (!gone) break;
      ASSERT_TRUE(ui_.click(gone));
      WindowDriver::waitUntil([&] { return !gone || !gone->isVisible() || topBack() != gone; }, 3000);
      WindowDriver::waitUntil([&] {
        return ui_.itemsWhere([](QQuickItem* v) { return v->inherits("QQuickStackView") && v->property("busy").toBool(); })
            .isEmpty();
      }, 3000);
    }
    ASSERT_TRUE(WindowDriver::waitUntil([&] { return ui_.navEntry("nav.mine") != nullptr; }))
        << "the navigation did not come back";
  }

  // The developer options' sync diagnostics.
  void openSyncDiagnostics() {
    ASSERT_NO_FATAL_FAILURE(backToNavigation());
    ASSERT_NO_FATAL_FAILURE(openBranch("nav.developer", "developerOptionsPage"));
    QQuickItem* header = ui_.waitForItem("developerSection_diagnostics");
    ASSERT_TRUE(header) << "no diagnostics section in the developer options";
    if (!ui_.item("diagnosticsRow_syncDiagnostics")) {
      ASSERT_TRUE(ui_.click(header));
    }
    QQuickItem* row = ui_.waitForItem("diagnosticsRow_syncDiagnostics");
    ASSERT_TRUE(row);
    ASSERT_TRUE(ui_.click(row));
    ASSERT_TRUE(ui_.waitForItem("SyncDiagnosticsPage")) << "the sync diagnostics did not open";
  }

  QString textOf(const QString& objectName) const {
    QQuickItem* item = ui_.item(objectName);
    return item ? item->property("text").toString() : QString();
  }

  // The transaction tile whose accessible name starts with `prefix`.
  QQuickItem* tileStartingWith(const QString& prefix) const {
    const QList<QQuickItem*> tiles = ui_.itemsWhere([&](QQuickItem* i) {
      return i->objectName() == "transactionTile" && WindowDriver::accessibleName(i).startsWith(prefix);
    });
    return tiles.isEmpty() ? nullptr : tiles.first();
  }

 private:
  WindowDriver& ui_;
};

// The rows as both starts must show them: the buy (10 × 25 + 1.50 fee, out
// of the account) above the deposit, both today.
QStringList expectedRows() {
  return {QStringLiteral("Buy -$251.50"), QStringLiteral("Deposit +$1,000.00")};
}

TEST(FirstSessionChild, DISABLED_FirstStart) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  WindowDriver& ui = program.ui();
  FirstSessionSteps steps(ui);
  ui.shot("first-start.png");

  // No account yet: the dashboard asks for one, and its button leads there.
  ASSERT_TRUE(ui.waitForItem("dashboardNoAccounts")) << "the first dashboard does not ask for an account";
  EXPECT_TRUE(ui.waitForText("Add account"));
  ASSERT_TRUE(ui.click(ui.item("dashboardAddAccount")));
  ASSERT_TRUE(ui.waitForItem("AccountsPage")) << "Add account did not lead to the accounts";

  ASSERT_NO_FATAL_FAILURE(steps.recordFirstLedger());

  const QStringList rows = steps.transactionRows(2);
  ui.shot("first-start-transactions.png");
  EXPECT_EQ(rows, expectedRows());
  // The buy's subtitle names the account, the symbol, the trade and its fee.
  const QList<QQuickItem*> subtitles = ui.itemsWhere([](QQuickItem* i) {
    return i->property("text").toString().startsWith(QString::fromUtf8(kAccount) + " · " + kSymbol);
  });
  EXPECT_EQ(subtitles.size(), 1);

  ASSERT_NO_FATAL_FAILURE(steps.activateByKeyboardAndScreenReader());
  const int outsideRequests = program.outsideRequests();
  ASSERT_NO_FATAL_FAILURE(steps.signInChoicesForAScreenReader());
  EXPECT_EQ(program.outsideRequests(), outsideRequests) << "the unavailable Google sign-in went outside";
  ASSERT_NO_FATAL_FAILURE(steps.narrowWindowKeepsContentAboveTheBar());
  ui.shot("first-start-narrow.png");

  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(FirstSessionChild, DISABLED_SecondStart) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  FirstSessionSteps steps(program.ui());
  const QStringList rows = steps.transactionRows(2);
  program.ui().shot("second-start-transactions.png");
  EXPECT_EQ(rows, expectedRows());
  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

// The files of the import scenario: a broker export with commas (one
// quantity unreadable) and a semicolon file with decimal commas.
constexpr auto kBrokerExport =
    "Trade Date,Action,Ticker,Qty,Price,Net Amount,Commission,CCY,Description\n"
    "2024-01-02,Deposit,,,,5000,,USD,Cash in\n"
    "2024-01-03,BUY,MSFT,abc,400,,1,USD,Microsoft\n"
    "2024-01-04,BUY,AAPL,2,150,,1,USD,Apple\n";
constexpr auto kDecimalCommas =
    "date;type;symbol;quantity;unit_price;amount;fee;currency\n"
    "2024-02-01;BUY;SAP;2,5;120,40;;1,5;USD\n"
    "2024-02-02;DIVIDEND;SAP;;;12,5;;USD\n";

QString writeFile(const QTemporaryDir& dir, const QString& name, const char* text) {
  QFile f(dir.filePath(name));
  if (!f.open(QIODevice::WriteOnly)) return {};
  f.write(text);
  return f.fileName();
}

// The import page through the window: no account yet, then a broker file
// with one row repaired in the row editor and imported (the running import
// shows its progress and locks its button), then a file of decimal commas
// that stays an error under the decimal point until "Comma" is chosen.
TEST(FirstSessionChild, DISABLED_ImportPage) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  WindowDriver& ui = program.ui();
  FirstSessionSteps steps(ui);
  QTemporaryDir files;
  ASSERT_TRUE(files.isValid());

  // No account: the empty state, whose button leads to the accounts.
  ASSERT_NO_FATAL_FAILURE(steps.createPlatform(kPlatform));
  ASSERT_NO_FATAL_FAILURE(steps.openImportPage());
  ASSERT_TRUE(ui.waitForItem("importNoAccounts")) << "no empty state without an account";
  EXPECT_TRUE(ui.waitForText("Create an account first"));
  EXPECT_FALSE(ui.item("importUploadZone"));
  ui.shot("import-no-account.png");
  ASSERT_TRUE(ui.click(ui.item("importAddAccount")));
  ASSERT_TRUE(ui.waitForItem("AccountsPage")) << "Add account did not lead to the accounts";
  ASSERT_NO_FATAL_FAILURE(steps.addAccountOnAccountsPage(kAccount, kPlatform));

  // Loaded with one row that stops the import, which says so.
  ASSERT_NO_FATAL_FAILURE(steps.openImportPage());
  ASSERT_NO_FATAL_FAILURE(steps.dropOnUploadZone(writeFile(files, "broker.csv", kBrokerExport)));
  ASSERT_TRUE(ui.waitForText("broker.csv · 3 rows"));
  EXPECT_TRUE(ui.waitForText("Row 3: Invalid Quantity: abc"));
  // The experimental features are on here, so the advanced columns count too.
  QQuickItem* mappingTile = ui.item("importMappingTile");
  ASSERT_TRUE(mappingTile);
  EXPECT_EQ(mappingTile->property("title").toString(), "9/24");
  EXPECT_TRUE(steps.textOf("importBlockingText").startsWith("Rows that stop the import (1): 3."));
  QQuickItem* importButton = ui.item("importButton");
  ASSERT_TRUE(importButton);
  EXPECT_EQ(importButton->property("text").toString(), "Import 2 activities");
  EXPECT_FALSE(importButton->isEnabled());
  ui.shot("import-loaded-blocked.png");

  // The row repaired in the editor: its amount follows as for a fresh row.
  ASSERT_TRUE(ui.click(ui.itemByAccessibleName("Edit row 3")));
  QQuickItem* quantity = ui.waitForItem("importRowField3");
  ASSERT_TRUE(quantity) << "the row editor did not open";
  EXPECT_GE(quantity->width(), 150.0);
  EXPECT_EQ(quantity->property("text").toString(), "abc");
  ASSERT_TRUE(ui.type(quantity, "1"));
  ASSERT_TRUE(ui.click(ui.itemByText("Save")));
  ASSERT_TRUE(ui.waitGone("importRowField3"));
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return steps.textOf("importBottomSummary") == "3 valid · 0 errors · 3 rows"; }))
      << steps.textOf("importBottomSummary").toStdString();
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return importButton->isEnabled(); }));
  EXPECT_EQ(importButton->property("text").toString(), "Import 3 activities");

  // Running: sampled at every frame and wait while the commit is under way.
  QQuickItem* duplicates = ui.item("importForceDuplicates");
  ASSERT_TRUE(duplicates);
  QObject* vm = ui.item("ImportPage")->property("viewModel").value<QObject*>();
  bool sawRunning = false;
  bool runningLocked = true;
  auto sample = [&] {
    if (!vm || !vm->property("importing").toBool()) return;
    sawRunning = true;
    if (!ui.item("importProgressBar")) return;  // the bar's first frame
    runningLocked = runningLocked && !importButton->isEnabled() && !duplicates->isEnabled() &&
                    importButton->property("text").toString() == "Importing…" &&
                    steps.textOf("importProgressPercent").endsWith("%");
  };
  const auto frames = QObject::connect(ui.window(), &QQuickWindow::afterAnimating, sample);
  ui.click(importButton);
  ASSERT_TRUE(ui.click(ui.waitForItem("confirmAccept"))) << "no confirmation";
  ASSERT_TRUE(ui.waitForItem("importResultDone", 30000)) << "no result";
  QObject::disconnect(frames);
  EXPECT_TRUE(sawRunning);
  EXPECT_TRUE(runningLocked);
  EXPECT_EQ(steps.textOf("importResultSummary"), "3 imported · 0 duplicates · 0 failed");
  ui.waitSteady(ui.item("importResultDone"));
  ui.shot("import-result.png");
  ui.click(ui.item("importResultDone"));
  ASSERT_TRUE(ui.waitGone("ImportPage")) << "the page stayed after the result";
  const QStringList rows = steps.transactionRows(3);
  EXPECT_TRUE(rows.contains("Buy -$401.00")) << rows.join(", ").toStdString();
  EXPECT_TRUE(rows.contains("Buy -$301.00")) << rows.join(", ").toStdString();

  // Decimal commas under the decimal point: errors, never larger numbers.
  ASSERT_NO_FATAL_FAILURE(steps.openImportPage());
  ASSERT_NO_FATAL_FAILURE(steps.dropOnUploadZone(writeFile(files, "commas.csv", kDecimalCommas)));
  ASSERT_TRUE(ui.waitForText("Row 2: Invalid Quantity: 2,5"));
  EXPECT_EQ(steps.textOf("importPreviewSummary"), "0 valid · 2 errors · 2 rows");
  EXPECT_TRUE(steps.textOf("importDecimalHint").startsWith("“2,5” is a number only with the decimal separator Comma"));
  EXPECT_FALSE(ui.item("importButton")->isEnabled());
  ui.shot("import-error.png");
  ASSERT_TRUE(ui.click(ui.itemByText("Parsing settings")));
  ASSERT_TRUE(ui.choose(ui.waitForItem("importDecimalSeparatorBox"), "Comma (,)"));
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return steps.textOf("importPreviewSummary") == "2 valid · 0 errors · 2 rows"; }))
      << steps.textOf("importPreviewSummary").toStdString();
  EXPECT_TRUE(ui.item("importButton")->isEnabled());
  ui.shot("import-decimal-comma.png");

  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

// A saved buy edited through its form: its derived amount follows a new
// price, and an amount typed over it stays and says what quantity, price
// and fee give instead.
TEST(FirstSessionChild, DISABLED_ASavedBuyFollowsItsPrice) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  WindowDriver& ui = program.ui();
  FirstSessionSteps steps(ui);

  ASSERT_NO_FATAL_FAILURE(steps.recordFirstLedger());
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return steps.tileStartingWith("Buy -$251.50"); }))
      << steps.tileNames().join(", ").toStdString();

  // A new price: the derived amount follows it. (The list settles after a
  // save: a row is clicked once it stands still.)
  ASSERT_TRUE(WindowDriver::waitUntil([&] {
    QQuickItem* tile = steps.tileStartingWith("Buy");
    return tile && ui.click(tile);
  }));
  ASSERT_TRUE(ui.waitForItem("activity_unit_price")) << "the buy did not open its form";
  EXPECT_EQ(steps.textOf("activity_amount"), "251.5");
  ASSERT_TRUE(ui.type(ui.item("activity_unit_price"), "30"));
  EXPECT_TRUE(WindowDriver::waitUntil([&] { return steps.textOf("activity_amount") == "301.5"; }))
      << steps.textOf("activity_amount").toStdString();
  EXPECT_FALSE(ui.item("activity_amount_note"));
  ASSERT_NO_FATAL_FAILURE(steps.saveActivity());
  EXPECT_TRUE(WindowDriver::waitUntil([&] { return steps.tileStartingWith("Buy -$301.50"); }))
      << steps.tileNames().join(", ").toStdString();

  // A typed amount stays and says what quantity, price and fee give.
  ASSERT_TRUE(WindowDriver::waitUntil([&] {
    QQuickItem* tile = steps.tileStartingWith("Buy -$301.50");
    return tile && ui.click(tile);
  }));
  ASSERT_TRUE(ui.waitForItem("activity_amount")) << "the buy did not open its form";
  ASSERT_TRUE(ui.type(ui.item("activity_amount"), "400"));
  QQuickItem* note = ui.waitForItem("activity_amount_note");
  ASSERT_TRUE(note) << "a typed amount that does not match says nothing";
  EXPECT_EQ(note->property("text").toString(), "Does not match quantity × price and fees (301.5)");
  EXPECT_EQ(WindowDriver::accessibleName(note), note->property("text").toString());
  ui.shot("numbers-amount-note.png");
  ASSERT_NO_FATAL_FAILURE(steps.saveActivity());
  EXPECT_TRUE(WindowDriver::waitUntil([&] { return steps.tileStartingWith("Buy -$400.00"); }))
      << steps.tileNames().join(", ").toStdString();

  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

// A deposit and a buy of an asset without a quote of that day, yesterday:
// the dashboard's daily P&L calendar marks today's change, which rests on
// that day, with a dot, and its cell's accessible name says why. The cells
// are looked up inside the dashboard's grid: the widget editor's preview
// has cells of the same names.
TEST(FirstSessionChild, DISABLED_AnIncompleteDayIsMarkedOnTheCalendar) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  WindowDriver& ui = program.ui();
  FirstSessionSteps steps(ui);
  const QDate today = QDate::currentDate();
  const QDate yesterday = today.addDays(-1);

  ASSERT_NO_FATAL_FAILURE(steps.createPlatform(kPlatform));
  ASSERT_NO_FATAL_FAILURE(steps.createAccount(kAccount, kPlatform));
  ASSERT_NO_FATAL_FAILURE(steps.recordDeposit(kDepositAmount, yesterday));
  ASSERT_NO_FATAL_FAILURE(steps.recordBuyOfNewAsset(kSymbol, kAssetName, kBuyQuantity, kBuyPrice, kBuyFee, yesterday));
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return steps.tileStartingWith("Buy -$251.50"); }))
      << steps.tileNames().join(", ").toStdString();

  ASSERT_NO_FATAL_FAILURE(steps.openBranch("nav.dashboard", "DashboardView"));
  ASSERT_TRUE(ui.click(ui.waitForItem("dashboardAddAction")));
  ASSERT_TRUE(ui.click(ui.waitForItem("picker_daily_pnl"))) << "the picker offers no daily P&L";
  QQuickItem* save = ui.waitForItem("widget_editor_save");
  ASSERT_TRUE(save) << "the daily P&L editor did not open";
  // The picker steps aside for the editor: until it has faded out, its
  // modal overlay takes the clicks meant for the page below.
  ASSERT_TRUE(ui.waitOverlayClear()) << "the picker stayed over the editor";
  ASSERT_TRUE(ui.click(save));
  ASSERT_TRUE(ui.waitGone("widget_editor_save", 15000)) << "the editor stayed open";
  QQuickItem* grid = ui.waitForItem("dashboardGrid", 15000);
  ASSERT_TRUE(grid) << "the dashboard shows no widget";

  const auto key = [](QDate d) { return QStringLiteral("daily_pnl_day_") + d.toString("yyyyMMdd"); };
  QQuickItem* dot = nullptr;
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return (dot = ui.itemIn(grid, "incomplete_" + key(today))); }, 20000))
      << "today's cell on the dashboard has no incomplete mark";
  ui.scrollIntoView(dot);
  QQuickItem* cell = ui.itemIn(grid, key(today));
  ASSERT_TRUE(cell);
  EXPECT_TRUE(WindowDriver::accessibleName(cell).endsWith(", Incomplete: some holdings have no price or rate"))
      << WindowDriver::accessibleName(cell).toStdString();
  // The first day has no change to mark.
  if (yesterday.month() == today.month()) EXPECT_FALSE(ui.itemIn(grid, "incomplete_" + key(yesterday)));
  ui.shot("numbers-calendar-incomplete.png");

  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

// A buy of an asset that never had a quote: the dashboard's holdings
// widget marks itself incomplete by its title, and its chart tells a screen
// reader that the total leaves that holding out.
TEST(FirstSessionChild, DISABLED_AnUnpricedHoldingIsMarkedOnTheHoldingsWidget) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  WindowDriver& ui = program.ui();
  FirstSessionSteps steps(ui);

  ASSERT_NO_FATAL_FAILURE(steps.recordFirstLedger(false));
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return steps.tileStartingWith("Buy -$251.50"); }))
      << steps.tileNames().join(", ").toStdString();

  ASSERT_NO_FATAL_FAILURE(steps.openBranch("nav.dashboard", "DashboardView"));
  ASSERT_TRUE(ui.click(ui.waitForItem("dashboardAddAction")));
  ASSERT_TRUE(ui.click(ui.waitForItem("picker_holdings_detail"))) << "the picker offers no holdings details";
  QQuickItem* save = ui.waitForItem("widget_editor_save");
  ASSERT_TRUE(save) << "the holdings editor did not open";
  QQuickItem* editor = ui.waitForItem("widget_editor_scroll");
  ASSERT_TRUE(editor);
  ASSERT_TRUE(ui.waitOverlayClear()) << "the picker stayed over the editor";
  // The preview's sample has a price for every holding.
  QQuickItem* preview = ui.itemIn(editor, "holdingsChart");
  ASSERT_TRUE(preview);
  EXPECT_FALSE(WindowDriver::accessibleName(preview).contains(QStringLiteral("Incomplete")));
  EXPECT_FALSE(ui.itemIn(editor, "holdings_surface_incomplete"));
  ASSERT_TRUE(ui.click(save));
  ASSERT_TRUE(ui.waitGone("widget_editor_save", 15000)) << "the editor stayed open";
  QQuickItem* grid = ui.waitForItem("dashboardGrid", 15000);
  ASSERT_TRUE(grid) << "the dashboard shows no widget";

  const QString incomplete = QStringLiteral("Incomplete: some holdings have no price or rate");
  QQuickItem* mark = nullptr;
  const bool marked = WindowDriver::waitUntil([&] { return (mark = ui.itemIn(grid, "holdings_surface_incomplete")); }, 20000);
  if (!marked) ui.shot("numbers-holdings-unpriced-missing.png");
  ASSERT_TRUE(marked) << "the holdings widget on the dashboard has no incomplete mark";
  EXPECT_EQ(mark->property("note").toString(), incomplete);
  QQuickItem* chart = ui.itemIn(grid, "holdingsChart");
  ASSERT_TRUE(chart);
  EXPECT_TRUE(WindowDriver::accessibleName(chart).endsWith(QStringLiteral(", ") + incomplete))
      << WindowDriver::accessibleName(chart).toStdString();
  ui.scrollIntoView(mark);
  ui.shot("numbers-holdings-unpriced.png");

  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

// The preferences of a user who turned the experimental features on in the
// developer options (platforms and the account's platform field sit there).
// The CSV export through the window: one question for a folder, whatever
// the number of datasets, and a file of each in the folder chosen.
TEST(FirstSessionChild, DISABLED_CsvExport) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  WindowDriver& ui = program.ui();
  FirstSessionSteps steps(ui);
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  ASSERT_NO_FATAL_FAILURE(steps.openSettingsRow("export", "DataExportPage"));
  QQuickItem* button = ui.waitForItem("exportCsvButton");
  ASSERT_TRUE(button);

  // The user answers each folder dialog that shows with the same folder.
  int asked = 0;
  QTimer answerer;
  answerer.setInterval(50);
  QObject::connect(&answerer, &QTimer::timeout, [&] {
    for (QWidget* w : QApplication::topLevelWidgets()) {
      auto* dialog = qobject_cast<QFileDialog*>(w);
      if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool()) continue;
      dialog->setProperty("answered", true);
      ++asked;
      EXPECT_EQ(dialog->fileMode(), QFileDialog::Directory);
      if (auto* field = dialog->findChild<QLineEdit*>("fileNameEdit")) field->setText(out.path());
      static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
    }
  });
  answerer.start();
  ASSERT_TRUE(ui.click(button));
  // The preview of what will be written, confirmed.
  QQuickItem* confirm = ui.waitForItem("confirmAccept");
  ASSERT_TRUE(confirm) << "no export preview";
  ASSERT_TRUE(ui.click(confirm));
  const auto written = [&] { return QDir(out.path()).entryList({QStringLiteral("*.csv")}, QDir::Files).size(); };
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return asked > 0 && written() > 1; }, 30000))
      << "asked " << asked << " times, " << written() << " files written";
  // The rest of the datasets, without a further question.
  qsizetype before = -1;
  WindowDriver::waitUntil([&] {
    const qsizetype now = written();
    const bool steady = now == before;
    before = now;
    WindowDriver::settle(300);
    return steady;
  }, 20000);
  EXPECT_EQ(asked, 1) << "the export asked for a folder per dataset";
  EXPECT_GT(written(), 1);
  answerer.stop();
  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

// Answers each file dialog that shows, once, with what `answer` gives it.
class FileDialogAnswerer {
 public:
  explicit FileDialogAnswerer(std::function<QString(QFileDialog*)> answer) : answer_(std::move(answer)) {
    timer_.setInterval(50);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      for (QWidget* w : QApplication::topLevelWidgets()) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        if (!dialog || !dialog->isVisible() || dialog->property("answered").toBool()) continue;
        dialog->setProperty("answered", true);
        ++asked;
        if (auto* field = dialog->findChild<QLineEdit*>("fileNameEdit")) field->setText(answer_(dialog));
        static_cast<QDialog*>(dialog)->accept();  // QFileDialog::accept is protected
      }
    });
    timer_.start();
  }
  int asked = 0;

 private:
  std::function<QString(QFileDialog*)> answer_;
  QTimer timer_;
};

// A password-protected backup through the window: saved with one password;
// restored with another, the dialog stays open and says why.
TEST(FirstSessionChild, DISABLED_BackupPassword) {
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  WindowDriver& ui = program.ui();
  FirstSessionSteps steps(ui);
  QTemporaryDir out;
  ASSERT_TRUE(out.isValid());
  FileDialogAnswerer files([&](QFileDialog* dialog) {
    if (dialog->acceptMode() == QFileDialog::AcceptSave) return out.filePath(QStringLiteral("backup"));
    const QStringList saved = QDir(out.path()).entryList(QDir::Files);
    return saved.isEmpty() ? QString() : out.filePath(saved.first());
  });
  ASSERT_NO_FATAL_FAILURE(steps.openSettingsRow("export", "DataExportPage"));

  ASSERT_TRUE(ui.click(ui.waitForItem("exportEncryptedJsonButton")));
  ASSERT_TRUE(ui.type(ui.waitForItem("exportPasswordField"), QStringLiteral("harbour lights 42")));
  ASSERT_TRUE(ui.click(ui.item("exportPasswordContinue")));
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return !QDir(out.path()).entryList(QDir::Files).isEmpty(); }, 30000))
      << "no backup written";
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return !ui.item("exportPasswordField"); })) << "the password stayed open";

  ASSERT_TRUE(ui.click(ui.waitForItem("encryptedRestoreButton")));
  QQuickItem* field = ui.waitForItem("exportPasswordField", 15000);
  ASSERT_TRUE(field) << "restoring asked for no password";
  ASSERT_TRUE(ui.type(field, QStringLiteral("wrong tide 7")));
  ASSERT_TRUE(ui.click(ui.item("exportPasswordContinue")));
  QQuickItem* error = ui.waitForItem("exportPasswordError", 30000);
  ASSERT_TRUE(error) << "a wrong password said nothing";
  EXPECT_EQ(error->property("text").toString(), QStringLiteral("Wrong password, or the backup is damaged."));
  EXPECT_TRUE(ui.item("exportPasswordField")) << "the dialog closed on a wrong password";
  EXPECT_EQ(files.asked, 2);
  ui.key(Qt::Key_Escape);
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return !ui.item("exportPasswordField"); })) << "Escape left the dialog open";
  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

// ---- A sync that stops at an event it cannot open --------------------------

// Qt Quick and QML warnings heard while a child runs.
std::mutex gHeardLock;
QStringList gHeard;
QtMessageHandler gPreviousHandler = nullptr;

void hearQuickMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  const QString category = QString::fromLatin1(context.category ? context.category : "");
  const bool quick = category.startsWith(u"qt.qml") || category.startsWith(u"qt.quick") || category == u"qml" ||
                     category == u"js" || message.contains(u".qml:") || message.contains(u"qrc:/");
  if (type != QtDebugMsg && type != QtInfoMsg && quick) {
    std::lock_guard lock(gHeardLock);
    gHeard << message;
  }
  if (gPreviousHandler) gPreviousHandler(type, context, message);
}

constexpr auto kSyncAccount = "me@example.com";
constexpr auto kSyncPassword = "correct horse";
constexpr auto kWorkspace = "ws_1";

// The root key held by the user's other device, which seals what it pushes.
class HeldKey final : public SyncKeyStore {
 public:
  explicit HeldKey(QByteArray key) : key_(std::move(key)) {}
  QCoro::Task<void> setActiveUser(std::optional<QString>) override { co_return; }
  QCoro::Task<QByteArray> rootKey() override {
    const QByteArray copy = key_;
    co_return copy;
  }
  QCoro::Task<bool> hasKey() override { co_return true; }
  QCoro::Task<bool> isTrusted() override { co_return true; }
  QCoro::Task<bool> isRegistered() override { co_return true; }
  QCoro::Task<void> markTrusted() override { co_return; }
  QCoro::Task<void> markRegistered() override { co_return; }
  QCoro::Task<void> setRootKey(QByteArray key) override {
    key_ = std::move(key);
    co_return;
  }
  QCoro::Task<void> clearRootKey() override { co_return; }

 private:
  QByteArray key_;
};

// A platform created on the other device, sealed under the workspace key as
// that device pushes it; `tamper` flips a bit of the tag on the way.
FakeSyncServer::Json platformEvent(XchachaSyncCipher& cipher, const std::string& eventId, const std::string& platformId,
                                   const std::string& name, std::int64_t ms, bool tamper = false) {
  using Json = FakeSyncServer::Json;
  const Json payload{{"id", platformId},  {"name", name},          {"kind", "broker"},
                     {"website", nullptr}, {"logoKey", nullptr},    {"provider", nullptr},
                     {"sortOrder", 0},     {"isActive", true},      {"createdAt", "2024-01-01T00:00:00.000Z"},
                     {"updatedAt", "2024-01-01T00:00:00.000Z"},     {"deletedAt", nullptr}};
  const std::string hlc = QStringLiteral("%1:000000:dev_other").arg(ms, 13, 10, QLatin1Char('0')).toStdString();
  const SyncEnvelope sealed = waitTask(cipher.encrypt(
      SyncEventContext{QString::fromLatin1(kWorkspace), QStringLiteral("platform"), QString::fromStdString(platformId),
                       QString::fromStdString(eventId), QString::fromStdString(hlc)},
      1, QString::fromStdString(payload.dump())));
  QByteArray blob = QByteArray::fromBase64(sealed.ciphertext.toLatin1());
  if (tamper) blob[blob.size() - 1] = static_cast<char>(blob.back() ^ 0x01);
  return Json{{"id", eventId},   {"entity", "platform"}, {"entityId", platformId},        {"op", "upsert"},
              {"hlc", hlc},      {"entityVersion", 1},   {"keyVersion", 1},              {"enc", sealed.enc},
              {"ciphertext", blob.toBase64().toStdString()}};
}

// For a look at the pages in another theme, language or size:
// STUCK_SYNC_THEME (light, dark), STUCK_SYNC_LOCALE (a stored language such
// as "zh"); STUCK_SYNC_SHOTS=<prefix> saves the error on both pages at
// 1400 x 900 and 420 x 860 in the screenshot folder.
void applyStuckSyncVariant() {
  QSettings settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Cindral"), QStringLiteral("Cindral"));
  const QString theme = qEnvironmentVariable("STUCK_SYNC_THEME");
  if (!theme.isEmpty()) settings.setValue(QStringLiteral("theme_mode"), theme);
  const QString locale = qEnvironmentVariable("STUCK_SYNC_LOCALE");
  if (!locale.isEmpty()) settings.setValue(QStringLiteral("locale_mode"), locale);
}

void stuckSyncShots(WindowDriver& ui, const QString& page) {
  const QString prefix = qEnvironmentVariable("STUCK_SYNC_SHOTS");
  if (prefix.isEmpty()) return;
  ui.window()->setMinimumSize(QSize(1, 1));
  for (const QSize size : {QSize(1400, 900), QSize(420, 860)}) {
    ui.window()->resize(size);
    WindowDriver::settle(500);
    if (QQuickItem* line = ui.item(page == u"data-sync" ? "dataSyncErrorLine" : "syncDiagnosticsLastError")) {
      ui.scrollIntoView(line);
      WindowDriver::settle(300);
    }
    ui.shot(QStringLiteral("%1_%2_%3x%4.png").arg(prefix, page).arg(size.width()).arg(size.height()));
  }
  ui.window()->resize(1280, 720);
  WindowDriver::settle(300);
}

// Signed in, with the workspace's key on this device, the user's other
// device has pushed three platforms; the server altered the second on the
// way. Sync now applies the first, stops at the second and says which event
// failed which check and what to do, in the language shown, on the data
// sync page and the diagnostics alike; the third is never applied.
TEST(FirstSessionChild, DISABLED_AStuckSyncSaysWhy) {
  gPreviousHandler = qInstallMessageHandler(hearQuickMessage);
  FakeSyncServer server;
  server.addAccount(kSyncAccount, kSyncPassword, "user_1", kWorkspace);
  // One event a page: the page before the bad event is applied and acknowledged.
  server.setMaxPullEvents(1);
  qputenv("CINDRAL_API_BASE_URL", server.baseUrl().toLatin1());
  applyStuckSyncVariant();
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  WindowDriver& ui = program.ui();
  FirstSessionSteps steps(ui);

  // The first device of the workspace: its key becomes the workspace's.
  ASSERT_NO_FATAL_FAILURE(steps.signInToSync(kSyncAccount, kSyncPassword));
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return server.keyFingerprint(kWorkspace).has_value(); }, 15000))
      << "the key gate registered no key";
  const QString phrase = steps.recoveryPhrase();
  ASSERT_FALSE(phrase.isEmpty());
  const std::optional<QByteArray> rootKey = sync::bip39::decode(phrase);
  ASSERT_TRUE(rootKey) << "the recovery phrase does not decode";
  ASSERT_EQ(syncKeyFingerprintOf(*rootKey).toStdString(), server.keyFingerprint(kWorkspace).value());

  // What the other device pushed.
  XchachaSyncCipher cipher(std::make_shared<HeldKey>(*rootKey));
  const std::int64_t now = QDateTime::currentMSecsSinceEpoch();
  server.appendEvent(kWorkspace, "dev_other", platformEvent(cipher, "ev_good", "pl_good", "Harbour Securities", now));
  const std::int64_t badSeq = server.appendEvent(
      kWorkspace, "dev_other", platformEvent(cipher, "ev_tampered", "pl_tampered", "Quayside Brokers", now + 1, true));
  server.appendEvent(kWorkspace, "dev_other", platformEvent(cipher, "ev_after", "pl_after", "Tidewater Capital", now + 2));

  ASSERT_NO_FATAL_FAILURE(steps.openSettingsRow("dataSync", "DataSyncPage"));
  QQuickItem* syncNow = ui.waitForItem("dataSyncEventsButton");
  ASSERT_TRUE(syncNow);
  // A run the scheduler started at sign-in ends first.
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return syncNow->isEnabled(); }, 15000)) << "sync stayed busy";
  const qsizetype pullsBefore = server.requestsTo("/v1/sync/pull").size();
  ASSERT_TRUE(ui.click(syncNow));
  QQuickItem* line = nullptr;
  ASSERT_TRUE(WindowDriver::waitUntil([&] {
    line = ui.item("dataSyncErrorLine");
    return line && line->property("text").toString().contains(u"ev_tampered");
  }, 20000)) << "the data sync page names no stuck event";
  EXPECT_GT(server.requestsTo("/v1/sync/pull").size(), pullsBefore) << "Sync now did not pull";
  const QString shown = line->property("text").toString();
  EXPECT_TRUE(shown.contains(steps.l10n("cloudSyncStuckCheckAuthentication"))) << shown.toStdString();
  EXPECT_TRUE(shown.endsWith(steps.l10n("cloudSyncStuckAdviceKey"))) << shown.toStdString();
  EXPECT_TRUE(shown.contains(QString::number(badSeq))) << shown.toStdString();
  if (qEnvironmentVariableIsEmpty("STUCK_SYNC_LOCALE")) {
    EXPECT_EQ(shown, QStringLiteral("Sync stopped at event ev_tampered (sequence 2): it failed authentication: it was "
                                    "sealed with another sync key or changed on the server. Make sure this device "
                                    "has the workspace's sync key: import the recovery phrase or pair it again. If "
                                    "the key is right, restore from the latest snapshot."));
  }
  EXPECT_EQ(WindowDriver::accessibleName(line), shown);
  EXPECT_FALSE(line->property("truncated").toBool()) << "the error line is cut";
  // Only the page before the bad event was acknowledged.
  const std::vector<std::string> devices = server.signedInDevices();
  ASSERT_EQ(devices.size(), 1u);
  EXPECT_EQ(server.lastAck(devices.front()), badSeq - 1);
  ui.shot("stuck-sync-data-sync.png");
  stuckSyncShots(ui, QStringLiteral("data-sync"));

  // The diagnostics show the same line.
  ASSERT_NO_FATAL_FAILURE(steps.openSyncDiagnostics());
  QQuickItem* lastError = nullptr;
  ASSERT_TRUE(WindowDriver::waitUntil([&] {
    lastError = ui.item("syncDiagnosticsLastError");
    return lastError && lastError->property("text").toString().contains(shown);
  })) << "the diagnostics show another last error: "
      << (lastError ? lastError->property("text").toString().toStdString() : "none");
  stuckSyncShots(ui, QStringLiteral("diagnostics"));

  // The event before the bad one was applied, nothing after it.
  ASSERT_NO_FATAL_FAILURE(steps.backToNavigation());
  ASSERT_NO_FATAL_FAILURE(steps.openSettingsRow("platforms", "PlatformsPage"));
  EXPECT_TRUE(ui.waitForText("Harbour Securities")) << "the event before the bad one was not applied";
  EXPECT_FALSE(ui.itemByText("Quayside Brokers"));
  EXPECT_FALSE(ui.itemByText("Tidewater Capital")) << "an event after the bad one was applied";

  program.close();
  EXPECT_EQ(program.exitCode(), 0);
  qInstallMessageHandler(gPreviousHandler);
  std::lock_guard lock(gHeardLock);
  EXPECT_TRUE(gHeard.isEmpty()) << gHeard.join(u'\n').toStdString();
}

// The second device of a workspace whose key another device holds: signed
// in, the key gate asks for the key; the user pairs, the window shows the
// invitation (its picture, the id, the code and the check code), the other
// device approves with the check code read from this screen, and Refresh
// brings the key: the gate lets the user in, holding the workspace's key.
TEST(FirstSessionChild, DISABLED_PairAsANewDevice) {
  gPreviousHandler = qInstallMessageHandler(hearQuickMessage);
  FakeSyncServer server;
  server.addAccount(kSyncAccount, kSyncPassword, "user_1", kWorkspace);
  // The other device made the workspace's key and registered it.
  const QByteArray rootKey = crypto::randomBytes(SyncKeyStore::kRootKeyBytes);
  server.setKeyFingerprint(kWorkspace, syncKeyFingerprintOf(rootKey).toStdString());
  server.addDevice(QStringLiteral("tok_other"), kWorkspace, "dev_other");
  server.setNextPairId("pair_new_device");
  qputenv("CINDRAL_API_BASE_URL", server.baseUrl().toLatin1());
  ProgramSession program;
  ASSERT_TRUE(program.start()) << "the program's window did not show its shell";
  WindowDriver& ui = program.ui();
  FirstSessionSteps steps(ui);

  ASSERT_NO_FATAL_FAILURE(steps.openSettingsRow("accountLogin", "SyncSettingsPage"));
  ASSERT_TRUE(ui.click(ui.waitForItem("signInAccount")));
  ASSERT_TRUE(ui.waitForPopup("accountSignInDialog"));
  ASSERT_TRUE(ui.type(ui.waitForItem("accountSignInAccount"), kSyncAccount));
  ASSERT_TRUE(ui.type(ui.waitForItem("accountSignInPassword"), kSyncPassword));
  ASSERT_TRUE(ui.click(ui.item("accountSignInSubmit")));
  ASSERT_TRUE(ui.waitPopupGone("accountSignInDialog", 15000)) << "the sign-in dialog stayed open";
  ASSERT_TRUE(ui.waitForItem("SyncKeyGatePage", 20000)) << "the key gate did not ask for the workspace's key";
  ui.shot("pair-new-device-gate.png");

  QQuickItem* pair = ui.waitForItem("keyGatePair");
  ASSERT_TRUE(pair);
  EXPECT_FALSE(WindowDriver::accessibleName(pair).isEmpty());
  ASSERT_TRUE(ui.click(pair));
  ASSERT_TRUE(ui.waitForItem("PairingPage")) << "the pairing page did not open";
  ASSERT_TRUE(ui.click(ui.waitForItem("pairingCreate")));
  QQuickItem* qr = ui.waitForItem("pairingQr", 15000);
  ASSERT_TRUE(qr) << "the invitation shows no picture";
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return qr->property("status").toInt() == 1; })) << "the picture did not load";
  const FakeSyncServer::PairSession* session = server.pairSession("pair_new_device");
  ASSERT_TRUE(session) << "no pairing was started";
  // What the user reads off this screen: the id, the code and the check code.
  const QString idLine = steps.l10n("cloudSyncPairingPairId") + QStringLiteral(": pair_new_device");
  EXPECT_TRUE(ui.waitForText(idLine)) << "the pairing id is not shown";
  QString code;
  for (QQuickItem* line : ui.itemsWhere([&](QQuickItem* i) {
         return i->property("text").toString().startsWith(steps.l10n("cloudSyncPairingCode") + QStringLiteral(": "));
       })) {
    code = line->property("text").toString().section(QStringLiteral(": "), 1).trimmed();
  }
  ASSERT_EQ(code.size(), 6) << code.toStdString();
  const QString checkCode = steps.textOf("pairingCheckCode");
  ASSERT_FALSE(checkCode.isEmpty()) << "no check code shown";
  QQuickItem* refresh = ui.waitForItem("pairingRefresh");
  ASSERT_TRUE(refresh);
  ui.shot("pair-new-device-invitation.png");

  // Asked too early, the page says it waits for the other device.
  ASSERT_TRUE(ui.click(refresh));
  ASSERT_TRUE(WindowDriver::waitUntil([&] { return refresh->isEnabled(); }, 15000));
  EXPECT_FALSE(ui.item("pairingDone"));
  const QString waiting = steps.l10n("cloudSyncPairingWaiting");
  const auto snackbarSays = [&](const QString& text) {
    QQuickItem* bar = ui.item("snackbar");
    return bar && bar->property("text").toString() == text;
  };
  EXPECT_TRUE(WindowDriver::waitUntil([&] { return snackbarSays(waiting); }, 3000)) << "the early Refresh said nothing";

  // The other device approves with what this screen shows.
  {
    HttpClientOptions options;
    options.baseUrl = server.baseUrl();
    options.headers.set(QStringLiteral("Authorization"), QStringLiteral("Bearer tok_other"));
    auto gateway = std::make_shared<sync::HttpSyncGateway>(HttpClient::create(options));
    sync::SyncPairingService other(gateway, std::make_shared<HeldKey>(rootKey), nullptr);
    waitTask(other.checkPairing(QStringLiteral("pair_new_device"), code));
    waitTask(other.approve(QStringLiteral("pair_new_device"), code, checkCode));
  }
  ASSERT_TRUE(ui.click(refresh));
  QQuickItem* done = ui.waitForItem("pairingDone", 15000);
  ASSERT_TRUE(done) << "the approved pairing did not complete: " << steps.textOf("pairingStatus").toStdString();
  EXPECT_FALSE(snackbarSays(waiting)) << "the page still says it waits beside the transferred key";
  ui.shot("pair-new-device-approved.png");
  ASSERT_TRUE(ui.click(done));
  ASSERT_TRUE(ui.waitGone("SyncKeyGatePage", 15000)) << "the key gate still covers the window";
  ASSERT_TRUE(ui.waitForItem("SyncSettingsPage", 15000)) << "the sync settings did not come back";

  // This device now holds the workspace's key: its recovery phrase is the key.
  const QString phrase = steps.recoveryPhrase();
  const std::optional<QByteArray> held = sync::bip39::decode(phrase);
  ASSERT_TRUE(held) << "the recovery phrase does not decode";
  EXPECT_EQ(*held, rootKey);
  EXPECT_EQ(server.keyFingerprint(kWorkspace).value(), syncKeyFingerprintOf(rootKey).toStdString());

  program.close();
  EXPECT_EQ(program.exitCode(), 0);
  qInstallMessageHandler(gPreviousHandler);
  std::lock_guard lock(gHeardLock);
  EXPECT_TRUE(gHeard.isEmpty()) << gHeard.join(u'\n').toStdString();
}

void enableExperimentalFeatures(const QTemporaryDir& home, bool developerUnlocked = false) {
  QSettings settings(home.filePath("config/Cindral/Cindral.ini"), QSettings::IniFormat);
  settings.setValue("feature_exposure",
                    QStringLiteral(R"({"version":1,"developerUnlocked":%1,)"
                                   R"("categoryOverrides":{"experimental":true},"featureFlags":{}})")
                        .arg(developerUnlocked ? "true" : "false"));
  settings.sync();
}

TEST(FirstSession, CreateRecordSeeAndFindAgainAfterARestart) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  enableExperimentalFeatures(home);

  // Both starts in one keyring session; the second runs only after the
  // first has passed and closed.
  const ChildRun run =
      runChildTests(childEnvironment(home),
                {"FirstSessionChild.DISABLED_FirstStart", "FirstSessionChild.DISABLED_SecondStart"}, 110000);
  const std::string& output = run.output;
  ASSERT_TRUE(run.finished) << "the two starts did not end in time\n" << output;
  EXPECT_TRUE(run.normalExit) << output;
  EXPECT_EQ(run.exitCode, 0) << output;
  EXPECT_NE(output.find("[       OK ] FirstSessionChild.DISABLED_FirstStart"), std::string::npos) << output;
  EXPECT_NE(output.find("[       OK ] FirstSessionChild.DISABLED_SecondStart"), std::string::npos) << output;
}

// A start with the app lock on: the lock screen offers the device
// credential, and the click has the authority ask the user through the
// desktop's agent, which lets them in.
TEST(FirstSessionChild, DISABLED_DeviceCredentialUnlock) {
  ProgramSession program;
  ASSERT_TRUE(program.start("lockScreen")) << "the lock screen did not show";
  WindowDriver& ui = program.ui();
  QQuickItem* button = ui.waitForItem("lockBiometricButton");
  ASSERT_TRUE(button) << "the device credential is not offered";
  EXPECT_FALSE(WindowDriver::accessibleName(button).isEmpty());
  ui.shot("lock-device-credential.png");
  ui.click(button);
  ASSERT_TRUE(ui.waitForItem("appShell", 20000)) << "the lock did not open";
  ui.shot("lock-device-credential-open.png");
  program.close();
  EXPECT_EQ(program.exitCode(), 0);
}

TEST(FirstSession, TheLockOpensWithTheDeviceCredentialThroughPolkit) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  PrivateBus systemBus;
  if (systemBus.address().isEmpty()) GTEST_SKIP() << "dbus-daemon missing";
  FakePolkitAuthority authority;
  authority.probe.challenge = true;
  authority.interactive.authorized = true;
  ASSERT_TRUE(authority.serve(systemBus.address(), QStringLiteral("first-session-polkit")));

  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  {
    QSettings settings(home.filePath("config/Cindral/Cindral.ini"), QSettings::IniFormat);
    settings.setValue("app_lock_enabled", true);
  }
  QProcessEnvironment env = childEnvironment(home);
  // The program asks the system bus; here that is the test's own.
  env.insert("DBUS_SYSTEM_BUS_ADDRESS", systemBus.address());
  const ChildRun run = runChildTests(env, {"FirstSessionChild.DISABLED_DeviceCredentialUnlock"}, 90000);
  ASSERT_TRUE(run.finished) << "the start did not end in time\n" << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[       OK ] FirstSessionChild.DISABLED_DeviceCredentialUnlock"), std::string::npos)
      << run.output;
  int interactive = 0;
  for (const PolkitQuestion& q : authority.asked) {
    EXPECT_EQ(q.action, QStringLiteral("io.cindral.Cindral.unlock"));
    if (q.flags & FakePolkitAuthority::kAllowUserInteraction) ++interactive;
  }
  EXPECT_EQ(interactive, 1);
}

// One child session with the experimental pages on, which must end in time
// and pass.
void expectExperimentalChildPasses(const char* child, int timeoutMs, const char* late, bool developerUnlocked = false) {
  QTemporaryDir home;
  ASSERT_TRUE(home.isValid());
  enableExperimentalFeatures(home, developerUnlocked);
  const std::string name = std::string("FirstSessionChild.") + child;
  const ChildRun run = runChildTests(childEnvironment(home), {name.c_str()}, timeoutMs);
  ASSERT_TRUE(run.finished) << late << "\n" << run.output;
  EXPECT_TRUE(run.normalExit) << run.output;
  EXPECT_EQ(run.exitCode, 0) << run.output;
  EXPECT_NE(run.output.find("[       OK ] " + name), std::string::npos) << run.output;
}

TEST(FirstSession, ImportPageThroughTheWindow) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  expectExperimentalChildPasses("DISABLED_ImportPage", 110000, "the import session did not end in time");
}

TEST(FirstSession, CsvExportAsksOnceForAFolder) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  expectExperimentalChildPasses("DISABLED_CsvExport", 90000, "the export session did not end in time");
}

TEST(FirstSession, WrongBackupPasswordKeepsTheDialogOpen) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  expectExperimentalChildPasses("DISABLED_BackupPassword", 120000, "the backup session did not end in time");
}

TEST(FirstSession, ASavedBuyFollowsItsPriceThroughTheWindow) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  expectExperimentalChildPasses("DISABLED_ASavedBuyFollowsItsPrice", 110000, "the session did not end in time");
}

TEST(FirstSession, AnUnpricedHoldingIsMarkedOnTheDashboardHoldingsWidget) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  expectExperimentalChildPasses("DISABLED_AnUnpricedHoldingIsMarkedOnTheHoldingsWidget", 110000,
                                "the session did not end in time");
}

TEST(FirstSession, AnIncompleteDayIsMarkedOnTheDashboardCalendar) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  expectExperimentalChildPasses("DISABLED_AnIncompleteDayIsMarkedOnTheCalendar", 110000,
                                "the session did not end in time");
}

TEST(FirstSession, ANewDevicePairsForTheWorkspaceKeyThroughTheWindow) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  expectExperimentalChildPasses("DISABLED_PairAsANewDevice", 90000, "the pairing session did not end in time");
}

// The developer options are unlocked for the diagnostics (the route tour
// unlocks them the user's way).
TEST(FirstSession, AStuckSyncSaysWhichEventFailedAndWhatToDo) {
  if (!haveKeyringSession()) GTEST_SKIP() << "dbus-run-session or gnome-keyring-daemon missing";
  expectExperimentalChildPasses("DISABLED_AStuckSyncSaysWhy", 90000, "the sync session did not end in time", true);
}

}  // namespace
}  // namespace cindral::testing
