#pragma once

// The content of the palette's panel: the search field under the mode's symbol, the results
// (or a message when there are none), and the key hints. It follows its PaletteModel (query,
// items, highlight, indexing) and reports what the user does through the four actions the
// controller supplies. Main thread only.

#include <QPointer>
#include <QWidget>

#include <functional>

class PaletteModel;
class PaletteRow;
class PaletteTextField;
class QLabel;
class QListView;
class QStackedWidget;

class PaletteView : public QWidget
{
    Q_OBJECT

public:
    static constexpr QSize size{640, 420};

    struct Actions
    {
        std::function<void(Qt::KeyboardModifiers modifiers)> submit;
        std::function<void()> cancel;
        std::function<void()> complete;
        std::function<void(int row)> click;
    };

    PaletteView(PaletteModel *model, Actions actions, QWidget *parent = nullptr);
    ~PaletteView() override;

    PaletteTextField *searchField() const { return m_field; }
    QListView *results() const { return m_list; }
    // The message shown instead of the results, empty while results show.
    QString shownMessage() const;
    // The symbol name of the header for the current query.
    QString modeSymbol() const { return m_modeSymbol; }
    // The key hints at the bottom, in the keys pressed here.
    static QString footerText();
    static QString symbolName(const QString &query);

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void refreshItems();
    void refreshMode();
    void refreshMessage();
    void followSelection();

    QPointer<PaletteModel> m_model;
    Actions m_actions;
    PaletteTextField *m_field;
    QLabel *m_modeIcon;
    QString m_modeSymbol;
    QStackedWidget *m_stack;
    QListView *m_list;
    QLabel *m_message;
    class ListModel;
    ListModel *m_listModel;
};
