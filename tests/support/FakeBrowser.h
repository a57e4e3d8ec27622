#pragma once

// The desktop's opener (xdg-open) as the tests meet it: the environment is that of a desktop of
// no kind xdg-open knows, without a display or session bus to ask, so that it ends at its last
// resort, the browser named by $BROWSER. That browser is a recorder that keeps every address it
// is given, or one that refuses them all, so that nothing is opened for real. The environment is
// put back when the object goes.

#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QList>
#include <QTemporaryDir>
#include <QUrl>

class FakeBrowser
{
public:
    enum class Mode
    {
        records,
        refuses,
    };

    explicit FakeBrowser(Mode mode = Mode::records)
    {
        for (const char *name :
             {"XDG_CURRENT_DESKTOP", "KDE_FULL_SESSION", "KDE_SESSION_VERSION",
              "GNOME_DESKTOP_SESSION_ID", "MATE_DESKTOP_SESSION_ID", "DBUS_SESSION_BUS_ADDRESS",
              "DESKTOP", "DESKTOP_SESSION", "LXQT_SESSION_CONFIG", "DISPLAY", "WAYLAND_DISPLAY",
              "BROWSER"}) {
            if (qEnvironmentVariableIsSet(name))
                m_saved.insert(name, qgetenv(name));
            qunsetenv(name);
        }
        const QString browser = m_dir.filePath(QStringLiteral("browser"));
        QFile script(browser);
        if (script.open(QIODevice::WriteOnly)) {
            script.write(mode == Mode::refuses
                             ? QByteArray("#!/bin/sh\nexit 1\n")
                             : "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" + QFile::encodeName(log())
                                   + "'\n");
            script.close();
        }
        script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        qputenv("BROWSER", QFile::encodeName(browser));
    }

    ~FakeBrowser()
    {
        qunsetenv("BROWSER");
        for (auto it = m_saved.cbegin(); it != m_saved.cend(); ++it)
            qputenv(it.key().constData(), it.value());
    }

    FakeBrowser(const FakeBrowser &) = delete;
    FakeBrowser &operator=(const FakeBrowser &) = delete;

    // The addresses opened so far, in order.
    QList<QUrl> opened() const
    {
        QList<QUrl> urls;
        QFile file(log());
        if (!file.open(QIODevice::ReadOnly))
            return urls;
        for (const QByteArray &line : file.readAll().split('\n')) {
            if (!line.isEmpty())
                urls.append(QUrl::fromEncoded(line));
        }
        return urls;
    }

    void clear() { QFile::remove(log()); }

private:
    QString log() const { return m_dir.filePath(QStringLiteral("opened")); }

    QTemporaryDir m_dir;
    QHash<QByteArray, QByteArray> m_saved;
};
