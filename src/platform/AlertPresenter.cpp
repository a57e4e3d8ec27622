#include "AlertPresenter.h"

#include <QtGlobal>

namespace
{
AlertPresenter::Handler &installedHandler()
{
    static AlertPresenter::Handler handler;
    return handler;
}
} // namespace

int AlertPresenter::Alert::cancelIndex() const
{
    for (qsizetype i = 0; i < buttons.size(); ++i) {
        if (buttons.at(i).role == Button::Role::cancel)
            return int(i);
    }
    return -1;
}

int AlertPresenter::present(const Alert &alert, QObject *context)
{
    if (!installedHandler()) {
        // Cancelling is the answer that changes nothing.
        qWarning("AlertPresenter: no handler installed; \"%s\" counts as cancelled",
                 qPrintable(alert.title));
        return alert.cancelIndex();
    }
    // A copy: the handler may replace itself while its alert is open.
    const Handler handler = installedHandler();
    return handler(alert, context);
}

void AlertPresenter::setHandler(Handler handler)
{
    installedHandler() = std::move(handler);
}

bool AlertPresenter::hasHandler()
{
    return bool(installedHandler());
}
