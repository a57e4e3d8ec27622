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

private:
    NotificationHub() = default;
};
