#include "FileOutlineView.h"

#include "model/Theme.h"

#include <QKeyEvent>

FileOutlineView::FileOutlineView(QWidget *parent)
    : QTreeView(parent)
{
    applyTheme();
}

void FileOutlineView::applyTheme()
{
    QPalette palette = this->palette();
    const QColor accent = Theme::shared()->accentColor();
    for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive})
        palette.setColor(group, QPalette::Highlight, accent);
    setPalette(palette);
}

bool FileOutlineView::event(QEvent *event)
{
    // Tab goes to the window's next pane, not along the focus chain.
    if (event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Tab && key->modifiers() == Qt::NoModifier) {
            if (onKeyDown && onKeyDown(key))
                return true;
            if (onTab) {
                onTab();
                return true;
            }
        }
    }
    return QTreeView::event(event);
}

void FileOutlineView::keyPressEvent(QKeyEvent *event)
{
    if (onKeyDown && onKeyDown(event))
        return;
    const bool plain = event->modifiers() == Qt::NoModifier || event->modifiers() == Qt::KeypadModifier;
    if (plain && (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) && onReturn) {
        onReturn();
        return;
    }
    if (plain && event->key() == Qt::Key_Space && onSpace) {
        onSpace();
        return;
    }
    QTreeView::keyPressEvent(event);
}

void FileOutlineView::focusInEvent(QFocusEvent *event)
{
    QTreeView::focusInEvent(event);
    if (onFocus)
        onFocus();
}
