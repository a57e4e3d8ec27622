// What a screen reader reads of a previewed page, when one is in use as the web engine starts.

#include "PreviewTestMain.h"
#include "preview/FilePreviewController.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QToolButton>
#include <QWebEngineView>

class tst_PreviewAccessibility : public QObject
{
    Q_OBJECT

    // Every name under `node`, depth first, a bounded number of them. The page's own interfaces
    // are Qt WebEngine's, made in code built without type information, which the sanitizer
    // build's check of each call's object type cannot read.
    __attribute__((no_sanitize("vptr"))) static void collectNames(QAccessibleInterface *node,
                                                                  QStringList &names, int depth = 0)
    {
        if (!node || depth > 40 || names.size() > 2000)
            return;
        names.append(node->text(QAccessible::Name));
        for (int i = 0; i < node->childCount(); ++i)
            collectNames(node->child(i), names, depth + 1);
    }

    static QStringList namesIn(QWidget *widget)
    {
        QStringList names;
        collectNames(QAccessible::queryAccessibleInterface(widget), names);
        return names;
    }

private Q_SLOTS:
    // The header's buttons show symbols, or glyphs standing in for them; a screen reader reads
    // them by name, in words.
    void theHeaderNamesItsButtonsInWords()
    {
        QTemporaryDir dir;
        QFile file(dir.filePath("readme.md"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("# a\n");
        file.close();
        FilePreviewController preview(nullptr);
        preview.view()->resize(600, 400);
        preview.view()->show();
        preview.show(QUrl::fromLocalFile(file.fileName()));
        const QList<QToolButton *> buttons = preview.view()->findChildren<QToolButton *>();
        QVERIFY(buttons.size() >= 5);
        QStringList unreadable;
        for (QToolButton *button : buttons) {
            QAccessibleInterface *read = QAccessible::queryAccessibleInterface(button);
            const QString name = read->text(QAccessible::Name);
            if (std::none_of(name.begin(), name.end(), [](QChar c) { return c.isLetter(); }))
                unreadable.append(button->objectName() + u'=' + name);
        }
        QVERIFY2(unreadable.isEmpty(), qPrintable(unreadable.join(u' ')));
    }

    void initTestCase()
    {
        // Qt's own switch: as when a screen reader runs, before the engine starts.
        qputenv("QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1");
    }

    void aPageReachesAScreenReader_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QByteArray>("contents");
        QTest::addColumn<QStringList>("read");

        QTest::newRow("markdown") << "readme.md"
                                  << QByteArray("# 見出しの言葉\n\n本文の段落と [リンク](other.md)\n")
                                  << QStringList{"見出しの言葉", "リンク"};
        QTest::newRow("html") << "page.html"
                              << QByteArray("<!doctype html><meta charset=utf-8><h2>章の題</h2>"
                                            "<button>押すもの</button>")
                              << QStringList{"章の題", "押すもの"};
    }

    void aPageReachesAScreenReader()
    {
        QFETCH(QString, name);
        QFETCH(QByteArray, contents);
        QFETCH(QStringList, read);

        QTemporaryDir dir;
        QFile file(dir.filePath(name));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(contents);
        file.close();

        FilePreviewController preview(nullptr);
        preview.view()->resize(600, 400);
        preview.view()->show();
        QSignalSpy loaded(&preview, &FilePreviewController::pageLoaded);
        preview.show(QUrl::fromLocalFile(file.fileName()));
        QVERIFY(loaded.wait(30000));
        QVERIFY(preview.webView());
        // The offscreen platform has no accessibility bridge to say that a screen reader has
        // come: the page's view is told so, as the desktop's bridge tells it.
        QAccessible::setActive(true);
        for (const QString &text : read) {
            QTRY_VERIFY2_WITH_TIMEOUT(namesIn(preview.webView()).join(u'\n').contains(text),
                                      qPrintable(text), 30000);
        }
    }
};

TOVREL_PREVIEW_TEST_MAIN(tst_PreviewAccessibility)
#include "tst_PreviewAccessibility.moc"
