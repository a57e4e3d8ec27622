#include "FileClipboard.h"

#include "model/PathCopier.h"
#include "platform/FileSystem.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace
{

const QString uriListFormat = QStringLiteral("text/uri-list");

struct CutState
{
    quint64 changes = 0;
    std::optional<quint64> marker;
    bool counting = false;
};

CutState &cutState()
{
    static CutState state;
    return state;
}

// Starts counting the clipboard's changes (its own writes and other programs' alike), once.
void countChanges()
{
    CutState &state = cutState();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (state.counting || !clipboard)
        return;
    state.counting = true;
    QObject::connect(clipboard, &QClipboard::changed, clipboard, [](QClipboard::Mode mode) {
        if (mode == QClipboard::Clipboard)
            ++cutState().changes;
    });
}
const QString gnomeFormat = QStringLiteral("x-special/gnome-copied-files");

// The file URLs among `lines` (one URL each); comments and other URLs are left out.
QList<QUrl> filesIn(const QList<QByteArray> &lines)
{
    QList<QUrl> files;
    for (const QByteArray &line : lines) {
        const QByteArray trimmed = line.trimmed();
        if (trimmed.isEmpty() || trimmed.startsWith('#'))
            continue;
        const QString path = FileSystem::pathFromEncodedFileUrl(trimmed);
        if (!path.isEmpty())
            files.append(QUrl::fromLocalFile(path));
    }
    return files;
}

} // namespace

namespace FileClipboard
{

QList<QUrl> fileURLs(const QMimeData *data)
{
    if (!data)
        return {};
    if (data->hasFormat(uriListFormat)) {
        const QList<QUrl> files = filesIn(data->data(uriListFormat).split('\n'));
        if (!files.isEmpty())
            return files;
    }
    if (data->hasFormat(gnomeFormat)) {
        // "copy" or "cut" on the first line, then one URL per line.
        QList<QByteArray> lines = data->data(gnomeFormat).split('\n');
        if (!lines.isEmpty())
            lines.removeFirst();
        return filesIn(lines);
    }
    return {};
}

QList<QUrl> fileURLs()
{
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard ? fileURLs(clipboard->mimeData(QClipboard::Clipboard)) : QList<QUrl>();
}

bool hasFiles()
{
    return !fileURLs().isEmpty();
}

QMimeData *mimeData(const QList<QUrl> &files, bool cut)
{
    QByteArray uriList;
    QByteArray gnome = cut ? QByteArrayLiteral("cut") : QByteArrayLiteral("copy");
    QList<QUrl> local;
    for (const QUrl &file : files) {
        if (!file.isLocalFile())
            continue;
        const QByteArray encoded = FileSystem::encodedFileUrl(file.toLocalFile());
        uriList += encoded + "\r\n";
        gnome += '\n' + encoded;
        local.append(file);
    }
    auto *data = new QMimeData;
    data->setData(uriListFormat, uriList);
    data->setData(gnomeFormat, gnome);
    // For pasting into text fields: the paths as "copy path" gives them, each naming its item.
    data->setText(PathCopier::text(local, PathCopier::Style::absolute).value_or(QString()));
    return data;
}

void setFileURLs(const QList<QUrl> &files, bool cut)
{
    countChanges();
    QClipboard *clipboard = QGuiApplication::clipboard();
    if (!clipboard)
        return;
    clipboard->setMimeData(mimeData(files, cut), QClipboard::Clipboard);
    // The platforms here report their own write at once, so the count already includes it.
    cutState().marker = cut ? std::optional<quint64>(cutState().changes) : std::nullopt;
}

quint64 changeCount()
{
    countChanges();
    return cutState().changes;
}

std::optional<quint64> cutChangeCount()
{
    countChanges();
    return cutState().marker;
}

bool holdsCut()
{
    const std::optional<quint64> marker = cutChangeCount();
    return marker && *marker == cutState().changes;
}

void finishCut(quint64 marker)
{
    CutState &state = cutState();
    if (state.marker != marker)
        return; // a newer cut: it is still to be pasted
    const bool unchanged = changeCount() == marker;
    state.marker.reset();
    if (unchanged) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->clear(QClipboard::Clipboard);
    }
}

} // namespace FileClipboard
