// A page that a later step builds: its title, and a plain note that it is
// not there yet.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import Cindral.L10n
import Cindral.Widgets

AppPage {
    id: page

    property string pageKey
    property string titleKey
    property int tabNumber: 0

    objectName: "placeholder:" + pageKey
    pageTitle: {
        if (tabNumber === 1) return L10n.navCustom1
        if (tabNumber === 2) return L10n.navCustom2
        if (tabNumber === 3) return L10n.navCustom3
        const t = titleKey.length > 0 ? L10n[titleKey] : undefined
        return t !== undefined ? t : ""
    }
    showBack: StackView.index > 0
    onBackRequested: appRouter.pop()

    EmptyState {
        anchors.fill: parent
        icon: "construction"
    }
}
