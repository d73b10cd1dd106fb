// The settings view models without a window, then their pages on screen.
// Screenshots are kept in the build tree.
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include "core/theme/app_theme.h"
#include "core/theme/theme_model.h"
#include "core/logging/log_history.h"
#include "core/logging/log_pipeline.h"
#include "core/logging/logging_providers.h"
#include "core/preferences/in_memory_preferences_store.h"
#include "core/preferences/preferences_providers.h"
#include "core/preferences/preferences_service.h"
#include "core/preferences/settings_preferences_store.h"
#include "core/widgets/widgets_qml.h"
#include "features/settings/presentation/developer_unlock.h"
#include "features/settings/presentation/logging_settings_view_model.h"
#include "features/settings/presentation/profiles_view_model.h"
#include "features/settings/presentation/widget_target_form.h"
#include "l10n/generated/l10n_object.h"
#include "support/wait_task.h"
#include "support/model_check.h"

namespace cindral {
namespace {

using namespace std::chrono_literals;
using testing::waitTask;

// Texts are compared word for word in these tests and the locale is shared by the whole process,
// so a test that checks texts sets its own instead of relying on what an earlier one left.
void ensureL10n(const char* locale) {
  static bool registered = false;
  if (!registered) registerWidgetQmlTypes();
  registered = true;
  L10n::instance()->setLocale(QLocale(QString::fromLatin1(locale)));
}

// Waits for the asynchronous creation, so the returned service is ready to use. A second call over
// the same stored data gives what the app would see at its next start.
std::shared_ptr<PreferencesService> loadPrefs(std::shared_ptr<PreferencesStore> store) {
  return waitTask(PreferencesService::create(AppLogger::named(QStringLiteral("Cindral.偏好设置")), std::move(store)));
}

// --- developer unlock ---------------------------------------------------

TEST(DeveloperTapGestureTest, SevenTapsEachWithinTwoSecondsOpenTheDialog) {
  struct Case {
    const char* name;
    std::vector<std::chrono::microseconds> gaps;  // before taps 2..n
    int opensAtTap;                               // 0: never
  };
  // A sequence has one tap more than it has gaps, so six gaps make seven taps. In the last case
  // the third gap is too long: tap 4 counts as the first again, and six more taps make tap 10 the
  // seventh.
  const std::vector<Case> cases = {
      {"quick", std::vector<std::chrono::microseconds>(6, 100ms), 7},
      {"exactly 2 s counts", std::vector<std::chrono::microseconds>(6, 2s), 7},
      {"six taps only", std::vector<std::chrono::microseconds>(5, 100ms), 0},
      // A late tap restarts the count and is itself the first.
      {"2.000001 s restarts", {100ms, 100ms, 2'000'001us, 100ms, 100ms, 100ms, 100ms, 100ms, 100ms}, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DeveloperTapGesture gesture;
    // Starts at 5000 s here and at 0 further down; the expected results are built from the gaps
    // alone, whatever the clock's starting point.
    std::chrono::microseconds now{5'000'000'000};
    int opened = gesture.tap(now) ? 1 : 0;
    for (std::size_t i = 0; i < c.gaps.size(); ++i) {
      now += c.gaps[i];
      if (gesture.tap(now)) {
        // A sequence may open the dialog once: a second true finds opened already set and fails
        // here.
        EXPECT_EQ(opened, 0);
        // Index 0 holds the gap before tap 2, hence the offset of two.
        opened = int(i) + 2;
      }
    }
    EXPECT_EQ(opened, c.opensAtTap);
  }
  // After the dialog opened (a wrong PIN), seven new taps are needed.
  DeveloperTapGesture gesture;
  std::chrono::microseconds now{0};
  for (int i = 0; i < 7; ++i) gesture.tap(now += 10ms);
  // The tap that opens the dialog also clears the count, so the next six answer false and the
  // seventh opens it again.
  EXPECT_EQ(gesture.count(), 0);
  for (int i = 0; i < 6; ++i) EXPECT_FALSE(gesture.tap(now += 10ms));
  EXPECT_TRUE(gesture.tap(now += 10ms));
}

TEST(DeveloperPinDialogTest, OnlyTheConfiguredPinAnswersYes) {
  ensureL10n("en");
  EXPECT_EQ(configuredDeveloperPin(), QStringLiteral("5831"));
  // The model checks against the PIN it is given here, not the configured one, which is therefore
  // among the wrong answers below.
  DeveloperPinDialogViewModel model(QStringLiteral("2468"));
  QSignalSpy finished(&model, &DeveloperPinDialogViewModel::finished);
  // Nothing, a beginning, another PIN and the right PIN with a digit added: the comparison takes
  // the whole text, and a wrong one leaves the dialog unanswered.
  for (const QString& wrong : {QString(), QStringLiteral("246"), QStringLiteral("5831"), QStringLiteral("24680")}) {
    model.submit(wrong);
    EXPECT_EQ(model.errorText(), QStringLiteral("Incorrect PIN.")) << wrong.toStdString();
  }
  EXPECT_EQ(finished.count(), 0);
  model.submit(QStringLiteral("2468"));
  ASSERT_EQ(finished.count(), 1);
  EXPECT_TRUE(finished.at(0).at(0).toBool());
  model.cancel();  // answered once only
  EXPECT_EQ(finished.count(), 1);

  // Non-digits are dropped first and the rest is cut to four, so 1a2-3 4567 becomes 1234567 and
  // then 1234.
  EXPECT_EQ(model.filterInput(QStringLiteral("1a2-3 4567")), QStringLiteral("1234"));
  EXPECT_EQ(model.filterInput(QStringLiteral("x")), QString());

  // Needs a fresh model, because the first one has given its answer and would emit nothing more.
  DeveloperPinDialogViewModel cancelled(QStringLiteral("2468"));
  QSignalSpy no(&cancelled, &DeveloperPinDialogViewModel::finished);
  cancelled.cancel();
  ASSERT_EQ(no.count(), 1);
  EXPECT_FALSE(no.at(0).at(0).toBool());
}

// --- profiles -----------------------------------------------------------

QStringList names(const QVariantList& rows) {
  QStringList out;
  for (const QVariant& r : rows) out << r.toMap().value(QStringLiteral("name")).toString();
  return out;
}

TEST(ProfilesViewModelTest, ListsCreatesSwitchesAndDeletes) {
  ensureL10n("en");
  auto store = std::make_shared<InMemoryPreferencesStore>();
  ProfilesViewModel model(loadPrefs(store));
  QVariantList rows = model.rows();
  ASSERT_EQ(rows.size(), 1);
  // The sole profile is also the active one, so it can be neither deleted nor switched to.
  QVariantMap only = rows.front().toMap();
  EXPECT_EQ(only.value(QStringLiteral("title")), QStringLiteral("Default"));
  EXPECT_EQ(only.value(QStringLiteral("subtitle")), QStringLiteral("Active"));
  EXPECT_FALSE(only.value(QStringLiteral("deletable")).toBool());
  EXPECT_FALSE(only.value(QStringLiteral("tappable")).toBool());

  // A name of blanks is refused without a message, unlike the invalid names in the next test.
  EXPECT_FALSE(model.validateNewName(QStringLiteral("   ")));
  EXPECT_TRUE(model.createError().isEmpty());
  // The name is trimmed before it is stored, so the second call asks for a profile that exists
  // already and the list stays at two.
  waitTask(model.createProfile(QStringLiteral("  work ")));
  waitTask(model.createProfile(QStringLiteral("work")));
  EXPECT_EQ(names(model.rows()), (QStringList{QStringLiteral("default"), QStringLiteral("work")}));
  EXPECT_EQ(store->getStringList(QStringLiteral("profiles")),
            (QStringList{QStringLiteral("default"), QStringLiteral("work")}));

  QSignalSpy snack(&model, &ProfilesViewModel::snackbar);
  waitTask(model.switchTo(QStringLiteral("work")));
  // The row is marked active as soon as the choice is stored, while the message tells the user
  // that the switch itself waits for a restart.
  ASSERT_EQ(snack.count(), 1);
  EXPECT_EQ(snack.at(0).at(0).toString(), QStringLiteral("Switching profiles takes effect after restarting the app."));
  rows = model.rows();
  EXPECT_EQ(rows.at(1).toMap().value(QStringLiteral("subtitle")), QStringLiteral("Active"));
  EXPECT_FALSE(rows.at(1).toMap().value(QStringLiteral("tappable")).toBool());
  EXPECT_EQ(rows.at(0).toMap().value(QStringLiteral("subtitle")), QString());
  waitTask(model.switchTo(QStringLiteral("work")));  // the active row does not react
  EXPECT_EQ(snack.count(), 1);

  waitTask(model.removeProfile(QStringLiteral("work")));  // active: stays
  // The default profile is not active at this point and stays all the same, so two separate rules
  // protect a profile: being active and being the default.
  waitTask(model.removeProfile(QStringLiteral("default")));
  EXPECT_EQ(names(model.rows()).size(), 2);
  // Moves the active mark away from work, which lifts the one rule that kept it from being
  // removed.
  waitTask(model.switchTo(QStringLiteral("default")));
  waitTask(model.removeProfile(QStringLiteral("work")));
  EXPECT_EQ(names(model.rows()), QStringList{QStringLiteral("default")});
}

TEST(ProfilesViewModelTest, NamesThatWouldBreakTheFileNameAreRefusedWithAMessage) {
  ensureL10n("en");
  auto store = std::make_shared<InMemoryPreferencesStore>();
  ProfilesViewModel model(loadPrefs(store));
  const QString invalid = QStringLiteral(
      "Profile names cannot contain / \\ : * ? \" < > |, control characters or \"..\", end with a dot or space, "
      "or be a device name such as CON.");
  // The name becomes part of the database's file name, so path separators, a drive colon, device
  // names and a trailing dot are refused. The last case is one character over the limit of 64.
  const std::pair<QString, QString> cases[] = {
      {QStringLiteral("../x"), invalid}, {QStringLiteral("a/b"), invalid},    {QStringLiteral("a:b"), invalid},
      {QStringLiteral("CON"), invalid},  {QStringLiteral("name."), invalid},
      {QString(65, u'n'), QStringLiteral("Profile names can have at most 64 characters.")},
  };
  for (const auto& [name, message] : cases) {
    SCOPED_TRACE(name.toStdString());
    EXPECT_FALSE(model.validateNewName(name));
    EXPECT_EQ(model.createError(), message);
    // Creates without regard to the failed validation, to show that createProfile refuses the name
    // itself and does not depend on the page having asked first.
    waitTask(model.createProfile(name));
    EXPECT_EQ(names(model.rows()), QStringList{QStringLiteral("default")});
  }
  // A space inside a name is allowed, and a valid name clears the message left by the refused one
  // before it.
  EXPECT_TRUE(model.validateNewName(QStringLiteral("trip 2026")));
  EXPECT_TRUE(model.createError().isEmpty());
}

// Through the real preferences file: the choice survives a restart, and the
// database name derived from it stays a plain file name.
TEST(ProfilesViewModelTest, ACreatedProfileIsTheNextStartsProfile) {
  ensureL10n("en");
  QTemporaryDir dir;
  const QString ini = dir.filePath(QStringLiteral("prefs.ini"));
  {
    // Model, service and store all end with this block, so the values checked below can only come
    // from the file.
    ProfilesViewModel model(loadPrefs(std::make_shared<SettingsPreferencesStore>(ini)));
    waitTask(model.createProfile(QStringLiteral(" trip ")));
    waitTask(model.switchTo(QStringLiteral("trip")));
  }
  auto reopened = loadPrefs(std::make_shared<SettingsPreferencesStore>(ini));
  EXPECT_EQ(reopened->activeProfile(), QStringLiteral("trip"));
  EXPECT_EQ(reopened->profiles(), (QStringList{QStringLiteral("default"), QStringLiteral("trip")}));
  EXPECT_EQ(PreferencesService::databaseNameFor(reopened->activeProfile()), QStringLiteral("cindral_trip"));
}

// --- logging ------------------------------------------------------------

class LoggingSettingsViewModelTest : public ::testing::Test {
 protected:
  void SetUp() override { ensureL10n("en"); }
  // Loads the preferences from store, so a test that needs a stored value seeds it before this
  // call. The model works on scope, which a second call would replace, so a test makes one model
  // and lets it go before the fixture ends.
  std::unique_ptr<LoggingSettingsViewModel> make() {
    prefs = loadPrefs(store);
    scope = std::make_unique<ProviderContainer>(
        std::vector{preferencesServiceProvider.overrideWithValue(prefs)});
    return std::make_unique<LoggingSettingsViewModel>(*scope);
  }
  // Collects the labels of all marked options; comparing with a list of one thus also shows that
  // no second option is marked.
  static QStringList selected(const QVariantList& options) {
    QStringList out;
    for (const QVariant& o : options) {
      if (o.toMap().value(QStringLiteral("selected")).toBool()) out << o.toMap().value(QStringLiteral("label")).toString();
    }
    return out;
  }
  std::shared_ptr<InMemoryPreferencesStore> store = std::make_shared<InMemoryPreferencesStore>();
  std::shared_ptr<PreferencesService> prefs;
  std::unique_ptr<ProviderContainer> scope;
};

TEST_F(LoggingSettingsViewModelTest, DefaultsAreMarkedAndChoicesAreStored) {
  auto model = make();
  EXPECT_TRUE(model->enabled());
  EXPECT_EQ(model->maxFileSizeLabel(), QStringLiteral("2 MB"));
  EXPECT_EQ(model->retainedFilesLabel(), QStringLiteral("5 files"));
  EXPECT_EQ(selected(model->maxFileSizeOptions()), QStringList{QStringLiteral("2 MB")});
  EXPECT_EQ(selected(model->retainedFileOptions()), QStringList{QStringLiteral("5 files")});
  EXPECT_EQ(selected(model->verbosityOptions()), QStringList{QStringLiteral("Warning")});

  waitTask(model->applyMaxFileSize(10));
  waitTask(model->applyRetainedFiles(3));
  waitTask(model->applyVerbosity(2));
  waitTask(model->applyMaxFileSize(7));  // not offered: ignored
  EXPECT_EQ(model->maxFileSizeLabel(), QStringLiteral("10 MB"));
  EXPECT_EQ(model->verbosityLabel(), QStringLiteral("Info"));
  // Read from the store itself rather than the model, so the choice is known to have been written
  // and not merely held in memory.
  EXPECT_EQ(store->getInt(QStringLiteral("logging_max_file_size_mb")), 10);
  EXPECT_EQ(store->getInt(QStringLiteral("logging_retained_file_count")), 3);

  waitTask(model->applyEnabled(false));
  EXPECT_FALSE(model->enabled());
  waitTask(model->applyEnabled(true));
  EXPECT_EQ(model->maxFileSizeLabel(), QStringLiteral("10 MB"));  // kept while off
}

TEST_F(LoggingSettingsViewModelTest, AStoredSizeOutsideTheListShowsWithNoOptionMarked) {
  // The label follows the stored number even where the list does not offer it. It is not moved to
  // the nearest choice, so no option is marked.
  store->seed(QStringLiteral("logging_max_file_size_mb"), qint64(20));
  auto model = make();
  EXPECT_EQ(model->maxFileSizeLabel(), QStringLiteral("20 MB"));
  EXPECT_TRUE(selected(model->maxFileSizeOptions()).isEmpty());
}

TEST_F(LoggingSettingsViewModelTest, DeletingLogFilesLeavesOnlyTheNewCurrentFile) {
  QTemporaryDir dir;
  LogSettings settings = LogSettings::defaults();
  // More detailed than the default of Warning, so info lines reach the file as well as the warning
  // written below.
  settings.verbosity = LogVerbosity::info;
  auto pipeline = LogPipeline::initialize(dir.path(), settings);
  AppLogger::named(QStringLiteral("Cindral.测试")).warning(QStringLiteral("before"));
  auto model = make();
  QSignalSpy snack(model.get(), &LoggingSettingsViewModel::snackbar);
  // Runs while the pipeline is open, so logging goes on afterwards in a new file; that is why one
  // file and not none is expected.
  model->clearLogFiles();
  ASSERT_EQ(snack.count(), 1);
  EXPECT_EQ(snack.at(0).at(0).toString(), QStringLiteral("Log files deleted."));
  // Ends the pipeline's writing before the directory is listed and the file read.
  pipeline->dispose();
  const QStringList files = QDir(dir.path()).entryList(QDir::Files);
  ASSERT_EQ(files.size(), 1);
  QFile file(QDir(dir.path()).filePath(files.front()));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QString text = QString::fromUtf8(file.readAll());
  // The remaining file opens after the deletion and records it, while the earlier warning went
  // with the old file.
  EXPECT_TRUE(text.contains(QStringLiteral("已删除全部日志文件")));
  EXPECT_FALSE(text.contains(QStringLiteral("before")));
}

TEST(LogHistoryModelTest, SearchesAndFiltersNewestFirst) {
  auto history = std::make_shared<LogHistory>();
  auto add = [&](const char* message, const char* tag, HistoryLevel level) {
    HistoryEntry e;
    e.message = QString::fromUtf8(message);
    e.key = QString::fromUtf8(tag);
    e.level = level;
    history->add(e);
  };
  add("同步开始", "同步", HistoryLevel::info);
  add("database opened", "数据库", HistoryLevel::debug);
  add("sync failed", "同步", HistoryLevel::error);
  LogHistoryModel model(history);
  cindral::testing::checkModel(&model);
  ASSERT_EQ(model.rowCount(), 3);
  EXPECT_EQ(model.data(model.index(0), LogHistoryModel::MessageRole), QStringLiteral("sync failed"));
  // The last entry has the word in its key alone, the first in its message too; the database entry
  // has it in neither, which leaves two.
  model.setSearch(QStringLiteral("同步"));  // by tag
  EXPECT_EQ(model.rowCount(), 2);
  // Both filters apply together: of the two lines found, the info line falls below warning and the
  // error stays.
  model.setMinimumLevel(int(HistoryLevel::warning));
  EXPECT_EQ(model.rowCount(), 1);
  model.setSearch(QString());
  // With the search cleared the level still holds, so the earlier error and this critical line are
  // the two that show.
  add("disk full", "数据库", HistoryLevel::critical);  // follows the history as it grows
  EXPECT_EQ(model.rowCount(), 2);
  // The filter's choices are the user's words, not the log lines' own titles;
  // the last one keeps every line from errors up.
  ensureL10n("en");
  EXPECT_EQ(model.levelNames(), (QStringList{"Verbose", "Debug", "Info", "Warning", "Error"}));
  // The last choice is Error, and critical has no choice of its own; the error and the critical
  // line both pass, which gives two.
  model.setMinimumLevel(int(model.levelNames().size()) - 1);
  EXPECT_EQ(model.rowCount(), 2);
}

// --- widget targets -----------------------------------------------------

TEST(WidgetTargetFormTest, TheFirstFailingRuleKeepsTheDialogOpen) {
  ensureL10n("en");
  const QString invalid = QStringLiteral("The target value is invalid.");
  struct Case {
    const char* name;
    const char* kind;  // nullptr: none
    const char* logicalId;
    const char* key;
    const char* value;
    const char* currency;
    QString error;  // empty: saves
  };
  // Each refused row is valid but for one field, so its message names the rule at work. Both ends
  // of the ratio range are meant to be allowed, and 1 is tried here. Blank text counts as missing
  // for the currency, the key and the logical id. A kind without a rule of its own accepts even
  // -7.
  const Case cases[] = {
      {"ratio above 1", "ratio", "w1", "weight", "1.5", "", QStringLiteral("Ratio targets must be between 0 and 1.")},
      {"ratio below 0", "ratio", "w1", "weight", "-0.1", "", QStringLiteral("Ratio targets must be between 0 and 1.")},
      {"ratio bounds", "ratio", "w1", "weight", "1", "", {}},
      {"amount 0", "amount", "w1", "target", "0", "USD", invalid},
      {"amount without currency", "amount", "w1", "target", "10", " ", QStringLiteral("Amount targets require a currency.")},
      {"count 2.5", "count", "w1", "n", "2.5", "", QStringLiteral("Count targets must be integers.")},
      {"count 3", "count", "w1", "n", "3", "", {}},
      {"not a number", "number", "w1", "n", "abc", "", invalid},
      {"no key", "number", "w1", " ", "1", "", QStringLiteral("The target key is required.")},
      {"reserved logical id", "number", "__manual__", "n", "1", "", invalid},
      {"empty logical id", "number", "  ", "n", "1", "", invalid},
      {"other kind, no rule", "custom", "w1", "n", "-7", "", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WidgetTargetDraft d;
    // The manual choice makes the form read the text fields, so the logical id under test goes in
    // as typed text.
    d.selectedLogicalId = kManualChoice.toString();
    d.logicalIdText = QString::fromUtf8(c.logicalId);
    d.selectedSubject = kManualChoice.toString();
    d.targetKey = QString::fromUtf8(c.key);
    d.valueText = QString::fromUtf8(c.value);
    d.currencyText = QString::fromUtf8(c.currency);
    if (c.kind) d.valueKind = QString::fromUtf8(c.kind);
    auto result = validateWidgetTarget(d);
    if (c.error.isEmpty()) {
      EXPECT_TRUE(std::holds_alternative<WidgetTargetValue>(result));
    } else {
      // Has to be fatal, since std::get throws when the result holds a value instead of a message.
      ASSERT_TRUE(std::holds_alternative<QString>(result));
      EXPECT_EQ(std::get<QString>(result), c.error);
    }
  }

  // Chosen options win over the fields; "1,000" reads 1000; the currency is
  // upper-cased only where one is needed.
  WidgetTargetDraft d;
  d.selectedLogicalId = QStringLiteral(" holdings-1 ");
  d.logicalIdText = QStringLiteral("ignored");
  d.selectedSubject = QStringLiteral("asset-7");
  d.targetKey = QStringLiteral(" takeProfit ");
  d.valueText = QStringLiteral("1,000");
  d.currencyText = QStringLiteral(" usd ");
  d.valueKind = QStringLiteral("price");
  // Reading the value directly also demands that the draft was accepted; a refused one would throw
  // here and fail the test.
  auto saved = std::get<WidgetTargetValue>(validateWidgetTarget(d));
  EXPECT_EQ(saved.logicalId, QStringLiteral("holdings-1"));
  EXPECT_EQ(saved.subjectKey, QStringLiteral("asset-7"));
  EXPECT_EQ(saved.targetKey, QStringLiteral("takeProfit"));
  EXPECT_EQ(saved.value, Decimal(1000));
  EXPECT_EQ(saved.currency, QStringLiteral("USD"));
  // The same draft goes on with " usd " still in its currency field. A ratio needs no currency, so
  // the typed text is dropped instead of stored.
  d.valueKind = QStringLiteral("ratio");
  d.valueText = QStringLiteral("0.25");
  d.selectedSubject = kManualChoice.toString();
  d.subjectText = QStringLiteral("__manual__");  // never stored as a subject
  saved = std::get<WidgetTargetValue>(validateWidgetTarget(d));
  EXPECT_EQ(saved.currency, std::nullopt);
  EXPECT_EQ(saved.subjectKey, QString());
}

// --- on screen ----------------------------------------------------------

constexpr const char* kLoggingHost = R"(
import QtQuick
import Cindral.Widgets
import "qrc:/cindral/features/settings/presentation"
Item {
    id: host
    property var viewModel
    AppGroupedSection {
        y: 16
        width: host.width
        LoggingSettingsSection { width: parent.width; viewModel: host.viewModel }
    }
}
)";

// Holds one window and engine for a whole test. A test calls show for the look, load for a page,
// then find or screenshot; the view models it passes in stay its own and must outlive the page.
class SettingsPagesScreenTest : public ::testing::Test {
 protected:
  void show(const char* locale, bool dark) {
    ensureL10n(locale);
    ThemeModel::instance()->setTheme(AppTheme::fallback(dark ? Brightness::dark : Brightness::light), false);
    window.resize(420, 640);
    window.setColor(dark ? QColor(0x12, 0x12, 0x14) : QColor(0xf4, 0xf4, 0xf6));
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  }
  // Loads a page from url or, when inlineQml is given, compiles that text; url then serves as the
  // document's name and base for relative paths, and nothing is read from it. On failure it
  // records the reason and returns null.
  QQuickItem* load(const QString& url, const QVariantMap& props, const char* inlineQml = nullptr) {
    component = std::make_unique<QQmlComponent>(&engine);
    if (inlineQml) {
      component->setData(inlineQml, QUrl(url));
    } else {
      component->loadUrl(QUrl(url));
    }
    if (!component->isReady()) {
      ADD_FAILURE() << component->errorString().toStdString();
      return nullptr;
    }
    // The new page is built before reset deletes the old one, so both exist for a moment and the
    // old page's view model must still be alive.
    object.reset(component->createWithInitialProperties(props));
    auto* item = qobject_cast<QQuickItem*>(object.get());
    if (!item) ADD_FAILURE() << component->errorString().toStdString();
    if (item) {
      item->setParentItem(window.contentItem());
      item->setSize(window.size());
    }
    return item;
  }
  // Gives posted events, bindings and short transitions time to finish before a test looks at the
  // window.
  void settle() {
    for (int i = 0; i < 5; ++i) QCoreApplication::processEvents();
    QTest::qWait(60);
  }
  void screenshot(const QString& name) {
    settle();
    QDir().mkpath(QStringLiteral(CINDRAL_SCREENSHOT_DIR));
    window.grabWindow().save(QStringLiteral(CINDRAL_SCREENSHOT_DIR "/") + name + QStringLiteral(".png"));
  }
  // By the visual tree: list delegates are not QObject children of the page.
  static QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (item->objectName() == name) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* hit = findIn(child, name)) return hit;
    }
    return nullptr;
  }
  // Tries the visual tree first, then the QObject tree for items that hang below the content item
  // by ownership alone.
  QQuickItem* find(const char* name) {
    if (auto* hit = findIn(window.contentItem(), QString::fromLatin1(name))) return hit;
    return window.contentItem()->findChild<QQuickItem*>(QString::fromLatin1(name));
  }

