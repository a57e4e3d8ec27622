// Renaming an item known by what it is: a new name in its own folder keeps it in the folder it was
// examined in, whatever that folder's path leads to meanwhile.

#include "SwappingNames.h"
#include "TestEnvironment.h"

#include "platform/KnownItem.h"

#include <QDir>
#include <QFile>
#include <QScopeGuard>
#include <QTemporaryDir>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool holds(int folder, const char *name)
{
    struct stat status;
    return ::fstatat(folder, name, &status, AT_SYMLINK_NOFOLLOW) == 0;
}

} // namespace

class tst_KnownItem : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Someone who may write beside the folder exchanges it with a folder of theirs again and
    // again while the item is renamed to and fro within it: the item never lands in theirs.
    void renameWithinItsFolderStaysInIt()
    {
        QTemporaryDir dir(TestEnvironment::root() + QStringLiteral("/k-XXXXXX"));
        QVERIFY(dir.isValid());
        const QString mine = dir.filePath(QStringLiteral("proj"));
        const QString theirs = dir.filePath(QStringLiteral("theirs"));
        QVERIFY(QDir().mkpath(mine));
        QVERIFY(QDir().mkpath(theirs));
        QFile file(mine + QStringLiteral("/a"));
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.close();
        const int theirFolder = ::open(QFile::encodeName(theirs).constData(),
                                       O_PATH | O_DIRECTORY | O_CLOEXEC);
        QVERIFY(theirFolder >= 0);
        const auto closing = qScopeGuard([theirFolder] { ::close(theirFolder); });

        bool landedInTheirs = false;
        {
            const SwappingNames swapping(mine, theirs);
            const QStringList names{QStringLiteral("a"), QStringLiteral("b")};
            for (int attempt = 0; attempt < 20000 && !landedInTheirs; ++attempt) {
                // Whichever name it has now; the other one is the new name.
                for (int i = 0; i < 2; ++i)
                    KnownItem::rename(mine + u'/' + names.at(i), mine + u'/' + names.at(1 - i),
                                      std::nullopt);
                landedInTheirs = holds(theirFolder, "a") || holds(theirFolder, "b");
            }
        }
        QVERIFY(!landedInTheirs);
    }
};

TOVREL_TEST_MAIN(tst_KnownItem)
#include "tst_KnownItem.moc"
