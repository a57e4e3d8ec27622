#include "TestEnvironment.h"

#include "TemporaryFolder.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QMetaMethod>
#include <QProcess>
#include <QTest>

#include <algorithm>
#include <cstdlib>
#include <numeric>
#include <unistd.h>

namespace
{

// Removed by bytes: a test may leave a name that is not UTF-8 in its home.
TemporaryFolder *home = nullptr;
TemporaryFolder *dataFolders = nullptr;

void removeHome()
{
    delete home;
    home = nullptr;
    delete dataFolders;
    dataFolders = nullptr;
}

// The XDG data folders the tests read: first the tests' own shared MIME database (the one
// shared-mime-info ships, built into the build folder), then the system's data folders mirrored
// without their MIME database. Other packages add types, globs and descriptions to the system's
// database (a desktop's gcr redefines the certificate types): kinds, type names and the
// applications of a type would otherwise depend on what the machine has installed. Kept in a
// folder every user can read, since some tests read as nobody.
void setUpDataFolders()
{
#ifdef TOVREL_TEST_MIME_DATABASE
    dataFolders = new TemporaryFolder(QDir::tempPath() + QStringLiteral("/tovrel-test-data-XXXXXX"));
    if (!dataFolders->isValid())
        qFatal("cannot create the test data folders");
    const QFileDevice::Permissions readable = QFileDevice::ReadOwner | QFileDevice::WriteOwner
        | QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::ExeGroup
        | QFileDevice::ReadOther | QFileDevice::ExeOther;
    QFile::setPermissions(dataFolders->path(), readable);
    QString system = qEnvironmentVariable("XDG_DATA_DIRS");
    if (system.isEmpty())
        system = QStringLiteral("/usr/local/share:/usr/share");
    QStringList folders{QStringLiteral(TOVREL_TEST_MIME_DATABASE)};
    const QStringList systemFolders = system.split(u':', Qt::SkipEmptyParts);
    for (qsizetype i = 0; i < systemFolders.size(); ++i) {
        const QString mirror = dataFolders->filePath(QStringLiteral("share-") + QString::number(i));
        QDir().mkpath(mirror);
        QFile::setPermissions(mirror, readable);
        const QDir folder(systemFolders.at(i));
        const QStringList entries =
            folder.entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
        for (const QString &entry : entries) {
            if (entry != QLatin1String("mime"))
                QFile::link(folder.filePath(entry), mirror + u'/' + entry);
        }
        folders.append(mirror);
    }
    qputenv("XDG_DATA_DIRS", QFile::encodeName(folders.join(u':')));
#endif
}

} // namespace

