/*
 * Makes the shared widgets available to QML as "Cindral.Widgets" 1.0, along with the theme and
 * translation singletons. Later calls return at once, so several callers may ask for it.
 */
#include "core/widgets/widgets_qml.h"

#include <QQmlEngine>
#include <QUrl>

#include "l10n/generated/l10n_object.h"

namespace cindral {

void registerThemeQmlTypes();

void registerWidgetQmlTypes() {
  static bool done = false;
  if (done) return;
  done = true;
  registerThemeQmlTypes();
  registerL10nQmlSingleton();
  const char* uri = "Cindral.Widgets";
  const QString base = QStringLiteral("qrc:/cindral/core/widgets/");
  for (const char* name : {"AppPage", "FloatingNavInset", "AsyncValueView", "EmptyState", "ErrorState", "StateMessage",
                           "AppGroupedSection", "AppSectionHeader", "AppGroupDivider", "CompactSwitch", "AppIcon",
                           "AppOverlayHost", "ConfirmDialog", "DialogFooter", "AppMenu", "AppSwitch", "SupportEmailDialog", "AppCard", "AccentCard", "IncompleteMark", "AppListRowCard",
                           "AppListView", "AppTextField", "AppButton", "AppDialog", "AppComboBox", "AppDatePicker",
                           "AppDateRangePicker", "AppBusyIndicator", "PageBridgeConnections"}) {
    // The name serves as both QML type and file name: "AppCard" loads
    // qrc:/cindral/core/widgets/AppCard.qml, so renaming a file means changing its entry here.
    qmlRegisterType(QUrl(base + QLatin1String(name) + QStringLiteral(".qml")), uri, 1, 0, name);
  }
  for (const char* name : {"AppToast", "AppSnackbar", "AppDialogs"}) {
    // These come from the singletons/ subfolder, and QML creates one instance of each per engine.
    qmlRegisterSingletonType(QUrl(base + QStringLiteral("singletons/") + QLatin1String(name) + QStringLiteral(".qml")),
                             uri, 1, 0, name);
  }
}

}  // namespace cindral
