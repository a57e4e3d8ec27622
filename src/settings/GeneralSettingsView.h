#pragma once

// The General tab: the theme (appearance, accent colour), the display and behaviour switches kept
// in AppDefaults::store(), and the update check. The tab keeps no state of its own: every control
// shows its setting (a stored value, else the setting's default, which is never written) and
// writes only when the user changes it; a change another part of the program makes to one of
// these settings shows at once. Main thread only.

#include <QWidget>

#include <optional>

class QAbstractButton;
class QCheckBox;
class QLabel;
class QToolButton;

class GeneralSettingsView : public QWidget
{
    Q_OBJECT

public:
    explicit GeneralSettingsView(QWidget *parent = nullptr);

    // The colour well's answer: the colour becomes the accent, as "#RRGGBB".
    void chooseColor(const QColor &color);

    // Controls, for tests.
    QList<QAbstractButton *> appearanceButtons() const { return m_appearanceButtons; }
    QList<QAbstractButton *> swatches() const { return m_swatches; }
    QToolButton *colorWell() const { return m_colorWell; }
    // The switch bound to a defaults key ("showHiddenFiles", "markdownPreview", ...).
    QCheckBox *switchFor(const QString &key) const;
    QAbstractButton *checkNowButton() const { return m_checkNow; }
    QLabel *versionLabel() const { return m_version; }

private:
    struct Switch
    {
        QString key;
        bool fallback;
        bool postsDisplayChange;
        QCheckBox *box;
    };

    QWidget *makeThemeSection();
    QWidget *makeUpdateSection();
    QCheckBox *addSwitch(const QString &label, const QString &key, bool fallback,
                         bool postsDisplayChange);
    void showSetting(const Switch &entry);
    void showTheme();

    QList<QAbstractButton *> m_appearanceButtons;
    QList<QAbstractButton *> m_swatches;
    QToolButton *m_colorWell = nullptr;
    QList<Switch> m_switches;
    QAbstractButton *m_checkNow = nullptr;
    QLabel *m_version = nullptr;
};
