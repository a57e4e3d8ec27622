#pragma once

// What the user sees of a text that Qt's widgets interpret: a label's text as it renders (as
// markup where the label takes it for markup), the tooltip on screen, and the text of a menu
// item, a button or a tab with its mnemonic markers read.

#include <QApplication>
#include <QHelpEvent>
#include <QKeySequence>
#include <QLabel>
#include <QString>
#include <QTextDocument>
#include <QTest>
#include <QToolTip>
#include <QWidget>

namespace ShownOnScreen
{

// The characters a label shows: its text, or what its text renders to as markup when the label
// reads it so (Qt::RichText, or Qt::AutoText for a text that Qt::mightBeRichText takes for HTML).
inline QString label(const QLabel *label)
{
    const QString text = label->text();
    QTextDocument document;
    switch (label->textFormat()) {
    case Qt::PlainText:
        return text;
    case Qt::MarkdownText:
        document.setMarkdown(text);
        return document.toPlainText();
    case Qt::AutoText:
        if (!Qt::mightBeRichText(text))
            return text;
        break;
    case Qt::RichText:
        break;
    }
    document.setHtml(text);
    return document.toPlainText();
}

// The tooltip on screen now (Qt's own tooltip label), as label() reads it; empty when none is
// shown.
inline QString toolTip()
{
    if (!QToolTip::isVisible())
        return {};
    const QList<QWidget *> windows = QApplication::topLevelWidgets();
    for (const QWidget *window : windows) {
        if (window->inherits("QTipLabel") && window->isVisible())
            return label(static_cast<const QLabel *>(window));
    }
    return {};
}

// Shows the tooltip of `widget` at `position` (in its coordinates) as a pointer resting there
// would, and returns what is on screen then: a tip shown before is gone first, so that a widget
// that shows none reads as empty.
inline QString toolTipOf(QWidget *widget, const QPoint &position)
{
    QToolTip::hideText();
    if (!QTest::qWaitFor([] { return !QToolTip::isVisible(); }))
        return QStringLiteral("(the tip shown before stays)");
    QHelpEvent rest(QEvent::ToolTip, position, widget->mapToGlobal(position));
    QApplication::sendEvent(widget, &rest);
    return toolTip();
}

// The characters a menu item, a button, a check box or a tab shows for its text: a single "&"
// marks the letter after it and is not drawn, "&&" is one "&".
inline QString mnemonicText(const QString &text)
{
    QString shown;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) == u'&' && i + 1 < text.size())
            ++i;
        shown.append(text.at(i));
    }
    return shown;
}

// The Alt key the text binds (Alt and the letter after a single "&"); empty for none.
inline QKeySequence mnemonicKey(const QString &text)
{
    return QKeySequence::mnemonic(text);
}

} // namespace ShownOnScreen
