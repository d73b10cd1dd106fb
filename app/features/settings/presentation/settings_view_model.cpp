/*
 * Builds the rows of the settings page from watched providers and turns taps, switches and dialog
 * choices into calls on the controllers owning those settings. A provider change refreshes a
 * cached field where there is one, then emits sectionsChanged so that the page reads sections()
 * again. A tapped key leads through tapRow() to a route, a dialog or a coroutine; a dialog's
 * answer returns as an index into the list options() gave. The coroutines may outlast the page, so
 * they keep a QPointer to the model and test it after waiting.
 */
#include "features/settings/presentation/settings_view_model.h"

#include <QVariantMap>

#include <algorithm>

#include "core/lock/app_lock_controller.h"
#include "core/theme/app_theme.h"
#include "core/config/config_providers.h"
#include "core/exposure/feature_exposure_controller.h"
#include "core/finance_settings/finance_settings.h"
#include "core/localization/locale_controller.h"
#include "core/localization/locale_mode_label.h"
#include "core/logging/logging_providers.h"
#include "core/providers/providers.h"
#include "core/security/security_providers.h"
#include "features/mail/data/mail_unread.h"
#include "features/mail/domain/mail_strings.h"
#include "features/portfolio/domain/kernel/kernel_time.h"
#include "core/app_preferences/app_preference_repository.h"
#include "l10n/generated/app_localizations.h"
#include "l10n/generated/l10n_object.h"

#ifndef CINDRAL_SUPPORT_EMAIL
// A build may define its own value, which has to be a plain string literal because QStringLiteral
// is applied to it at compile time.
#define CINDRAL_SUPPORT_EMAIL "support@cindral.app"
#endif

namespace cindral {

QString configuredSupportEmail() { return QStringLiteral(CINDRAL_SUPPORT_EMAIL); }

namespace {

// The order is the order shown in the dialog, and the code doubles as the label: chooseOption()
// stores the label text itself, so a translated or decorated label here would end up as the
// currency.
const QStringList kBaseCurrencies{"USD", "HKD", "CNY", "EUR", "GBP", "JPY", "TWD", "KRW", "SGD", "AUD", "CAD"};
// This array and the next are indexed by the dialog's answer, with options() listing them in the
// same order. Index 1 for "theme" is therefore light, and index 1 for "marketColor" is
// redUpGreenDown.
constexpr std::array kThemeModes{ThemeMode::system, ThemeMode::light, ThemeMode::dark};
constexpr std::array kConventions{MarketColorConvention::greenUpRedDown, MarketColorConvention::redUpGreenDown};

QString conventionLabel(MarketColorConvention c) {
  const auto& t = AppLocalizations::of();
  return c == MarketColorConvention::redUpGreenDown ? t.settingsMarketColorRedUpGreenDown()
                                                    : t.settingsMarketColorGreenUpRedDown();
}

// An immediate lock has its own wording, so the seconds text is used only for the other timeouts.
QString timeoutLabel(AppLockTimeout timeout) {
  const auto& t = AppLocalizations::of();
  return timeout == AppLockTimeout::immediately ? t.settingsLockTimeoutImmediate()
                                                : t.settingsLockTimeoutSeconds(appLockTimeoutSeconds(timeout));
}

// Fills every field the page expects, so later code only overrides what differs. The chevron
// follows from kind: the default "link" gives true, while "action", "switch" and "market" give
// false.
QVariantMap row(const char* key, QString title, QString subtitle, const char* icon, const char* kind = "link") {
  return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                     {QStringLiteral("title"), std::move(title)},
                     {QStringLiteral("subtitle"), std::move(subtitle)},
                     {QStringLiteral("icon"), QString::fromLatin1(icon)},
                     {QStringLiteral("kind"), QString::fromLatin1(kind)},
                     {QStringLiteral("checked"), false},
                     {QStringLiteral("badge"), 0},
                     {QStringLiteral("chevron"), QStringLiteral("link") == QLatin1String(kind)}};
}

QVariantMap switchRow(const char* key, QString title, QString subtitle, const char* icon, bool checked) {
  QVariantMap r = row(key, std::move(title), std::move(subtitle), icon, "switch");
  r[QStringLiteral("checked")] = checked;
  return r;
}

QVariantMap section(const char* key, QString title, QVariantList rows) {
  return QVariantMap{{QStringLiteral("key"), QString::fromLatin1(key)},
                     {QStringLiteral("title"), std::move(title)},
                     {QStringLiteral("rows"), std::move(rows)}};
}

// Ties a row key to its location. A row of kind "link" needs an entry here under the same key, or
// tapping it falls through tapRow() without effect.
struct LinkRow {
  const char* key;
  const char* route;
};
// Where the navigating rows lead.
constexpr std::array kRoutes{
    LinkRow{"accounts", "/settings/accounts"},
    LinkRow{"portfolios", "/settings/portfolios"},
    LinkRow{"platforms", "/settings/platforms"},
    LinkRow{"assets", "/settings/assets"},
    LinkRow{"taxonomy", "/settings/taxonomy"},
    LinkRow{"dataSync", "/settings/data-sync"},
    LinkRow{"import", "/transactions/import"},
    LinkRow{"widgetTargetGroups", "/settings/widget-target-groups"},
    LinkRow{"mail", "/settings/mail"},
    LinkRow{"export", "/settings/export"},
    LinkRow{"navigation", "/settings/navigation"},
    LinkRow{"accountLogin", "/settings/sync"},
};

// The default clock for the tap gesture. A steady clock does not jump when the system time is
// changed, so the spacing between taps stays meaningful; a caller can pass its own clock to
// control it.
std::chrono::microseconds steadyNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now().time_since_epoch());
}

}  // namespace

