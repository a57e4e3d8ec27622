#pragma once

// Texts that come from outside (names of files, folders, tags, sections and applications, paths,
// titles built from them) as the surfaces that interpret text show them unchanged. Three kinds
// of surface read a text as more than its characters:
// - a label left at Qt::AutoText, and every tooltip, take a text that Qt::mightBeRichText judges
//   to be markup for HTML: "<b>x</b>.txt" shows as a bold "x.txt", "<img src=…>" as a picture;
// - a menu item (and a menu's title), a button, a check box and a tab take a single "&" for a
//   mnemonic marker: "a&b.txt" shows as "ab.txt" with the "b" underlined and binds Alt+B;
// - a window title takes "[*]" for the place of the modified mark and drops it.
// A label that shows such a text is plain (Qt::PlainText, or an ElidedLabel); the other surfaces
// are handed the text through here. Thread-safe.

#include <QString>

class QWidget;

namespace ShownText
{

// For a menu item, a menu's title, a button, a check box or a tab: every "&" doubled, so that
// each shows as itself and no letter becomes a shortcut.
QString menuText(const QString &text);

// For a tooltip (setToolTip, QToolTip::showText, an item's Qt::ToolTipRole): the text itself when
// a tooltip would show it as plain text anyway, else the same text escaped in HTML that keeps its
// spaces and line breaks, so that it shows as written.
QString toolTip(const QString &text);

// Gives `widget` the tooltip `text` as written. A widget's tooltip is also its description for a
// screen reader where it has none of its own: a tooltip escaped for the eye has the text itself
// for its description, so that the reader speaks the name, not its markup.
void setToolTip(QWidget *widget, const QString &text);

// What a tooltip given as `tip` reads on screen: the text itself, or what its markup shows.
QString toolTipText(const QString &tip);

// For a window title: each "[*]" written so that it shows as itself.
QString windowTitle(const QString &text);

} // namespace ShownText
