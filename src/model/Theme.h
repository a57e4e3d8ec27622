#pragma once

// The user's appearance (system, light, dark) and optional accent colour, kept in the defaults
// store under "themeAppearance" and "themeAccentColor". Main thread only. The appearance is applied
// to the whole application as a palette; the accent colour is read by each view when it draws.

#include <QColor>
#include <QList>
#include <QObject>
#include <QPalette>
#include <QString>

#include <optional>

class Theme : public QObject
{
    Q_OBJECT

public:
    enum class Appearance
    {
        system,
        light,
        dark,
    };

    struct Preset
    {
        QString name;
        std::optional<QString> hex; // absent: follow the system accent colour
        QString id() const { return hex.value_or(QStringLiteral("system")); }
        bool operator==(const Preset &) const = default;
    };

    static Theme *shared();
    static const QList<Preset> &presets();
    static QString toString(Appearance appearance);
    static std::optional<Appearance> appearanceFromString(const QString &text);
    static const QList<Appearance> &allAppearances();

    Appearance appearance() const { return m_appearance; }
    // Stores, writes the setting and applies, also when the value is unchanged.
    void setAppearance(Appearance appearance);

    std::optional<QString> accentHex() const { return m_accentHex; }
    void setAccentHex(const std::optional<QString> &hex);

    // The colour to draw with: the system accent (the palette's highlight) when no accent is set.
    QColor accentColor() const;

    // Applies the appearance (when the application object exists) and posts tovrelThemeChanged.
    void apply();

    // Reads the settings again, as a fresh instance would (tests).
    void reloadForTesting();
    // Stands in for the platform's palette (tests).
    void setSystemPaletteForTesting(const QPalette &palette);

Q_SIGNALS:
    void appearanceChanged();
    void accentHexChanged();

private:
    Theme();
    void load();

    Appearance m_appearance = Appearance::system;
    std::optional<QString> m_accentHex;
    std::optional<QPalette> m_systemPalette; // the platform's palette, kept before the first change
};
