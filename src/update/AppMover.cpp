#include "AppMover.h"

#include "model/AppDefaults.h"
#include "QuietCopy.h"
#include "platform/CopyEngine.h"
#include "platform/DefaultsStore.h"
#include "platform/Environment.h"
#include "platform/Text.h"
#include "platform/Trash.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QFileInfo>
#include <QFutureWatcher>
#include <QStorageInfo>
#include <QWidget>

#include <cerrno>
#include <filesystem>
#include <system_error>

namespace
{
const QString suppressKey = QStringLiteral("suppressMoveToApplications");
// A translocated copy sits in a read-only place of its own and cannot be moved away.
const QString translocationMarker = QStringLiteral("/AppTranslocation/");

std::function<void()> &installedQuitter()
{
    static std::function<void()> quitter;
    return quitter;
}

// A relative path, the empty one included, is taken from the current folder, as a file path
// given on the command line would be.
QString absolute(const QString &path)
{
    if (path.isEmpty())
        return QDir::currentPath();
    return QDir::cleanPath(QDir::current().absoluteFilePath(path));
}

// Links resolved where the item exists; otherwise only made absolute and cleaned, as nothing
// can be resolved in a path that is not there.
QString resolved(const QString &path)
{
    const QFileInfo info(path);
    if (!path.isEmpty() && info.exists())
        return info.canonicalFilePath();
    return absolute(path);
}

std::optional<FileError> move(const QString &from, const QString &to)
{
    // The Trash has just taken whatever stood at the target, so a rename that would replace
    // something means an item appeared meanwhile: it stays, and the move fails.
    const int renamed = CopyEngine::renameNoReplace(from, to);
    if (renamed == 0)
        return std::nullopt;
    if (renamed != EXDEV)
        return FileError(renamed, from);
    CopyEngine::Report copied;
    if (std::optional<FileError> failed = copyQuietly(from, to, &copied))
        return failed;
    // The copy reaches the disk before the source goes, and the source is removed whole or not
    // at all (put back from the copy when a removal fails part-way).
    const CopyEngine::SourceRemoval removal = CopyEngine::removeMovedSource(from, to, copied);
    if (removal.error != 0) {
        // Neither half done: take the new copy away again so the failure changes nothing, unless
        // it now holds what the source lost, or its name leads to another item by now.
        const std::optional<CopyEngine::Identity> standing = CopyEngine::identity(to);
        if (removal.sourceWhole && standing && standing->device == copied.copy.device
            && standing->inode == copied.copy.inode)
            CopyEngine::removeItem(to);
        return FileError(removal.error, removal.failedPath.isEmpty() ? from : removal.failedPath);
    }
    return std::nullopt;
}

bool sameItem(const QString &a, const QString &b)
{
    const std::optional<CopyEngine::Identity> first = CopyEngine::identity(a);
    const std::optional<CopyEngine::Identity> second = CopyEngine::identity(b);
    return first && second && first->device == second->device && first->inode == second->inode;
}

AlertPresenter::Response ask(const AlertPresenter::Alert &alert)
{
    // No window of its own: the question is application-modal.
    QFuture<AlertPresenter::Response> answer = AlertPresenter::presentAsync(alert, nullptr);
    if (!answer.isFinished()) {
        QEventLoop loop;
        QFutureWatcher<AlertPresenter::Response> watcher;
        QObject::connect(&watcher, &QFutureWatcher<AlertPresenter::Response>::finished, &loop,
                         &QEventLoop::quit);
        watcher.setFuture(answer);
        if (!answer.isFinished())
            loop.exec();
    }
    return answer.resultCount() > 0 ? answer.result() : AlertPresenter::Response{};
}

// The destination folder as the alerts name it: "~/Applications" for the usual one.
QString shownFolder(const QString &destination)
{
    return Text::homeAbbreviated(absolute(destination), QDir::homePath());
}

void activateApplication()
{
    // At launch there may be no window yet; then the alert comes up on its own.
    if (!qobject_cast<QApplication *>(QCoreApplication::instance()))
        return;
    if (QWidget *window = QApplication::activeWindow()) {
        window->raise();
        window->activateWindow();
    }
}
} // namespace

