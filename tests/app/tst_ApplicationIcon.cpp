// Tovrel's own icon: every window carries it, also on a desktop whose icon theme lacks it (a
// program that was never installed), the theme's copy wins where there is one, and the desktop
// entry names the icon the install puts in the theme.

#include "TestEnvironment.h"

#include "app/ApplicationIcon.h"
#include "settings/ApplicationEntry.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QIcon>
#include <QTemporaryDir>
#include <QWidget>

class tst_ApplicationIcon : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void everyWindowCarriesIt_data()
    {
        QTest::addColumn<bool>("themed");
        QTest::newRow("no icon of its own in the theme") << false;
        QTest::newRow("installed in the theme") << true;
    }

    void everyWindowCarriesIt()
    {
        QFETCH(bool, themed);
        // Theme name, search paths and window icon belong to the whole process. The destructor
        // puts them back even when a failed check returns early, so one row cannot influence the
        // next.
        struct Restore
        {
            QString theme = QIcon::themeName();
            QStringList search = QIcon::themeSearchPaths();
            QIcon window = QApplication::windowIcon();
            ~Restore()
            {
                QIcon::setThemeName(theme);
                QIcon::setThemeSearchPaths(search);
                QApplication::setWindowIcon(window);
            }
        } restore;
        QTemporaryDir themes;
        const QString folder = themes.filePath(QStringLiteral("test/32x32/apps"));
        QVERIFY(QDir().mkpath(folder));
        QFile index(themes.filePath(QStringLiteral("test/index.theme")));
        QVERIFY(index.open(QIODevice::WriteOnly));
        // A minimal theme with one directory, declared scalable from 8 to 256 pixels so that it
        // serves all the sizes asked for below, 16 to 128.
        index.write("[Icon Theme]\nName=test\nDirectories=32x32/apps\n\n"
                    "[32x32/apps]\nSize=32\nType=Scalable\nMinSize=8\nMaxSize=256\n");
        index.close();
        const QColor themeColour(0x12, 0x34, 0x56);
        // The themed picture is one flat colour whose red is 18, far below the 150 asked of the
        // built-in drawing, so neither icon can pass for the other.
        if (themed) {
            QImage image(256, 256, QImage::Format_ARGB32);
            image.fill(themeColour);
            QVERIFY(image.save(folder + QStringLiteral("/tovrel.png")));
        }
        // The search path holds just the temporary folder, which keeps the machine's own themes
        // out of the lookup. Both settings are in place before install runs.
        QIcon::setThemeSearchPaths({themes.path()});
        QIcon::setThemeName(QStringLiteral("test"));

        ApplicationIcon::install();
        // A plain widget with no icon of its own reports the application's icon, which is what is
        // being tested.
        QWidget window;
        for (const int side : {16, 32, 64, 128}) {
            const QImage image = window.windowIcon().pixmap(side, side).toImage().convertToFormat(
                QImage::Format_ARGB32);
            QCOMPARE(image.size(), QSize(side, side));
            int opaque = 0;
            for (int y = 0; y < side; ++y) {
                for (int x = 0; x < side; ++x)
                    opaque += image.pixelColor(x, y).alpha() == 255 ? 1 : 0;
            }
            // More than half of the pixels must be fully opaque, for side 16 more than 128 of 256,
            // so an empty or barely drawn picture fails.
            QVERIFY2(opaque > side * side / 2, qPrintable(QString::number(side)));
            // A point near the left edge, halfway down: (2, 8) for side 16 and (16, 64) for side
            // 128.
            const QColor middleLeft = image.pixelColor(side / 8, side / 2);
            if (themed)
                QCOMPARE(middleLeft, themeColour);
            else // the warm orange of its own drawing
                QVERIFY2(middleLeft.red() > 150 && middleLeft.blue() < 100,
                         qPrintable(middleLeft.name()));
        }
    }

    void desktopEntryNamesIt()
    {
        // The line breaks on both sides make this match a whole Icon line, so a longer name that
        // merely begins the same way does not pass.
        const QString entry = ApplicationEntry::text(QStringLiteral("/usr/bin/Tovrel"));
        QVERIFY2(entry.contains(QStringLiteral("\nIcon=") + QString::fromUtf16(ApplicationIcon::themeName)
                                + u'\n'),
                 qPrintable(entry));
    }
};

TOVREL_TEST_GUI_MAIN(tst_ApplicationIcon)
#include "tst_ApplicationIcon.moc"