SettingsViewModel::SettingsViewModel(ProviderContainer& scope, std::shared_ptr<SettingsDialogs> dialogs,
                                     MonotonicClock clock, QObject* parent)
    : QObject(parent), scope_(scope), dialogs_(std::move(dialogs)), clock_(clock ? std::move(clock) : steadyNow) {
  // Subscribes to one provider and keeps the subscription for the model's lifetime. With
  // fireImmediately the callback also runs for the present value, so cached fields can be filled
  // before the constructor returns.
  auto listen = [this](const auto& provider, auto onValue) {
    subs_.push_back(std::make_unique<ProviderSubscription>(scope_.listen(
        provider,
        [this, onValue](const auto& value) {
          // The cached field is updated before the signal, since a handler may call sections() at
          // once and would otherwise read the old value.
          onValue(value);
          emit sectionsChanged();
        },
        {.fireImmediately = true})));
  };
  // For providers that sections() reads directly from the scope: no copy is kept, and the change
  // only has to trigger a new read.
  auto ignore = [](const auto&) {};
  listen(localeControllerProvider, ignore);
  listen(themeModeControllerProvider, ignore);
  listen(marketColorConventionProvider, ignore);
  listen(appLockControllerProvider, ignore);
  listen(screenProtectionControllerProvider, ignore);
  listen(accessPolicyProvider, ignore);
  listen(appInfoProvider, [this](const AsyncValue<AppInfo>& v) {
    if (const AppInfo* info = v.valueOrNull()) version_ = info->displayVersion();
  });
  // While the value is loading or has failed without one, valueOrNull() gives null and the
  // previous text stays, at first the default "USD". The timezone, version and privacy callbacks
  // work the same way.
  listen(baseCurrencyProvider, [this](const AsyncValue<QString>& v) {
    if (const QString* code = v.valueOrNull()) baseCurrency_ = *code;
  });
  listen(timezoneProvider, [this](const AsyncValue<QString>& v) {
    if (const QString* zone = v.valueOrNull()) timezone_ = *zone;
  });
  listen(privacyModeProvider, [this](const AsyncValue<bool>& v) {
    if (const bool* on = v.valueOrNull()) privacy_ = *on;
  });
  // Before the first poll there is no count, which is shown as zero.
  listen(mailUnreadProvider, [this](const MailUnreadState& s) { unread_ = s.poll ? s.poll->unreadCount : 0; });
  // Titles and subtitles are translated inside sections(), so a language change needs a rebuild
  // even when no setting changed.
  connect(L10n::instance(), &L10n::localeChanged, this, &SettingsViewModel::sectionsChanged);
}

// Defined here because the header only forward-declares ProviderSubscription, and deleting the
// pointers in subs_ needs the complete type.
SettingsViewModel::~SettingsViewModel() = default;

QString SettingsViewModel::versionText() const {
  return AppLocalizations::of().settingsVersion(version_.isEmpty() ? QStringLiteral("-") : version_);
}

