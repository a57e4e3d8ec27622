#pragma once

// What a list row draws of its own, under its cells: the selection, in the theme's accent colour.
// A row is emphasized while its list has the keyboard focus in the active window; only then is
// its selection opaque and do its texts take their light-on-dark form. Made anew for every row
// drawn; it reads the theme when it draws. Main thread only.

#include <QColor>

class QPainter;
class QRect;
class QWidget;

class ThemedRowView
{
public:
    enum class HighlightStyle
    {
        none, // the list shows no selection
        regular,
    };

    enum class BackgroundStyle
    {
        normal,
        emphasized, // texts drawn light on the opaque selection
    };

    ThemedRowView(bool isSelected, bool isEmphasized,
                  HighlightStyle style = HighlightStyle::regular);

    // Whether the rows of `list` are emphasized: the list has the focus in the active window.
    static bool isEmphasized(const QWidget *list);

    // Fills the row's bounds, inset by 4 left and right and 1 above and below, as a rectangle
    // with corners of radius 5; nothing when the row is not selected or shows no selection.
    void drawSelection(QPainter *painter, const QRect &bounds) const;
    BackgroundStyle interiorBackgroundStyle() const;
    // The accent colour, at alpha 0.22 when the row is not emphasized.
    QColor selectionColor() const;

private:
    bool m_isSelected;
    bool m_isEmphasized;
    HighlightStyle m_style;
};
