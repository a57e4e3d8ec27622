#pragma once

// The bar above a pane's list: breadcrumbs of the shown folder, a tag chip for a tag view, or a
// text field while a path is typed. Redraws from the pane's state and reaches the pane only
// through PathBarActions. A click on the bar outside its controls begins path entry.
//
// The bar paints its tint itself and its bottom edge in a thin widget laid over the face; every
// part of the face is transparent and paints itself at faceOpacity(). Nothing is dimmed through a
// graphics effect and nothing scrolls by blitting: both draw stale or garbled pixels when the
// window changes around them (a split undone and redone, the sidebar shown or hidden).

#include "PathBarActions.h"

#include <QList>
#include <QUrl>
#include <QWidget>

class BreadcrumbButton;
class PaneState;
class QLabel;
class QLineEdit;
class QToolButton;
class QUuid;

class PathBarView : public QWidget
{
    Q_OBJECT

public:
    enum class Face
    {
        breadcrumbs,
        tagChip,
        pathField,
    };

    PathBarView(PaneState *state, PathBarActions actions, QWidget *parent = nullptr);

    // The folders of the breadcrumb strip, the root first.
    static QList<QUrl> components(const QUrl &url);

    Face face() const { return m_face; }
    QList<BreadcrumbButton *> crumbs() const;
    // The tag chip's name text (tests).
    QString tagChipText() const { return m_chipText; }
    QLineEdit *pathField() const { return m_field; }
    // Beside the field while it holds a path that Return found nothing at; hidden otherwise.
    QLabel *pathMessage() const { return m_pathMessage; }
    // What it then says: "「~/typo」が見つかりません。", as the pane names a missing folder.
    static QString notFoundText(const QString &typed);
    QToolButton *closeButton() const { return m_close; }

    // 0.55 while the pane is in a split and not active, else 1: the face only, not the tint, the
    // bottom edge or the close button.
    double faceOpacity() const;
    // The face opacity of the bar that holds `part`, for the face's parts as they paint.
    static double faceOpacity(const QWidget *part);

protected:
    void mousePressEvent(QMouseEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    void rebuild();
    // Insets, close button and redraw for the pane's place in the window.
    void applySplitLook();
    QWidget *makeBreadcrumbs();
    QWidget *makeTagChip(const QUuid &id);
    // The typed path's starting text: the shown folder with "~" for the home folder and a final
    // "/"; "~/" in a tag view.
    QString initialEditingText() const;
    QWidget *makePathField();
    void endPathEntry();
    void placeCloseButton();

    PaneState *m_state; // not owned
    PathBarActions m_actions;
    Face m_face = Face::breadcrumbs;
    QWidget *m_faceWidget = nullptr;
    QLineEdit *m_field = nullptr;
    QLabel *m_pathMessage = nullptr;
    QToolButton *m_close;
    QWidget *m_bottomEdge;
    QString m_chipText;
};
