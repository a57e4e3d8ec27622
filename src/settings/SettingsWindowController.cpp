#include "SettingsWindowController.h"

#include "platform/MenuModel.h"
#include "settings/SettingsNavigation.h"
#include "settings/SettingsView.h"
#include "tags/TagEditorView.h"

#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QVBoxLayout>
#include <QWidget>

SettingsWindowController &SettingsWindowController::shared()
{
    // Lives for the rest of the process, its window with it: the window must outlive every
    // close, and destroying widgets after the application object is gone is not allowed.
    static SettingsWindowController *controller = new SettingsWindowController;
    return *controller;
}

void SettingsWindowController::installHooks()
{
    TagEditorView::setTagManagerOpener([] { shared().show(SettingsTab::tags); });
}

void SettingsWindowController::show(SettingsTab tab)
{
    SettingsNavigation *navigation = SettingsNavigation::shared();
    if (navigation->selectedTab() != tab)
        navigation->setSelectedTab(tab);
    showWindow();
}

void SettingsWindowController::showWindow()
{
    if (!m_window)
        makeWindow();
    // The window has no menu bar of its own, yet the application's keys (quit, new window, close
    // this window) work while it is in front, as they do in a browser window.
    if (MenuModel *menu = MenuModel::mainMenu())
        menu->addShortcuts(m_window);
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}

void SettingsWindowController::makeWindow()
{
    // Titled and closable only: no resizing, no minimizing, no full screen.
    auto *window = new QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint
                                            | Qt::WindowCloseButtonHint);
    window->setObjectName(QStringLiteral("settingsWindow"));
    window->setWindowTitle(QStringLiteral("設定"));
    auto *layout = new QVBoxLayout(window);
    layout->setContentsMargins(0, 0, 0, 0);
    m_view = new SettingsView(window);
    layout->addWidget(m_view);
    window->setFixedSize(kWidth, kHeight);
    // Centred once, when made: a window the user has moved opens where it was left.
    if (const QScreen *screen = QGuiApplication::primaryScreen()) {
        QRect frame(QPoint(), window->size());
        frame.moveCenter(screen->availableGeometry().center());
        window->move(frame.topLeft());
    }
    // A key press none of the window's widgets took comes up to the window itself.
    window->installEventFilter(this);
    m_window = window;
}

bool SettingsWindowController::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == m_window && event->type() == QEvent::KeyPress) {
        const auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Escape
            && (key->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
            m_window->close();
            return true;
        }
    }
    return QObject::eventFilter(watched, event);
}