// Builds the whole list afresh on each call, mixing cached fields with values read from the scope
// at that moment. Nothing is stored, so a change becomes visible only when sectionsChanged makes
// the page ask again.
QVariantList SettingsViewModel::sections() const {
  const auto& t = AppLocalizations::of();
  const AccessPolicy policy = scope_.read(accessPolicyProvider);
  const AppLockState lock = scope_.read(appLockControllerProvider);
  const auto convention = scope_.read(marketColorConventionProvider).valueOrNull();
  const QString dot = QStringLiteral(" · ");

  // Portfolios have no other way in: the row sits beside the accounts they group.
  QVariantList finance{row("accounts", t.accountsTitle(), t.settingsAccountsSubtitle(), "account_balance"),
                       row("portfolios", t.portfoliosTitle(), QString(), "folder_special")};
  // Rows for experimental features appear only when the access policy shows them; since that
  // policy is watched, they come and go while the page is open.
  if (policy.canSeeFeature(QStringLiteral("experimental.platformManagement")))
    finance << row("platforms", t.platformsTitle(), t.settingsPlatformsSubtitle(), "business");
  if (policy.canSeeFeature(QStringLiteral("experimental.assetClassification")))
    finance << row("assets", t.assetsProfileTitle(), t.assetsProfileSubtitle(), "category");
  if (policy.canSeeFeature(QStringLiteral("experimental.taxonomyManagement")))
    finance << row("taxonomy", t.taxonomyTitle(), t.settingsTaxonomiesSubtitle(), "account_tree");
  // The current value leads the subtitle: with "USD" cached the row reads "USD · " followed by the
  // fixed description.
  finance << row("baseCurrency", t.settingsBaseCurrency(), baseCurrency_ + dot + t.settingsBaseCurrencySubtitle(),
                 "currency_exchange", "action");
  finance << row("timezone", t.settingsTimezone(), timezone_ + dot + t.settingsTimezoneSubtitle(), "schedule",
                 "action");

  QVariantMap mail = row("mail", t.mailTitle(), MailStrings::of().subtitle(), "mail");
  // A negative count is shown as 0, the same value a row without a badge carries.
  mail[QStringLiteral("badge")] = unread_ > 0 ? unread_ : 0;
  QVariantList data{row("dataSync", t.dashboardDataSyncWidgetTitle(), t.dataSyncSubtitle(), "sync"),
                    row("import", t.importTitle(), t.activityImportSubtitle(), "upload_file"),
                    row("widgetTargetGroups", t.widgetTargetGroup(), t.widgetTargetGroupSubtitle(), "track_changes"),
                    mail};
  if (policy.canSeeFeature(QStringLiteral("experimental.dataExport")))
    data << row("export", t.settingsExportBackup(), t.settingsExportBackupSubtitle(), "backup");

  // With no stored convention available the row shows green up, red down. options() uses the same
  // fallback, which keeps the row and the selected entry of the dialog in agreement.
  QVariantMap market = row("marketColor", t.settingsMarketColor(),
                           conventionLabel(convention ? *convention : MarketColorConvention::greenUpRedDown),
                           "candlestick_chart", "market");
  QVariantList appearance{
      row("language", t.settingsLanguage(), localeModeLabel(t, scope_.read(localeControllerProvider)), "language",
          "action"),
      row("theme", t.settingsTheme(), themeModeLabel(t, scope_.read(themeModeControllerProvider)), "dark_mode",
          "action"),
      market,
      row("navigation", t.navigationSettingsTitle(), t.navigationSettingsSubtitle(), "view_carousel")};

  QVariantList security{row("accountLogin", t.settingsAccountLogin(), t.settingsAccountLoginSubtitle(), "login"),
                        switchRow("appLock", t.settingsAppLock(), t.settingsAppLockSubtitle(), "lock", lock.enabled)};
  // Timeout, PIN change and immediate locking make sense only with a lock in place, so these rows
  // exist only while it is enabled.
  if (lock.enabled) {
    security << row("lockTimeout", t.settingsLockTimeout(), timeoutLabel(lock.timeout), "timer", "action")
             << row("changePin", t.settingsChangePin(), QString(), "password", "action")
             << row("lockNow", t.settingsLockNow(), QString(), "lock_clock", "action");
  }
  security << switchRow("screenProtection", t.settingsScreenshotProtection(), t.settingsScreenshotProtectionSubtitle(),
                        "screenshot", scope_.read(screenProtectionControllerProvider))
           << switchRow("privacy", t.settingsPrivacyMode(), t.settingsPrivacyModeSubtitle(), "visibility_off",
                        privacy_);

  const QString environment = scope_.read(appEnvProvider).key();
  QVariantList about{row("about", t.settingsAbout(), QString(), "info", "action"),
                     row("version", versionText(), t.settingsEnvironment(environment), "tag", "action"),
                     row("feedback", t.supportFeedbackTitle(), t.supportFeedbackSubtitle(), "support_agent", "action")};

  return {section("finance", t.settingsFinance(), finance),
          section("data", t.dashboardDataSyncWidgetTitle(), data),
          section("appearance", t.settingsAppearance(), appearance),
          section("security", t.settingsSecurity(), security),
          section("about", t.settingsAbout(), about)};
}

