/*
 * Holds the chosen appearance and accent in memory, mirrors them in the defaults store and turns
 * the appearance into an application palette. Creating the shared object only loads the settings;
 * the palette changes when apply() runs, directly or at the end of either setter. The first
 * apply() keeps the palette the application had until then, and both the system appearance and the
 * default accent are taken from that copy.
 */
#include "Theme.h"

#include "model/AppDefaults.h"
#include "model/ColorText.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationHub.h"

#include <QGuiApplication>

namespace
{

const QString appearanceKey = QStringLiteral("themeAppearance");
const QString accentKey = QStringLiteral("themeAccentColor");

// Fusion-style palettes: Qt cannot switch a process between the platform's light and dark looks,
// so an explicit choice is applied as a palette.
QPalette lightPalette()
{
    // The one-colour constructor derives the roles not set below, such as the bevel shades, from
    // this button colour.
    QPalette p(QColor(0xEF, 0xEF, 0xEF));
    p.setColor(QPalette::Window, QColor(0xEF, 0xEF, 0xEF));
    p.setColor(QPalette::WindowText, Qt::black);
    p.setColor(QPalette::Base, Qt::white);
    p.setColor(QPalette::AlternateBase, QColor(0xF7, 0xF7, 0xF7));
    p.setColor(QPalette::ToolTipBase, QColor(0xFF, 0xFF, 0xDC));
    p.setColor(QPalette::ToolTipText, Qt::black);
    p.setColor(QPalette::Text, Qt::black);
    p.setColor(QPalette::Button, QColor(0xEF, 0xEF, 0xEF));
    p.setColor(QPalette::ButtonText, Qt::black);
    p.setColor(QPalette::BrightText, Qt::white);
    p.setColor(QPalette::Highlight, QColor(0x30, 0x8C, 0xC6));
    p.setColor(QPalette::HighlightedText, Qt::white);
    p.setColor(QPalette::Link, QColor(0x00, 0x00, 0xFF));
    p.setColor(QPalette::LinkVisited, QColor(0x6A, 0x1B, 0x9A));
    p.setColor(QPalette::PlaceholderText, QColor(0x80, 0x80, 0x80));
    // setColor without a group writes Active, Inactive and Disabled alike, so the Disabled greys
    // have to come last; set earlier, they would be overwritten.
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x9A, 0x9A, 0x9A));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x9A, 0x9A, 0x9A));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x9A, 0x9A, 0x9A));
    return p;
}

QPalette darkPalette()
{
    QPalette p(QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::Window, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::WindowText, Qt::white);
    p.setColor(QPalette::Base, QColor(0x2A, 0x2A, 0x2A));
    p.setColor(QPalette::AlternateBase, QColor(0x42, 0x42, 0x42));
    p.setColor(QPalette::ToolTipBase, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ToolTipText, Qt::white);
    p.setColor(QPalette::Text, Qt::white);
    p.setColor(QPalette::Button, QColor(0x35, 0x35, 0x35));
    p.setColor(QPalette::ButtonText, Qt::white);
    p.setColor(QPalette::BrightText, Qt::red);
    p.setColor(QPalette::Highlight, QColor(0x2A, 0x82, 0xDA));
    p.setColor(QPalette::HighlightedText, Qt::white);
    // A link reads on the dark backgrounds and is told apart from the selection.
    p.setColor(QPalette::Link, QColor(0x6C, 0xB4, 0xFF));
    p.setColor(QPalette::LinkVisited, QColor(0xB4, 0x8C, 0xFF));
    p.setColor(QPalette::PlaceholderText, QColor(0x90, 0x90, 0x90));
    p.setColor(QPalette::Disabled, QPalette::Text, QColor(0x7F, 0x7F, 0x7F));
    p.setColor(QPalette::Disabled, QPalette::WindowText, QColor(0x7F, 0x7F, 0x7F));
    p.setColor(QPalette::Disabled, QPalette::ButtonText, QColor(0x7F, 0x7F, 0x7F));
    return p;
}

// A palette's links as they are where they read on its fields and stand apart from the selection;
// otherwise (some dark palettes give links the selection's colour) the ones of Tovrel's own
// palette of the same lightness.
QPalette withReadableLinks(QPalette palette)
{
    for (const QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
        const QColor base = palette.color(group, QPalette::Base);
        // Chosen by this group's own Base, not by the appearance setting: a Base of #2A2A2A has a
        // lightness of about 0.16 and gets the dark links.
        const QPalette own = base.lightnessF() < 0.5 ? darkPalette() : lightPalette();
        for (const QPalette::ColorRole role : {QPalette::Link, QPalette::LinkVisited}) {
            const QColor link = palette.color(group, role);
            // With Link and Highlight both #2A82DA on a dark Base, Link becomes #6CB4FF;
            // LinkVisited is tested separately and may stay.
            if (link == palette.color(group, QPalette::Highlight) || contrastRatio(link, base) < 4.5)
                palette.setColor(group, role, own.color(group, role));
        }
    }
    return palette;
}

} // namespace

