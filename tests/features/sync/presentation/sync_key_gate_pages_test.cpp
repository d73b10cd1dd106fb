/*
 * Checks the two decisions around the sync key gate: which screen the shell shows for a session,
 * gate state and error, and which page results make the gate evaluate again. The first is a pure
 * function tested by a table. The second runs the gate page's view model on recording actions,
 * with completers that let the test decide when and how an opened page ends.
 */
#include <gtest/gtest.h>

#include "features/sync/application/sync_key_gate.h"
#include "features/sync/presentation/sync_key_gate_pages.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "core/providers/completer.h"

namespace cindral::sync {
namespace {

using compute::Completer;

TEST(SyncKeyGate, ShellChoosesByTheGate) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  struct Case {
    bool signedIn;
    std::optional<SyncKeyGateState> state;
    std::optional<QString> error;
    KeyGateScreen screen;
    QString message;
  };
  // The rows fix the precedence: signed out wins over a required key, and an error wins over a
  // state that would show the gate. A failure without a message falls back to the general text.
  const Case cases[] = {
      {false, SyncKeyGateState::required(), std::nullopt, KeyGateScreen::signedOut, {}},
      {true, std::nullopt, std::nullopt, KeyGateScreen::startup, {}},
      {true, SyncKeyGateState::required(), std::nullopt, KeyGateScreen::gate, {}},
      {true, SyncKeyGateState::required(), QString("offline"), KeyGateScreen::error, "offline"},
      {true, SyncKeyGateState::failed("Key mismatch"), std::nullopt, KeyGateScreen::error, "Key mismatch"},
      {true, SyncKeyGateState{SyncKeyGateStatus::failed, false, std::nullopt}, std::nullopt, KeyGateScreen::error,
       "An unexpected error occurred."},
      {true, SyncKeyGateState::allowedWithSync(), std::nullopt, KeyGateScreen::application, {}},
      {true, SyncKeyGateState::allowedWithoutSync(), std::nullopt, KeyGateScreen::application, {}},
  };
  for (const auto& c : cases) {
    const KeyGateView view = keyGateView(c.signedIn, c.state, c.error);
    EXPECT_EQ(view.screen, c.screen) << c.message.toStdString();
    EXPECT_EQ(view.message, c.message);
  }
}

TEST(SyncKeyGate, OnlyAnObtainedKeyReevaluates) {
  AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
  std::vector<Completer<bool>> pushed;
  int reevaluations = 0, signOuts = 0;
  QStringList messages;
  SyncKeyGatePageViewModel::Actions actions;
  actions.openPairing = [&] {
    pushed.emplace_back();
    return pushed.back().future();
  };
  // Both actions push into the same vector, so the indexes 0 to 3 below follow the order of the
  // pair and recover calls.
  actions.openRecovery = actions.openPairing;
  actions.reevaluate = [&] { ++reevaluations; };
  actions.signOut = [&]() -> QCoro::Task<void> {
    ++signOuts;
    co_return;
  };
  actions.showMessage = [&](const QString& m) { messages << m; };
  auto vm = std::make_unique<SyncKeyGatePageViewModel>(actions);

  vm->pair();
  pushed[0].complete(false);  // left by back
  EXPECT_EQ(reevaluations, 0);
  vm->pair();
  pushed[1].complete(true);  // "Done"
  EXPECT_EQ(reevaluations, 1);
  vm->recover();
  pushed[2].complete(false);
  EXPECT_EQ(reevaluations, 1);
  vm->recover();
  // The page outlives the view model that opened it. Its result must still count, so the
  // continuation cannot rely on the view model being there.
  vm.reset();  // the gate went away meanwhile
  pushed[3].complete(true);
  EXPECT_EQ(reevaluations, 2);

  // Each retry evaluates once and shows one message, which takes the counter from 2 to 4.
  SyncKeyGatePageViewModel errorPage(actions);
  errorPage.retry();
  errorPage.retry();
  EXPECT_EQ(reevaluations, 4);
  EXPECT_EQ(messages, (QStringList{"Retry", "Retry"}));
  errorPage.signOut();
  EXPECT_EQ(signOuts, 1);
}

}  // namespace
}  // namespace cindral::sync
