#pragma once

// The thin bar under the path bar while the name filter is open: a filter symbol, the text field,
// the count of the shown items while a text is typed, and a close button. It redraws from the
// pane's state and reaches the pane only through its two closures, which hold the pane weakly.
//
// The field is a plain QLineEdit, so that whoever asks whether a text field has the focus (the
// validation of the file commands) sees it as one.

#include <QWidget>

#include <functional>

class PaneState;
class QLabel;
class QLineEdit;
class QToolButton;

class FilterBarView : public QWidget
{
    Q_OBJECT

public:
    // The height of the bar while it is shown.
    static constexpr int shownHeight = 28;

    // `onChange` gets the field's whole text after each edit; `onFinish(true)` ends the filter
    // (Escape, the close button), `onFinish(false)` leaves the field (Return, Tab, Down arrow).
    FilterBarView(PaneState *state, std::function<void(const QString &)> onChange,
                  std::function<void(bool clear)> onFinish, QWidget *parent = nullptr);

    QLineEdit *field() const { return m_field; }
    QToolButton *closeButton() const { return m_close; }
    // Empty while the count is hidden.
    QString countText() const;

    // Puts the focus in the field, the insertion point after its text.
    void focusField();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;

private:
    void refresh();

    PaneState *m_state; // not owned: the pane's state outlives its views
    std::function<void(const QString &)> m_onChange;
    std::function<void(bool)> m_onFinish;
    QLineEdit *m_field;
    QLabel *m_count;
    QToolButton *m_close;
};
