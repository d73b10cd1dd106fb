// The holdings detail widget's editor (the shared holdings editor body).
import QtQuick

HoldingsWidgetEditorBody {
    objectName: "HoldingsDetailWidgetEditorPage"
}