QStringList SettingsViewModel::timeZones() const {
  // The zone database is read once per run.
  static const QStringList zones = [] {
    QStringList out;
    for (const std::string& z : kernel::availableTimeZones()) out << QString::fromStdString(z);
    // Keeps the first occurrence of a repeated name and leaves the order otherwise as delivered.
    out.removeDuplicates();
    return out;
  }();
  return zones;
}

// Routes are tried first, then the keys with special handling; an unknown key does nothing. For
// example, "import" pushes "/transactions/import", while "theme" asks the page to open a dialog.
void SettingsViewModel::tapRow(const QString& key) {
  for (const LinkRow& link : kRoutes) {
    if (key == QLatin1String(link.key)) {
      emit pushRequested(QString::fromLatin1(link.route));
      return;
    }
  }
  // These row keys are also the dialog names that dialogTitle() and chooseOption() compare
  // against, so renaming one means changing it in each place.
  if (key == u"baseCurrency" || key == u"timezone" || key == u"language" || key == u"theme" || key == u"marketColor" ||
      key == u"lockTimeout") {
    emit dialogRequested(key);
  } else if (key == u"changePin") {
    // The returned task is dropped: a QCoro task starts at once and runs on without its handle.
    // Going through reported() is what keeps its exceptions from vanishing.
    std::ignore = reported(changePin(), QStringLiteral("change PIN"));
  } else if (key == u"lockNow") {
    scope_.notifier(appLockControllerProvider)->lockNow();
  } else if (key == u"version") {
    std::ignore = reported(handleVersionTap(), QStringLiteral("developer unlock"));
  } else if (key == u"about") {
    emit aboutRequested();
  } else if (key == u"feedback") {
    emit supportRequested(configuredSupportEmail());
  }
}

// The app lock is not changed directly, because both directions first ask for a PIN. Its switch
// shows the lock's real state again once the flow has been cancelled or refused.
void SettingsViewModel::setSwitch(const QString& key, bool value) {
  if (key == u"appLock") {
    std::ignore = reported(toggleAppLock(value), QStringLiteral("app lock"));
  } else if (key == u"screenProtection") {
    // Not awaited: the service logs its own failures.
    std::ignore = scope_.notifier(screenProtectionControllerProvider)->setEnabled(value);
  } else if (key == u"privacy") {
    privacy_ = value;  // shown at once; the stored value follows
    emit sectionsChanged();
    std::ignore = scope_.read(privacyModeControllerProvider)->setEnabled(value);
  }
}

QString SettingsViewModel::dialogTitle(const QString& dialog) const {
  const auto& t = AppLocalizations::of();
  if (dialog == u"language") return t.settingsLanguage();
  if (dialog == u"theme") return t.settingsTheme();
  if (dialog == u"marketColor") return t.settingsMarketColor();
  if (dialog == u"lockTimeout") return t.settingsLockTimeout();
  if (dialog == u"baseCurrency") return t.settingsBaseCurrency();
  if (dialog == u"timezone") return t.settingsTimezone();
  return {};
}