namespace AppMover
{

bool offerIfNeeded()
{
    // A program here is one executable file, so the running file is what gets moved.
    return offer(QCoreApplication::applicationFilePath());
}

bool offer(const QString &program)
{
    if (AppDefaults::store()->boolForKey(suppressKey))
        return false;

    const QString home = QDir::homePath();
    if (isInApplicationsFolder(program, destinationFolder(), home) || isDeveloperBuild(program))
        return false;

    const std::optional<QString> volume = diskImageVolume(program);

    if (const auto answer = Environment::valueIfSet(Environment::Variable::moveAnswer)) {
        if (*answer != QLatin1String("move"))
            return false;
    } else {
        const AlertPresenter::Alert question =
            makeAlert(volume.has_value(), QFileInfo(program).absolutePath(), destinationFolder());
        activateApplication();
        const AlertPresenter::Response response = ask(question);
        if (response.suppressionOn)
            AppDefaults::store()->setBool(suppressKey, true);
        if (response.response != AlertPresenter::firstButtonResponse)
            return false;
    }

    const bool keepOriginal = volume.has_value() || program.contains(translocationMarker);
    const Result<QString> installed = install(program, destinationFolder(), keepOriginal);
    if (installed.isOk()) {
        relaunch(installed.value(), volume);
        return true;
    }
    ask(makeFailureAlert(describe(installed.error()), destinationFolder()));
    return false;
}

QString destinationFolder()
{
    if (const auto destination = Environment::valueIfSet(Environment::Variable::moveDestination))
        return *destination;
    // The per-user folder: the system-wide program folders need root to write.
    return QDir::homePath() + QStringLiteral("/Applications");
}

bool isInApplicationsFolder(const QString &app, const QString &destination, const QString &home)
{
    const QString path = resolved(app);
    // /usr and /opt hold what packages install (/usr/bin, /usr/local/bin, /opt/<name>): the
    // system-wide place of programs; ~/.local/bin is where a user puts programs of their own.
    const QStringList candidates = {
        destination,
        QStringLiteral("/usr"),
        QStringLiteral("/opt"),
        home + QStringLiteral("/Applications"),
        home + QStringLiteral("/.local/bin"),
    };
    for (const QString &candidate : candidates) {
        QString folder = resolved(candidate);
        // The root is the one folder whose clean path already ends in "/".
        if (!folder.endsWith(QLatin1Char('/')))
            folder += QLatin1Char('/');
        if (path.startsWith(folder))
            return true;
    }
    return false;
}

bool isDeveloperBuild(const QString &app)
{
    // CMake leaves its cache at the top of every build tree; a downloaded copy has none above it.
    QDir folder = QFileInfo(app).absoluteDir();
    for (;;) {
        if (QFileInfo::exists(folder.filePath(QStringLiteral("CMakeCache.txt"))))
            return true;
        if (!folder.cdUp())
            return false;
    }
}

std::optional<QString> diskImageVolume(const QString &app)
{
    const QStorageInfo storage(app);
    if (!storage.isValid())
        return std::nullopt;
    return diskImageVolume(storage.rootPath(), storage.isReadOnly());
}

std::optional<QString> diskImageVolume(const QString &mountPoint, bool readOnly)
{
    if (!readOnly)
        return std::nullopt;
    // Where disk images and removable media are mounted for the user (udisks): the system's own
    // read-only mounts are never taken for one.
    if (mountPoint.startsWith(QLatin1String("/media/"))
        || mountPoint.startsWith(QLatin1String("/run/media/")))
        return mountPoint;
    return std::nullopt;
}

Result<QString> install(const QString &app, const QString &into, bool keepOriginal)
{
    const QString folder = absolute(into);
    std::error_code made;
    std::filesystem::create_directories(QFile::encodeName(folder).toStdString(), made);
    if (made)
        return FileError(made.value(), folder);

    const QString target = QDir::cleanPath(folder + QLatin1Char('/') + QFileInfo(app).fileName());
    if (CopyEngine::identity(target)) {
        // Trashing the program's own file would leave nothing to install.
        if (sameItem(app, target))
            return FileError(EEXIST, target);
        const Trash::Outcome trashed = Trash::recycle({target});
        if (trashed.failure)
            return *trashed.failure;
    }

    if (std::optional<FileError> failed = keepOriginal ? copyQuietly(app, target) : move(app, target))
        return *failed;
    return target;
}

AlertPresenter::Alert makeAlert(bool onDiskImage, const QString &location,
                                const QString &destination)
{
    QString first;
    if (onDiskImage) {
        first = QStringLiteral("今は取り外せるメディア（ディスクイメージなど）の中から開いています。"
                               "このままだと、メディアを取り出すと使えなくなります。");
    } else {
        QString name = QFileInfo(location).fileName();
        if (name.isEmpty())
            name = QStringLiteral("/");
        first = QStringLiteral("今は「") + name + QStringLiteral("」から開いています。");
    }
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::informational;
    const QString folder = shownFolder(destination);
    alert.title = QStringLiteral("Tovrel を「") + folder + QStringLiteral("」フォルダに移動しますか？");
    alert.message =
        first + QStringLiteral("\n移動すると Tovrel を開き直します。設定・タグ・履歴はそのまま使えます。");
    alert.buttons = {{QStringLiteral("「") + folder + QStringLiteral("」へ移動")},
                     {QStringLiteral("移動しない"), AlertPresenter::Button::Role::cancel}};
    alert.showsSuppressionButton = true;
    alert.suppressionTitle = QStringLiteral("今後確認しない");
    return alert;
}

AlertPresenter::Alert makeFailureAlert(const QString &description, const QString &destination)
{
    AlertPresenter::Alert alert;
    alert.style = AlertPresenter::Alert::Style::warning;
    const QString folder = shownFolder(destination);
    alert.title = QStringLiteral("「") + folder + QStringLiteral("」フォルダに移動できませんでした");
    alert.message = description + QLatin1Char('\n') + QStringLiteral("ファイルマネージャで Tovrel を「")
                    + folder + QStringLiteral("」フォルダへドラッグしてください。");
    alert.buttons = {{QStringLiteral("OK")}};
    return alert;
}

QString describe(const FileError &error)
{
    if (error.path.isEmpty())
        return error.description();
    return error.path + QStringLiteral(": ") + error.description();
}

Relaunch::Environment passedEnvironment()
{
    return Relaunch::passedEnvironment([](const QString &name) {
        return name == QLatin1String(Environment::name(Environment::Variable::moveAnswer));
    });
}

QString relaunchScript(const QString &app, const std::optional<QString> &volume, qint64 pid,
                       const Relaunch::Environment &environment)
{
    QString script = Relaunch::waitLine(pid) + QLatin1Char('\n')
                     + Relaunch::startLine(app, environment) + QLatin1Char('\n');
    if (volume)
        script += QStringLiteral("/bin/sleep 1; gio mount --eject ") + Text::shellQuoted(*volume);
    return script;
}

void relaunch(const QString &app, const std::optional<QString> &volume)
{
    // A failure to start leaves the installed copy unopened; nothing to do.
    Relaunch::startScript(
        relaunchScript(app, volume, QCoreApplication::applicationPid(), passedEnvironment()));

    if (installedQuitter()) {
        installedQuitter()();
        return;
    }
    // Queued: at launch the event loop may not run yet, and the quit must reach it when it does.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(), [] { QCoreApplication::quit(); }, Qt::QueuedConnection);
}

void setQuitterForTesting(std::function<void()> quitter)
{
    installedQuitter() = std::move(quitter);
}

} // namespace AppMover
