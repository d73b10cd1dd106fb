/*
 * Lets page view models run without a window by replacing the services they call and the database
 * they read. The fakes keep what they are told in public fields, and PageTest holds them by
 * shared_ptr and passes the same objects on in services, so a test can read them after the page
 * has acted. PageTest also fixes language, number format and date, which makes the displayed texts
 * predictable. A test usually seeds data, calls makeScope and builds its view model from that
 * scope and services.
 */
#pragma once
// Recording stand-ins for the shell services of the settings pages, and a
// fixture with a provider scope over the ledger test database.

#include <QCoreApplication>
#include <QDate>
#include <QStringList>

#include <memory>
#include <vector>

#include "core/database/database_providers.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/widgets/page_services.h"
#include "features/activities/ledger_fixture.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/app_localizations_en.h"
#include "l10n/generated/l10n_object.h"

namespace cindral::accounts::testing {

struct Message {
  QString text;
  bool isError = false;
  friend bool operator==(const Message&, const Message&) = default;
};

// Lets gtest print a readable message when a comparison fails, instead of raw bytes.
inline std::ostream& operator<<(std::ostream& os, const Message& m) {
  return os << (m.isError ? "error: " : "") << m.text.toStdString();
}

class RecordingNotifier final : public PageNotifier {
 public:
  void showMessage(const QString& message, bool isError) override { messages.push_back({message, isError}); }
  std::vector<Message> messages;
};

// Answers every confirmation with `answer`, recording what was asked.
class ScriptedConfirmer final : public PageConfirmer {
 public:
  // The answer is given before confirm returns, so a caller's callback runs inside its own call.
  // The request is recorded first, so it is already there when the callback runs.
  void confirm(const ConfirmRequest& request, std::function<void(bool)> done) override {
    requests.push_back(request);
    done(answer);
  }
  bool answer = true;
  std::vector<ConfirmRequest> requests;
};

class RecordingNavigator final : public PageNavigator {
 public:
  void push(const QString& location) override { locations << location; }
  QStringList locations;
};

// Keeps "today" constant, so year lists and default periods do not change with the day the tests
// run.
class FixedClock final : public PageClock {
 public:
  explicit FixedClock(QDate day) : day_(day) {}
  QDate today() const override { return day_; }

 private:
  QDate day_;
};

// Overrides the experimental category alone; other categories keep their defaults.
inline AccessPolicy advancedPolicy(bool visible) {
  FeatureExposureState state;
  state.categoryOverrides[FeatureCategory::experimental] = visible;
  return AccessPolicy(state);
}

class PageTest : public ledger::testing::LedgerTest {
 protected:
  void SetUp() override {
    LedgerTest::SetUp();
    // Texts and number formats come from different places: the L10n objects give the wording,
    // while the default QLocale affects how Qt formats numbers and dates. Fixing both keeps
    // expected strings such as "$5,000.00" stable.
    L10n::instance()->setLocale(QLocale(QLocale::English));
    AppLocalizations::install(std::make_shared<AppLocalizationsEn>());
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    services = {notifier, confirmer, navigator, std::make_shared<FixedClock>(QDate(2024, 5, 20))};
  }
  void TearDown() override {
    // The scope was given the test database, so it is let go before the base fixture tears down.
    scope.reset();
    LedgerTest::TearDown();
  }
  // Keeps the scope in the fixture and returns a reference that is good until the next call or
  // TearDown. Both the database and the access policy are overridden, so providers see the test's
  // file and the chosen visibility.
  ProviderContainer& makeScope(bool advanced = false) {
    scope = std::make_unique<ProviderContainer>(std::vector<Override>{
        db::appDatabaseProvider.overrideWithValue(db), accessPolicyProvider.overrideWithValue(advancedPolicy(advanced))});
    return *scope;
  }
  std::vector<QString> messageTexts() const {
    std::vector<QString> out;
    for (const auto& m : notifier->messages) out.push_back(m.text);
    return out;
  }

  std::shared_ptr<RecordingNotifier> notifier = std::make_shared<RecordingNotifier>();
  std::shared_ptr<ScriptedConfirmer> confirmer = std::make_shared<ScriptedConfirmer>();
  std::shared_ptr<RecordingNavigator> navigator = std::make_shared<RecordingNavigator>();
  PageServices services;
  std::unique_ptr<ProviderContainer> scope;
};

}  // namespace cindral::accounts::testing
