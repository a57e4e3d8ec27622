#pragma once

// The palette's search field: a line edit that turns the keys of the palette into its actions
// (arrows move the highlight, Return and Enter run the row with the modifiers held, Esc closes,
// Tab completes) and takes the keyboard focus one turn of the event loop after it is shown,
// with the caret after the text. Main thread only.

#include <QKeySequence>
#include <QLineEdit>

#include <functional>

class PaletteTextField : public QLineEdit
{
    Q_OBJECT

public:
    explicit PaletteTextField(QWidget *parent = nullptr);

    std::function<void(int step)> onMove;
    std::function<void(Qt::KeyboardModifiers modifiers)> onSubmit;
    std::function<void()> onCancel;
    std::function<void()> onComplete;
    // Keys that close the palette besides Esc (the palette command's own shortcut).
    QList<QKeySequence> closingKeys;

    // Shows `text` (set by the model or by completion), the caret at its end while editing.
    void showText(const QString &text);

protected:
    bool event(QEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void showEvent(QShowEvent *event) override;

private:
    bool isClosingKey(const QKeyEvent *event) const;
};