  QQmlEngine engine;
  QQuickWindow window;
  std::unique_ptr<QQmlComponent> component;
  // Comes after the component, window and engine, so the page is destroyed before any of them.
  std::unique_ptr<QObject> object;
};

TEST_F(SettingsPagesScreenTest, DeveloperPinDialogTypesDigitsOnlyAndAnswers) {
  for (auto [locale, dark] : {std::pair{"en", false}, std::pair{"zh", true}}) {
    SCOPED_TRACE(locale);
    show(locale, dark);
    bool answer = false;
    bool done = false;
    // Takes what it needs as parameters, which the coroutine keeps across the wait. The two
    // references point to this pass's locals and are written when the dialog answers.
    auto run = [](QQmlEngine& e, QQuickItem* parent, bool& out, bool& finished) -> QCoro::Task<void> {
      try {
        out = co_await showDeveloperPinDialog(e, parent, QStringLiteral("5831"));
      } catch (const std::exception& error) {
        // An exception becomes a test failure, and finished is set either way, so the wait for
        // done below also ends after an error.
        ADD_FAILURE() << error.what();
      }
      finished = true;
    };
    // The coroutine starts at once and runs up to its first wait, then goes on through the event
    // loop. The returned task is not kept; done tells when it has ended.
    run(engine, window.contentItem(), answer, done);
    QTest::qWait(300);
    QQuickItem* field = find("developerPinField");
    ASSERT_TRUE(field);
    // Key clicks go to the item with focus, so typing earlier would lose characters.
    QTRY_VERIFY(field->hasActiveFocus());
    // The letter is dropped, leaving three digits, so Return below submits a wrong PIN and brings
    // up the error.
    for (char c : std::string("58a3")) QTest::keyClick(&window, c);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("583"));
    QTest::keyClick(&window, Qt::Key_Return);
    settle();
    ASSERT_TRUE(find("developerPinError"));
    EXPECT_TRUE(find("developerPinError")->isVisible());
    screenshot(QStringLiteral("developer_pin_%1_%2").arg(QLatin1String(locale), dark ? u"dark" : u"light"));
    // A wrong PIN leaves the dialog open and the coroutine waiting; the same field is typed into
    // again below.
    EXPECT_FALSE(done);
    // The field still holds 583: the 1 completes the PIN and the 9 finds no room.
    for (char c : std::string("19")) QTest::keyClick(&window, c);  // at most four digits
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("5831"));
    QTest::keyClick(&window, Qt::Key_Return);
    QTRY_VERIFY(done);
    EXPECT_TRUE(answer);
    // Lets the closed dialog leave the window before the next pass looks for items with the same
    // names.
    settle();
  }
}

