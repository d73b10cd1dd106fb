// Every list of the program. A ListView keeps a highlight even without a
// highlight delegate (an empty item that follows the current row); it grows
// to the row's size and moves at 400 px/s, so each list that fills or
// changes its current row would redraw the window for seconds while nothing
// visible changes (measured by bench/window's page runs under Xvfb). Here it
// jumps at once.
import QtQuick

ListView {
    highlightMoveDuration: 0
    highlightResizeDuration: 0
}
