#include <gtest/gtest.h>

#include <QCoreApplication>

#include "features/data_sync/presentation/data_sync_widget_view_model.h"
#include "features/mail/data/mail_unread.h"
#include "features/quotes/presentation/quote_sync_controller.h"
#include "features/sync/application/sync_providers.h"
#include "features/sync/presentation/data_sync_widget_live.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"

namespace cindral::sync {
namespace {

void settleLive() {
  for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
}

TEST(DataSyncWidgetLiveTest, RingsFollowTheProvidersAndTapsOpenPages) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  ProviderContainer scope{{
      syncPendingCountProvider.overrideWithValue(std::int64_t{0}),
      syncDeadCountProvider.overrideWithValue(std::int64_t{0}),
      syncConflictCountProvider.overrideWithValue(std::int64_t{0}),
      quotes::lastSyncReportProvider.overrideWithValue(std::optional<quotes::SyncReport>{}),
      quotes::marketQuoteSyncPendingProvider.overrideWithValue(quotes::MarketQuoteSyncPending{3}),
  }};
  data_sync::DataSyncWidgetViewModel model(false);
  QStringList opened;
  new DataSyncWidgetLive(scope, &model, [&](const QString& path) { opened << path; });
  settleLive();
  ASSERT_EQ(model.rowCount(), 4);
  const auto text = [&](int row) { return model.data(model.index(row), data_sync::DataSyncWidgetViewModel::TextRole).toString(); };
  EXPECT_EQ(text(0), "Pending 3");
  EXPECT_EQ(text(2), "Not connected");

  scope.notifier(mailUnreadProvider)->updateFromSync(MailPoll{QStringLiteral("active"), 150});
  settleLive();
  EXPECT_EQ(text(1), "150 unread");
  EXPECT_EQ(model.data(model.index(1), data_sync::DataSyncWidgetViewModel::BadgeTextRole).toString(), "99+");

  model.tap(1);  // unread: the inbox
  model.tap(2);  // signed out: sync settings
  model.tap(3);
  EXPECT_EQ(opened, (QStringList{"/settings/mail", "/settings/sync", "/settings/data-sync"}));
}

}  // namespace
}  // namespace cindral::sync
