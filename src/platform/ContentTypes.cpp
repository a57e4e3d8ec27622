/*
 * Translates both ways between type identifiers and MIME types through one static table, and finds
 * the MIME type for a file-name extension. Names from the table and from callers go through
 * canonical() before they are compared or returned, so an alias and its canonical name meet. Both
 * directions scan the rows in order, and a type the MIME database does not know gives an empty
 * answer, not an error.
 */
#include "ContentTypes.h"

#include <QList>
#include <QMimeDatabase>
#include <QPair>

namespace
{

// Identifiers whose MIME type is an alias in the shared MIME database (video/x-m4v, audio/x-m4a)
// are listed by that alias: the database turns it into the canonical name.
const QList<QPair<QString, QStringList>> &table()
{
    static const QList<QPair<QString, QStringList>> rows = {
        {QStringLiteral("com.adobe.pdf"), {QStringLiteral("application/pdf")}},
        {QStringLiteral("net.daringfireball.markdown"), {QStringLiteral("text/markdown")}},
        {QStringLiteral("public.html"), {QStringLiteral("text/html")}},
        {QStringLiteral("public.comma-separated-values-text"), {QStringLiteral("text/csv")}},
        {QStringLiteral("public.tab-separated-values-text"),
         {QStringLiteral("text/tab-separated-values")}},
        {QStringLiteral("public.png"), {QStringLiteral("image/png")}},
        {QStringLiteral("public.jpeg"), {QStringLiteral("image/jpeg")}},
        {QStringLiteral("com.compuserve.gif"), {QStringLiteral("image/gif")}},
        {QStringLiteral("public.heic"), {QStringLiteral("image/heic")}},
        {QStringLiteral("org.webmproject.webp"), {QStringLiteral("image/webp")}},
        {QStringLiteral("public.tiff"), {QStringLiteral("image/tiff")}},
        {QStringLiteral("com.microsoft.bmp"), {QStringLiteral("image/bmp")}},
        {QStringLiteral("public.svg-image"), {QStringLiteral("image/svg+xml")}},
        {QStringLiteral("public.mpeg-4"), {QStringLiteral("video/mp4")}},
        {QStringLiteral("com.apple.quicktime-movie"), {QStringLiteral("video/quicktime")}},
        {QStringLiteral("com.apple.m4v-video"), {QStringLiteral("video/x-m4v")}},
        {QStringLiteral("public.mp3"), {QStringLiteral("audio/mpeg")}},
        {QStringLiteral("com.apple.m4a-audio"), {QStringLiteral("audio/x-m4a")}},
        {QStringLiteral("com.microsoft.waveform-audio"), {QStringLiteral("audio/x-wav")}},
        {QStringLiteral("public.aiff-audio"), {QStringLiteral("audio/x-aiff")}},
    };
    return rows;
}

QString canonical(const QString &mimeType)
{
    const QMimeType type = QMimeDatabase().mimeTypeForName(mimeType);
    return type.isValid() ? type.name() : QString();
}

} // namespace

namespace ContentTypes
{

QStringList mimeTypes(const QString &identifier)
{
    QStringList result;
    for (const auto &[uti, types] : table()) {
        if (uti != identifier)
            continue;
        for (const QString &type : types) {
            const QString name = canonical(type);
            // A type the database does not know is left out, and two aliases of one type in a row
            // would be listed once.
            if (!name.isEmpty() && !result.contains(name))
                result.append(name);
        }
    }
    return result;
}

std::optional<QString> identifier(const QString &mimeType)
{
    const QString name = canonical(mimeType);
    // Without this, an unknown type would match the first row whose own type is unknown too, both
    // names being empty.
    if (name.isEmpty())
        return std::nullopt;
    // The first matching row wins, so the order of rows decides should two identifiers ever share
    // a type.
    for (const auto &[uti, types] : table()) {
        for (const QString &type : types) {
            if (canonical(type) == name)
                return uti;
        }
    }
    return std::nullopt;
}

std::optional<QString> mimeTypeForExtension(const QString &extension)
{
    if (extension.isEmpty())
        return std::nullopt;
    // The database matches whole file names, so a stem is put before the extension: "PNG" and
    // "png" are both looked up as "x.png".
    const QList<QMimeType> types =
        QMimeDatabase().mimeTypesForFileName(QStringLiteral("x.") + extension.toLower());
    if (types.isEmpty())
        return std::nullopt;
    // Several types can claim one extension; the first the database lists is taken.
    return types.first().name();
}

} // namespace ContentTypes
