#include "AddressOpener.h"

#include "AlertPresenter.h"
#include "Workspace.h"

#include <QCoreApplication>
#include <QPointer>
#include <QUrl>
#include <QWidget>

void AddressOpener::open(const QUrl &address, QWidget *window)
{
    // The answer may come late (the opener ends with the application it started): the alert
    // goes over the window when it is still there, else in front of everything.
    const QPointer<QWidget> guard(window);
    Workspace::openAddress(
        address, QCoreApplication::instance(), [address, guard](const WorkspaceError &error) {
            AlertPresenter::Alert alert;
            alert.style = AlertPresenter::Alert::Style::warning;
            alert.title = QStringLiteral("「") + address.toDisplayString()
                + QStringLiteral("」を開けませんでした");
            alert.message = error.description;
            alert.buttons = {{QStringLiteral("OK")}};
            AlertPresenter::presentAsync(alert, guard.data());
        });
}
