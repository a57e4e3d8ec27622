#include "FileClipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QMimeData>

namespace
{

const QString gnomeFormat = QStringLiteral("x-special/gnome-copied-files");

QList<QUrl> onlyFiles(const QList<QUrl> &urls)
{
    QList<QUrl> files;
    for (const QUrl &url : urls) {
        if (url.isLocalFile() && !url.toLocalFile().isEmpty())
            files.append(url);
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
    if (data->hasUrls()) {
        const QList<QUrl> files = onlyFiles(data->urls());
        if (!files.isEmpty())
            return files;
    }
    if (data->hasFormat(gnomeFormat)) {
        // "copy" or "cut" on the first line, then one URL per line.
        const QList<QByteArray> lines = data->data(gnomeFormat).split('\n');
        QList<QUrl> urls;
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray line = lines[i].trimmed();
            if (!line.isEmpty())
                urls.append(QUrl::fromEncoded(line));
        }
        return onlyFiles(urls);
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

} // namespace FileClipboard
