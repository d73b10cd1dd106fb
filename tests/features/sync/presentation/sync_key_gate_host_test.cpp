/*
 * Checks how the key gate host opens pages for the gate and what it does with their results. The
 * gate's view model asks for a page, the host emits pageRequested with a ticket, and finishPage
 * hands the result back under that ticket. A counter inside the overridden gate provider shows
 * whether a result led to a new evaluation.
 */
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>

#include "features/sync/application/sync_key_gate.h"
#include "features/sync/application/sync_providers.h"
#include "features/sync/presentation/sync_key_gate_host.h"
#include "features/sync/presentation/sync_key_gate_pages.h"
#include "features/sync/presentation/sync_route_pages.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "support/pump_events.h"

namespace cindral::sync {
namespace {

using cindral::testing::pumpEvents;

class SyncKeyGateHostTest : public ::testing::Test {
 protected:
  void SetUp() override { AppLocalizations::install(std::make_shared<AppLocalizationsEn>()); }
  int evaluations = 0;
  // Declared after the counter its lambda increments, so the container is destroyed first.
  ProviderContainer scope{{syncKeyGateProvider.overrideWith([this](Ref) -> QCoro::Task<SyncKeyGateState> {
    ++evaluations;
    co_return SyncKeyGateState::required();
  })}};
};

TEST_F(SyncKeyGateHostTest, LeavingAPushedPageByBackKeepsTheGateAndDoneEvaluatesAgain) {
  SyncKeyGateHostModel host(scope);
  pumpEvents(5, 0);
  // Nobody signed in here: the host never covers.
  EXPECT_EQ(host.screen(), "none");
  // Later checks compare with this baseline, so they do not depend on how many evaluations
  // start-up needs.
  const int before = evaluations;
  QSignalSpy pages(&host, &SyncKeyGateHostModel::pageRequested);
  auto* gate = qobject_cast<SyncKeyGatePageViewModel*>(host.gatePage());
  ASSERT_TRUE(gate);

  gate->pair();
  ASSERT_EQ(pages.size(), 1);
  EXPECT_EQ(pages[0][1].toString(), QString::fromLatin1(kPairingPageUrl));
  EXPECT_TRUE(pages[0][2].value<QObject*>());
  host.finishPage(pages[0][0].toInt(), false);
  pumpEvents(5, 0);
  EXPECT_EQ(evaluations, before);

  gate->recover();
  ASSERT_EQ(pages.size(), 2);
  EXPECT_EQ(pages[1][1].toString(), QString::fromLatin1(kRecoveryImportPageUrl));
  host.finishPage(pages[1][0].toInt(), true);
  // The read after this pump asks for the gate state again, so that an invalidated provider really
  // runs before the count is checked.
  pumpEvents(5, 0);
  (void)scope.read(syncKeyGateProvider);
  pumpEvents(5, 0);
  EXPECT_EQ(evaluations, before + 1);
  // A ticket answers once.
  host.finishPage(pages[1][0].toInt(), true);
  pumpEvents(5, 0);
  EXPECT_EQ(evaluations, before + 1);
}

TEST_F(SyncKeyGateHostTest, AHostGoneWhileAPageIsOpenEndsItWithoutAKey) {
  auto* host = new SyncKeyGateHostModel(scope);
  pumpEvents(5, 0);
  const int before = evaluations;
  auto* gate = qobject_cast<SyncKeyGatePageViewModel*>(host->gatePage());
  gate->pair();
  // The ticket is still open here. Ending it must count as leaving without a key, so no evaluation
  // may follow.
  delete host;
  pumpEvents(5, 0);
  EXPECT_EQ(evaluations, before);
}

}  // namespace
}  // namespace cindral::sync
