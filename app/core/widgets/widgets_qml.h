#pragma once
// The shared page components as the QML module "Cindral.Widgets" 1.0:
// AppPage, FloatingNavInset, AsyncValueView, EmptyState, ErrorState,
// StateMessage, AppGroupedSection, AppSectionHeader, AppGroupDivider,
// CompactSwitch, AppIcon, AppOverlayHost, ConfirmDialog,
// SupportEmailDialog, AppCard, AccentCard, AppTextField, AppButton, AppDialog, AppComboBox, AppBusyIndicator, and the singletons AppToast, AppSnackbar, AppDialogs.

namespace cindral {

// Once per process; also registers the Theme singleton they read.
void registerWidgetQmlTypes();

}  // namespace cindral
