#include "AppDelegate.h"

#include "model/Theme.h"
#include "platform/AlertPresenter.h"
#include "platform/Beep.h"
#include "platform/TestHarness.h"
#include "settings/SettingsWindowController.h"

#include <QApplication>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>

namespace
{

// Alerts as message boxes, modal to the window of the asking widget (application modal without
// one). The return value is the index of the clicked button; closing the box picks the cancel one.
int presentWithMessageBox(const AlertPresenter::Alert &alert, QObject *context)
{
    QWidget *anchor = qobject_cast<QWidget *>(context);
    QMessageBox box(anchor ? anchor->window() : nullptr);
    switch (alert.style) {
    case AlertPresenter::Alert::Style::informational:
        box.setIcon(QMessageBox::Information);
        break;
    case AlertPresenter::Alert::Style::warning:
        box.setIcon(QMessageBox::Warning);
        break;
    case AlertPresenter::Alert::Style::critical:
        box.setIcon(QMessageBox::Critical);
        break;
    }
    box.setText(alert.title);
    box.setInformativeText(alert.message);
    if (anchor)
        box.setWindowModality(Qt::WindowModal);
    QList<QAbstractButton *> buttons;
    for (const AlertPresenter::Button &button : alert.buttons) {
        QMessageBox::ButtonRole role = QMessageBox::AcceptRole;
        if (button.role == AlertPresenter::Button::Role::destructive)
            role = QMessageBox::DestructiveRole;
        else if (button.role == AlertPresenter::Button::Role::cancel)
            role = QMessageBox::RejectRole;
        buttons.append(box.addButton(button.text, role));
    }
    const int cancel = alert.cancelIndex();
    if (cancel >= 0)
        box.setEscapeButton(buttons.at(cancel));
    if (buttons.isEmpty())
        box.addButton(QMessageBox::Ok);
    box.exec();
    const int chosen = int(buttons.indexOf(box.clickedButton()));
    return chosen >= 0 ? chosen : cancel;
}

} // namespace

AppDelegate::AppDelegate(QObject *parent)
    : QObject(parent)
{
}

AppDelegate::~AppDelegate()
{
    delete m_window;
}

void AppDelegate::applicationDidFinishLaunching()
{
    Beep::setHandler([] { QApplication::beep(); });
    AlertPresenter::setHandler(presentWithMessageBox);
    SettingsWindowController::installHooks();
    Theme::shared()->apply();
    if (TestHarness::isActive())
        return;
    openWindow();
}

void AppDelegate::applicationWillTerminate()
{
    m_terminating = true;
}

void AppDelegate::openWindow()
{
    if (!m_window) {
        m_window = new QMainWindow;
        m_window->setAttribute(Qt::WA_DeleteOnClose);
        m_window->setWindowTitle(QStringLiteral("Tovrel"));
        m_window->resize(1000, 640);
    }
    m_window->show();
    m_window->raise();
    m_window->activateWindow();
}