TEST_F(SettingsPagesScreenTest, ProfilesAndLoggingPagesBuild) {
  for (auto [locale, dark] : {std::pair{"en", false}, std::pair{"en", true}, std::pair{"zh", false},
                              std::pair{"zh", true}}) {
    SCOPED_TRACE(locale);
    show(locale, dark);
    const QString suffix = QStringLiteral("%1_%2").arg(QLatin1String(locale), dark ? u"dark" : u"light");
    auto store = std::make_shared<InMemoryPreferencesStore>();
    auto prefs = loadPrefs(store);
    waitTask(prefs->createProfile(QStringLiteral("work")));
    waitTask(prefs->createProfile(QStringLiteral("trip 2026")));
    ProfilesViewModel profiles(prefs);
    ASSERT_TRUE(load(QStringLiteral("qrc:/cindral/features/settings/presentation/ProfilesPage.qml"),
                     {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&profiles)}}));
    settle();
    // The work profile was created but not switched to, so its row is deletable and has the
    // control.
    EXPECT_TRUE(find("profilesDelete_work"));
    screenshot(QStringLiteral("profiles_") + suffix);

    ProviderContainer scope({preferencesServiceProvider.overrideWithValue(prefs)});
    LoggingSettingsViewModel logging(scope);
    ASSERT_TRUE(load(QStringLiteral("qrc:/settings_test/LoggingHost.qml"),
                     {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&logging)}}, kLoggingHost));
    screenshot(QStringLiteral("logging_") + suffix);

    auto history = std::make_shared<LogHistory>();
    // Fixed times, one second apart from 9:00:00 to 9:00:02, keep the pictures the same on
    // whatever day the test runs.
    for (int i = 0; i < 3; ++i) {
      HistoryEntry e;
      e.message = QStringLiteral("同步完成 | 条数=%1").arg(i);
      e.title = QStringLiteral("info · 同步");
      e.time = QDateTime(QDate(2026, 3, 1), QTime(9, 0, i));
      history->add(e);
    }
    LogHistoryModel logs(history);
    cindral::testing::checkModel(&logs);
    ASSERT_TRUE(load(QStringLiteral("qrc:/cindral/features/settings/presentation/LogsPage.qml"),
                     {{QStringLiteral("viewModel"), QVariant::fromValue<QObject*>(&logs)}}));
    screenshot(QStringLiteral("logs_") + suffix);
    // The page still points to logs, which ends with this pass, so it is removed first.
    object.reset();
  }
}

}  // namespace
}  // namespace cindral
