#pragma once

// The tag editor: a small popup in which the user attaches tags to some items, takes them off
// again and creates new tags, all from one text field. What is typed filters the list (fuzzy
// matching, also against the romaji reading of Japanese names) and names a tag at the same time;
// Return acts on that name. Main thread only; every change goes to the store at once, and the
// rows redraw from the store whenever its tags or items change, wherever the change came from.
//
// The editor lives below the settings window, so "タグを管理…" reaches the tag manager through a
// hook that the settings library installs (setTagManagerOpener).

#include "tags/Tag.h"

#include <QHash>
#include <QList>
#include <QPointer>
#include <QUrl>
#include <QUuid>
#include <QWidget>

#include <functional>
#include <optional>

class QAbstractButton;
class QAbstractItemView;
class QLabel;
class QLineEdit;
class QVBoxLayout;
class TagStore;
class TagToggleRow;

class TagEditorView : public QWidget
{
    Q_OBJECT

public:
    // Where the popup points: a rectangle in the anchor widget's coordinates and the edge of it
    // the popup prefers to sit at (it moves to the other side when the screen has no room).
    struct Anchor
    {
        QRect rect;
        Qt::Edge edge = Qt::BottomEdge;
    };

    TagEditorView(const QList<QUrl> &urls, TagStore *store, QWidget *parent = nullptr);
    ~TagEditorView() override;

    // What the host does for "閉じる" / Escape and for "タグを管理…". By default the editor
    // closes its own window, and for the second also opens the tag manager.
    void setOnClose(std::function<void()> action);
    void setOnManage(std::function<void()> action);

    // Installed by the settings library: shows the settings window on its Tags tab.
    static void setTagManagerOpener(std::function<void()> opener);
    // Runs the opener; beeps and returns false when none is installed.
    static bool openTagManager();

    // The anchor of a pane's editor, in the coordinates of the outline's viewport: the first
    // selected row, popup below; without a selection a 2 by 2 point near the top middle of the
    // visible area, popup above.
    static Anchor anchor(const QAbstractItemView *outline);
    // Opens an editor for `urls` as a popup pointing at `anchor` within `anchorWidget`. The popup
    // closes when the user clicks outside it (not on the menu bar, whose menus open over it) and
    // deletes itself when closed.
    static TagEditorView *popUp(const QList<QUrl> &urls, TagStore *store, QWidget *anchorWidget,
                                const Anchor &anchor);

    const QList<QUrl> &urls() const { return m_urls; }
    QString query() const;
    QString headerText() const;
    // The listed rows in display order, and the create row (hidden while it has nothing to make).
    QList<TagToggleRow *> rows() const;
    QAbstractButton *createRow() const;
    QLineEdit *field() const { return m_field; }

protected:
    void showEvent(QShowEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    QList<Tag> filteredTags() const;
    std::optional<QString> newTagName() const;
    Qt::CheckState state(const Tag &tag) const;
    void toggle(const QUuid &id);
    void submit();
    void create(const QString &name);
    void setQuery(const QString &query);
    void refresh();

    const QList<QUrl> m_urls;
    QPointer<TagStore> m_store;
    std::function<void()> m_onClose;
    std::function<void()> m_onManage;

    QLabel *m_header = nullptr;
    QLineEdit *m_field = nullptr;
    QVBoxLayout *m_listLayout = nullptr;
    QAbstractButton *m_createRow = nullptr;
    QList<TagToggleRow *> m_rows; // display order
    QHash<QUuid, TagToggleRow *> m_rowsByID;
};
