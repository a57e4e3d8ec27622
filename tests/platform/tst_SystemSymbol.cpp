#include "TestEnvironment.h"

#include "platform/SystemSymbol.h"

#include <QApplication>
#include <QDir>
#include <QIcon>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QPixmap>
#include <QTemporaryDir>
#include <QTest>

namespace
{
// The two appearances' text colours, as the theme's palettes set them.
QPalette palette(bool dark)
{
    QPalette p(dark ? QColor(0x35, 0x35, 0x35) : QColor(0xEF, 0xEF, 0xEF));
    p.setColor(QPalette::WindowText, dark ? Qt::white : Qt::black);
    p.setColor(QPalette::Disabled, QPalette::WindowText,
               dark ? QColor(0x7F, 0x7F, 0x7F) : QColor(0x9A, 0x9A, 0x9A));
    return p;
}

// How many opaque pixels the image has, and how many of them are not of the colour.
std::pair<int, int> opaquePixels(const QImage &image, const QColor &color)
{
    int opaque = 0;
    int wrong = 0;
    const QImage argb = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < argb.height(); ++y) {
        for (int x = 0; x < argb.width(); ++x) {
            const QColor pixel = argb.pixelColor(x, y);
            if (pixel.alpha() < 160)
                continue;
            ++opaque;
            if (std::abs(pixel.red() - color.red()) > 12 || std::abs(pixel.green() - color.green()) > 12
                || std::abs(pixel.blue() - color.blue()) > 12)
                ++wrong;
        }
    }
    return {opaque, wrong};
}
} // namespace

// Every symbol the sidebar and the palette name for a row gets an image, from the icon theme
// when it has one, else drawn: a row without its icon looks broken.
class tst_SystemSymbol : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void rowSymbolsHaveAnImage_data()
    {
        QTest::addColumn<QString>("name");
        for (const char *name :
             {"house", "menubar.dock.rectangle", "doc", "arrow.down.circle", "square.grid.2x2",
              "folder", "internaldrive", "externaldrive", "server.rack", "eject", "tag",
              "tag.fill", "command", "clock.arrow.circlepath", "magnifyingglass"})
            QTest::newRow(name) << QString::fromLatin1(name);
    }

    void rowSymbolsHaveAnImage()
    {
        QFETCH(QString, name);
        const QIcon icon = SystemSymbol(name, QString()).icon();
        QVERIFY(!icon.isNull());
        QVERIFY(!icon.pixmap(QSize(16, 16)).isNull());
    }

    // Without an icon theme the drawing itself must know the name.
    void drawnWithoutATheme_data() { rowSymbolsHaveAnImage_data(); }

    void drawnWithoutATheme()
    {
        QFETCH(QString, name);
        QVERIFY(!SystemSymbol::drawnIcon(name).isNull());
    }

    // The toolbar's and the sidebar's symbols are drawn in the palette's text colour, light on
    // the dark appearance and dark on the light one, in its disabled text colour when disabled;
    // also a symbol made before the appearance changed, and also the icon theme's (dark grey,
    // as a theme's symbolic icons are).
    void drawnInThePaletteTextColour_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<bool>("themed");
        for (const char *name :
             {"chevron.left", "chevron.right", "arrow.up", "doc.on.doc", "folder.badge.plus",
              "doc.badge.plus", "star", "star.fill", "rectangle.split.2x1", "sidebar.left",
              "house", "folder", "internaldrive", "eject", "tag", "plus", "ellipsis.circle"}) {
            QTest::newRow(name) << QString::fromLatin1(name) << false;
            if (!SystemSymbol::themeName(QString::fromLatin1(name)).isEmpty())
                QTest::newRow(qPrintable(QStringLiteral("themed ") + QLatin1String(name)))
                    << QString::fromLatin1(name) << true;
        }
    }

    void drawnInThePaletteTextColour()
    {
        QFETCH(QString, name);
        QFETCH(bool, themed);
        // Put back when the row ends, passed or not.
        struct Restore
        {
            QPalette palette = QApplication::palette();
            QString theme = QIcon::themeName();
            QStringList search = QIcon::themeSearchPaths();
            ~Restore()
            {
                QApplication::setPalette(palette);
                QIcon::setThemeName(theme);
                QIcon::setThemeSearchPaths(search);
            }
        } restore;
        QTemporaryDir themes;
        if (themed) {
            // A private icon theme holding the symbol's icon in a theme's dark grey.
            const QString folder = themes.filePath(QStringLiteral("test/32x32/actions"));
            QVERIFY(QDir().mkpath(folder));
            QFile index(themes.filePath(QStringLiteral("test/index.theme")));
            QVERIFY(index.open(QIODevice::WriteOnly));
            index.write("[Icon Theme]\nName=test\nDirectories=32x32/actions\n\n"
                        "[32x32/actions]\nSize=32\nType=Scalable\nMinSize=8\nMaxSize=256\n");
            index.close();
            QImage image(32, 32, QImage::Format_ARGB32);
            image.fill(Qt::transparent);
            QPainter painter(&image);
            painter.setBrush(QColor(0x2E, 0x34, 0x36));
            painter.setPen(Qt::NoPen);
            painter.drawEllipse(QRect(4, 4, 24, 24));
            painter.end();
            QVERIFY(image.save(folder + u'/' + SystemSymbol::themeName(name) + QStringLiteral(".png")));
            QIcon::setThemeSearchPaths({themes.path()});
            QIcon::setThemeName(QStringLiteral("test"));
            QVERIFY(QIcon::hasThemeIcon(SystemSymbol::themeName(name)));
        }

        QApplication::setPalette(palette(false));
        const QIcon icon = SystemSymbol(name, QString()).icon();
        for (const bool dark : {true, false}) {
            QApplication::setPalette(palette(dark));
            for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled}) {
                const QColor expected = palette(dark).color(
                    mode == QIcon::Disabled ? QPalette::Disabled : QPalette::Active,
                    QPalette::WindowText);
                const auto [opaque, wrong] =
                    opaquePixels(icon.pixmap(QSize(32, 32), 1.0, mode).toImage(), expected);
                QVERIFY2(opaque > 0, dark ? "dark" : "light");
                QVERIFY2(wrong == 0, qPrintable(QStringLiteral("%1 %2: %3 of %4 opaque pixels")
                                                     .arg(dark ? "dark" : "light")
                                                     .arg(mode == QIcon::Disabled ? "disabled" : "normal")
                                                     .arg(wrong)
                                                     .arg(opaque)));
            }
        }
    }
};

TOVREL_TEST_GUI_MAIN(tst_SystemSymbol)
#include "tst_SystemSymbol.moc"
