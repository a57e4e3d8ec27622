#pragma once

// One row of a context menu's tag submenu: a tri-state checkbox titled with the tag's last level,
// telling whether the given items carry the tag (or a tag below it), and the tag's colour dot.
// Clicking the box does not close the menu, so several tags can be set in one visit; each row
// follows only its own clicks until the menu is built again. Main thread only.

#include "tags/Tag.h"

#include <QList>
#include <QPixmap>
#include <QUrl>
#include <QWidget>

class QCheckBox;
class TagStore;

class TagCheckboxMenuView : public QWidget
{
    Q_OBJECT

public:
    TagCheckboxMenuView(const Tag &tag, const QList<QUrl> &urls, TagStore *store,
                        QWidget *parent = nullptr);

    QCheckBox *checkbox() const { return m_checkbox; }
    // The left inset of the checkbox: deeper tags stand further in.
    int indent() const { return m_indent; }

    // A circle of the colour text's colour (grey for a text that is no colour).
    static QPixmap tagDot(const QString &hex, int size);

    static constexpr int rowWidth = 240;
    static constexpr int rowHeight = 24;

private:
    void updateState();
    void toggle();

    Tag m_tag;
    QList<QUrl> m_urls;
    TagStore *m_store; // not owned
    QCheckBox *m_checkbox;
    int m_indent = 0;
};
