#include "ByteNames.h"
#include "TestEnvironment.h"

#include "platform/ItemAttributes.h"

#include <QTemporaryDir>

#include <unistd.h>

class tst_ItemAttributes : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The attributes are those of the item named, not of a twin, and a link's destination keeps
    // its bytes. Each file holds its own name, so the sizes tell the twins apart.
    void namesOfAnyBytes_data() { ByteNames::addRows(); }

    void namesOfAnyBytes()
    {
        QFETCH(QByteArray, name);
        QTemporaryDir dir;
        QVERIFY(dir.isValid());
        const QByteArray folder = FileSystem::encodePath(dir.path());
        const ByteNames::Cleanup cleanup{folder};
        QVERIFY(ByteNames::fillFolder(folder));
        const QByteArray path = folder + '/' + name;

        const std::optional<ItemAttributes> file =
            ItemAttributes::read(FileSystem::decodePath(path));
        QVERIFY(file);
        QVERIFY(!file->isSymbolicLink);
        QCOMPARE(file->size, qint64(name.size()));

        const QByteArray link = folder + "/link to " + name;
        QCOMPARE(::symlink(name.constData(), link.constData()), 0);
        const std::optional<ItemAttributes> linked =
            ItemAttributes::read(FileSystem::decodePath(link));
        QVERIFY(linked);
        QVERIFY(linked->isSymbolicLink);
        QVERIFY(linked->linkDestination);
        QCOMPARE(FileSystem::encodePath(*linked->linkDestination), name);
    }
};

TOVREL_TEST_MAIN(tst_ItemAttributes)
#include "tst_ItemAttributes.moc"
