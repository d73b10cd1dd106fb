// The holdings weight widget's editor (the shared holdings editor body).
import QtQuick

HoldingsWidgetEditorBody {
    objectName: "HoldingsWeightWidgetEditorPage"
}
