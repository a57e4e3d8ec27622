/*
 * Three hand-kept tables describe each kind: its raw text, its place in the list of kinds, and its
 * content-type identifiers. Parsing has no table of its own; it walks the list and compares raw
 * texts, so it stays the inverse of toString. A new kind has to be added to both switches and to
 * the list.
 */
#include "PreviewFileKind.h"

QString toString(PreviewFileKind kind)
{
    switch (kind) {
    case PreviewFileKind::pdf: return QStringLiteral("pdf");
    case PreviewFileKind::markdown: return QStringLiteral("markdown");
    case PreviewFileKind::html: return QStringLiteral("html");
    case PreviewFileKind::csv: return QStringLiteral("csv");
    case PreviewFileKind::image: return QStringLiteral("image");
    case PreviewFileKind::video: return QStringLiteral("video");
    case PreviewFileKind::audio: return QStringLiteral("audio");
    }
    // Reached only by a value outside the enumerators, such as one made by a cast from an integer.
    return QString();
}

std::optional<PreviewFileKind> previewFileKindFromString(const QString &text)
{
    // A kind left out of the list could be written as text but not read back. Empty text matches
    // none of the seven, so it gives nothing.
    for (const PreviewFileKind kind : allPreviewFileKinds()) {
        if (toString(kind) == text)
            return kind;
    }
    return std::nullopt;
}

const QList<PreviewFileKind> &allPreviewFileKinds()
{
    // Built once on first use; callers get a reference to this one list, not a copy.
    static const QList<PreviewFileKind> kinds = {
        PreviewFileKind::pdf,   PreviewFileKind::markdown, PreviewFileKind::html,
        PreviewFileKind::csv,   PreviewFileKind::image,    PreviewFileKind::video,
        PreviewFileKind::audio,
    };
    return kinds;
}

// All the lists are built on the first call, whichever kind is asked for, and are returned by
// reference afterwards.
const QStringList &typeIdentifiers(PreviewFileKind kind)
{
    static const QStringList pdf = {QStringLiteral("com.adobe.pdf")};
    static const QStringList markdown = {QStringLiteral("net.daringfireball.markdown")};
    static const QStringList html = {QStringLiteral("public.html")};
    // Tab-separated text belongs to the csv kind too, in second place, so the comma-separated type
    // stays the deciding one.
    static const QStringList csv = {QStringLiteral("public.comma-separated-values-text"),
                                    QStringLiteral("public.tab-separated-values-text")};
    static const QStringList image = {
        QStringLiteral("public.png"),           QStringLiteral("public.jpeg"),
        QStringLiteral("com.compuserve.gif"),   QStringLiteral("public.heic"),
        QStringLiteral("org.webmproject.webp"), QStringLiteral("public.tiff"),
        QStringLiteral("com.microsoft.bmp"),    QStringLiteral("public.svg-image"),
    };
    static const QStringList video = {QStringLiteral("public.mpeg-4"),
                                      QStringLiteral("com.apple.quicktime-movie"),
                                      QStringLiteral("com.apple.m4v-video")};
    static const QStringList audio = {
        QStringLiteral("public.mp3"), QStringLiteral("com.apple.m4a-audio"),
        QStringLiteral("com.microsoft.waveform-audio"), QStringLiteral("public.aiff-audio")};
    switch (kind) {
    case PreviewFileKind::pdf: return pdf;
    case PreviewFileKind::markdown: return markdown;
    case PreviewFileKind::html: return html;
    case PreviewFileKind::csv: return csv;
    case PreviewFileKind::image: return image;
    case PreviewFileKind::video: return video;
    case PreviewFileKind::audio: return audio;
    }
    // Static because the function returns a reference, which would dangle if it named a local
    // list.
    static const QStringList none;
    return none;
}
