#pragma once
// The steps a user takes through the program's window, one function each,
// shared by the first-session test and the route tour: they click, type and
// read the shipped QML (found by objectName and accessible name).

#include <QList>
#include <QQuickItem>
#include <QString>
#include <QStringList>
#include <gtest/gtest.h>

#include <algorithm>

#include "first_session/window_driver.h"

namespace cindral::testing {

// What the first session enters (English texts: the children run under an
// English locale).
inline constexpr auto kAccount = "Everyday Brokerage";

// The steps of the first session, one function each, so later pages add theirs.
class FirstSessionSteps {
 public:
  explicit FirstSessionSteps(WindowDriver& ui) : ui_(ui) {}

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

  void recordDeposit(const QString& amount) {
    ASSERT_NO_FATAL_FAILURE(openActivityForm("Deposit"));
    ASSERT_TRUE(ui_.type(ui_.waitForItem("activity_amount"), amount));
    ASSERT_NO_FATAL_FAILURE(saveActivity());
  }

  // A buy of an asset the ledger does not know yet: the form's "new asset"
  // dialog adds it by hand (no search hit is picked).
  void recordBuyOfNewAsset(const QString& symbol, const QString& assetName, const QString& quantity,
                           const QString& price, const QString& fee) {
    ASSERT_NO_FATAL_FAILURE(openActivityForm("Buy"));
    ui_.click(ui_.waitForItem("activityNewAsset"));
    ASSERT_TRUE(ui_.waitForItem("assetSaveButton")) << "the asset form did not open";
    ASSERT_TRUE(ui_.type(ui_.item("assetSearchField"), symbol));
    ASSERT_TRUE(ui_.type(ui_.item("assetNameField"), assetName));
    ASSERT_TRUE(ui_.type(ui_.item("assetPriceField"), price));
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
  QStringList transactionRows(int count) {
    [&] { ASSERT_NO_FATAL_FAILURE(openBranch("nav.transactions", "TransactionsPage")); }();
    QStringList rows;
    WindowDriver::waitUntil([&] {
      rows = tileNames();
      return rows.size() == count;
    });
    return rows;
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

 private:
  WindowDriver& ui_;
};

}  // namespace cindral::testing