Theme::Theme()
{
    load();
}

Theme *Theme::shared()
{
    static Theme *theme = new Theme; // lives for the rest of the process
    return theme;
}

void Theme::load()
{
    DefaultsStore *store = AppDefaults::store();
    // A missing entry turns into an empty string, which matches no appearance, so it ends as
    // system just as unknown text does.
    m_appearance = appearanceFromString(store->stringValue(appearanceKey).value_or(QString()))
                       .value_or(Appearance::system);
    m_accentHex = store->stringValue(accentKey);
}

void Theme::reloadForTesting()
{
    // No signal is emitted, no palette is applied, and m_systemPalette keeps its value.
    load();
}

void Theme::setSystemPaletteForTesting(const QPalette &palette)
{
    m_systemPalette = palette;
}

const QList<Theme::Preset> &Theme::presets()
{
    // Only the first entry has no hex, so its id() is "system"; the others are identified by their
    // hex, which therefore has to stay unique.
    static const QList<Preset> list = {
        {QStringLiteral("システムに合わせる"), std::nullopt},
        {QStringLiteral("トヴレル"), QStringLiteral("#C9773A")},
        {QStringLiteral("ブルー"), QStringLiteral("#0A84FF")},
        {QStringLiteral("パープル"), QStringLiteral("#BF5AF2")},
        {QStringLiteral("ピンク"), QStringLiteral("#FF6FAE")},
        {QStringLiteral("レッド"), QStringLiteral("#FF5F57")},
        {QStringLiteral("オレンジ"), QStringLiteral("#FF9F0A")},
        {QStringLiteral("グリーン"), QStringLiteral("#28A745")},
        {QStringLiteral("グラファイト"), QStringLiteral("#8E8E93")},
    };
    return list;
}

QString Theme::toString(Appearance appearance)
{
    // These words are what the store holds: after changing one, a setting saved with the old word
    // would load as system.
    switch (appearance) {
    case Appearance::system:
        return QStringLiteral("system");
    case Appearance::light:
        return QStringLiteral("light");
    case Appearance::dark:
        return QStringLiteral("dark");
    }
    return QString();
}

std::optional<Theme::Appearance> Theme::appearanceFromString(const QString &text)
{
    // Searching through toString() keeps both directions in step. The match is exact, so "Dark"
    // gives nothing, and a new appearance has to be added to allAppearances() to be found.
    for (Appearance appearance : allAppearances()) {
        if (toString(appearance) == text)
            return appearance;
    }
    return std::nullopt;
}

const QList<Theme::Appearance> &Theme::allAppearances()
{
    static const QList<Appearance> list = {Appearance::system, Appearance::light, Appearance::dark};
    return list;
}

void Theme::setAppearance(Appearance appearance)
{
    const bool changed = appearance != m_appearance;
    m_appearance = appearance;
    AppDefaults::store()->setValue(appearanceKey, toString(appearance));
    // Field and store are already updated, so a slot reads the new value, but the application
    // still has the previous palette until apply() below.
    if (changed)
        Q_EMIT appearanceChanged();
    apply();
}

void Theme::setAccentHex(const std::optional<QString> &hex)
{
    const bool changed = hex != m_accentHex;
    m_accentHex = hex;
    // Removing the entry, instead of writing a placeholder, makes the next load() find no accent
    // and follow the system again.
    if (hex)
        AppDefaults::store()->setValue(accentKey, *hex);
    else
        AppDefaults::store()->remove(accentKey);
    if (changed)
        Q_EMIT accentHexChanged();
    apply();
}

QColor Theme::accentColor() const
{
    if (!m_accentHex) {
        // The kept copy comes first because the application's palette may be one of ours by now:
        // under dark its highlight would be #2A82DA, not the system's. value_or evaluates its
        // argument even when the copy exists, hence the check for a GUI application inside it.
        const QPalette palette = m_systemPalette.value_or(
            qobject_cast<QGuiApplication *>(QCoreApplication::instance()) ? QGuiApplication::palette()
                                                                          : QPalette());
        return palette.color(QPalette::Active, QPalette::Highlight);
    }
    return colorFromHex(*m_accentHex);
}

void Theme::apply()
{
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        // Has to precede the first setPalette() below. Captured after a switch to dark, the copy
        // would be the dark palette, and choosing system again would not bring the original back.
        if (!m_systemPalette)
            m_systemPalette = QGuiApplication::palette();
        switch (m_appearance) {
        case Appearance::system:
            QGuiApplication::setPalette(withReadableLinks(*m_systemPalette));
            break;
        case Appearance::light:
            QGuiApplication::setPalette(lightPalette());
            break;
        case Appearance::dark:
            QGuiApplication::setPalette(darkPalette());
            break;
        }
    }
    Q_EMIT NotificationHub::shared()->tovrelThemeChanged();
}
