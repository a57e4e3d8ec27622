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
// Written by KDE's file managers beside text/uri-list: "1" for a cut.
const QString kdeCutFormat = QStringLiteral("application/x-kde-cutselection");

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

bool isCut(const QMimeData *data)
{
    if (!data)
        return false;
    if (data->hasFormat(gnomeFormat)) {
        const QByteArray payload = data->data(gnomeFormat);
        const qsizetype end = payload.indexOf('\n');
        if (payload.left(end < 0 ? payload.size() : end).trimmed() == "cut")
            return true;
    }
    return data->hasFormat(kdeCutFormat) && data->data(kdeCutFormat).trimmed() == "1";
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
    if (marker && *marker == cutState().changes)
        return true;
    const QClipboard *clipboard = QGuiApplication::clipboard();
    return clipboard && isCut(clipboard->mimeData(QClipboard::Clipboard))
        && !fileURLs().isEmpty();
}

void finishCut(quint64 marker)
{
    CutState &state = cutState();
    const bool unchanged = changeCount() == marker;
    // A newer cut of this program's own is still to be pasted; the marker of the pasted one, or
    // of an older one, goes.
    if (state.marker == marker || unchanged)
        state.marker.reset();
    // Emptied also when another program owns it: its cut has been pasted, and it moves once.
    if (unchanged) {
        if (QClipboard *clipboard = QGuiApplication::clipboard())
            clipboard->clear(QClipboard::Clipboard);
    }
}

} // namespace FileClipboard