// Gives the choices in the order chooseOption() expects. "timezone" yields an empty list here, as
// its names come from timeZones(). A stored currency outside the fixed list leaves no entry
// selected.
QVariantList SettingsViewModel::options(const QString& dialog) const {
  const auto& t = AppLocalizations::of();
  QVariantList out;
  auto add = [&out](const QString& label, bool selected) {
    out.append(QVariantMap{{QStringLiteral("label"), label}, {QStringLiteral("selected"), selected}});
  };
  if (dialog == u"language") {
    const AppLocaleMode current = scope_.read(localeControllerProvider);
    for (AppLocaleMode m : kAppLocaleModes) add(localeModeLabel(t, m), m == current);
  } else if (dialog == u"theme") {
    const ThemeMode current = scope_.read(themeModeControllerProvider);
    for (ThemeMode m : kThemeModes) add(themeModeLabel(t, m), m == current);
  } else if (dialog == u"marketColor") {
    const auto stored = scope_.read(marketColorConventionProvider).valueOrNull();
    const MarketColorConvention current = stored ? *stored : MarketColorConvention::greenUpRedDown;
    for (MarketColorConvention c : kConventions) add(conventionLabel(c), c == current);
  } else if (dialog == u"lockTimeout") {
    const AppLockTimeout current = scope_.read(appLockControllerProvider).timeout;
    for (AppLockTimeout a : kAppLockTimeouts) add(timeoutLabel(a), a == current);
  } else if (dialog == u"baseCurrency") {
    for (const QString& c : kBaseCurrencies) add(c, c == baseCurrency_);
  }
  return out;
}

// Maps the index back to the value options() listed at that place, waits for the owner to store it
// and then confirms. An unknown dialog or an index past the end changes nothing.
QCoro::Task<void> SettingsViewModel::chooseOption(QString dialog, int index) {
  QPointer<SettingsViewModel> self(this);
  const auto& t = AppLocalizations::of();
  // Must come before the casts below, where a negative index would turn into a huge unsigned one.
  if (index < 0) co_return;
  QString confirmation;
  if (dialog == u"language" && index < int(kAppLocaleModes.size())) {
    co_await scope_.notifier(localeControllerProvider)->setMode(kAppLocaleModes[std::size_t(index)]);
    confirmation = AppLocalizations::of().languageUpdated();  // in the new language
  } else if (dialog == u"theme" && index < int(kThemeModes.size())) {
    co_await scope_.notifier(themeModeControllerProvider)->setMode(kThemeModes[std::size_t(index)]);
    confirmation = t.themeUpdated();
  } else if (dialog == u"marketColor" && index < int(kConventions.size())) {
    co_await scope_.read(appPreferenceActionsProvider)->setMarketColorConvention(kConventions[std::size_t(index)]);
    confirmation = t.marketColorUpdated();
  } else if (dialog == u"lockTimeout" && index < int(kAppLockTimeouts.size())) {
    // Leaves the confirmation empty, so a new timeout is stored without a snackbar.
    co_await scope_.notifier(appLockControllerProvider)->setLockTimeout(kAppLockTimeouts[std::size_t(index)]);
  } else if (dialog == u"baseCurrency") {
    const QVariantList opts = options(dialog);
    // With eleven currencies the valid indexes are 0 to 10, so 10 stores "CAD" and 11 ends here.
    if (index >= opts.size()) co_return;
    co_await scope_.read(financeSettingsControllerProvider)
        ->setBaseCurrency(opts[index].toMap().value(QStringLiteral("label")).toString());
    confirmation = t.settingsCurrencyUpdated();
  } else {
    co_return;
  }
  // The page may have been closed during the wait; the setting is stored by then and only the
  // message is dropped.
  if (self && !confirmation.isEmpty()) emit self->snackbar(confirmation, false);
}

QCoro::Task<void> SettingsViewModel::setTimezone(QString name) {
  QPointer<SettingsViewModel> self(this);
  // Blank input ends the flow before anything is stored or confirmed.
  if (name.trimmed().isEmpty()) co_return;
  co_await scope_.read(financeSettingsControllerProvider)->setTimezone(name);
  if (self) emit self->snackbar(AppLocalizations::of().settingsTimezoneUpdated(), false);
}

