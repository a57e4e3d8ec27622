/*
 * Tests the colour conversions and the shared Theme object: how it reads the store, what its
 * setters write, post and signal, and which palette the application ends up with. The theme and
 * the application palette outlive a single test, so init removes both stored keys and reloads the
 * theme before each row. A test that writes the store directly has to call reloadForTesting before
 * it reads the theme, and linksRead puts back the system palette it replaced.
 */
#include "TestEnvironment.h"

#include "model/AppDefaults.h"
#include "model/ColorText.h"
#include "model/Theme.h"
#include "platform/DefaultsStore.h"
#include "platform/NotificationHub.h"

#include <QGuiApplication>
#include <QSignalSpy>

class tst_Theme : public QObject
{
    Q_OBJECT

    DefaultsStore *store() { return AppDefaults::store(); }

private Q_SLOTS:
    void init()
    {
        store()->remove("themeAppearance");
        store()->remove("themeAccentColor");
        // Has to follow the removals; a reload before them would pick up the values of the
        // previous test.
        Theme::shared()->reloadForTesting();
    }

    // Hashes are stripped from both ends, blanks are not. The rest is read as a hexadecimal number
    // with an optional sign, and its lowest 24 bits are the colour. Text that cannot be read this
    // way gives the grey #8E8E93.
    void colorFromHex_data()
    {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QString>("rgb");
        QTest::newRow("empty") << "" << "#8E8E93";
        QTest::newRow("only hash") << "#" << "#8E8E93";
        QTest::newRow("hashes both ends") << "##0A84FF##" << "#0A84FF";
        QTest::newRow("lower case, no hash") << "0a84ff" << "#0A84FF";
        QTest::newRow("leading space") << " #0A84FF" << "#8E8E93";
        QTest::newRow("bad digit") << "#0A84FG" << "#8E8E93";
        QTest::newRow("plus sign") << "+0A84FF" << "#0A84FF";
        // Nine digits make 36 bits and are refused, while the eight digits of the last row are
        // still accepted.
        QTest::newRow("too large") << "FFFFFFFFF" << "#8E8E93";
        QTest::newRow("minus zero") << "-0" << "#000000";
        QTest::newRow("minus one") << "-1" << "#8E8E93";
        QTest::newRow("sign alone") << "+" << "#8E8E93";
        // FFF is 4095, so red is 00, green 0F and blue FF; it is not the short form of white known
        // from CSS.
        QTest::newRow("three digits are a number") << "#FFF" << "#000FFF";
        // The leading 80 is dropped and not taken as alpha; colorFromHex() also checks that the
        // colour is opaque.
        QTest::newRow("eight digits use the last six") << "#800A84FF" << "#0A84FF";
    }

    void colorFromHex()
    {
        QFETCH(QString, text);
        QFETCH(QString, rgb);
        // The :: is needed: inside this class the bare name means the test slot, not the function
        // under test.
        const QColor color = ::colorFromHex(text);
        QCOMPARE(color.alpha(), 255);
        QCOMPARE(::hexString(color), rgb);
    }

    void hexString_data()
    {
        QTest::addColumn<QColor>("color");
        QTest::addColumn<QString>("text");
        // Half of 255 is 127.5, which becomes 128, written 80.
        QTest::newRow("halves round up") << QColor::fromRgbF(0.5, 0, 1) << "#8000FF";
        QTest::newRow("round trip") << ::colorFromHex("#0A84FF") << "#0A84FF";
        QTest::newRow("alpha dropped") << QColor(1, 2, 3, 4) << "#010203";
        // Components outside 0...1 clamp, so the text always has six digits.
        QTest::newRow("extended above") << QColor::fromRgbF(1.2f, 0.5f, -0.3f) << "#FF8000";
        // This colour is stored as hue, saturation and value, so it must be converted before red,
        // green and blue are read.
        QTest::newRow("hsv") << QColor::fromHsv(0, 255, 255) << "#FF0000";
    }

    void hexString()
    {
        QFETCH(QColor, color);
        QFETCH(QString, text);
        QCOMPARE(::hexString(color), text);
    }

