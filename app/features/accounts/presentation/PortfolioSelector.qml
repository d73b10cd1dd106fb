// A compact drop-down of all portfolios with a first choice for all of them;
// the host page hands in its PortfolioSelectorViewModel as `selectorModel`.
import QtQuick
import QtQuick.Controls
import Cindral.L10n
import Cindral.Widgets

AppComboBox {
    id: selector

    property var selectorModel: null

    objectName: "PortfolioSelector"
    flat: true
    Accessible.name: L10n.portfolioAll
    model: selector.selectorModel ? selector.selectorModel.labels : []
    currentIndex: selector.selectorModel ? selector.selectorModel.currentIndex : 0
    displayText: currentIndex < 0 ? "" : currentText
    onActivated: index => selector.selectorModel.choose(index)
}
