#pragma once

// The process-wide notifications, one signal each, named after the notification they carry.
// Post (emit) only on the main thread; observers connected on the main thread are called
// synchronously, before the emitting call returns.

#include <QObject>

class NotificationHub : public QObject
{
    Q_OBJECT

public:
    static NotificationHub *shared();

Q_SIGNALS:
    // A setting that changes the listing or the preview has changed.
    void tovrelDisplayPreferencesChanged();
    // The appearance or the accent colour has been applied.
    void tovrelThemeChanged();
    // The tag library changed; `object` is the tag store that saved the change.
    void tovrelTagsChanged(QObject *object);
    // An item on its way to another letter case of its name (`wanted`) found both that name and
    // its own (`own`) taken by another program meanwhile, and took the free name of `path`.
    void tovrelItemGivenFreeName(const QString &path, const QString &own, const QString &wanted);

private:
    NotificationHub() = default;
};