    // Only the exact lower-case names count. A different spelling, a number or a missing value
    // reads as system instead of failing.
    void appearanceReading_data()
    {
        QTest::addColumn<QVariant>("stored");
        QTest::addColumn<int>("appearance");
        QTest::newRow("absent") << QVariant() << int(Theme::Appearance::system);
        QTest::newRow("dark") << QVariant("dark") << int(Theme::Appearance::dark);
        QTest::newRow("light") << QVariant("light") << int(Theme::Appearance::light);
        QTest::newRow("Dark") << QVariant("Dark") << int(Theme::Appearance::system);
        QTest::newRow("auto") << QVariant("auto") << int(Theme::Appearance::system);
        QTest::newRow("number") << QVariant(1) << int(Theme::Appearance::system);
    }

    void appearanceReading()
    {
        QFETCH(QVariant, stored);
        QFETCH(int, appearance);
        store()->setValue("themeAppearance", stored);
        Theme::shared()->reloadForTesting();
        QCOMPARE(int(Theme::shared()->appearance()), appearance);
    }

    void settingWritesAppliesAndPosts()
    {
        Theme *theme = Theme::shared();
        QSignalSpy posted(NotificationHub::shared(), &NotificationHub::tovrelThemeChanged);
        QSignalSpy changed(theme, &Theme::appearanceChanged);

        theme->setAppearance(Theme::Appearance::system); // unchanged: still written and posted
        QCOMPARE(store()->stringValue("themeAppearance"), std::optional<QString>("system"));
        QCOMPARE(posted.count(), 1);
        QCOMPARE(changed.count(), 0);

        // Taken while the appearance is still system, as the reference for the last comparison.
        const QColor systemWindow = QGuiApplication::palette().color(QPalette::Window);
        theme->setAppearance(Theme::Appearance::dark);
        QCOMPARE(changed.count(), 1);
        QCOMPARE(posted.count(), 2);
        // Lightness runs from 0 to 255; the bounds 100 and 200 tell dark from light without fixing
        // the exact colours.
        QVERIFY(QGuiApplication::palette().color(QPalette::Window).lightness() < 100);
        theme->setAppearance(Theme::Appearance::light);
        QVERIFY(QGuiApplication::palette().color(QPalette::Window).lightness() > 200);
        theme->setAppearance(Theme::Appearance::system);
        // Returning to system has to bring back the very palette colour from before, not the one
        // of the light appearance.
        QCOMPARE(QGuiApplication::palette().color(QPalette::Window), systemWindow);
    }

    // In Tovrel's own palettes a link, visited or not, reads on the window and on a field, and
    // is told apart from the selection.
    // So are they in a system palette whose links are its selection colour, or hardly stand off
    // its fields.
    void linksRead_data()
    {
        QTest::addColumn<int>("appearance");
        QTest::addColumn<QPalette>("system");
        // The base colour fills window and fields alike, and QPalette derives the roles not set
        // here from it. Both link roles get the same colour.
        const auto systemPalette = [](QColor base, QColor text, QColor highlight, QColor link) {
            QPalette palette(base);
            palette.setColor(QPalette::Window, base);
            palette.setColor(QPalette::Base, base);
            palette.setColor(QPalette::WindowText, text);
            palette.setColor(QPalette::Text, text);
            palette.setColor(QPalette::Highlight, highlight);
            palette.setColor(QPalette::Link, link);
            palette.setColor(QPalette::LinkVisited, link);
            return palette;
        };
        const QPalette none = systemPalette(Qt::white, Qt::black, QColor(0x30, 0x8C, 0xC6),
                                            QColor(0x00, 0x00, 0xFF));
        QTest::newRow("light") << int(Theme::Appearance::light) << none;
        QTest::newRow("dark") << int(Theme::Appearance::dark) << none;
        QTest::newRow("a light system palette") << int(Theme::Appearance::system) << none;
        // Link and highlight are equal here, so the last check in linksRead passes only if the
        // theme changes the link colour.
        QTest::newRow("a dark system palette, links in the selection colour")
            << int(Theme::Appearance::system)
            << systemPalette(QColor(0x31, 0x36, 0x3B), QColor(0xEF, 0xF0, 0xF1),
                             QColor(0x2A, 0x82, 0xDA), QColor(0x2A, 0x82, 0xDA));
        // By the WCAG formula pure blue on this grey has a contrast of about 1.9 to 1, far below
        // the 4.5 asked for, so the theme must pick another link colour.
        QTest::newRow("a dark system palette, dark blue links")
            << int(Theme::Appearance::system)
            << systemPalette(QColor(0x20, 0x20, 0x20), Qt::white, QColor(0x2A, 0x82, 0xDA),
                             QColor(0x00, 0x00, 0xFF));
    }

