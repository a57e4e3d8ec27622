#pragma once

// The kinds of documents the preview shows that this application can become the default
// application of, each with its content-type identifiers (the first one decides whether the kind
// is switched on). Raw texts are stable: the settings refer to kinds by them.

#include <QHashFunctions>
#include <QList>
#include <QString>
#include <QStringList>

#include <optional>

enum class PreviewFileKind
{
    pdf,
    markdown,
    html,
    csv,
    image,
    video,
    audio,
};

// The raw text, which is also the kind's identity.
QString toString(PreviewFileKind kind);
// Exactly the seven raw texts, case-sensitive; anything else gives nothing.
std::optional<PreviewFileKind> previewFileKindFromString(const QString &text);
const QList<PreviewFileKind> &allPreviewFileKinds();
const QStringList &typeIdentifiers(PreviewFileKind kind);

inline size_t qHash(PreviewFileKind kind, size_t seed = 0)
{
    return qHash(toString(kind), seed);
}
