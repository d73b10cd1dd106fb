.pragma library
// The market colour of a gain tone (-1 down, 0 neutral, 1 up), as text: the
// text tones read at 4.5:1 where the chart tones would not.
function color(theme, tone) {
    return tone > 0 ? theme.marketUpText : tone < 0 ? theme.marketDownText : theme.marketNeutralText
}
