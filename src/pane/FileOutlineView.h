#pragma once

// The pane's list. Keys it does not handle itself go to the pane first through the hooks. Each
// row draws its own background and selection (ThemedRowView) under its cells, across the list's
// whole width; the style draws neither, nor a focus mark on the current row. Each hook is set by
// the pane and holds it weakly.

#include <QTreeView>

#include <functional>

class FileOutlineView : public QTreeView
{
    Q_OBJECT

public:
    explicit FileOutlineView(QWidget *parent = nullptr);

    void keyboardSearch(const QString &search) override;

    std::function<void()> onReturn;
    std::function<void()> onSpace;
    std::function<void()> onFocus;
    std::function<void()> onTab;
    // Answers whether the pane took the key.
    std::function<bool(QKeyEvent *event)> onKeyDown;

    // Takes the theme's accent colour for the highlight of its text editors (again after a
    // theme change); the rows read the theme themselves when they draw.
    void applyTheme();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void changeEvent(QEvent *event) override;
    void drawRow(QPainter *painter, const QStyleOptionViewItem &option,
                 const QModelIndex &index) const override;
};