    void linksRead()
    {
        QFETCH(int, appearance);
        QFETCH(QPalette, system);
        const QPalette before = QGuiApplication::palette();
        // The system palette goes in before the appearance is set, so the palette read afterwards
        // reflects both.
        Theme::shared()->setSystemPaletteForTesting(system);
        Theme::shared()->setAppearance(Theme::Appearance(appearance));
        const QPalette palette = QGuiApplication::palette();
        for (const QPalette::ColorRole link : {QPalette::Link, QPalette::LinkVisited}) {
            for (const QPalette::ColorRole under : {QPalette::Window, QPalette::Base}) {
                const double ratio = contrastRatio(palette.color(link), palette.color(under));
                QVERIFY2(ratio >= 4.5, qPrintable(QStringLiteral("%1 on %2: %3:1")
                                                      .arg(palette.color(link).name(),
                                                           palette.color(under).name())
                                                      .arg(ratio, 0, 'f', 2)));
            }
            QVERIFY(palette.color(link) != palette.color(QPalette::Highlight));
        }
        // The old palette goes back first, so that the system appearance is applied with it.
        Theme::shared()->setSystemPaletteForTesting(before);
        Theme::shared()->setAppearance(Theme::Appearance::system);
    }

    // Secondary text stays readable on any background, and quieter than the text itself where
    // there is room for it.
    void secondaryTextColour_data()
    {
        QTest::addColumn<QColor>("text");
        QTest::addColumn<QColor>("background");
        QTest::newRow("black on light grey") << QColor(Qt::black) << QColor(0xEF, 0xEF, 0xEF);
        QTest::newRow("white on dark grey") << QColor(Qt::white) << QColor(0x35, 0x35, 0x35);
        // The contrast is only about 1.6 to 1, so this row takes the else branch of the test.
        QTest::newRow("grey on grey") << QColor(0x70, 0x70, 0x70) << QColor(0x90, 0x90, 0x90);
    }

    void secondaryTextColour()
    {
        QFETCH(QColor, text);
        QFETCH(QColor, background);
        const QColor secondary = secondaryTextColor(text, background);
        // Where the text itself reaches 4.5, the secondary colour must reach it too, with a
        // strictly lower contrast. Below that there is no room to soften, and the text colour
        // comes back unchanged.
        if (contrastRatio(text, background) >= 4.5) {
            QVERIFY(contrastRatio(secondary, background) >= 4.5);
            QVERIFY(contrastRatio(secondary, background) < contrastRatio(text, background));
        } else {
            QCOMPARE(secondary, text);
        }
    }

    void accentColour()
    {
        Theme *theme = Theme::shared();
        QSignalSpy changed(theme, &Theme::accentHexChanged);
        // Read with no accent stored, so it is what the theme must return to once the setting is
        // cleared.
        const QColor systemAccent = theme->accentColor();

        theme->setAccentHex(Theme::presets().at(1).hex);
        QCOMPARE(Theme::presets().at(1).name, QString("トヴレル"));
        QCOMPARE(store()->stringValue("themeAccentColor"), std::optional<QString>("#C9773A"));
        QCOMPARE(::hexString(theme->accentColor()), QString("#C9773A"));
        QCOMPARE(changed.count(), 1);
        theme->setAccentHex(QStringLiteral("#C9773A"));
        QCOMPARE(changed.count(), 1); // same text: no change to observe

        theme->setAccentHex(Theme::presets().first().hex); // follow the system
        // Following the system is expressed by the missing key, not by a stored value.
        QVERIFY(!store()->contains("themeAccentColor"));
        QCOMPARE(theme->accentColor(), systemAccent);

        theme->setAccentHex(QStringLiteral("not a colour"));
        // Unreadable text leads to the grey of colorFromHex, not back to the system accent.
        QCOMPARE(::hexString(theme->accentColor()), QString("#8E8E93"));
    }

    void presets()
    {
        QCOMPARE(Theme::presets().size(), 9);
        // accentColour relies on this order: it takes the first preset as the system one and the
        // second by its index.
        QCOMPARE(Theme::presets().first().id(), QString("system"));
        QCOMPARE(Theme::presets().last().hex, std::optional<QString>("#8E8E93"));
    }
};

TOVREL_TEST_GUI_MAIN(tst_Theme)
#include "tst_Theme.moc"
