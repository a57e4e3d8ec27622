#pragma once

// The desktop's proxy settings for a test, as the user would set them: GNOME's in GSettings (the
// tests' process keeps them in memory: TestEnvironment sets GSETTINGS_BACKEND=memory, so no test
// reads the machine's), KDE's in a kioslaverc of the private home with XDG_CURRENT_DESKTOP=KDE.
// Needs GNOME's schema (gsettings-desktop-schemas, installed by scripts/install-deps) and GIO.
//
// A setting is "gnome.<key>=<value>" (mode, autoconfig-url, ignore-hosts as a comma-separated
// list; http, https and socks as "host:port", which set that child's host and port; "http.<key>"
// one of the http child's own, "true" and "false" for a flag), "kde.<key>=<value>" (a line of the
// group "Proxy Settings", which also makes the desktop KDE) or "desktop=<name>" (the desktop
// XDG_CURRENT_DESKTOP names, over that).

#include "TestEnvironment.h"

#include <QByteArrayList>
#include <QDir>
#include <QFile>

#include <optional>

#include <gio/gio.h>

namespace DesktopProxy
{

inline const char *const gnomeSchema = "org.gnome.system.proxy";

// Whether this machine has GNOME's proxy schema.
inline bool hasGnomeSchema()
{
    GSettingsSchemaSource *source = g_settings_schema_source_get_default();
    GSettingsSchema *schema =
        source ? g_settings_schema_source_lookup(source, gnomeSchema, TRUE) : nullptr;
    if (!schema)
        return false;
    g_settings_schema_unref(schema);
    return true;
}

inline QString kioslaverc()
{
    return QFile::decodeName(qgetenv("XDG_CONFIG_HOME")) + QStringLiteral("/kioslaverc");
}

// Every GNOME proxy setting back to its default (mode "none"), no kioslaverc, no KDE desktop.
inline void reset()
{
    qunsetenv("XDG_CURRENT_DESKTOP");
    QFile::remove(kioslaverc());
    if (!hasGnomeSchema())
        return;
    for (const char *id : {"org.gnome.system.proxy", "org.gnome.system.proxy.http",
                           "org.gnome.system.proxy.https", "org.gnome.system.proxy.socks"}) {
        GSettings *settings = g_settings_new(id);
        GSettingsSchema *schema = nullptr;
        g_object_get(settings, "settings-schema", &schema, nullptr);
        gchar **keys = g_settings_schema_list_keys(schema);
        for (gchar **key = keys; *key; ++key)
            g_settings_reset(settings, *key);
        g_strfreev(keys);
        g_settings_schema_unref(schema);
        g_object_unref(settings);
    }
}

// Sets the settings (after reset()); false when one cannot be set here.
inline bool set(const QByteArrayList &settings)
{
    QByteArray kde;
    std::optional<QByteArray> desktop;
    for (const QByteArray &setting : settings) {
        const qsizetype equals = setting.indexOf('=');
        const QByteArray key = setting.left(equals);
        const QByteArray value = setting.mid(equals + 1);
        if (key == "desktop") {
            desktop = value;
            continue;
        }
        if (key.startsWith("kde.")) {
            kde += key.mid(4) + '=' + value + '\n';
            continue;
        }
        if (!key.startsWith("gnome.") || !hasGnomeSchema())
            return false;
        QByteArray name = key.mid(6);
        QByteArray schema = gnomeSchema;
        if (name.contains('.')) {
            schema += '.' + name.left(name.indexOf('.'));
            name = name.mid(name.indexOf('.') + 1);
        }
        GSettings *child = nullptr;
        bool written = false;
        if (name == "http" || name == "https" || name == "socks") {
            child = g_settings_new(QByteArray(schema + '.' + name).constData());
            const qsizetype colon = value.lastIndexOf(':');
            written = g_settings_set_string(child, "host", value.left(colon).constData())
                && g_settings_set_int(child, "port", value.mid(colon + 1).toInt());
        } else if (name == "ignore-hosts") {
            child = g_settings_new(schema.constData());
            QByteArrayList hosts = value.split(',');
            hosts.removeAll(QByteArray());
            QList<const char *> list;
            for (const QByteArray &host : hosts)
                list.append(host.constData());
            list.append(nullptr);
            written = g_settings_set_strv(child, "ignore-hosts", list.data());
        } else if (value == "true" || value == "false") {
            child = g_settings_new(schema.constData());
            written = g_settings_set_boolean(child, name.constData(), value == "true");
        } else {
            child = g_settings_new(schema.constData());
            written = g_settings_set_string(child, name.constData(), value.constData());
        }
        g_object_unref(child);
        if (!written)
            return false;
    }
    if (!kde.isEmpty()) {
        QFile file(kioslaverc());
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write("[Proxy Settings]\n" + kde);
        qputenv("XDG_CURRENT_DESKTOP", "KDE");
    }
    if (desktop)
        qputenv("XDG_CURRENT_DESKTOP", *desktop);
    return true;
}

} // namespace DesktopProxy
