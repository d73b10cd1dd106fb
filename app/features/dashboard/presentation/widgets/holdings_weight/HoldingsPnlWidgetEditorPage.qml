// The holdings profit-and-loss widget's editor (the shared holdings editor body).
import QtQuick

HoldingsWidgetEditorBody {
    objectName: "HoldingsPnlWidgetEditorPage"
}
