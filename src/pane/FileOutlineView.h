#pragma once

// The pane's list. Keys it does not handle itself go to the pane first through the hooks; the
// selection is drawn in the theme's accent colour. Each hook is set by the pane and holds it
// weakly.

#include <QTreeView>

#include <functional>

class FileOutlineView : public QTreeView
{
    Q_OBJECT

public:
    explicit FileOutlineView(QWidget *parent = nullptr);

    std::function<void()> onReturn;
    std::function<void()> onSpace;
    std::function<void()> onFocus;
    std::function<void()> onTab;
    // Answers whether the pane took the key.
    std::function<bool(QKeyEvent *event)> onKeyDown;

    // Draws the selection in the theme's accent colour (again after a theme change).
    void applyTheme();

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
};
