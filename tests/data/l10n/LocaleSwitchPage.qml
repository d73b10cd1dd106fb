import QtQuick
import Cindral.L10n

// A page that shows texts through the L10n singleton only by binding.
Item {
    width: 320
    height: 120

    property alias title: title.text
    property alias cursorLine: cursorLine.text
    property alias language: language.text
    property int cursor: 7

    Column {
        Text { id: title; text: L10n.commonConfirm }
        Text { id: cursorLine; text: L10n.fn.dataSyncLocalCursor(cursor) }
        Text { id: language; text: L10n.languageSystem + " (" + L10n.localeName + ")" }
    }

    function tryToOverwrite() { L10n.commonConfirm = "hacked" }
}
