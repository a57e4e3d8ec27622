#include "TestEnvironment.h"

#include "platform/SystemSymbol.h"

#include <QIcon>
#include <QPixmap>
#include <QTest>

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
};

TOVREL_TEST_GUI_MAIN(tst_SystemSymbol)
#include "tst_SystemSymbol.moc"
