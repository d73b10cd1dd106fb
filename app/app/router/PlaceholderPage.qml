// A route without a page of its own: its title and the screens reached
// from it, so every screen stays reachable through it.
import QtQuick
import QtQuick.Controls
import QtQuick.Controls.Material
import QtQuick.Layouts
import Cindral.L10n
import Cindral.Theme
import Cindral.Widgets

AppPage {
    id: page

    property string pageKey
    property string titleKey
    property int tabNumber: 0
    // The route pattern this page stands for.
    property string routePath
    readonly property var links: appRouter && routePath.length > 0 ? appRouter.linksFrom(routePath) : []

    function titleFor(key, fallback) {
        const t = key && key.length > 0 ? L10n[key] : undefined
        return t !== undefined && t.length > 0 ? t : fallback
    }

    objectName: "placeholder:" + pageKey
    pageTitle: {
        if (tabNumber === 1) return L10n.navCustom1
        if (tabNumber === 2) return L10n.navCustom2
        if (tabNumber === 3) return L10n.navCustom3
        return titleFor(titleKey, "")
    }
    // Above a stack's root, and on every full-screen page (they lie over
    // the shell, which has no other way back).
    showBack: StackView.index > 0 || (StackView.view !== null && StackView.view.stackIndex === -1)
    onBackRequested: appRouter.pop()

    ColumnLayout {
        anchors.fill: parent
        spacing: 0

        EmptyState {
            Layout.fillWidth: true
            Layout.preferredHeight: page.links.length > 0 ? 220 : -1
            Layout.fillHeight: page.links.length === 0
            icon: "construction"
            interactive: false
        }

        Rectangle {
            Layout.fillWidth: true
            Layout.maximumWidth: 720
            Layout.leftMargin: 16
            Layout.rightMargin: 16
            Layout.bottomMargin: 104
            Layout.alignment: Qt.AlignHCenter
            Layout.preferredHeight: Math.min(linkList.contentHeight + 8, page.height - 300)
            visible: page.links.length > 0
            radius: 12
            color: Theme.surface
            clip: true
        AppListView {
            id: linkList
            anchors.fill: parent
            anchors.margins: 4
            objectName: "placeholderLinks"
            clip: true
            model: page.links
            spacing: 2
            delegate: ItemDelegate {
                required property var modelData
                width: ListView.view.width
                text: page.titleFor(modelData.titleKey, modelData.location)
                Accessible.name: text
                contentItem: RowLayout {
                    spacing: 12
                    Label {
                        Layout.fillWidth: true
                        text: page.titleFor(modelData.titleKey, modelData.location)
                        textFormat: Text.PlainText
                        elide: Text.ElideRight
                        color: Theme.onSurface
                    }
                    Label {
                        text: modelData.location
                        textFormat: Text.PlainText
                        font.pixelSize: 12
                        color: Theme.onSurfaceVariant
                    }
                    AppIcon { name: "chevron_right"; size: 20; color: Theme.onSurfaceVariant }
                }
                onClicked: appRouter.push(modelData.location)
            }
        }
        }
        Item { Layout.fillHeight: true; visible: page.links.length > 0 }
    }
}
