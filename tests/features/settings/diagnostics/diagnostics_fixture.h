#pragma once
// A real database file behind a provider container, as the data tools see
// it, with row writers for the tables they read.

#include <gtest/gtest.h>

#include <memory>

#include "core/database/daos/dao_fixture.h"
#include "core/database/database_providers.h"
#include "core/logging/logging_providers.h"
#include "core/providers/providers.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "portfolio/data/store_fixture.h"

namespace cindral::diagnostics::testing {

using db::testing::pumpUntil;
using projection::testing::at;
using projection::testing::LedgerDatabase;
using projection::testing::waitTask;

class DiagnosticsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    store = std::make_unique<LedgerDatabase>(dir.path());
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::databaseStateProvider.overrideWith(
            [database = store->db] { return std::make_shared<db::DatabaseState>(database); }),
        appLoggerProvider.overrideWithValue(AppLogger::named(QStringLiteral("Cindral")))});
  }
  void TearDown() override {
    scope.reset();
    store.reset();
  }

  // The provider's value once it has one (an error fails the test).
  template <class P>
  auto valueOf(const P& provider) {
    auto sub = scope->listen(provider, [](const auto&) {});
    EXPECT_TRUE(pumpUntil([&] { return !scope->read(provider).isLoading(); }, 20000));
    const auto v = scope->read(provider);
    if (v.hasError()) {
      try {
        std::rethrow_exception(v.error());
      } catch (const std::exception& e) {
        ADD_FAILURE() << e.what();
      }
    }
    return v.value();
  }

  QTemporaryDir dir;
  std::unique_ptr<LedgerDatabase> store;
  std::unique_ptr<ProviderContainer> scope;
};

}  // namespace cindral::diagnostics::testing
