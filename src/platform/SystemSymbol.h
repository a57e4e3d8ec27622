#pragma once

// A named symbol image ("chevron.left", "star.fill") as toolbar and buttons show it: the icon
// theme's icon for that symbol when the theme has one, otherwise a drawn stand-in of the same
// shape, so a bare desktop without an icon theme still shows every symbol. Either is drawn each
// time it is shown, in the application palette's text colour as it is then (its disabled text
// colour when disabled, the highlighted text colour when selected), so symbols follow a change
// of the appearance. The name and the accessibility description travel with the image.

#include <QIcon>
#include <QString>

class SystemSymbol
{
public:
    SystemSymbol() = default;
    SystemSymbol(const QString &name, const QString &accessibilityDescription);

    bool isNull() const { return m_name.isEmpty(); }
    QString name() const { return m_name; }
    QString accessibilityDescription() const { return m_description; }
    QIcon icon() const { return m_icon; }

    // The theme icon name the symbol is looked up under; empty for symbols not in the table.
    static QString themeName(const QString &symbolName);
    // The drawn stand-in, in the palette's colours; a null icon for symbols it does not know.
    static QIcon drawnIcon(const QString &symbolName);

private:
    QString m_name;
    QString m_description;
    QIcon m_icon;
};
