.pragma library
// The market colour of a gain tone (-1 down, 0 neutral, 1 up).
function color(theme, tone) {
    return tone > 0 ? theme.marketUp : tone < 0 ? theme.marketDown : theme.marketNeutral
}