// Awaits the flow and handles whatever it throws, including a missing window reported by the
// dialogs. A flow that succeeds returns inside the try block, so everything after it concerns
// failures only.
QCoro::Task<void> SettingsViewModel::reported(QCoro::Task<void> flow, QString action) {
  QPointer<SettingsViewModel> self(this);
  QString failure;
  try {
    co_await std::move(flow);
    co_return;
  } catch (const std::exception& e) {
    failure = QString::fromUtf8(e.what());
  } catch (...) {
    failure = QStringLiteral("unknown error");
  }
  // From here on members are used, which is allowed only while the model still exists.
  if (!self) co_return;
  // An exception from the logger is swallowed so that the switch is still reset and the user still
  // sees the error.
  try {
    scope_.read(taggedLoggerProvider(QStringLiteral("设置"))).error(QStringLiteral("settings: %1 failed").arg(action), failure);
  } catch (...) {
  }
  emit sectionsChanged();  // a switch falls back to the stored state
  emit snackbar(AppLocalizations::of().commonUnexpectedError(), true);
}

// Called after the controller has refused a PIN. A lockout takes precedence over the plain
// message, as the remaining seconds tell the user when trying again is worthwhile.
QString SettingsViewModel::pinErrorMessage() const {
  auto controller = scope_.notifier(appLockControllerProvider);
  if (controller->isLockedOut()) return AppLocalizations::of().pinLockedOut(controller->lockoutRemainingSeconds());
  return AppLocalizations::of().pinIncorrect();
}

// Enabling asks for a new PIN typed twice; disabling asks for the current one and leaves the
// decision to the controller.
QCoro::Task<void> SettingsViewModel::toggleAppLock(bool value) {
  QPointer<SettingsViewModel> self(this);
  const auto& t = AppLocalizations::of();
  // The local copy keeps the dialogs object alive while its coroutine is waiting, even if the
  // model is destroyed with the dialog open.
  auto dialogs = dialogs_;
  if (value) {
    const std::optional<QString> pin = co_await dialogs->pin(t.pinSetupTitle(), true);
    if (!self) co_return;
    if (!pin) {
      emit sectionsChanged();  // the switch falls back to the lock's state
      co_return;
    }
    co_await scope_.notifier(appLockControllerProvider)->enable(*pin);
    if (self) emit self->snackbar(AppLocalizations::of().pinSetSuccess(), false);
  } else {
    const std::optional<QString> pin = co_await dialogs->pin(t.pinEnterTitle(), false);
    if (!self) co_return;
    if (!pin) {
      emit sectionsChanged();
      co_return;
    }
    const bool ok = co_await scope_.notifier(appLockControllerProvider)->disableWithPin(*pin);
    if (!self) co_return;
    if (ok) {
      emit snackbar(AppLocalizations::of().pinRemovedSuccess(), false);
    } else {
      // The lock is still on after a refused PIN, so the rows are announced again to move the
      // switch back before the error appears.
      emit sectionsChanged();
      emit snackbar(pinErrorMessage(), true);
    }
  }
}

// Both PINs are collected before the controller is asked, so a wrong current PIN is reported only
// after the new one was entered. Cancelling either dialog leaves the old PIN in place, and no rows
// need refreshing because no switch moved.
QCoro::Task<void> SettingsViewModel::changePin() {
  QPointer<SettingsViewModel> self(this);
  auto dialogs = dialogs_;
  const std::optional<QString> current = co_await dialogs->pin(AppLocalizations::of().pinEnterTitle(), false);
  if (!self || !current) co_return;
  const std::optional<QString> next = co_await dialogs->pin(AppLocalizations::of().pinSetupTitle(), true);
  if (!self || !next) co_return;
  const bool ok = co_await scope_.notifier(appLockControllerProvider)->changePin(*current, *next);
  if (!self) co_return;
  if (ok) {
    emit snackbar(AppLocalizations::of().pinChangedSuccess(), false);
  } else {
    emit snackbar(pinErrorMessage(), true);
  }
}

// Each tap on the version row is passed to the gesture with the current time, and the flow goes on
// only when tap() returns true. The developer PIN comes next, and the page change is requested
// only after the unlock has completed.
QCoro::Task<void> SettingsViewModel::handleVersionTap() {
  QPointer<SettingsViewModel> self(this);
  if (!gesture_.tap(clock_())) co_return;
  auto dialogs = dialogs_;
  const bool unlocked = co_await dialogs->developerPin();
  if (!self || !unlocked) co_return;
  co_await scope_.notifier(featureExposureProvider)->unlockDeveloper();
  if (self) emit self->replaceRequested(QStringLiteral("/developer"));
}

}  // namespace cindral