namespace TestEnvironment
{

void setUp()
{
    if (home)
        return;
    home = new TemporaryFolder(QDir::tempPath() + QStringLiteral("/tovrel-test-XXXXXX"));
    if (!home->isValid())
        qFatal("cannot create the test home folder");
    std::atexit(removeHome);
    setUpDataFolders();

    const QString base = home->path();
    const QList<QPair<const char *, QString>> folders = {
        {"HOME", base + QStringLiteral("/home")},
        {"XDG_CONFIG_HOME", base + QStringLiteral("/home/.config")},
        {"XDG_DATA_HOME", base + QStringLiteral("/home/.local/share")},
        {"XDG_CACHE_HOME", base + QStringLiteral("/home/.cache")},
        {"XDG_STATE_HOME", base + QStringLiteral("/home/.local/state")},
        {"XDG_RUNTIME_DIR", base + QStringLiteral("/runtime")},
    };
    for (const auto &[name, path] : folders) {
        QDir().mkpath(path);
        qputenv(name, QFile::encodeName(path));
    }
    QFile::setPermissions(base + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Stored locations that have their own variables stay inside the private home too.
    qunsetenv("TOVREL_DEFAULTS_SUITE");
    qputenv("TOVREL_TAGS_PATH", QFile::encodeName(base + QStringLiteral("/home/.local/share/Tovrel/tags.json")));
    qputenv("TOVREL_HISTORY_PATH",
            QFile::encodeName(base + QStringLiteral("/home/.local/share/Tovrel/history.sqlite")));
    qputenv("TOVREL_TESTING", "1");
    // The proxy the user set is the case's own: none of the machine's, neither in the
    // environment nor in the desktop's settings (GSettings keeps this process's in memory).
    for (const char *name : {"http_proxy", "https_proxy", "all_proxy", "no_proxy", "auto_proxy",
                             "HTTP_PROXY", "HTTPS_PROXY", "ALL_PROXY", "NO_PROXY"})
        qunsetenv(name);
    qputenv("GSETTINGS_BACKEND", "memory");
}

QString root()
{
    return home ? home->path() : QString();
}

QString mimeDatabase()
{
#ifdef TOVREL_TEST_MIME_DATABASE
    return QStringLiteral(TOVREL_TEST_MIME_DATABASE "/mime");
#else
    return QStringLiteral("/usr/share/mime");
#endif
}

bool canRunAsNobody()
{
    return geteuid() == 0;
}

int runAsNobody(const QString &program, const QStringList &arguments, QByteArray *output)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    QStringList args = {QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                        QStringLiteral("--clear-groups"), program};
    args += arguments;
    // The other user gets a runtime folder of its own: this user's is closed to it, and a Qt
    // program without one makes one in the temporary folder, which outlives it.
    TemporaryFolder runtime(QDir::tempPath() + QStringLiteral("/tovrel-other-runtime-XXXXXX"));
    if (canRunAsNobody()) {
        if (!runtime.isValid() || ::chown(QFile::encodeName(runtime.path()).constData(), 65534,
                                          65534) != 0)
            return -1;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral("setpriv"), args);
    } else {
        process.start(program, arguments);
    }
    if (!process.waitForFinished(60000))
        return -1;
    if (output)
        *output = process.readAll();
    return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
}

int exec(QObject *test, int argc, char **argv)
{
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments.append(QString::fromLocal8Bit(argv[i]));
    const QStringList part = QString::fromLocal8Bit(qgetenv("TOVREL_TEST_PART")).split(u'/');
    const int index = part.value(0).toInt();
    const int count = part.value(1).toInt();
    if (argc > 1 || count < 2 || index < 1 || index > count)
        return QTest::qExec(test, arguments);
    // The test functions as QtTest finds them: the test class's own private slots without
    // arguments, but for the data functions and the four around each function. Each costs what
    // the class says of it ("cost:<function>"), else one.
    const QMetaObject *meta = test->metaObject();
    struct Function
    {
        QByteArray name;
        double cost = 1;
    };
    QList<Function> functions;
    for (int i = meta->methodOffset(); i < meta->methodCount(); ++i) {
        const QMetaMethod method = meta->method(i);
        const QByteArray name = method.name();
        if (method.methodType() != QMetaMethod::Slot || method.access() != QMetaMethod::Private
            || method.parameterCount() != 0 || name.endsWith("_data") || name == "init"
            || name == "cleanup" || name == "initTestCase" || name == "cleanupTestCase")
            continue;
        Function function{name};
        const int info = meta->indexOfClassInfo(QByteArray("cost:" + name).constData());
        if (info >= meta->classInfoOffset())
            function.cost = QByteArray(meta->classInfo(info).value()).toDouble();
        functions.append(function);
    }
    // The costliest first, each to the part that has cost least so far: the parts end at about
    // the same time, however the costly functions lie in the class.
    QList<qsizetype> order(functions.size());
    std::iota(order.begin(), order.end(), 0);
    std::stable_sort(order.begin(), order.end(), [&functions](qsizetype a, qsizetype b) {
        return functions.at(a).cost > functions.at(b).cost;
    });
    QList<double> parts(count, 0.0);
    QList<int> partOf(functions.size(), 0);
    for (const qsizetype function : std::as_const(order)) {
        const auto least = std::min_element(parts.begin(), parts.end());
        *least += functions.at(function).cost;
        partOf[function] = int(least - parts.begin());
    }
    for (qsizetype function = 0; function < functions.size(); ++function) {
        if (partOf.at(function) == index - 1)
            arguments.append(QString::fromLatin1(functions.at(function).name));
    }
    return QTest::qExec(test, arguments);
}

} // namespace TestEnvironment
